#include "shelvix_prompter.h"

#include <QFileDialog>
#include <QMessageBox>

namespace shelvix {
namespace {

QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Stop:
            return QMessageBox::Critical;
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Exclamation:
            return QMessageBox::Warning;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton BoxButton(MsgAnswer answer) {
    switch (answer) {
        case MsgAnswer::Yes:
            return QMessageBox::Yes;
        case MsgAnswer::No:
            return QMessageBox::No;
        case MsgAnswer::Cancel:
            return QMessageBox::Cancel;
        case MsgAnswer::Ok:
            break;
    }
    return QMessageBox::Ok;
}

}  // namespace

MsgAnswer WidgetPrompter::Message(QWidget* owner, const MessageRequest& r) {
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (r.buttons == MsgButtons::YesNo) {
        buttons = QMessageBox::Yes | QMessageBox::No;
    } else if (r.buttons == MsgButtons::YesNoCancel) {
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    QMessageBox box(BoxIcon(r.icon), r.title, r.text, buttons, owner);
    box.setDefaultButton(BoxButton(r.defaultAnswer));
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgAnswer::Yes;
        case QMessageBox::No:
            return MsgAnswer::No;
        case QMessageBox::Cancel:
            return MsgAnswer::Cancel;
        default:
            return r.buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }
}

QStringList WidgetPrompter::OpenFiles(QWidget* owner, bool multiple) {
    if (multiple) {
        return QFileDialog::getOpenFileNames(owner);
    }
    const QString file = QFileDialog::getOpenFileName(owner);
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QString WidgetPrompter::BrowseFolder(QWidget* owner, const QString& title) {
    return QFileDialog::getExistingDirectory(owner, title);
}

}  // namespace shelvix
