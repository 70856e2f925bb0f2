/*
 * Runs the file list inside a harness main frame over real files in a docbase folder, and checks
 * what ends up on disk, in the clipboard, in the prompts and in the status text. Apart from the
 * clock test, the tests build their own ListFixture, pick rows by name and then either run a
 * command through the frame or call the list directly. Answers to prompts and dialogs are queued
 * before the call that asks for them. A command such as cut or paste reaches the list only while
 * it is the active pane, so tests that change folder set the pane again before they paste.
 */
#include "list_view.h"

#include "file_clipboard.h"
#include "file_mime.h"
#include "import_files_dialog.h"
#include "print_file_dialog.h"
#include "shell_utils.h"
#include "shelvix_fixture.h"
#include "shelvix_harness.h"
#include "tree_view.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

using platform::MessageAnswer;
using testing::ShelvixHarness;

// A docbase with a few files, shown in the list.
struct ListFixture {
    // Must stay declared before h: the callback handed to h's constructor assigns folder, and
    // members are constructed in declaration order.
    QString folder;
    ShelvixHarness h;
    ListFixture()
        : h([this](ShelvixHarness& hh) {
              folder = hh.AddDocbase("Files", "Files");
              testing::WriteFile(folder + "/b.tif", QByteArray(1, 'x'));
              testing::WriteFile(folder + "/a.tif", QByteArray());
              testing::WriteFile(folder + "/.hidden", QByteArray(3000, 'h'));
              testing::WriteFile(folder + "/c.txt", QByteArray(2048, 'c'));
              QDir().mkpath(folder + "/Sub");
          }) {
        h.SelectFolder(folder);
        // The frame starts with the tree as active pane, which would then receive the edit and
        // file commands.
        h.frame().SetActivePane(list());
    }
    CMyListView* list() { return h.frame().list(); }
    int Row(const QString& name) { return list()->model().RowOfPath(folder + "/" + name); }
    // Replaces the selection rather than adding to it: the status test calls this twice and still
    // expects 2 objects, not 4.
    void Select(const QStringList& names) {
        QList<int> rows;
        for (const QString& n : names) {
            rows << Row(n);
        }
        list()->SelectRows(rows);
    }
    // Names in the model's row order, so comparing them checks the sorting as well as the
    // contents.
    QStringList Names() {
        QStringList names;
        for (int r = 0; r < list()->model().count(); ++r) {
            names << list()->model().item(r).name;
        }
        return names;
    }
};

