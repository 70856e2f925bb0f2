/*
 * Drives the launcher bar and the wizard hand-off through a complete main window supplied by
 * ShelvixHarness. The function given to the harness prepares folders and links that the bar must
 * already find when it loads, so such setup cannot move after construction. The bar tests check
 * buttons, messages and link files. The hand-off tests are built only when
 * SHELVIX_HANDOFF_RECEIVER is defined, and use that program in the wizard's place to record the
 * block it receives.
 */
#include "launch_bar.h"

#include "file_mime.h"
#include "list_view.h"
#include "shelvix_fixture.h"
#include "shelvix_harness.h"
#include "wizard_handoff.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

using testing::ShelvixHarness;

// Relies on program ids running without gaps from ID_LAUNCH_FIRST in button order.
QStringList ButtonTips(CMyLaunchBar& bar) {
    QStringList tips;
    for (int i = 0; i < bar.buttonCount(); ++i) {
        tips << bar.button(ID_LAUNCH_FIRST + i)->toolTip();
    }
    return tips;
}

TEST(LaunchBar, AnEmptyStoreGivesOnlyTheDropButton) {
    ShelvixHarness h;
    CMyLaunchBar& bar = *h.frame().launchBar();
    EXPECT_EQ(bar.buttonCount(), 0);
    ASSERT_TRUE(bar.hasDropButton());
    QToolButton* drop = bar.button(ID_LAUNCH_DROP);
    EXPECT_FALSE(drop->isEnabled());
    EXPECT_TRUE(drop->isChecked());
    EXPECT_EQ(drop->statusTip(), QString("Drag-and-drop program icon here"));
    // 39 is the side of a large button, so this also shows that the harness starts with large
    // buttons.
    EXPECT_EQ(drop->size(), QSize(39, 39));
}

TEST(LaunchBar, AMissingStoreReportsAndLeavesTheBarEmpty) {
    ShelvixHarness h([](ShelvixHarness& hh) { QDir(hh.desktopDir()).removeRecursively(); });
    EXPECT_EQ(h.MessageTexts(), QStringList{"Error: Failed to load application bar."});
    // No drop button either, as the bar is emptied before the store is read and filled only if
    // that succeeds.
    EXPECT_FALSE(h.frame().launchBar()->hasDropButton());
}

TEST(LaunchBar, DroppingAProgramOnTheDropButtonAddsAButton) {
    ShelvixHarness h;
    CMyLaunchBar& bar = *h.frame().launchBar();
    QMimeData program;
    program.setUrls({QUrl::fromLocalFile(h.programDir() + "/markora")});
    EXPECT_EQ(bar.DragEffect(&program, ID_LAUNCH_DROP), Qt::CopyAction);
    EXPECT_EQ(bar.DragEffect(&program, -1), Qt::IgnoreAction);
    ASSERT_TRUE(bar.Drop(&program, ID_LAUNCH_DROP));
    // Drop only asks for a rebuild, so the new button is waited for. The bar is fetched from the
    // frame again each time, so the check does not depend on the rebuild keeping the same object.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.frame().launchBar()->buttonCount() == 1; }, 2000));
    const QStringList links = QDir(h.desktopDir()).entryList(QDir::Files);
    ASSERT_EQ(links.size(), 1);
    // AddDropped forms the name from an underscore, the time and an upper-case extension, unlike
    // the lower-case .lnk of AddProgram below.
    EXPECT_TRUE(links[0].startsWith("_"));
    EXPECT_TRUE(links[0].endsWith(".LNK"));
    EXPECT_EQ(h.frame().launchBar()->button(ID_LAUNCH_FIRST)->toolTip(), QString("markora"));
    EXPECT_EQ(h.frame().launchBar()->button(ID_LAUNCH_FIRST)->statusTip(),
              QString("Click or drag-and-drop on this button."));
}

