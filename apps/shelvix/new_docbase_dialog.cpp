/*
 * Collects a folder and an alias and writes the docbase link for them. A change of the location
 * refills the alias through AliasForLocation, and OnOk works in a fixed order: path, alias rule,
 * import rule, the user's consent, then folder and link. Each step that fails returns with the
 * dialog still open. The values behind location() and alias() are set only on success. The context
 * and the tree are held by reference and must outlive the dialog.
 */
#include "new_docbase_dialog.h"

#include "dialog_helpers.h"
#include "docbase_tree_model.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace shelvix {

CNewDocbaseDlg::CNewDocbaseDlg(ShelvixContext& context, const DocbaseTreeModel& tree,
                               QWidget* parent)
    : QDialog(parent), context_(context), tree_(tree) {
    setWindowTitle(QStringLiteral("New DocBase Dialog"));
    location_ = new QLineEdit(this);
    location_->setObjectName(QStringLiteral("1054"));
    alias_ = new QLineEdit(this);
    alias_->setObjectName(QStringLiteral("1065"));
    auto* browse = new QPushButton(QStringLiteral("&Browse"), this);
    browse->setObjectName(QStringLiteral("1012"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1063"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {browse, ok, cancel}) {
        MakeBold(b);
    }
    auto* locLabel = new QLabel(QStringLiteral("Docbase &Location:"), this);
    locLabel->setBuddy(location_);
    auto* aliasLabel = new QLabel(QStringLiteral("Docbase &Alias Name:"), this);
    aliasLabel->setBuddy(alias_);
    auto* note = new QLabel(QStringLiteral("If a folder exists, all documents under the folder "
                                           "will be imported. Otherwise, a new folder will be "
                                           "created."),
                            this);
    note->setWordWrap(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(locLabel, 0, 0, 1, 2);
    grid->addWidget(location_, 1, 0, 1, 2);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(aliasLabel, 2, 0, 1, 2);
    grid->addWidget(alias_, 3, 0, 1, 2);
    grid->addWidget(ok, 2, 2);
    grid->addWidget(cancel, 3, 2);
    grid->addWidget(MakeQuickGuideHeading(this), 4, 0, 1, 3);
    grid->addWidget(MakePicture(164, this), 5, 0, 4, 1);
    grid->addWidget(
        new QLabel(QStringLiteral("1. Type full path of folder in Location edit box. "), this), 5,
        1, 1, 2);
    grid->addWidget(
        new QLabel(QStringLiteral("2. Type alias name of docbase in Alias edit box."), this), 6, 1,
        1, 2);
    grid->addWidget(new QLabel(QStringLiteral("3. Click <OK> button to create docbase."), this), 7,
                    1, 1, 2);
    grid->addWidget(note, 8, 1, 1, 2);

    // Connected before the setText() below, so the first location already fills the alias: with
    // /srv/data/docs as the current directory, the alias starts as docs.
    connect(location_, &QLineEdit::textChanged, this, [this](const QString& text) {
        alias_->setText(AliasForLocation(text, alias_->text()));
    });
    connect(browse, &QPushButton::clicked, this, &CNewDocbaseDlg::OnBrowse);
    connect(ok, &QPushButton::clicked, this, &CNewDocbaseDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    location_->setText(QDir::currentPath());
    setMinimumWidth(460);
}

// Takes what follows the last slash: /srv/docs gives docs, and /srv/ gives an empty alias. Text
// without a slash is its own alias. When the only slash is the first character, as in / or /docs,
// the current alias is kept.
QString CNewDocbaseDlg::AliasForLocation(const QString& location, const QString& current) {
    const qsizetype slash = location.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return location;
    }
    if (slash == 0 && location.indexOf(QLatin1Char('/')) == 0) {
        return current;
    }
    return location.mid(slash + 1);
}

void CNewDocbaseDlg::OnBrowse() {
    const QString chosen = ChooseFolder(context_.prompter(), LoadText(IDS_SELECT_FOLDER));
    // An empty result leaves the location alone; otherwise setText() also refreshes the alias.
    if (!chosen.isEmpty()) {
        location_->setText(chosen);
    }
}

void CNewDocbaseDlg::OnOk() {
    const QString text = location_->text().trimmed();
    if (text.isEmpty()) {
        context_.ShowError(this, LoadText(IDS_INVALID_PATH));
        return;
    }
    // Relative text is resolved against the current directory: docs typed while in /srv becomes
    // /srv/docs. The checks, the question and the link below all use this full path.
    const QString full = NormalizePath(QDir::current().absoluteFilePath(text));
    location_->setText(full);
    if (full == QLatin1String("/")) {
        context_.ShowInfo(this, LoadText(IDS_ROOT_AS_DOCBASE));
        return;
    }
    const QString alias = alias_->text().trimmed();
    // Zero means the rule is met; any other value is the string id of the message to show. The
    // import check runs only if the alias passed, so at most one message appears.
    int rule = tree_.CheckAlias(alias);
    if (rule == 0) {
        rule = tree_.CheckImport(full);
    }
    if (rule != 0) {
        context_.ShowInfo(this, FormatText(rule, full));
        return;
    }
    // Looked up once, so the question shown and the decision to create the folder rest on the same
    // answer.
    const bool exists = IsFolder(full);
    const MsgAnswer answer = context_.ShowMessage(
        this, FormatText(exists ? IDS_ASK_IMPORT_EXISTING : IDS_ASK_CREATE_AND_IMPORT, full),
        MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes);
    if (answer != MsgAnswer::Yes) {
        return;
    }
    // The folder is made before the link, so a failure here leaves no link to a folder that does
    // not exist.
    if (!exists && CreateFolderPath(full) != 0) {
        context_.ShowError(this, LoadText(IDS_CREATE_FOLDER_FAILED));
        return;
    }
    if (!context_.docbaseStore().CreateDocbaseLink(full, alias)) {
        context_.ShowError(this, LoadText(IDS_IMPORT_DOCBASE_FAILED));
        return;
    }
    fullLocation_ = full;
    trimmedAlias_ = alias;
    done(kResultNewDocbaseOk);
}

}  // namespace shelvix