TEST(FileList, ShowsEveryEntryWithSizesAndSortsByHeaderClicks) {
    ListFixture f;
    // Ascending by name puts the folder first, and dot files are listed like the others.
    EXPECT_EQ(f.Names(), (QStringList{"Sub", ".hidden", "a.tif", "b.tif", "c.txt"}));
    const FileListModel& m = f.list()->model();
    // A single byte already counts as 1KB, an empty file stays at 0KB, and exactly 2048 bytes must
    // not spill over into 3KB.
    EXPECT_EQ(m.data(m.index(f.Row("b.tif"), 1), Qt::DisplayRole).toString(), QString("1KB"));
    EXPECT_EQ(m.data(m.index(f.Row("a.tif"), 1), Qt::DisplayRole).toString(), QString("0KB"));
    EXPECT_EQ(m.data(m.index(f.Row("c.txt"), 1), Qt::DisplayRole).toString(), QString("2KB"));
    EXPECT_EQ(m.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Modify Time"));

    // Clicking the column already sorted by flips the direction; clicking another one changes the
    // column and keeps the direction.
    f.list()->OnHeaderClicked(0);  // the current column: name, now descending
    EXPECT_EQ(f.Names(), (QStringList{"c.txt", "b.tif", "a.tif", ".hidden", "Sub"}));
    f.list()->OnHeaderClicked(1);  // size, still descending
    EXPECT_EQ(f.h.context().sortColumn, kSortSize);
    EXPECT_EQ(f.h.context().sortDirection, kSortDescending);
    // Descending by size: 3000, 2048, 1 and 0 bytes, with the folder last.
    EXPECT_EQ(f.Names(), (QStringList{".hidden", "c.txt", "b.tif", "a.tif", "Sub"}));
    // The check mark may be stale after a direct header click, so the second operand refreshes the
    // command states and looks again.
    EXPECT_TRUE(f.h.frame().action(ID_SORT_SIZE)->isChecked() ||
                (f.h.frame().UpdateCommandUI(), f.h.frame().action(ID_SORT_SIZE)->isChecked()));
}

TEST(FileList, TimesUseTheTwelveHourClock) {
    // Hours 0 and 12 both have to print as 12, one as AM and the other as PM. Minutes are padded
    // to two digits, while hour, month and day are not.
    struct Case {
        QTime time;
        const char* text;
    } cases[] = {{QTime(12, 30), "7/4/2024 12:30 PM"},
                 {QTime(0, 5), "7/4/2024 12:05 AM"},
                 {QTime(23, 59), "7/4/2024 11:59 PM"},
                 {QTime(9, 7), "7/4/2024 9:07 AM"}};
    for (const Case& c : cases) {
        EXPECT_EQ(FileListModel::TimeText(QDateTime(QDate(2024, 7, 4), c.time)), QString(c.text));
    }
}

TEST(FileList, SelectionStatusTextCountsKilobytes) {
    ListFixture f;
    // Together 1000KB, which prints as 1000 / 1024 = 0.98MB, so the switch to megabytes comes
    // before a full 1024KB.
    testing::WriteFile(f.folder + "/big1", QByteArray(600 * 1024, 'x'));
    testing::WriteFile(f.folder + "/big2", QByteArray(400 * 1024, 'x'));
    // The two files were written after the folder was loaded, so their rows need a refresh before
    // they can be selected.
    f.list()->Refresh();
    f.Select({"b.tif", "c.txt"});
    EXPECT_EQ(f.list()->StatusText(), QString("2 objects selected, size 3KB"));
    f.Select({"big1", "big2"});
    EXPECT_EQ(f.list()->StatusText(), QString("2 objects selected, size 0.98MB"));
    EXPECT_EQ(f.h.frame().objectsText(), QString("2 objects selected, size 0.98MB"));
}

TEST(FileList, FolderChangesFromOutsideShowWithinAboutASecond) {
    ListFixture f;
    testing::WriteFile(f.folder + "/arrived.tif", "new");
    // No Refresh call here: qWaitFor keeps the event loop running so that the list can notice the
    // new file by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Row("arrived.tif") >= 0; }, 3000));
}

TEST(FileList, RenameInPlaceRefusesNamesThatLeaveTheFolder) {
    ListFixture f;
    // Covers a path to the parent, a path into a subfolder, the parent itself, a name already
    // taken and an empty name.
    for (const char* bad : {"../out.tif", "x/y.tif", "..", "c.txt", ""}) {
        SCOPED_TRACE(bad);
        // Drops the previous round's message, so each round compares exactly one.
        f.h.ClearPrompts();
        EXPECT_FALSE(f.list()->RenameItem(f.Row("b.tif"), bad));
        EXPECT_EQ(f.h.MessageTexts(), QStringList{"Error: Failed to rename an object."});
    }
    EXPECT_FALSE(PathExists(GetParentFolder(f.folder) + "/out.tif"));
    EXPECT_TRUE(f.list()->RenameItem(f.Row("b.tif"), "renamed.tif"));
    EXPECT_TRUE(IsFile(f.folder + "/renamed.tif"));
}

TEST(FileList, CutAndPasteMovesAndEmptiesTheClipboard) {
    ListFixture f;
    f.Select({"a.tif", "b.tif"});
    ASSERT_TRUE(f.h.frame().RunCommand(ID_EDIT_CUT));
    EXPECT_TRUE(f.list()->model().IsCut(f.Row("a.tif")));
    f.h.SelectFolder(f.folder + "/Sub");
    f.h.frame().SetActivePane(f.list());
    f.h.prompter().Answer(MessageAnswer::kYes);
    ASSERT_TRUE(f.h.frame().RunCommand(ID_EDIT_PASTE));
    // One question covers both files and names just the first.
    EXPECT_EQ(f.h.MessageTexts(), QStringList{QString("Are you sure to move \"%1\" to \"%2\"?")
                                                  .arg(f.folder + "/a.tif", f.folder + "/Sub")});
    EXPECT_TRUE(IsFile(f.folder + "/Sub/a.tif"));
    EXPECT_TRUE(IsFile(f.folder + "/Sub/b.tif"));
    EXPECT_FALSE(PathExists(f.folder + "/a.tif"));
    // The cut paths no longer exist after the move, so a second paste must not be offered.
    EXPECT_FALSE(ClipboardHasPaths());
    f.h.frame().UpdateCommandUI();
    EXPECT_FALSE(f.h.frame().action(ID_EDIT_PASTE)->isEnabled());
}

TEST(FileList, AFailedMoveIsReportedAndKeepsTheClipboard) {
    ListFixture f;
    // A file of the same name at the target makes the move ask about replacing it, and the answer
    // is to cancel.
    testing::WriteFile(f.folder + "/Sub/c.txt", "already there");
    f.Select({"c.txt"});
    ASSERT_TRUE(f.h.frame().RunCommand(ID_EDIT_CUT));
    f.h.SelectFolder(f.folder + "/Sub");
    f.h.frame().SetActivePane(f.list());
    f.h.prompter().Answer(MessageAnswer::kYes);
    f.h.prompter().AnswerReplace(platform::ReplaceAnswer::kCancel);
    EXPECT_FALSE(f.list()->PasteData(FileOp::Move, {f.folder + "/c.txt"}, f.folder + "/Sub"));
    // Fresh answers for the second attempt, which takes the same move through the paste command.
    f.h.prompter().Answer(MessageAnswer::kYes);
    f.h.prompter().AnswerReplace(platform::ReplaceAnswer::kCancel);
    // The result is not checked because RunCommand reports that the command was dispatched, not
    // that the paste worked.
    f.h.frame().RunCommand(ID_EDIT_PASTE);
    EXPECT_TRUE(IsFile(f.folder + "/c.txt"));
    EXPECT_TRUE(ClipboardHasPaths());
    // The clipboard must still say cut, not copy, so that a later paste is again a move.
    const auto block = ReadPrivateBlock(QGuiApplication::clipboard()->mimeData(), true);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->cut);
}

