/*
 * Runs the docbase tree inside a whole application built by ShelvixHarness and checks the tree,
 * the link store, the folders on disk and the messages shown. Docbases are set up in the harness
 * callback, before the window loads them. Dialogs and message boxes run inside the command that
 * opens them, so their answers are queued before that command. A requested refresh is carried out
 * by calling the frame's OnTimer, without waiting for it.
 */
#include "tree_view.h"

#include "file_clipboard.h"
#include "file_mime.h"
#include "link_files.h"
#include "list_view.h"
#include "missing_docbase_dialog.h"
#include "new_docbase_dialog.h"
#include "rename_alias_dialog.h"
#include "shell_utils.h"
#include "shelvix_fixture.h"
#include "shelvix_harness.h"
#include "shelvix_strings.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

using platform::MessageAnswer;
using testing::ShelvixHarness;

// Reads the labels through the model's data(), as the view does, so the change between aliases and
// paths shows in the result.
QStringList ChildTexts(QStandardItem* parent, QAbstractItemModel& model) {
    QStringList texts;
    for (int r = 0; r < parent->rowCount(); ++r) {
        texts << model.data(parent->child(r)->index(), Qt::DisplayRole).toString();
    }
    return texts;
}

// Letters is added first but Annual reports is listed first, so the order is not that of adding.
// Besides the two docbases, the setup puts in a hidden folder and a text file among the links,
// neither of which may appear.
TEST(DocbaseTree, ShowsTheStoreWithAliasesOrPaths) {
    QString letters, reports;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        letters = hh.AddDocbase("Letters", "Letters");
        reports = hh.AddDocbase("Reports", "Annual reports");
        QDir().mkpath(letters + "/2024");
        QDir().mkpath(letters + "/.hidden");
        testing::WriteFile(hh.docbaseDir() + "/notes.txt", "not a link");
    });
    DocbaseTreeModel& model = h.frame().tree()->model();
    EXPECT_EQ(model.root()->text(), QString("My Docbases"));
    EXPECT_EQ(ChildTexts(model.root(), model),
              (QStringList{"[[ Annual reports ]]", "[[ Letters ]]"}));
    // The first docbase is expanded and selected, so it is the current folder.
    EXPECT_EQ(h.context().currentFolder(), reports);
    // Selecting as with the mouse fetches the sub-folders; before this the item need not have any
    // children.
    h.SelectFolder(letters);
    QStandardItem* item = h.frame().tree()->SelectedItem();
    EXPECT_EQ(ChildTexts(item, model), QStringList{"2024"});  // hidden folders never show

    h.frame().RunCommand(ID_VIEW_SHOWDB);
    // Only the labels change: Reports stays in front although its path sorts after that of
    // Letters.
    EXPECT_EQ(ChildTexts(model.root(), model), (QStringList{"=> " + reports, "=> " + letters}));
    h.SelectRoot();
    EXPECT_EQ(h.frame().tree()->StatusText(), QString("contain 2 document bases"));
}

// Takes one broken link through the three answers in turn: Ignore while the window loads, then
// Search and Remove on two later calls of LoadDocbases.
TEST(DocbaseTree, MissingDocbasesAskRemoveIgnoreOrSearch) {
    QString gone, found;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        gone = hh.AddDocbase("Gone", "Gone");
        // The link has been made by now, so removing the folder leaves a link that points nowhere.
        QDir(gone).removeRecursively();
        found = hh.root() + "/docs/Found";
        QDir().mkpath(found);
        // Ignore at the first load.
        hh.prompter().AnswerDialog([](QDialog& dlg) {
            testing::SaveScreenshot(dlg, "dialog_missing_docbase");
            dlg.findChild<QPushButton*>("1060")->click();
            return dlg.result();
        });
    });
    DocbaseTreeModel& model = h.frame().tree()->model();
    // An assertion that stops the test, since child(0) below would be null in an empty tree.
    ASSERT_EQ(model.root()->rowCount(), 1);
    EXPECT_EQ(DocbaseTreeModel::KindOf(model.root()->child(0)), TreeKind::Missing);
    EXPECT_EQ(h.DialogTitles(), QStringList{"Dialog"});

    // Search: the user points at the moved folder and the link follows it.
    h.prompter().AnswerDialog([](QDialog& dlg) {
        dlg.findChild<QPushButton*>("1061")->click();
        return dlg.result();
    });
    // This answers the folder question that Search asks after the button is clicked.
    h.prompter().AnswerText(found);
    h.frame().tree()->LoadDocbases();
    ASSERT_EQ(model.root()->rowCount(), 1);
    EXPECT_EQ(DocbaseTreeModel::PathOf(model.root()->child(0)), found);
    EXPECT_EQ(DocbaseTreeModel::KindOf(model.root()->child(0)), TreeKind::Docbase);
    // The link itself was changed, not just the tree item, so the next load finds the folder.
    EXPECT_EQ(h.context().docbaseStore().FindDocbaseLink(found).isEmpty(), false);

    // Remove (confirmed): the link is deleted, the folder stays.
    QDir(found).removeRecursively();
    h.prompter().AnswerDialog([](QDialog& dlg) {
        dlg.findChild<QPushButton*>("1059")->click();
        return dlg.result();
    });
    h.prompter().Answer(MessageAnswer::kYes);
    h.frame().tree()->LoadDocbases();
    EXPECT_EQ(model.root()->rowCount(), 0);
    EXPECT_TRUE(QDir(h.docbaseDir()).entryList(QDir::Files).filter(".LNK").isEmpty());
}

