/*
 * Answers the prompter's requests with modal Qt dialogs over the owner window. Each method
 * translates the request into Qt's terms, runs the dialog and translates the outcome back, with an
 * empty optional standing for a cancelled choice. Only the progress dialog lives across calls:
 * ProgressBegin creates it, ProgressStep updates it and ProgressEnd disposes of it.
 */
#include "platform/qt/qt_prompter.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace platform {
namespace {

// Every message box a program shows, for whoever runs it: off unless
// QT_LOGGING_RULES turns "scrivix.prompter.info" on.
Q_LOGGING_CATEGORY(lcPrompter, "scrivix.prompter", QtWarningMsg)

struct ButtonChoice {
    // Pairs Qt's button with the answer it stands for; Message uses the pair once to build the box
    // and again to translate the click.
    QMessageBox::StandardButton button;
    MessageAnswer answer;
};

// The order matters: MessageRequest::default_button is an index into this list, so with
// kYesNoCancel index 1 means No. The order on screen is left to Qt.
std::vector<ButtonChoice> ButtonsOf(MessageButtons buttons) {
    using B = QMessageBox;
    using A = MessageAnswer;
    switch (buttons) {
        case MessageButtons::kOk:
            return {{B::Ok, A::kOk}};
        case MessageButtons::kOkCancel:
            return {{B::Ok, A::kOk}, {B::Cancel, A::kCancel}};
        case MessageButtons::kYesNo:
            return {{B::Yes, A::kYes}, {B::No, A::kNo}};
        case MessageButtons::kYesNoCancel:
            return {{B::Yes, A::kYes}, {B::No, A::kNo}, {B::Cancel, A::kCancel}};
        case MessageButtons::kRetryCancel:
            return {{B::Retry, A::kRetry}, {B::Cancel, A::kCancel}};
        case MessageButtons::kAbortRetryIgnore:
            return {{B::Abort, A::kAbort}, {B::Retry, A::kRetry}, {B::Ignore, A::kIgnore}};
    }
    return {{B::Ok, A::kOk}};
}

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::kStop:
            return QMessageBox::Critical;
        case MessageIcon::kQuestion:
            return QMessageBox::Question;
        case MessageIcon::kExclamation:
            return QMessageBox::Warning;
        case MessageIcon::kInformation:
            return QMessageBox::Information;
        case MessageIcon::kNone:
            break;
    }
    return QMessageBox::NoIcon;
}

// What Esc or closing the box answers: Cancel when there is one, else the
// last "negative" button, as the system's boxes do.
MessageAnswer EscapeAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::kOk:
            return MessageAnswer::kOk;
        case MessageButtons::kYesNo:
            return MessageAnswer::kNo;
        case MessageButtons::kAbortRetryIgnore:
            return MessageAnswer::kAbort;
        default:
            return MessageAnswer::kCancel;
    }
}

}  // namespace

MessageAnswer QtPrompter::Message(const MessageRequest& request) {
    // Logged before the box opens, so the text is on record even while the box waits for an
    // answer.
    qCInfo(lcPrompter).noquote() << "message:" << request.caption << "|" << request.text;
    QMessageBox box(owner_);
    box.setWindowTitle(request.caption.isEmpty() ? QApplication::applicationName()
                                                 : request.caption);
    box.setText(request.text);
    box.setIcon(IconOf(request.icon));
    std::vector<ButtonChoice> choices = ButtonsOf(request.buttons);
    QMessageBox::StandardButtons set;
    for (const ButtonChoice& s : choices) {
        set |= s.button;
    }
    box.setStandardButtons(set);
    // A negative or too large index falls back to the first button: with kYesNo, index 5 selects
    // Yes. The list is never empty, so entry 0 exists.
    size_t def = request.default_button >= 0 ? static_cast<size_t>(request.default_button) : 0;
    box.setDefaultButton(choices[def < choices.size() ? def : 0].button);
    auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const ButtonChoice& s : choices) {
        if (s.button == clicked) {
            return s.answer;
        }
    }
    // Reached when exec() returns something other than one of the buttons offered.
    return EscapeAnswer(request.buttons);
}

std::optional<QStringList> QtPrompter::OpenFiles(const FileRequest& request) {
    QStringList files;
    if (request.multiple) {
        files =
            QFileDialog::getOpenFileNames(owner_, request.caption, request.folder, request.filter);
    } else {
        QString one =
            QFileDialog::getOpenFileName(owner_, request.caption, request.folder, request.filter);
        // Without this check a cancelled dialog would add an empty name to the list, and the
        // caller would take it for a chosen file.
        if (!one.isEmpty()) {
            files << one;
        }
    }
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files;
}

