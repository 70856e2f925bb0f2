/*
 * Asks for a new alias for the docbase at a fixed location and stores it. OnRename checks the text
 * against the tree's rules and then writes through the context's docbase store. A broken rule
 * leaves the dialog open, while a failed write closes it as rejected. newAlias_ is filled only
 * after a successful write, so it stays empty in every other case.
 */
#include "rename_alias_dialog.h"

#include "docbase_tree_model.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shelvix {

CRenameAliasDlg::CRenameAliasDlg(ShelvixContext& context, const DocbaseTreeModel& tree,
                                 const QString& location, const QString& alias, QWidget* parent)
    : QDialog(parent), context_(context), tree_(tree), location_(location) {
    setWindowTitle(QStringLiteral("Rename Docbase's Alias Name"));
    alias_ = new QLineEdit(alias, this);
    alias_->setObjectName(QStringLiteral("1065"));
    auto* where = new QLabel(location, this);
    where->setObjectName(QStringLiteral("1067"));
    auto* form = new QFormLayout;
    auto* aliasLabel = new QLabel(QStringLiteral("Docbase &Alias Name"), this);
    // The buddy makes the label's Alt+A shortcut move the focus to the edit field.
    aliasLabel->setBuddy(alias_);
    form->addRow(aliasLabel, alias_);
    form->addRow(new QLabel(QStringLiteral("Docbase Location:"), this), where);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* rename =
        buttons->addButton(QStringLiteral("&Rename"), QDialogButtonBox::AcceptRole);
    rename->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // The box's accepted signal stays unconnected, so OnRename alone decides whether Rename closes
    // the dialog.
    connect(rename, &QPushButton::clicked, this, &CRenameAliasDlg::OnRename);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(400);
}

void CRenameAliasDlg::OnRename() {
    const QString alias = alias_->text().trimmed();
    // Zero means the trimmed alias may be used; any other value is the id of the message to show.
    const int rule = tree_.CheckAlias(alias);
    if (rule != 0) {
        context_.ShowInfo(this, LoadText(rule));
        return;
    }
    if (!context_.docbaseStore().RenameDocbaseAlias(location_, alias)) {
        context_.ShowError(this, LoadText(IDS_RENAME_ALIAS_FAILED));
        reject();
        return;
    }
    newAlias_ = alias;
    accept();
}

}  // namespace shelvix