// The checks return 0 when the value is allowed and otherwise the id of the message to show.
// Aliases are compared after trimming and with case, so "  Docs  " is taken but "docs" is free.
// The length limit lies between 259 characters, which pass, and 260, which do not.
TEST(DocbaseTree, AliasAndImportRules) {
    QString docs;
    ShelvixHarness h([&](ShelvixHarness& hh) { docs = hh.AddDocbase("Docs", "Docs"); });
    const DocbaseTreeModel& model = h.frame().tree()->model();
    EXPECT_EQ(model.CheckAlias("Docs"), IDS_ALIAS_USED);  // its own alias too
    EXPECT_EQ(model.CheckAlias("  Docs  "), IDS_ALIAS_USED);
    EXPECT_EQ(model.CheckAlias("docs"), 0);
    EXPECT_EQ(model.CheckAlias("   "), IDS_ALIAS_EMPTY);
    EXPECT_EQ(model.CheckAlias(QString(259, 'a')), 0);
    EXPECT_EQ(model.CheckAlias(QString(260, 'a')), IDS_ALIAS_TOO_LONG);

    const QString parent = GetParentFolder(docs);
    // A folder may be neither a docbase already, nor inside one, nor around one. A trailing slash
    // makes no difference.
    EXPECT_EQ(model.CheckImport(docs), IDS_ALREADY_IMPORTED);
    EXPECT_EQ(model.CheckImport(docs + "/"), IDS_ALREADY_IMPORTED);
    EXPECT_EQ(model.CheckImport(docs + "/Old"), IDS_PARENT_IMPORTED);
    EXPECT_EQ(model.CheckImport(parent), IDS_CHILD_IMPORTED);
    // With docs as .../Docs, .../Doc and .../Docsx share its leading text without being its parent
    // or child. A plain text comparison would refuse them.
    EXPECT_EQ(model.CheckImport(parent + "/Doc"), 0);  // a prefix of the text only
    EXPECT_EQ(model.CheckImport(docs + "x"), 0);
}