std::optional<QString> QtPrompter::SaveFile(const FileRequest& request) {
    QString file =
        QFileDialog::getSaveFileName(owner_, request.caption, request.folder, request.filter);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

// Builds the dialog by hand instead of using getSaveFileName, because the answer must name the
// filter row that was selected when the dialog closed.
std::optional<SaveAsAnswer> QtPrompter::SaveFileAs(const SaveAsRequest& request) {
    QFileDialog dialog(owner_, request.caption);
    dialog.setObjectName(QStringLiteral("SaveFileAs"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    // A row out of range preselects nothing and leaves the dialog's own choice.
    if (request.selected_filter >= 0 && request.selected_filter < request.filters.size()) {
        dialog.selectNameFilter(request.filters[request.selected_filter]);
    }
    if (!request.initial.isEmpty()) {
        dialog.selectFile(request.initial);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // The row is found by its text, so of two identical rows the first is answered. If the text is
    // not in the list, the row of the request is returned.
    const int row = static_cast<int>(request.filters.indexOf(dialog.selectedNameFilter()));
    return SaveAsAnswer{dialog.selectedFiles().first(), row < 0 ? request.selected_filter : row};
}

std::optional<QString> QtPrompter::ChooseFolder(const QString& caption, const QString& start) {
    QString folder = QFileDialog::getExistingDirectory(owner_, caption, start);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

std::optional<uint32_t> QtPrompter::ChooseColour(uint32_t initial) {
    QColor start(ColourRefRed(initial), ColourRefGreen(initial), ColourRefBlue(initial));
    QColor chosen = QColorDialog::getColor(start, owner_);
    // A cancelled colour dialog returns an invalid colour.
    if (!chosen.isValid()) {
        return std::nullopt;
    }
    return ColourRefFromRgb(chosen.red(), chosen.green(), chosen.blue());
}

std::optional<FontChoice> QtPrompter::ChooseFont(const FontChoice& initial) {
    QFont font(initial.face);
    if (initial.height != 0) {
        // Qt wants a positive pixel size, so the sign of the height is dropped here and put back
        // on the result below.
        font.setPixelSize(initial.height < 0 ? -initial.height : initial.height);
    }
    font.setWeight(static_cast<QFont::Weight>(initial.weight));
    font.setItalic(initial.italic);
    font.setUnderline(initial.underline);
    font.setStrikeOut(initial.strike_out);
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, font, owner_);
    if (!ok) {
        return std::nullopt;
    }
    // Starting from the initial choice keeps what this dialog does not ask for, namely the colour.
    FontChoice out = initial;
    out.face = chosen.family();
    int px = chosen.pixelSize() > 0 ? chosen.pixelSize() : chosen.pointSize();
    // Keeps the sign convention of the caller: an initial height of -12 and a chosen size of 16
    // give -16.
    out.height = initial.height < 0 ? -px : px;
    out.weight = chosen.weight();
    out.italic = chosen.italic();
    out.underline = chosen.underline();
    out.strike_out = chosen.strikeOut();
    return out;
}

ReplaceAnswer QtPrompter::AskReplace(const ReplaceRequest& request) {
    QMessageBox box(owner_);
    box.setWindowTitle(QApplication::applicationName());
    box.setIcon(QMessageBox::Question);
    // Both names go into one arg() call, which replaces the markers in a single pass; a file name
    // that itself contains "%2" is therefore left as it is.
    box.setText(QObject::tr("\"%1\" already exists.\nDo you want to replace it with \"%2\"?")
                    .arg(request.target, request.source));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No |
                           QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return ReplaceAnswer::kReplace;
        case QMessageBox::YesToAll:
            return ReplaceAnswer::kReplaceAll;
        case QMessageBox::No:
            return ReplaceAnswer::kSkip;
        // Cancel, Esc and closing the box all end the whole operation instead of skipping one
        // file.
        default:
            return ReplaceAnswer::kCancel;
    }
}

void QtPrompter::ProgressBegin(const QString& title) {
    // Disposes of a dialog left from an earlier operation, so that at most one is open.
    ProgressEnd();
    // Minimum and maximum both 0 give a busy bar without a percentage, as the number of items is
    // not known here.
    progress_ = new QProgressDialog(title, QObject::tr("Cancel"), 0, 0, owner_);
    progress_->setWindowTitle(QApplication::applicationName());
    progress_->setWindowModality(Qt::WindowModal);
    // Operations shorter than half a second should not flash a dialog.
    progress_->setMinimumDuration(500);
    progress_->setValue(0);
}

bool QtPrompter::ProgressStep(const QString& item) {
    // With no dialog there is nobody to cancel, so the operation goes on.
    if (!progress_) {
        return true;
    }
    progress_->setLabelText(item);
    // The caller works on the GUI thread without returning to the event loop; without this the
    // dialog would not repaint and a click on Cancel would not arrive before the check below.
    QApplication::processEvents();
    return !progress_->wasCanceled();
}

void QtPrompter::ProgressEnd() {
    if (progress_) {
        progress_->close();
        // Deleted from the event loop, as this may be called while one of the dialog's own events
        // is still being handled.
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

int QtPrompter::RunDialog(QDialog& dialog) {
    return dialog.exec();
}

}  // namespace platform
