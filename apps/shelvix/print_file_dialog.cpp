/*
 * Lets the user pick a printer and a file name and sends that file to be printed. The constructor
 * splits the given path into a fixed folder and an editable name, and OnPrint joins them again.
 * Closing with Print means only that the button was pressed; printed() tells whether a job was
 * accepted.
 */
#include "print_file_dialog.h"

#include "print_jobs.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shelvix {

CPrintFileDlg::CPrintFileDlg(ShelvixContext& context, const QString& file, QWidget* parent)
    : QDialog(parent), context_(context), folder_(GetParentFolder(file)) {
    setWindowTitle(QStringLiteral("Print"));
    file_ = new QLineEdit(GetFileNamePart(file), this);
    file_->setObjectName(QStringLiteral("1057"));
    auto* folder = new QLabel(folder_, this);
    folder->setObjectName(QStringLiteral("1056"));
    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("1058"));
    const PrinterList list = ListPrinters();
    printers_->addItems(list.names);
    // An index of -1 clears the selection that addItems() made, so currentText() is empty and
    // OnPrint sends nothing until a printer is picked.
    printers_->setCurrentIndex(list.defaultIndex);

    auto* form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("Current Folder:"), this), folder);
    auto* fileLabel = new QLabel(QStringLiteral("&Print files:"), this);
    fileLabel->setBuddy(file_);
    form->addRow(fileLabel, file_);
    auto* printerLabel = new QLabel(QStringLiteral("P&rinter"), this);
    printerLabel->setBuddy(printers_);
    form->addRow(printerLabel, printers_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* print = buttons->addButton(QStringLiteral("Print"), QDialogButtonBox::AcceptRole);
    print->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(print, &QPushButton::clicked, this, &CPrintFileDlg::OnPrint);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(400);
}

void CPrintFileDlg::OnPrint() {
    // Closing comes first, so the result is Accepted even when nothing gets printed.
    accept();
    const QString printer = printers_->currentText();
    const QString text = file_->text();
    // A name that starts with a slash is used as a full path: /srv/b.tif stays as it is, while
    // b.tif in the folder /docs becomes /docs/b.tif.
    const QString path = text.startsWith(QLatin1Char('/')) ? text : JoinPath(folder_, text);
    if (printers_->count() == 0 || printer.isEmpty()) {
        return;
    }
    if (!IsFile(path)) {
        context_.ShowMessage(this, FormatText(IDS_FILE_NOT_FOUND, path), MsgIcon::Stop,
                             MsgButtons::Ok, MsgAnswer::Ok, QStringLiteral("Print"));
        return;
    }
    printed_ = PrintFileOn(printer, path);
}

}  // namespace shelvix