TEST(FileList, DeleteGoesToTheTrashAndWithShiftForGood) {
    ListFixture f;
    f.Select({"a.tif"});
    f.h.prompter().Answer(MessageAnswer::kYes);
    ASSERT_TRUE(f.h.frame().RunCommand(ID_FILE_DELETE));
    EXPECT_EQ(f.h.Messages().at(0).text,
              QString("Are you sure you want to remove selected files ?"));
    EXPECT_EQ(f.h.Messages().at(0).default_button, 1);
    EXPECT_FALSE(PathExists(f.folder + "/a.tif"));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    // The wildcard also accepts a trash entry whose name has been extended.
    EXPECT_FALSE(QDir(trash + "/files").entryList({"a.tif*"}).isEmpty());

    f.list()->Refresh();
    f.Select({"b.tif"});
    // Makes the command see Shift as held without any key event.
    f.h.context().modifierOverride = Qt::ShiftModifier;
    f.h.prompter().Answer(MessageAnswer::kYes);
    ASSERT_TRUE(f.h.frame().RunCommand(ID_FILE_DELETE));
    EXPECT_FALSE(PathExists(f.folder + "/b.tif"));
    EXPECT_TRUE(QDir(trash + "/files").entryList({"b.tif*"}).isEmpty());
}

TEST(FileList, DropsInsideTheListMoveOntoFoldersOnly) {
    ListFixture f;
    f.Select({"a.tif"});
    std::unique_ptr<QMimeData> drag(MakeListDragData(f.list()->SelectedPaths()));
    // A file row and the empty area (row -1) both refuse a drag that began in this list; a folder
    // row takes it as a move.
    EXPECT_EQ(f.list()->DragOverEffect(drag.get(), Qt::NoModifier, f.Row("c.txt"), true),
              Qt::IgnoreAction);
    EXPECT_EQ(f.list()->DragOverEffect(drag.get(), Qt::NoModifier, -1, true), Qt::IgnoreAction);
    EXPECT_EQ(f.list()->DragOverEffect(drag.get(), Qt::NoModifier, f.Row("Sub"), true),
              Qt::MoveAction);
    f.h.prompter().Answer(MessageAnswer::kYes);
    EXPECT_TRUE(f.list()->DropOn(drag.get(), Qt::MoveAction, f.Row("Sub")));
    EXPECT_TRUE(IsFile(f.folder + "/Sub/a.tif"));

    // Files from another program open the import dialog with their paths.
    const QString outside = testing::MakeFreshFolder("outside") + "/scan 1.tif";
    testing::WriteFile(outside, "scan");
    // Carries plain file URLs only, as a drag from another program would, so the drop goes to the
    // import dialog.
    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile(outside)});
    f.h.prompter().AnswerDialog([&](QDialog& dlg) {
        auto& d = static_cast<CImportFilesDlg&>(dlg);
        EXPECT_EQ(d.Paths(), QStringList{outside});
        EXPECT_TRUE(d.okButton()->isEnabled());
        testing::SaveScreenshot(dlg, "dialog_import_files");
        // Nobody presses the button here, so the handler is called directly and its result is
        // passed back as the dialog's.
        d.OnOk();
        return dlg.result();
    });
    EXPECT_TRUE(f.list()->DropOn(&foreign, Qt::CopyAction, -1));
    EXPECT_TRUE(IsFile(f.folder + "/scan 1.tif"));
    // An import copies, so the source file stays where it was.
    EXPECT_TRUE(IsFile(outside));
}