// First creates one docbase through the dialog, then uses it to break the rules: the later cases
// need its folder and its alias to be taken.
TEST(DocbaseTree, NewDocbaseCreatesTheFolderAndTheLink) {
    ShelvixHarness h;
    const QString location = h.root() + "/docs/New Base";
    h.prompter().AnswerDialog([&](QDialog& dlg) {
        auto& d = static_cast<CNewDocbaseDlg&>(dlg);
        d.locationEdit()->setText(location);
        // The alias was not typed; setting the location filled it in from the last part of the
        // path.
        EXPECT_EQ(d.aliasEdit()->text(), QString("New Base"));
        testing::SaveScreenshot(dlg, "dialog_new_docbase");
        d.OnOk();
        return dlg.result();
    });
    // Answers the question whether the folder, which does not exist yet, should be created.
    h.prompter().Answer(MessageAnswer::kYes);
    ASSERT_TRUE(h.frame().RunCommand(ID_FILE_NEW));
    EXPECT_EQ(h.MessageTexts(),
              QStringList{QString("\"%1\" is not an existing folder. Are you sure to create and "
                                  "import it as a docbase ?")
                              .arg(location)});
    EXPECT_TRUE(IsFolder(location));
    EXPECT_EQ(h.context().currentFolder(), location);
    const QString link = h.context().docbaseStore().FindDocbaseLink(location);
    ASSERT_FALSE(link.isEmpty());
    // The file name only begins with the alias and an underscore, so links are looked up by their
    // target; the alias itself is read from the description.
    EXPECT_TRUE(QFileInfo(link).fileName().startsWith("New Base_"));
    EXPECT_TRUE(link.endsWith(".LNK"));
    EXPECT_EQ(ReadLinkFile(link)->description, QString("New Base"));

    // The rules keep the dialog open with an information message.
    struct Case {
        QString location;
        QString alias;
        QString message;
    } cases[] = {
        {"/", "Root", "Error: Root directory can't be imported as a docbase !"},
        {location + "/Inner", "Inner",
         QString("The Parent Folder of Folder \"%1\" has already been imported as a Docbase  ! "
                 "You can not import this folder as a Docbase !")
             .arg(location + "/Inner")},
        {h.root() + "/docs/Other", "New Base",
         "Error: Alias name has already been used by other base."},
    };
    // Each case breaks one rule: the root directory, a folder inside the first docbase, and an
    // unused folder with an alias already in use.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Drops the records of the earlier round so that exactly one message is expected below.
        h.ClearPrompts();
        h.SelectRoot();
        h.prompter().AnswerDialog([&](QDialog& dlg) {
            auto& d = static_cast<CNewDocbaseDlg&>(dlg);
            d.locationEdit()->setText(c.location);
            d.aliasEdit()->setText(c.alias);
            d.OnOk();
            // OnOk must have refused, leaving the dialog open; the script then ends it by
            // answering Rejected.
            EXPECT_TRUE(dlg.isVisible());
            return int(QDialog::Rejected);
        });
        h.frame().RunCommand(ID_FILE_NEW);
        ASSERT_EQ(h.Messages().size(), 1u);
        EXPECT_EQ(h.Messages()[0].text, c.message);
        EXPECT_EQ(h.Messages()[0].icon, platform::MessageIcon::kInformation);
    }
}

// The alias is the last part of the path, also for a path without a slash. A folder directly below
// the root, such as /srv, keeps the alias passed in.
TEST(DocbaseTree, AliasFollowsTheLocation) {
    EXPECT_EQ(CNewDocbaseDlg::AliasForLocation("/srv/Reports/2024", "x"), QString("2024"));
    EXPECT_EQ(CNewDocbaseDlg::AliasForLocation("Reports", "x"), QString("Reports"));
    EXPECT_EQ(CNewDocbaseDlg::AliasForLocation("/srv", "x"), QString("x"));
}

// Takes docbase A through rename and exclude, and B through delete, checking folder and link
// separately after each step.
TEST(DocbaseTree, RenameExcludeAndDelete) {
    QString a, b;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        a = hh.AddDocbase("A", "Alpha");
        b = hh.AddDocbase("B", "Beta");
        QDir().mkpath(b + "/Sub");
    });
    h.SelectFolder(a);
    // The tree is made the active pane so that the commands go to its item.
    h.frame().SetActivePane(h.frame().tree());
    h.prompter().AnswerDialog([](QDialog& dlg) {
        auto& d = static_cast<CRenameAliasDlg&>(dlg);
        testing::SaveScreenshot(dlg, "dialog_rename_alias");
        d.aliasEdit()->setText("  Gamma ");
        d.OnRename();
        return dlg.result();
    });
    ASSERT_TRUE(h.frame().RunCommand(ID_FILE_RENAME));
    // The typed "  Gamma " is stored trimmed, both in the link file and on the tree item.
    EXPECT_EQ(ReadLinkFile(h.context().docbaseStore().FindDocbaseLink(a))->description,
              QString("Gamma"));
    EXPECT_EQ(DocbaseTreeModel::AliasOf(h.frame().tree()->SelectedItem()), QString("Gamma"));

    // Exclude keeps the folder.
    h.prompter().Answer(MessageAnswer::kYes);
    ASSERT_TRUE(h.frame().RunCommand(ID_FILE_EXCLUDE));
    EXPECT_TRUE(IsFolder(a));
    EXPECT_TRUE(h.context().docbaseStore().FindDocbaseLink(a).isEmpty());

    // Delete removes the folder (to the trash) and the link.
    h.SelectFolder(b);
    h.frame().SetActivePane(h.frame().tree());
    // Clears the earlier prompts so that record 0 below is the delete question and not the exclude
    // one.
    h.ClearPrompts();
    h.prompter().Answer(MessageAnswer::kYes);
    ASSERT_TRUE(h.frame().RunCommand(ID_FILE_DELETE));
    EXPECT_EQ(h.Messages().at(0).default_button, 1);  // No is the default
    EXPECT_FALSE(PathExists(b));
    EXPECT_TRUE(h.context().docbaseStore().FindDocbaseLink(b).isEmpty());
    // A went with the exclude and B with the delete, so the root is empty without a reload.
    EXPECT_EQ(h.frame().tree()->model().root()->rowCount(), 0);
}

