/*
 * Drives the frame, its panes and the launcher bar in a harness and checks which program starts,
 * with which arguments and in which folder. StartsFixture sets up one docbase with two files, and
 * ExpectStart compares a recorded start with the expected one. A check of a start clears the
 * records, acts, waits and then compares; without the clearing, an earlier start could be taken
 * for the new one. The last test covers starts that must fail or be refused.
 */
#include "program_starts.h"

#include "file_mime.h"
#include "launch_bar.h"
#include "list_view.h"
#include "shelvix_fixture.h"
#include "shelvix_harness.h"
#include "tree_view.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

using testing::ShelvixHarness;
using testing::StartRecord;

// A docbase whose folder name has spaces and quotes, with two files.
struct StartsFixture {
    QString folder;  // set while the harness prepares, so declared before it
    QString fileA;
    QString fileB;
    ShelvixHarness h;
    StartsFixture()
        : h([this](ShelvixHarness& hh) {
              folder = hh.AddDocbase("My \"Quoted\" Docs", "Quoted");
          }) {
        // Quotes and spaces in the names bring to light a start that splits a path or sends it
        // through a shell unescaped.
        fileA = folder + "/a 'one'.tif";
        fileB = folder + "/b two.tif";
        testing::WriteFile(fileA, "a");
        testing::WriteFile(fileB, "bb");
        h.SelectFolder(folder);
        h.frame().list()->Refresh();
    }
    // Selects the given files and makes the list the active pane, because the tools commands start
    // programs differently for the list and the tree. An empty list of paths asks for no selected
    // rows.
    void SelectListRows(const QStringList& paths) {
        QList<int> rows;
        for (const QString& p : paths) {
            rows << h.frame().list()->model().RowOfPath(p);
        }
        h.frame().list()->SelectRows(rows);
        h.frame().SetActivePane(h.frame().list());
    }
};

// An empty cwd means that the working folder is not compared. Otherwise both sides are made
// canonical, so a folder reached through a symbolic link still matches.
void ExpectStart(const StartRecord& r, const char* program, const QStringList& args,
                 const QString& cwd) {
    EXPECT_EQ(r.program, QString(program));
    EXPECT_EQ(r.args, args);
    if (!cwd.isEmpty()) {
        EXPECT_EQ(QDir(r.cwd).canonicalPath(), QDir(cwd).canonicalPath());
    }
}

TEST(ProgramStarts, EveryStartOfTheFrameAndThePanes) {
    StartsFixture f;
    ShelvixHarness& h = f.h;
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* program;
        QStringList args;
        QString cwd;
    };
    const QString folder = f.folder;
    // An args value of {QString()} means one empty argument, while {} means none: with nothing
    // selected velpa gets the first from the list, and from the tree it gets the second. An empty
    // cwd leaves the working folder unchecked.
    const std::vector<Case> cases = {
        {"list Scrivix Pro with a selection",
         [&] {
             f.SelectListRows({f.fileB});
             h.frame().RunCommand(ID_TOOLS_SCRIVIXPRO);
         },
         "velpa",
         {f.fileB},
         folder},
        {"list Scrivix Pro with nothing selected",
         [&] {
             f.SelectListRows({});
             h.frame().RunCommand(ID_TOOLS_SCRIVIXPRO);
         },
         "velpa",
         {QString()},
         folder},
        {"list Scrivix Imaging with a selection",
         [&] {
             f.SelectListRows({f.fileA, f.fileB});
             h.frame().RunCommand(ID_TOOLS_IMAGING);
         },
         "markora",
         {f.fileA},
         QString()},
        {"list Scrivix Imaging with nothing selected",
         [&] {
             f.SelectListRows({});
             h.frame().RunCommand(ID_TOOLS_IMAGING);
         },
         "markora",
         {folder},
         QString()},
        {"tree Scrivix Imaging",
         [&] {
             h.frame().SetActivePane(h.frame().tree());
             h.frame().RunCommand(ID_TOOLS_IMAGING);
         },
         "markora",
         {folder},
         QString()},
        {"tree Scrivix Pro",
         [&] {
             h.frame().SetActivePane(h.frame().tree());
             h.frame().RunCommand(ID_TOOLS_SCRIVIXPRO);
         },
         "velpa",
         {},
         QString()},
        {"tree Scrivix Easy",
         [&] {
             h.frame().SetActivePane(h.frame().tree());
             h.frame().RunCommand(ID_TOOLS_EASY);
         },
         "tarvik",
         {},
         folder},
        {"Scan", [&] { h.frame().RunCommand(ID_FILE_SCAN); }, "markora", {"/s", folder}, QString()},
        {"MS-DOS Prompt",
         [&] { h.frame().RunCommand(ID_TOOLS_DOSPROMPT); },
         "terminal",
         {},
         folder},
        {"Fast Find",
         [&] { h.frame().RunCommand(ID_TOOLS_FASTFIND); },
         "xdg-open",
         {folder},
         QString()},
        {"Launch",
         [&] {
             f.SelectListRows({f.fileA});
             h.frame().RunCommand(ID_LIST_LAUNCH);
         },
         "xdg-open",
         {f.fileA},
         QString()},
        {"double click on a file",
         [&] { h.frame().list()->OnActivated(h.frame().list()->model().RowOfPath(f.fileB)); },
         "xdg-open",
         {f.fileB},
         QString()},
        {"web site",
         [&] { h.frame().RunCommand(ID_HELP_WEBSITE); },
         "xdg-open",
         {MakerWebAddress()},
         QString()},
        {"Explorer side by side",
         [&] { h.frame().RunCommand(ID_TOOLS_EXPLORER); },
         "xdg-open",
         {folder},
         folder},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the cases share the assertions below.
        SCOPED_TRACE(c.name);
        h.ClearStarts();
        c.run();
        const auto starts = h.WaitForStarts(1);
        // Ends the test when the count is wrong, as front() needs at least one entry.
        ASSERT_EQ(starts.size(), 1u);
        ExpectStart(starts.front(), c.program, c.args, c.cwd);
    }
    EXPECT_TRUE(h.Messages().empty()) << h.MessageTexts().join("\n").toStdString();
}

