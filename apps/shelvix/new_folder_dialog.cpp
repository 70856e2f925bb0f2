/*
 * Asks for a folder name and creates that folder below a given parent. OnCreate builds the path,
 * checks that it lies in the parent, creates it and only then accepts, so madePath() is meaningful
 * only after the dialog was accepted. A failure shows one message and keeps the dialog open for
 * another try.
 */
#include "new_folder_dialog.h"

#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shelvix {

CNewFolderDlg::CNewFolderDlg(ShelvixContext& context, const QString& parentFolder, QWidget* parent)
    : QDialog(parent), context_(context), parentFolder_(parentFolder) {
    setWindowTitle(QStringLiteral("Create New Folder"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("1019"));
    auto* current = new QLabel(parentFolder, this);
    current->setObjectName(QStringLiteral("1018"));
    auto* form = new QFormLayout;
    auto* nameLabel = new QLabel(QStringLiteral("New Folder &Name:"), this);
    nameLabel->setBuddy(name_);
    form->addRow(nameLabel, name_);
    form->addRow(new QLabel(QStringLiteral("Current Folder:"), this), current);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* create =
        buttons->addButton(QStringLiteral("&Create"), QDialogButtonBox::AcceptRole);
    create->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // The button box's accepted signal is not connected, so a click on Create closes the dialog
    // only through OnCreate, once the folder has been made.
    connect(create, &QPushButton::clicked, this, &CNewFolderDlg::OnCreate);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

void CNewFolderDlg::OnCreate() {
    const QString name = name_->text();
    // An empty name stands for the parent itself. path_ is set before the checks, so it also holds
    // a refused path after a failure.
    path_ = name.isEmpty() ? parentFolder_ : JoinPath(parentFolder_, name);
    // Nested names ("a/b") make every level, but never a folder outside the parent.
    if (!PathLiesIn(parentFolder_, path_) || CreateFolderPath(path_) != 0) {
        context_.ShowError(this, LoadText(IDS_CREATE_FOLDER_FAILED));
        return;
    }
    accept();
}

}  // namespace shelvix