TEST(LaunchBar, LargeAndSmallKeepTheOrderAndMenuCommandsWork) {
    ShelvixHarness h([](ShelvixHarness& hh) {
        // Added out of order on purpose: velpa, markora, tarvik must come back sorted by link
        // name.
        LauncherStore store(hh.desktopDir());
        store.AddProgram(hh.programDir() + "/velpa");
        store.AddProgram(hh.programDir() + "/markora");
        store.AddProgram(hh.programDir() + "/tarvik");
    });
    const QStringList order = ButtonTips(*h.frame().launchBar());
    EXPECT_EQ(order, (QStringList{"markora", "tarvik", "velpa"}));
    testing::SaveScreenshot(*h.frame().launchBar(), "launchbar_large");
    // The command toggles the size: it starts large, so one run stores 0 and gives 23-pixel
    // buttons with 16-pixel images.
    ASSERT_TRUE(h.frame().RunCommand(ID_BAR_LARGE));
    EXPECT_EQ(h.context().settings().largeShortCutBtn, 0);
    CMyLaunchBar& small = *h.frame().launchBar();
    EXPECT_EQ(ButtonTips(small), order);
    EXPECT_EQ(small.button(ID_LAUNCH_FIRST)->size(), QSize(23, 23));
    EXPECT_EQ(small.iconSize(), QSize(16, 16));
    testing::SaveScreenshot(small, "launchbar_small");
    h.frame().UpdateCommandUI();
    EXPECT_EQ(h.frame().action(ID_BAR_LARGE)->text(), QString("&Large Button"));

    // Delete needs a right-clicked program button.
    EXPECT_FALSE(h.frame().RunCommand(ID_BAR_DELETE));
    // The second button in name order is tarvik, so markora and velpa must remain.
    h.frame().launchBar()->SetRightClicked(ID_LAUNCH_FIRST + 1);
    ASSERT_TRUE(h.frame().RunCommand(ID_BAR_DELETE));
    EXPECT_EQ(ButtonTips(*h.frame().launchBar()), (QStringList{"markora", "velpa"}));

    // Add: the chosen file gets a link named after its title.
    h.prompter().AnswerFiles(QStringList{h.programDir() + "/tarvik"});
    ASSERT_TRUE(h.frame().RunCommand(ID_BAR_ADD));
    EXPECT_TRUE(QFile::exists(h.desktopDir() + "/tarvik.lnk"));
    EXPECT_EQ(h.frame().launchBar()->buttonCount(), 3);
}

TEST(LaunchBar, MoreThanFortyNineLinksAreCut) {
    ShelvixHarness h([](ShelvixHarness& hh) {
        // Seconds 0 to 49 give 50 different names, _0101000000.LNK to _0101000049.LNK. With equal
        // times each link would replace the one before and the limit would not be reached.
        for (int i = 0; i < 50; ++i) {
            LauncherStore(hh.desktopDir())
                .AddDropped(hh.programDir() + "/velpa",
                            QDateTime(QDate(2024, 1, 1), QTime(0, 0, i)));
        }
    });
    EXPECT_EQ(h.MessageTexts(), QStringList{"Too many application shortcuts."});
    EXPECT_EQ(h.Messages().at(0).icon, platform::MessageIcon::kStop);
    EXPECT_EQ(h.frame().launchBar()->buttonCount(), 49);
    EXPECT_TRUE(h.frame().launchBar()->hasDropButton());
}

#ifdef SHELVIX_HANDOFF_RECEIVER
// The wizard's stand-in: a receiver that claims the wizard's instance name,
// answers with a caption naming the suite and records the block it gets.
struct WizardStandIn {
    QString record;
    // The receiver gets these variables through its inherited environment, so this object must be
    // created before the receiver is started, whether by the test or by the hand-off.
    explicit WizardStandIn(const QString& root) : record(root + "/handoff.bin") {
        qputenv("PLATFORM_HANDOFF_CLASS", "#32770");
        qputenv("PLATFORM_HANDOFF_CAPTION", "Scrivix Easy - Step 1");
        qputenv("PLATFORM_HANDOFF_RECORD", QFile::encodeName(record));
    }
    // Polls the record file until a complete block is there and returns an empty array on timeout.
    // For "forward\n5\nabcde" the rest after the marker is "5\nabcde", the line end is at 1, the
    // size is 5, and the block is the 5 bytes from position 2.
    QByteArray Block(int timeoutMs = 10000) const {
        QByteArray block;
        (void)QTest::qWaitFor(
            [&] {
                QFile f(record);
                if (!f.open(QIODevice::ReadOnly)) {
                    return false;
                }
                // "forward" comes first, then the block's length and bytes.
                const QByteArray all = f.readAll();
                const qsizetype at = all.indexOf("forward\n");
                if (at < 0) {
                    return false;
                }
                const QByteArray rest = all.mid(at + 8);
                const qsizetype eol = rest.indexOf('\n');
                const qsizetype size = rest.left(eol).toLongLong();
                // The file may be read while it is still being written, so a short block counts as
                // not ready and is read again on the next poll.
                if (size <= 0 || rest.size() < eol + 1 + size) {
                    return false;
                }
                block = rest.mid(eol + 1, size);
                return true;
            },
            timeoutMs);
        return block;
    }
};

