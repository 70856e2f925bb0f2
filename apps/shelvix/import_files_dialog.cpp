/*
 * Collects file paths in a list widget and, on OK, passes them all to CopyOrMoveInto with the
 * chosen method and the destination. The widget holds the only copy of the paths, which Paths()
 * reads back when they are needed. Handlers that change the list finish with UpdateButtons, so OK
 * and Clear follow the entry count and Remove follows the selection.
 */
#include "import_files_dialog.h"

#include "file_operations.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace shelvix {
namespace {

constexpr int kMaxRemovedAtOnce = 2000;

}  // namespace

CImportFilesDlg::CImportFilesDlg(ShelvixContext& context, const QString& destination,
                                 const QStringList& dropped, QWidget* parent)
    : QDialog(parent), context_(context), destination_(destination) {
    setWindowTitle(QStringLiteral("Import"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("1048"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    method_ = MakeMethodGroup(this);
    auto* dest = new QLabel(destination, this);
    dest->setObjectName(QStringLiteral("1050"));
    add_ = new QPushButton(QStringLiteral("&Add"), this);
    remove_ = new QPushButton(QStringLiteral("&Remove"), this);
    clear_ = new QPushButton(QStringLiteral("&Clear"), this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    add_->setObjectName(QStringLiteral("1049"));
    remove_->setObjectName(QStringLiteral("1046"));
    clear_->setObjectName(QStringLiteral("1047"));
    ok_->setObjectName(QStringLiteral("1064"));
    ok_->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(list_, 0, 0, 5, 2);
    grid->addWidget(add_, 0, 2);
    grid->addWidget(remove_, 1, 2);
    grid->addWidget(clear_, 2, 2);
    grid->addWidget(ok_, 3, 2);
    grid->addWidget(cancel, 4, 2);
    grid->addWidget(method_.box, 5, 0);
    grid->addWidget(dest, 5, 1, 1, 2);
    grid->addWidget(MakePicture(164, this), 6, 0, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("1. Click <Add> button to select files"), this), 6, 1,
                    1, 2);
    grid->addWidget(new QLabel(QStringLiteral("2. Select an import method (copy or move)"), this),
                    7, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("3. Click <OK> button to import files"), this), 8, 1,
                    1, 2);

    connect(add_, &QPushButton::clicked, this, &CImportFilesDlg::OnAdd);
    connect(remove_, &QPushButton::clicked, this, &CImportFilesDlg::OnRemove);
    connect(clear_, &QPushButton::clicked, this, &CImportFilesDlg::OnClear);
    connect(ok_, &QPushButton::clicked, this, &CImportFilesDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::itemSelectionChanged, this, &CImportFilesDlg::UpdateButtons);
    // The buttons take their first state from the paths passed in: with none, OK and Clear start
    // disabled until something is added.
    list_->addItems(dropped);
    UpdateButtons();
    setMinimumSize(480, 360);
}

QStringList CImportFilesDlg::Paths() const {
    QStringList paths;
    for (int i = 0; i < list_->count(); ++i) {
        paths << list_->item(i)->text();
    }
    return paths;
}

// A change in the number of entries need not emit itemSelectionChanged, so the handlers call this
// themselves as well as through the signal.
void CImportFilesDlg::UpdateButtons() {
    const bool any = list_->count() > 0;
    clear_->setEnabled(any);
    ok_->setEnabled(any);
    remove_->setEnabled(!list_->selectedItems().isEmpty());
}

void CImportFilesDlg::OnAdd() {
    list_->addItems(ChooseFiles(context_.prompter(), true));
    UpdateButtons();
}

void CImportFilesDlg::OnRemove() {
    QList<int> rows;
    for (const QListWidgetItem* item : list_->selectedItems()) {
        rows << list_->row(item);
    }
    std::sort(rows.begin(), rows.end());
    // The rows are already sorted, so the cap keeps the lowest 2000: with rows 0 to 2499 selected,
    // rows 2000 to 2499 stay in the list.
    if (rows.size() > kMaxRemovedAtOnce) {
        rows.resize(kMaxRemovedAtOnce);
    }
    // Goes from the highest row down so the remaining numbers stay valid. For rows 1 and 3, taking
    // row 1 first would move the other entry to row 2. takeItem gives up ownership, hence the
    // delete.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        delete list_->takeItem(*it);
    }
    UpdateButtons();
}

void CImportFilesDlg::OnClear() {
    list_->clear();
    UpdateButtons();
}

// The dialog is hidden but not finished while the files are processed, because the result code
// depends on the outcome. Method 1 moves; other values copy.
void CImportFilesDlg::OnOk() {
    hide();
    const FileOp op = method_.method() == 1 ? FileOp::Move : FileOp::Copy;
    const bool ok =
        CopyOrMoveInto(context_, this, op, Paths(), destination_, LoadText(IDS_PROGRESS_IMPORT));
    done(ok ? int(kResultImport) : int(QDialog::Rejected));
}

}  // namespace shelvix