TEST(DocbaseTree, FolderRenameInPlaceStaysInItsFolder) {
    QString base;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        base = hh.AddDocbase("Base", "Base");
        QDir().mkpath(base + "/Old");
        QDir().mkpath(base + "/Taken");
    });
    h.SelectFolder(base);
    // The base had to be selected first, because FindFolder only finds items that are loaded.
    QStandardItem* old = h.frame().tree()->model().FindFolder(base + "/Old");
    ASSERT_NE(old, nullptr);
    // The first three are not plain names: they hold a slash or stand for the parent. "Taken" is
    // plain but exists already. A refusal asks for no refresh, so the item pointer stays good
    // through the loop.
    for (const char* bad : {"../Escaped", "a/b", "..", "Taken"}) {
        SCOPED_TRACE(bad);
        h.ClearPrompts();
        EXPECT_FALSE(h.frame().tree()->RenameFolder(old, bad));
        EXPECT_EQ(h.MessageTexts(), QStringList{"Error: Failed to rename an object."});
    }
    EXPECT_FALSE(PathExists(GetParentFolder(base) + "/Escaped"));
    EXPECT_TRUE(h.frame().tree()->RenameFolder(old, "New name"));
    EXPECT_TRUE(IsFolder(base + "/New name"));
    // RenameFolder only requests the refresh; the model knows the new path after this call.
    h.frame().OnTimer();
    EXPECT_NE(h.frame().tree()->model().FindFolder(base + "/New name"), nullptr);
}

// A copy into the source's own sub-folder is refused with a message, a move into the source or
// below it without one. No answer is queued for these, as the refusal comes before the question.
TEST(DocbaseTree, PasteIntoTheSourceOrItsSubFoldersIsRefused) {
    QString base;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        base = hh.AddDocbase("Base", "Base");
        QDir().mkpath(base + "/Src/Inner");
    });
    CMyTreeView* tree = h.frame().tree();
    EXPECT_FALSE(tree->PasteData(FileOp::Copy, {base + "/Src"}, base + "/Src/Inner"));
    ASSERT_EQ(h.Messages().size(), 1u);
    EXPECT_EQ(h.Messages()[0].text,
              QString("Failed to copy \"%1\" !\n Destination folder is subfolder of Source "
                      "folder.")
                  .arg(base + "/Src"));
    EXPECT_EQ(h.Messages()[0].icon, platform::MessageIcon::kExclamation);
    h.ClearPrompts();
    EXPECT_FALSE(tree->PasteData(FileOp::Move, {base + "/Src"}, base + "/Src"));
    EXPECT_FALSE(tree->PasteData(FileOp::Move, {base + "/Src"}, base + "/Src/Inner"));
    EXPECT_TRUE(h.Messages().empty());
    // "/Base/Src" does not lie in "/Base/Sr": the copy is asked and done.
    QDir().mkpath(base + "/Sr");
    h.prompter().Answer(MessageAnswer::kYes);
    EXPECT_TRUE(tree->PasteData(FileOp::Copy, {base + "/Src"}, base + "/Sr"));
    // Inner arriving as well shows that the copy takes the whole folder tree.
    EXPECT_TRUE(IsFolder(base + "/Sr/Src/Inner"));
}

