/*
 * Asks for a folder and a method, then copies or moves that folder into the destination given at
 * construction. Browse only fills the edit box, so typed and chosen folders pass through the same
 * checks in OnImport. Input errors keep the dialog open, while a transfer that was started closes
 * it whatever its outcome.
 */
#include "import_dir_dialog.h"

#include "file_operations.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace shelvix {

// The context is held by reference and must outlive the dialog.
CImportDirDlg::CImportDirDlg(ShelvixContext& context, const QString& destination, QWidget* parent)
    : QDialog(parent), context_(context), destination_(destination) {
    setWindowTitle(QStringLiteral("Import Directory Dialog"));
    folder_ = new QLineEdit(this);
    folder_->setObjectName(QStringLiteral("1039"));
    method_ = MakeMethodGroup(this);
    auto* dest = new QLabel(destination, this);
    dest->setObjectName(QStringLiteral("1050"));
    auto* browse = new QPushButton(QStringLiteral("&Browse"), this);
    browse->setObjectName(QStringLiteral("1012"));
    auto* import = new QPushButton(QStringLiteral("&Import"), this);
    import->setObjectName(QStringLiteral("1064"));
    import->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {browse, import, cancel}) {
        MakeBold(b);
    }
    auto* label = new QLabel(QStringLiteral("Import &Folder Name:"), this);
    // The buddy makes the label's Alt+F shortcut move the focus to the edit box.
    label->setBuddy(folder_);

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(folder_, 1, 0, 1, 2);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(method_.box, 2, 0, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Import to "), this), 2, 1);
    grid->addWidget(dest, 3, 1);
    grid->addWidget(import, 2, 2);
    grid->addWidget(cancel, 3, 2);
    grid->addWidget(MakeQuickGuideHeading(this), 4, 0, 1, 3);
    grid->addWidget(MakePicture(165, this), 5, 0, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("1. Type a directory name in edit box."), this), 5, 1,
                    1, 2);
    grid->addWidget(new QLabel(QStringLiteral("2. Select an import method (copy or move)."), this),
                    6, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("3. Click <Import> to import directory"), this), 7, 1,
                    1, 2);

    connect(browse, &QPushButton::clicked, this, &CImportDirDlg::OnBrowse);
    connect(import, &QPushButton::clicked, this, &CImportDirDlg::OnImport);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CImportDirDlg::OnBrowse() {
    const QString chosen = ChooseFolder(context_.prompter(), LoadText(IDS_SELECT_FOLDER));
    // An empty answer keeps the text that is already in the box.
    if (!chosen.isEmpty()) {
        folder_->setText(chosen);
    }
}

void CImportDirDlg::OnImport() {
    const QString text = folder_->text().trimmed();
    // Both input checks return before hide(), so the user can correct the text and press Import
    // again.
    if (text.isEmpty()) {
        context_.ShowError(this, LoadText(IDS_INVALID_PATH));
        return;
    }
    // A relative name is resolved against the process's current directory, not the destination:
    // "scans" with /home/u as current directory means /home/u/scans.
    const QString full = NormalizePath(QDir::current().absoluteFilePath(text));
    if (!IsFolder(full)) {
        // The message shows the text as typed, not the resolved path.
        context_.ShowError(this, FormatText(IDS_NOT_A_DIRECTORY, text));
        return;
    }
    hide();
    // Method 1 moves; any other value copies, so the source is removed only on an explicit choice.
    const FileOp op = method_.method() == 1 ? FileOp::Move : FileOp::Copy;
    const bool ok =
        CopyOrMoveInto(context_, this, op, {full}, destination_, LoadText(IDS_PROGRESS_IMPORT));
    // Success has its own result code, which callers must compare with instead of
    // QDialog::Accepted. A failed or cancelled transfer gives Rejected, just like the Cancel
    // button.
    done(ok ? int(kResultImport) : int(QDialog::Rejected));
}

}  // namespace shelvix
