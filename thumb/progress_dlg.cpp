/*
 * Lays out a fixed-size window in one of two forms and reports progress from inside the caller's
 * own loop. The step text and stage bar exist in both layouts; the other controls stay null in the
 * thumbnail layout, and the code that uses them tests for that. The Cancel button, Escape and the
 * close box all end in reject, which at most sets a flag that CheckCancel later collects. Create
 * may disable an owner window, and EnableOwner undoes that from DestroyWindow or the destructor,
 * whichever comes first.
 */
#include "progress_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace thumb {
namespace {

// Dialog units of an 8-point sans-serif dialog font, in pixels.
int DluX(int x) {
    // Multiplying first loses only the last fraction: 5 units give 7 pixels, 232 give 348.
    return x * 3 / 2;
}
int DluY(int y) {
    // The fraction is dropped here too: 111 units give 180 pixels.
    return y * 13 / 8;
}

QString ControlName(int id) {
    return QStringLiteral("control%1").arg(id);
}

}  // namespace

CProgressDlg::CProgressDlg(Layout layout, const QString& caption) : layout_(layout) {
    setObjectName(layout == Layout::kBatch ? QStringLiteral("progress107")
                                           : QStringLiteral("progress100"));
    setWindowTitle(caption);
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (layout == Layout::kBatch) {
        setFixedSize(DluX(232), DluY(111));
        auto* icon = new QLabel(this);
        icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
        icon->setGeometry(DluX(5), DluY(5), 32, 32);
        file_text_ = AddText(kFileText, 40, 10, 185, 8);
        count_text_ = AddText(kCountText, 5, 30, 220, 8);
        overall_bar_ = AddBar(kOverallBar, 5, 40, 220, 10);
        step_text_ = AddText(kStepText, 5, 55, 220, 8);
        stage_bar_ = AddBar(kStageBar, 5, 65, 220, 10);
        cancel_button_ = new QPushButton(tr("Cancel"), this);
        cancel_button_->setObjectName(QStringLiteral("control2"));
        cancel_button_->setGeometry(DluX(90), DluY(85), DluX(50), DluY(14));
        // Push buttons in a QDialog are auto-default, so without this Enter could press Cancel.
        cancel_button_->setAutoDefault(false);
        connect(cancel_button_, &QPushButton::clicked, this, &CProgressDlg::reject);
    } else {
        setFixedSize(DluX(186), DluY(50));
        step_text_ = AddText(kStepText, 13, 7, 158, 8);
        stage_bar_ = AddBar(kStageBar, 15, 24, 154, 13);
    }
    // The framework's initialisation of the stage bar: range, step, position.
    stage_bar_->setRange(lower_, upper_);
    stage_bar_->setValue(lower_);
}

CProgressDlg::~CProgressDlg() {
    EnableOwner();
}

QLabel* CProgressDlg::AddText(int id, int x, int y, int w, int h) {
    auto* label = new QLabel(this);
    label->setObjectName(ControlName(id));
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The floor of 16 takes effect for the 8-unit texts, which would otherwise be 13 pixels high.
    label->setGeometry(DluX(x), DluY(y), DluX(w), std::max(DluY(h), 16));
    return label;
}

QProgressBar* CProgressDlg::AddBar(int id, int x, int y, int w, int h) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(ControlName(id));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(DluX(x), DluY(y), DluX(w), DluY(h));
    return bar;
}

bool CProgressDlg::Create(QWidget* owner) {
    // A child widget stands for its top-level window, so the whole window is blocked.
    QWidget* safe = owner != nullptr ? owner->window() : QApplication::activeWindow();
    // The active window may be this one, and disabling it would make Cancel unusable.
    if (safe == this) {
        safe = nullptr;
    }
    owner_ = safe;
    // Only an owner disabled here is marked, so one that was already disabled is not enabled
    // later.
    if (safe != nullptr && safe->isEnabled()) {
        safe->setEnabled(false);
        owner_disabled_ = true;
    }
    show();
    if (!isVisible()) {
        EnableOwner();
        return false;
    }
    return true;
}

void CProgressDlg::EnableOwner() {
    // The QPointer turns null if the owner is destroyed first, and clearing the flag makes a
    // second call do nothing.
    if (owner_disabled_ && owner_ != nullptr) {
        owner_->setEnabled(true);
    }
    owner_disabled_ = false;
}

void CProgressDlg::DestroyWindow() {
    EnableOwner();
    hide();
}

void CProgressDlg::PumpMessages() {
    // Event handlers run inside this call, so members such as cancel_ may have changed when it
    // returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CProgressDlg::SetStepText(const QString& text) {
    step_text_->setText(text);
    emit textChanged(kStepText, text);
}

int CProgressDlg::SetStagePos(int position) {
    PumpMessages();
    const int previous = stage_bar_->value();
    // QProgressBar ignores a value outside its range, so such a position leaves the bar where it
    // was.
    stage_bar_->setValue(position);
    return previous;
}

void CProgressDlg::SetFileText(const QString& text) {
    if (file_text_ != nullptr) {
        file_text_->setText(text);
        emit textChanged(kFileText, text);
    }
}

void CProgressDlg::SetCountText(const QString& text) {
    if (count_text_ != nullptr) {
        count_text_->setText(text);
        emit textChanged(kCountText, text);
    }
}

int CProgressDlg::SetOverallPos(int position) {
    PumpMessages();
    if (overall_bar_ == nullptr) {
        return 0;
    }
    const int previous = overall_bar_->value();
    overall_bar_->setValue(position);
    return previous;
}

bool CProgressDlg::CheckCancel() {
    PumpMessages();
    // Read after the pump, so a click still waiting in the queue counts in this very check.
    const bool was = cancel_;
    cancel_ = false;
    return was;
}

void CProgressDlg::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // A bar control keeps its position inside the new range.
    const int position = stage_bar_->value();
    // setRange resets a bar whose value falls outside the new range, hence the saved position: 100
    // under a new range of 0 to 10 becomes 10.
    stage_bar_->setRange(lower, upper);
    stage_bar_->setValue(std::clamp(position, std::min(lower, upper), std::max(lower, upper)));
}

void CProgressDlg::SetStep(int step) {
    step_ = step;
}

int CProgressDlg::OffsetPos(int delta) {
    PumpMessages();
    const int previous = stage_bar_->value();
    // Clamped because the bar would ignore an overshoot instead of stopping at the end: 95 plus 10
    // gives 100.
    stage_bar_->setValue(std::clamp(previous + delta, lower_, upper_));
    return previous;
}

int CProgressDlg::StepIt() {
    return OffsetPos(step_);
}

void CProgressDlg::reject() {
    if (layout_ == Layout::kBatch) {
        // QDialog::reject is not called, as it would hide the window while the work still runs.
        cancel_ = true;
    }
}

void CProgressDlg::closeEvent(QCloseEvent* event) {
    // The window goes only when its user destroys it.
    event->ignore();
    reject();
}

QString CProgressDlg::stepText() const {
    return step_text_->text();
}
QString CProgressDlg::fileText() const {
    return file_text_ != nullptr ? file_text_->text() : QString();
}
QString CProgressDlg::countText() const {
    return count_text_ != nullptr ? count_text_->text() : QString();
}
int CProgressDlg::stagePos() const {
    return stage_bar_->value();
}
int CProgressDlg::overallPos() const {
    return overall_bar_ != nullptr ? overall_bar_->value() : 0;
}

}  // namespace thumb