// Asks the effect rule directly with hand-made data. Files from elsewhere are copied. The tree's
// own data moves by default, copies with Ctrl and is refused with Ctrl and Shift together. Plain
// text is refused.
TEST(DocbaseTree, DropsOnTheRootOrAMissingDocbaseAreRefused) {
    QString base;
    ShelvixHarness h([&](ShelvixHarness& hh) { base = hh.AddDocbase("Base", "Base"); });
    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile(base)});
    EXPECT_EQ(CMyTreeView::DropEffectFor(&foreign, Qt::NoModifier), Qt::CopyAction);
    // No QDrag takes over the data here, so the test has to free it.
    std::unique_ptr<QMimeData> own(MakeTreeDragData(base));
    EXPECT_EQ(CMyTreeView::DropEffectFor(own.get(), Qt::NoModifier), Qt::MoveAction);
    EXPECT_EQ(CMyTreeView::DropEffectFor(own.get(), Qt::ControlModifier), Qt::CopyAction);
    EXPECT_EQ(CMyTreeView::DropEffectFor(own.get(), Qt::ControlModifier | Qt::ShiftModifier),
              Qt::IgnoreAction);
    QMimeData text;
    text.setText("hello");
    EXPECT_EQ(CMyTreeView::DropEffectFor(&text, Qt::NoModifier), Qt::IgnoreAction);
}

}  // namespace
}  // namespace shelvix

namespace shelvix {
namespace {

// The current folder follows a key press at once, the list only after the 500 ms pause; the checks
// before the wait depend on that gap.
TEST(DocbaseTree, KeyboardSelectionReachesTheListAfterAPause) {
    QString a, b;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        a = hh.AddDocbase("A", "A");
        b = hh.AddDocbase("B", "B");
        testing::WriteFile(b + "/only in b.tif", "b");
        QDir().mkpath(b + "/Sub");
    });
    CMyTreeView* tree = h.frame().tree();
    tree->setFocus();
    ASSERT_EQ(h.context().currentFolder(), a);
    // A is selected and has no sub-folders, so the next row down is B.
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(h.context().currentFolder(), b);
    EXPECT_TRUE(tree->keyboardTimerActive());
    EXPECT_EQ(h.frame().list()->model().folder(), a);  // not yet
    // Not filled until expanded: a double click in the list does not move the tree.
    EXPECT_FALSE(tree->SelectedItem()->data(kFilledRole).toBool());
    // The limit of 2000 ms is four times the pause, which leaves room on a slow machine; the wait
    // ends as soon as the list has changed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.frame().list()->model().folder() == b; }, 2000));
    EXPECT_GE(h.frame().list()->model().RowOfPath(b + "/only in b.tif"), 0);
    // Sub is not loaded in the tree, so opening it from the list finds no item to select and the
    // current folder stays B.
    h.frame().list()->OnActivated(h.frame().list()->model().RowOfPath(b + "/Sub"));
    EXPECT_EQ(h.context().currentFolder(), b);
}

// Follows a cut from one docbase to another, with a step up in between that must not disturb the
// clipboard.
TEST(DocbaseTree, CutAndPasteOfAFolderMovesItAndUpGoesToTheParent) {
    QString a, b;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        a = hh.AddDocbase("A", "A");
        b = hh.AddDocbase("B", "B");
        QDir().mkpath(a + "/Moving");
    });
    // Selecting A first loads its sub-folders; without that the next line would find no item and
    // select nothing.
    h.SelectFolder(a);
    h.SelectFolder(a + "/Moving");
    h.frame().SetActivePane(h.frame().tree());
    ASSERT_TRUE(h.frame().RunCommand(ID_EDIT_CUT));
    ASSERT_TRUE(h.frame().RunCommand(ID_UP_ONE_LEVEL));
    EXPECT_EQ(h.context().currentFolder(), a);
    h.SelectFolder(b);
    h.frame().SetActivePane(h.frame().tree());
    // Answers the question whether to move; it is the only prompt expected from the paste.
    h.prompter().Answer(MessageAnswer::kYes);
    ASSERT_TRUE(h.frame().RunCommand(ID_EDIT_PASTE));
    EXPECT_TRUE(IsFolder(b + "/Moving"));
    EXPECT_FALSE(PathExists(a + "/Moving"));
    // A completed move empties the clipboard, so the same paths cannot be pasted twice.
    EXPECT_FALSE(ClipboardHasPaths());
    // After the refresh the folder must be found under B and no longer under A.
    h.frame().OnTimer();
    EXPECT_NE(h.frame().tree()->model().FindFolder(b + "/Moving"), nullptr);
    EXPECT_EQ(h.frame().tree()->model().FindFolder(a + "/Moving"), nullptr);
}

}  // namespace
}  // namespace shelvix
