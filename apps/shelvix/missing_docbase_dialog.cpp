/*
 * Asks what to do with a docbase link whose target folder is missing, and carries out the answer.
 * The constructor builds the warning and wires one button to each handler. A handler that
 * completes closes the dialog through done() with its own result code, from which the caller
 * learns the choice; one that is declined or fails returns and leaves the question open. After
 * construction only OnSearch changes target_, so the caller can read the new folder from it.
 */
#include "missing_docbase_dialog.h"

#include "dialog_helpers.h"
#include "link_files.h"
#include "shell_utils.h"
#include "shelvix_context.h"
#include "shelvix_strings.h"

#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace shelvix {

CMissingDocbaseDlg::CMissingDocbaseDlg(ShelvixContext& context, const QString& linkFile,
                                       const QString& target, QWidget* parent)
    : QDialog(parent), context_(context), linkFile_(linkFile), target_(target) {
    setWindowTitle(QStringLiteral("Dialog"));
    const QString warning = LoadText(IDS_DIRECTORY_MISSING).replace(QStringLiteral("%s"), target);
    auto* text = new QLabel(warning, this);
    text->setObjectName(QStringLiteral("1062"));
    text->setWordWrap(true);
    auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
    remove->setObjectName(QStringLiteral("1059"));
    auto* ignore = new QPushButton(QStringLiteral("&Ignore"), this);
    ignore->setObjectName(QStringLiteral("1060"));
    auto* search = new QPushButton(QStringLiteral("&Search"), this);
    search->setObjectName(QStringLiteral("1061"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(MakePicture(176, this), 0, 0, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Warning:"), this), 0, 1);
    grid->addWidget(text, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Choose Remove to exclude the docbase, or "), this),
                    2, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("choose Ignore to reserve the base , or"), this), 3,
                    1, 1, 3);
    grid->addWidget(
        new QLabel(QStringLiteral("choose Search to search the directory automatically."), this), 4,
        1, 1, 3);
    grid->addWidget(remove, 5, 1);
    grid->addWidget(ignore, 5, 2);
    grid->addWidget(search, 5, 3);

    connect(remove, &QPushButton::clicked, this, &CMissingDocbaseDlg::OnRemove);
    connect(ignore, &QPushButton::clicked, this, &CMissingDocbaseDlg::OnIgnore);
    connect(search, &QPushButton::clicked, this, &CMissingDocbaseDlg::OnSearch);
}

void CMissingDocbaseDlg::OnRemove() {
    const MsgAnswer a = context_.ShowMessage(this, FormatText(IDS_ASK_EXCLUDE_DOCBASE, target_),
                                             MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes);
    // Any answer but Yes leaves the link file in place and the dialog open, so Ignore and Search
    // can still be chosen.
    if (a != MsgAnswer::Yes) {
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QFile::remove(linkFile_);
    QGuiApplication::restoreOverrideCursor();
    done(kResultRemove);
}

void CMissingDocbaseDlg::OnIgnore() {
    done(kResultIgnore);
}

// There is no link tracking to ask, so the user points at the folder; the
// link is updated to it.
void CMissingDocbaseDlg::OnSearch() {
    const QString found = ChooseFolder(context_.prompter(), LoadText(IDS_SELECT_FOLDER));
    // The tests run left to right, so the link file is written only after a folder was chosen and
    // found to exist. A cancelled choice, a path that is no folder or a failed update keeps the
    // dialog open.
    if (found.isEmpty() || !IsFolder(found) ||
        !UpdateLinkFile(linkFile_, NormalizePath(found), std::nullopt)) {
        return;
    }
    const auto link = ReadLinkFile(linkFile_);
    if (!link) {
        return;
    }
    // The target is taken from the link as read back, not from the chosen path, so target() agrees
    // with what the file now holds.
    target_ = link->target;
    done(kResultSearch);
}

}  // namespace shelvix
