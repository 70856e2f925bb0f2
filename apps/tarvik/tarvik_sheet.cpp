/*
 * Drives the wizard by the index of the stack's current page. A press on a button is checked
 * against that button's state, may be refused by the page, and then goes through Activate, which
 * shows the page, retitles the window and calls the page's OnSetActive. SetWizardButtons sets the
 * state that the later presses test. Dropped files take a separate path: each form of drop is
 * reduced to a list of local paths, which is queued for the source page whichever page is showing.
 */
#include "tarvik_sheet.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/base/drop_files.h"
#include "tarvik_app.h"
#include "tarvik_strings.h"
#include "wizard_pages.h"

// The pictures are linked from a static library: register them before use.
static void TarvikResourcesInit() {
    // Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace;
    // that is why this helper stands before the namespace opens.
    Q_INIT_RESOURCE(tarvik);
}

namespace tarvik {

CTarvik::CTarvik(CTarvikApp& app, QWidget* parent) : QDialog(parent), app_(app) {
    TarvikResourcesInit();
    setObjectName(QStringLiteral("CTarvik"));
    setWindowTitle(LoadText(IDS_SHEET_CAPTION));
    setWindowIcon(QIcon(QStringLiteral(":/tarvik/128")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The pages read the application's settings as they are built.
    source_ = new CTarvikPageSetSource(*this);
    locate_ = new CTarvikPageSetLocate(*this);
    recognize_ = new CTarvikPageSetRecognize(*this);
    export_ = new CTarvikPageSetExport(*this);
    end_ = new CTarvikPageEnd(*this);
    stack_ = new QStackedWidget(this);
    // The order here is the order of the steps: source_ gets index 0 and end_ index 4, and Back
    // and Next move by one index.
    for (CTarvikPage* page :
         std::initializer_list<CTarvikPage*>{source_, locate_, recognize_, export_, end_}) {
        stack_->addWidget(page);
    }
    back_ = new QPushButton(tr("< &Back"), this);
    next_ = new QPushButton(tr("&Next >"), this);
    finish_ = new QPushButton(tr("Finish"), this);
    cancel_ = new QPushButton(tr("Cancel"), this);
    back_->setObjectName(QStringLiteral("back"));
    next_->setObjectName(QStringLiteral("next"));
    finish_->setObjectName(QStringLiteral("finish"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {back_, next_, finish_, cancel_}) {
        // QDialog makes its push buttons auto-default, so a focused one would take Enter. With
        // that off, the default is the button SetWizardButtons picks.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stack_, 1);
    layout->addLayout(buttons);
    connect(back_, &QPushButton::clicked, this, &CTarvik::PressBack);
    connect(next_, &QPushButton::clicked, this, &CTarvik::PressNext);
    connect(finish_, &QPushButton::clicked, this, &CTarvik::PressFinish);
    connect(cancel_, &QPushButton::clicked, this, &CTarvik::PressCancel);
    resize(560, 380);
    // Comes last because a page being activated can ask for its buttons, and SetWizardButtons uses
    // all of back_, next_ and finish_.
    Activate(0);
}

CTarvik::~CTarvik() = default;

// With kWizBack | kWizFinish, Back is enabled, Next is hidden and Finish is shown as the default
// button. With kWizBack alone, Next stays visible but disabled.
void CTarvik::SetWizardButtons(int buttons) {
    buttons_ = buttons;
    back_->setEnabled((buttons & kWizBack) != 0);
    // Finish takes the place of Next when a page asks for it.
    const bool finish = (buttons & kWizFinish) != 0;
    next_->setVisible(!finish);
    next_->setEnabled((buttons & kWizNext) != 0);
    finish_->setVisible(finish);
    (finish ? finish_ : next_)->setDefault(true);
}

int CTarvik::activeIndex() const {
    return stack_->currentIndex();
}

CTarvikPage* CTarvik::activePage() const {
    // The cast holds because the constructor adds nothing but CTarvikPage objects to the stack.
    return static_cast<CTarvikPage*>(stack_->currentWidget());
}

// The stack has to switch first, since activePage() reads its current widget; the title is set and
// announced before the page's own activation code runs.
void CTarvik::Activate(int index) {
    stack_->setCurrentIndex(index);
    CTarvikPage* page = activePage();
    setWindowTitle(page->caption());
    emit captionChanged(windowTitle());
    page->OnSetActive();
}

void CTarvik::PressBack() {
    if (!back_->isEnabled() || activeIndex() == 0) {
        return;
    }
    Activate(activeIndex() - 1);
}

void CTarvik::PressNext() {
    // Next is hidden, not disabled, when Finish replaces it, so both states are tested.
    // isVisible() is also false until the sheet itself is shown.
    if (!next_->isEnabled() || !next_->isVisible() || activeIndex() + 1 >= stack_->count()) {
        return;
    }
    // A page that answers false keeps the wizard where it is. Back has no such check.
    if (activePage()->OnWizardNext()) {
        Activate(activeIndex() + 1);
    }
}

void CTarvik::PressFinish() {
    if (finish_->isVisible() && finish_->isEnabled()) {
        // This code is neither Accepted nor Rejected, so whoever ran the dialog can tell Finish
        // from the ordinary results.
        done(kFinishResult);
    }
}

void CTarvik::PressCancel() {
    done(QDialog::Rejected);
}

// QDialog calls this for Escape and for closing the window, so both end like the Cancel button.
// PressCancel uses done() and not reject(), which would call itself without end.
void CTarvik::reject() {
    PressCancel();
}

void CTarvik::PostDropFiles(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    // The lambda holds its own copy of the paths, as the caller's list may be gone when it runs.
    // With source_ as the context object, Qt discards the call if the page is destroyed first.
    QMetaObject::invokeMethod(
        source_, [source = source_, paths] { source->AddFiles(paths); }, Qt::QueuedConnection);
}

void CTarvik::PostDropBlock(const QByteArray& block) {
    platform::DropFiles drop;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.constData());
    if (platform::DecodeDropFiles({bytes, static_cast<size_t>(block.size())}, drop) !=
        platform::DropFilesStatus::kOk) {
        return;
    }
    QStringList paths;
    for (const std::string& p : drop.paths) {
        paths << QString::fromStdString(p);
    }
    PostDropFiles(paths);
}

void CTarvik::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CTarvik::dropEvent(QDropEvent* event) {
    DropMimeData(*event->mimeData());
    event->acceptProposedAction();
}

void CTarvik::DropMimeData(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        // Links such as http URLs have no local path and are skipped; if nothing is left,
        // PostDropFiles returns without posting.
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    PostDropFiles(paths);
}

}  // namespace tarvik