TEST(ProgramStarts, LauncherButtonsStartTheirProgramOnTheCurrentFolder) {
    StartsFixture f;
    ShelvixHarness& h = f.h;
    // A launcher link to Markora gets the current folder, another program none.
    ASSERT_TRUE(LauncherStore(h.desktopDir()).AddProgram(h.programDir() + "/markora"));
    ASSERT_TRUE(LauncherStore(h.desktopDir()).AddProgram(h.programDir() + "/velpa"));
    // The links were written straight to the store, so the bar is refreshed before its buttons are
    // counted.
    h.frame().RunCommand(ID_BAR_REFRESH);
    ASSERT_EQ(h.frame().launchBar()->buttonCount(), 2);
    h.ClearStarts();
    h.frame().launchBar()->button(ID_LAUNCH_FIRST)->click();
    auto starts = h.WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    // Markora gets the folder twice, as its argument and as its working folder; velpa below gets
    // it only as the working folder.
    ExpectStart(starts[0], "markora", {f.folder}, f.folder);

    h.ClearStarts();
    // Adding 1 to ID_LAUNCH_FIRST reaches velpa, the second link added, this time through the
    // command instead of a click.
    h.frame().RunCommand(ID_LAUNCH_FIRST + 1);
    starts = h.WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    ExpectStart(starts[0], "velpa", {}, f.folder);

    // Files dropped on a program's button: the first dropped path only.
    h.ClearStarts();
    // The file b two.tif is put first in the drag, though it sorts after the other one, so the
    // check shows that drag order decides and not name order.
    std::unique_ptr<QMimeData> drop(MakeListDragData({f.fileB, f.fileA}));
    EXPECT_EQ(h.frame().launchBar()->DragEffect(drop.get(), ID_LAUNCH_FIRST + 1), Qt::MoveAction);
    EXPECT_TRUE(h.frame().launchBar()->Drop(drop.get(), ID_LAUNCH_FIRST + 1));
    starts = h.WaitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    ExpectStart(starts[0], "velpa", {f.fileB}, f.folder);
}

TEST(ProgramStarts, FailuresAndRefusalsAreReported) {
    StartsFixture f;
    ShelvixHarness& h = f.h;
    // No velpa base directory: 61494 and no start.
    testing::WriteFile(h.root() + "/windir/velpa.ini", "[Scrivix Professional 4.0]\n");
    h.ClearStarts();
    h.frame().SetActivePane(h.frame().tree());
    // The ini file was rewritten after the frame was in use, so the expected message appears only
    // if velpa's path is not kept from before.
    h.frame().RunCommand(ID_TOOLS_SCRIVIXPRO);
    ASSERT_EQ(h.Messages().size(), 1u);
    EXPECT_EQ(h.Messages()[0].text,
              QString("Error: Failed to found Scrivix OCR ! Please check Scrivix ini file."));
    EXPECT_EQ(h.Messages()[0].icon, platform::MessageIcon::kStop);

    // Scan on a docbase whose folder is gone is greyed and starts nothing.
    QDir(f.folder).removeRecursively();
    h.ClearPrompts();
    EXPECT_FALSE(h.frame().RunCommand(ID_FILE_SCAN));
    EXPECT_FALSE(h.frame().action(ID_IMPORT_FILES)->isEnabled());

    // A missing Markora: the scan start fails with 61456.
    QDir().mkpath(f.folder);
    // The folder is back by now, so the missing program is what makes the scan fail.
    QFile::remove(h.programDir() + "/markora");
    h.ClearPrompts();
    h.frame().RunCommand(ID_FILE_SCAN);
    EXPECT_EQ(h.MessageTexts(), QStringList{"Failed to run scan program !"});
    // The wait gives a late start the chance to show up before the test concludes that there was
    // none.
    EXPECT_TRUE(h.WaitForStarts(1, 300).empty());
}

}  // namespace
}  // namespace shelvix