TEST(FileList, PropertiesShowOurOwnDialogAndStartNothing) {
    ListFixture f;
    f.Select({"c.txt"});
    f.h.prompter().AnswerDialog([](QDialog& dlg) {
        testing::SaveScreenshot(dlg, "dialog_properties");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(f.h.frame().RunCommand(ID_FILE_PROPERTIES));
    EXPECT_EQ(f.h.DialogTitles(), QStringList{"c.txt Properties"});
    // Allows time for a program start to be recorded before concluding that there was none.
    EXPECT_TRUE(f.h.WaitForStarts(1, 300).empty());
}

TEST(FileList, PrintIsOfferedForOneFileAndNamesItsPrinter) {
    ListFixture f;
    f.Select({"a.tif", "b.tif"});
    f.h.frame().UpdateCommandUI();
    EXPECT_FALSE(f.h.frame().action(ID_FILE_PRINT)->isEnabled());
    f.Select({"Sub"});
    f.h.frame().UpdateCommandUI();
    EXPECT_FALSE(f.h.frame().action(ID_FILE_PRINT)->isEnabled());
    f.Select({"c.txt"});
    f.h.prompter().AnswerDialog([&](QDialog& dlg) {
        auto& d = static_cast<CPrintFileDlg&>(dlg);
        EXPECT_EQ(d.fileEdit()->text(), QString("c.txt"));
        testing::SaveScreenshot(dlg, "dialog_print");
        // Closing the dialog without printing still counts as a command that ran, so RunCommand
        // returns true.
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(f.h.frame().RunCommand(ID_FILE_PRINT));
    EXPECT_EQ(f.h.DialogTitles(), QStringList{"Print"});
}

}  // namespace
}  // namespace shelvix