TEST(WizardHandOff, ScrivixEasyStartsTheWizardAndHandsTheSelectionOver) {
    QString folder;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        folder = hh.AddDocbase("Scans", "Scans");
        testing::WriteFile(folder + "/page one.tif", "1");
        testing::WriteFile(folder + "/page \"two\".tif", "2");
        // The wizard program is replaced by a link to the receiver, so starting the wizard runs
        // the receiver instead.
        QFile::remove(hh.programDir() + "/tarvik");
        QFile::link(QStringLiteral(SHELVIX_HANDOFF_RECEIVER), hh.programDir() + "/tarvik");
    });
    WizardStandIn wizard(h.root());
    h.SelectFolder(folder);
    h.frame().SetActivePane(h.frame().list());
    CMyListView* list = h.frame().list();
    list->SelectRows({list->model().RowOfPath(folder + "/page one.tif"),
                      list->model().RowOfPath(folder + "/page \"two\".tif")});
    // Taken from the list because it returns paths in row order, which need not be the order in
    // which the rows were selected above.
    const QStringList paths = list->SelectedPaths();
    ASSERT_TRUE(h.frame().RunCommand(ID_TOOLS_EASY));
    const QByteArray block = wizard.Block();
    const auto read = ReadPathBlock(block, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paths, paths);
    EXPECT_EQ(block.size(), 260 * 2 + 21);
    EXPECT_TRUE(h.Messages().empty());
}

TEST(WizardHandOff, FilesDroppedOnTheWizardButtonReachAnOpenWizard) {
    QString folder;
    ShelvixHarness h([&](ShelvixHarness& hh) {
        folder = hh.AddDocbase("Scans", "Scans");
        LauncherStore(hh.desktopDir()).AddProgram(hh.programDir() + "/tarvik");
    });
    WizardStandIn wizard(h.root());
    QProcess receiver;
    receiver.start(QStringLiteral(SHELVIX_HANDOFF_RECEIVER), {});
    ASSERT_TRUE(receiver.waitForStarted());
    // The hand-off must find a window that is already open. Dropping before the receiver shows its
    // window would test the starting path instead.
    ASSERT_TRUE(QTest::qWaitFor([] { return FindWizardWindow(); }, 5000));
    QMimeData dropped;
    dropped.setUrls(
        {QUrl::fromLocalFile(folder + "/x.tif"), QUrl::fromLocalFile(folder + "/y.tif")});
    h.SelectFolder(folder);
    ASSERT_TRUE(h.frame().launchBar()->Drop(&dropped, ID_LAUNCH_FIRST));
    const auto read = ReadPathBlock(wizard.Block(), false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paths, (QStringList{folder + "/x.tif", folder + "/y.tif"}));
    // The wizard was open already: the stand-in tarvik was never started.
    EXPECT_TRUE(h.WaitForStarts(1, 300).empty());
    receiver.waitForFinished(3000);
}

TEST(WizardHandOff, AWizardThatCannotStartIsReported) {
    // With the program file gone there is nothing to start, so the hand-off has to end in the one
    // expected error message.
    ShelvixHarness h([](ShelvixHarness& hh) { QFile::remove(hh.programDir() + "/tarvik"); });
    h.frame().SetActivePane(h.frame().list());
    h.frame().RunCommand(ID_TOOLS_EASY);
    EXPECT_EQ(h.MessageTexts(), QStringList{"Error: Failed to load Scrivix Easy."});
}
#endif

}  // namespace
}  // namespace shelvix
