/*
 * Drives the main window through its commands and checks that the settings, the menu actions and
 * the panes agree afterwards. Most tests start the application with their own ShelvixHarness, call
 * RunCommand as a menu would, then read the result from the frame, its context or the saved
 * settings file. The rectangle test needs no window and feeds bytes straight to LoadSettings.
 * Settings reach the file only when the application exits, so a test that reads the file has to
 * call ExitInstance first.
 */
#include "main_frame.h"

#include "launch_bar.h"
#include "list_view.h"
#include "shelvix_fixture.h"
#include "shelvix_harness.h"
#include "shelvix_settings.h"
#include "splash_wnd.h"
#include "tree_view.h"

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace shelvix {
namespace {

using testing::ShelvixHarness;

TEST(MainFrame, FirstStartUsesEveryDefaultAndGreysFolderCommandsAtTheRoot) {
    ShelvixHarness h;
    const ShelvixSettings& s = h.context().settings();
    EXPECT_EQ(s.viewShortCurtBar, 1);
    EXPECT_EQ(s.largeShortCutBtn, 1);
    EXPECT_EQ(s.listViewStyle, kDetails);
    EXPECT_EQ(s.showAlias, 1);
    EXPECT_TRUE(h.frame().launchBar()->isVisible());
    EXPECT_EQ(h.frame().launchBar()->iconSize(), QSize(32, 32));
    EXPECT_EQ(h.frame().list()->viewStyle(), kDetails);
    EXPECT_EQ(h.frame().windowTitle(), QString("Scrivix Manager"));

    // No docbases: the root is selected and the current folder is empty.
    EXPECT_TRUE(h.context().currentFolder().isEmpty());
    // An action keeps the text and enabled flag of its last update, so they are refreshed before
    // being read.
    h.frame().UpdateCommandUI();
    EXPECT_EQ(h.frame().action(ID_FILE_NEW)->text(), QString("&New DocBase"));
    EXPECT_TRUE(h.frame().action(ID_FILE_NEW)->isEnabled());
    for (int id :
         {ID_FILE_SCAN, ID_IMPORT_DIRECTORY, ID_IMPORT_FILES, ID_UP_ONE_LEVEL, ID_EDIT_UNDO}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(h.frame().action(id)->isEnabled());
    }
    EXPECT_EQ(h.frame().list()->model().count(), 0);
    EXPECT_EQ(h.frame().tree()->StatusText(), QString("contain 0 document bases"));
}

TEST(MainFrame, SettingsAreWrittenAtExitAndReadAtTheNextStart) {
    {
        // Each command moves a setting off its first-start value: the view style goes from
        // kDetails to 0, and the alias, bar and large-button flags go from 1 to 0.
        ShelvixHarness h;
        h.frame().RunCommand(ID_VIEW_LARGEICON);
        h.frame().RunCommand(ID_VIEW_SHOWDB);
        h.frame().RunCommand(ID_VIEW_APPBAR);
        h.frame().RunCommand(ID_BAR_LARGE);
        h.frame().setGeometry(40, 50, 600, 400);
        h.app().ExitInstance();
        QSettings file(ShelvixHarness::SettingsFile(), QSettings::IniFormat);
        EXPECT_EQ(file.value("Settings/ListViewStyle").toInt(), 0);
        EXPECT_EQ(file.value("Settings/ShowAlias").toInt(), 0);
        EXPECT_EQ(file.value("Settings/ViewShortCurtBar").toInt(), 0);
        EXPECT_EQ(file.value("Settings/LargeShortCutBtn").toInt(), 0);
        EXPECT_EQ(file.value("Settings/Maximized").toInt(), 0);
        EXPECT_EQ(file.value("Settings/WindowPos").toByteArray().size(), 16);
    }
    // The harness removes the file before each start; read it directly.
    QSettings store(testing::TestHome() + "/saved.ini", QSettings::IniFormat);
    ShelvixSettings saved;
    saved.listViewStyle = kList;
    saved.windowPos = QRect(40, 50, 600, 400);
    saved.maximized = 1;
    SaveSettings(store, saved);
    // The second argument is the screen. The saved rectangle runs from 40 to 640 across and from
    // 50 to 450 down, so it fits within 800 by 600 and is kept.
    const ShelvixSettings read = LoadSettings(store, QRect(0, 0, 800, 600));
    EXPECT_EQ(read.listViewStyle, kList);
    EXPECT_EQ(read.windowPos, QRect(40, 50, 600, 400));
    EXPECT_EQ(read.maximized, 1);
}

// A forgotten rectangle reads back as a null QRect. The encoded form is 16 bytes, so one byte less
// or more is refused. On the 800-pixel-wide screen, a window at x = 795 shows only 5 columns and
// is dropped as well.
TEST(MainFrame, SavedRectanglesOffTheScreenOrOfTheWrongSizeAreForgotten) {
    QSettings store(testing::TestHome() + "/rects.ini", QSettings::IniFormat);
    const QRect screen(0, 0, 800, 600);
    struct Case {
        const char* name;
        QByteArray bytes;
        QRect expected;
    } cases[] = {
        {"inside", EncodeWindowPos(QRect(10, 10, 300, 200)), QRect(10, 10, 300, 200)},
        {"off the screen", EncodeWindowPos(QRect(2000, 1500, 300, 200)), QRect()},
        {"only 5 pixels visible", EncodeWindowPos(QRect(795, 10, 300, 200)), QRect()},
        {"15 bytes", EncodeWindowPos(QRect(10, 10, 300, 200)).left(15), QRect()},
        {"17 bytes", EncodeWindowPos(QRect(10, 10, 300, 200)) + "x", QRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same key, so LoadSettings sees only the bytes of the current
        // one.
        store.setValue("Settings/WindowPos", c.bytes);
        EXPECT_EQ(LoadSettings(store, screen).windowPos, c.expected);
    }
}

TEST(MainFrame, ViewAndSortCommandsCarryTheirChecksAndTexts) {
    ShelvixHarness h;
    struct Case {
        int command;
        int mode;
    } modes[] = {{ID_VIEW_LARGEICON, kLargeIcons},
                 {ID_VIEW_SMALLICON, kSmallIcons},
                 {ID_VIEW_LIST, kList},
                 {ID_VIEW_DETAIL, kDetails}};
    for (const Case& c : modes) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(h.frame().RunCommand(c.command));
        EXPECT_EQ(h.frame().list()->viewStyle(), c.mode);
        EXPECT_EQ(h.context().settings().listViewStyle, c.mode);
        // The four view modes exclude each other: after each command only its own action may be
        // checked. The checks are read without calling UpdateCommandUI, so RunCommand must leave
        // them current.
        for (const Case& other : modes) {
            EXPECT_EQ(h.frame().action(other.command)->isChecked(), other.command == c.command);
        }
    }
    // Column and direction are independent: choosing descending must leave the time column
    // selected.
    h.frame().RunCommand(ID_SORT_TIME);
    h.frame().RunCommand(ID_SORT_DESCENDING);
    EXPECT_EQ(h.context().sortColumn, kSortTime);
    EXPECT_EQ(h.context().sortDirection, kSortDescending);
    EXPECT_TRUE(h.frame().action(ID_SORT_TIME)->isChecked());
    EXPECT_FALSE(h.frame().action(ID_SORT_NAME)->isChecked());
    EXPECT_TRUE(h.frame().action(ID_SORT_DESCENDING)->isChecked());

    // The text names what the command would switch to, not the present state. With aliases shown
    // it offers the path, and after the switch it offers the alias; likewise large buttons give
    // "&Small Button".
    EXPECT_EQ(h.frame().action(ID_VIEW_SHOWDB)->text(), QString("S&how Docbase Path\t Ctrl+Tab"));
    h.frame().RunCommand(ID_VIEW_SHOWDB);
    EXPECT_EQ(h.frame().action(ID_VIEW_SHOWDB)->text(), QString("S&how Docbase Alias\t Ctrl+Tab"));
    EXPECT_EQ(h.frame().action(ID_BAR_LARGE)->text(), QString("&Small Button"));
    EXPECT_EQ(h.frame().action(ID_FILE_DELETE)->statusTip(), QString("Deletes selected items"));
    EXPECT_EQ(h.frame().action(ID_FILE_DELETE)->toolTip(), QString("Delete object"));
}

TEST(MainFrame, ApplicationBarHidesAndARebuildShowsItWithoutChangingTheSetting) {
    ShelvixHarness h;
    h.frame().RunCommand(ID_VIEW_APPBAR);
    EXPECT_FALSE(h.frame().launchBar()->isVisible());
    EXPECT_EQ(h.context().settings().viewShortCurtBar, 0);
    h.frame().RebuildLauncherBar();
    EXPECT_TRUE(h.frame().launchBar()->isVisible());
    EXPECT_EQ(h.context().settings().viewShortCurtBar, 0);
    // The command toggles the stored setting, not the visibility. The rebuilt bar is visible while
    // the setting is 0, so this run turns the setting to 1 and the bar stays; a toggle based on
    // visibility would hide it.
    h.frame().RunCommand(ID_VIEW_APPBAR);
    EXPECT_EQ(h.context().settings().viewShortCurtBar, 1);
    EXPECT_TRUE(h.frame().launchBar()->isVisible());
}

TEST(MainFrame, ExplorerSideBySideNeverClosesTheFileManagerAndRestoresTheWindow) {
    ShelvixHarness h([](ShelvixHarness& hh) { hh.AddDocbase("Side", "Side"); });
    // Taken before the first run, because leaving side-by-side mode must bring back exactly this
    // rectangle.
    const QRect before = h.frame().geometry();
    ASSERT_TRUE(h.frame().RunCommand(ID_TOOLS_EXPLORER));
    EXPECT_TRUE(h.frame().sideBySide());
    EXPECT_TRUE(h.frame().action(ID_TOOLS_EXPLORER)->isChecked());
    // Waiting here accounts for the one expected start before the mode is switched off, so the
    // last check can tell whether switching off caused another.
    ASSERT_EQ(h.WaitForStarts(1).size(), 1u);
    h.frame().RunCommand(ID_TOOLS_EXPLORER);
    EXPECT_FALSE(h.frame().sideBySide());
    EXPECT_EQ(h.frame().geometry(), before);
    // Only the one start: nothing was sent to the other program.
    EXPECT_EQ(h.WaitForStarts(2, 300).size(), 1u);
}

TEST(MainFrame, AboutWindowClosesOnAClickButNotOnOtherKeys) {
    ShelvixHarness h;
    SplashEventFilter filter;
    // Installed on the application, the filter sees events bound for any widget. That is why keys
    // sent to the frame and a click in the list can close the about window.
    qApp->installEventFilter(&filter);
    h.frame().RunCommand(ID_APP_ABOUT);
    ASSERT_NE(CSplashWnd::current(), nullptr);
    testing::SaveScreenshot(*CSplashWnd::current(), "about");
    QTest::keyClick(&h.frame(), Qt::Key_A);
    EXPECT_NE(CSplashWnd::current(), nullptr);
    QTest::keyClick(&h.frame(), Qt::Key_Space);
    EXPECT_EQ(CSplashWnd::current(), nullptr);
    h.frame().RunCommand(ID_APP_ABOUT);
    ASSERT_NE(CSplashWnd::current(), nullptr);
    // Item views receive mouse events on their viewport, so the click goes there rather than to
    // the view itself.
    QTest::mouseClick(h.frame().list()->currentView()->viewport(), Qt::LeftButton);
    EXPECT_EQ(CSplashWnd::current(), nullptr);
    qApp->removeEventFilter(&filter);
}

}  // namespace
}  // namespace shelvix
