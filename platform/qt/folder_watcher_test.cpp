/*
 * Makes changes on disk from outside the watcher and waits for its changed() signal.
 * QSignalSpy::wait runs an event loop, which the file notifications need in order to arrive.
 */
#include "platform/qt/folder_watcher.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <fstream>

#include "platform/base/path_util.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

// A change made from outside must be seen within about a second.
constexpr int kNoticeMs = 1500;

TEST(FolderWatcher, SeesANewFileSoon) {
    scrivix::testing::TempDir dir;
    FolderWatcher watcher;
    ASSERT_TRUE(watcher.Watch(QString::fromStdString(dir.path().string()), false));
    QSignalSpy spy(&watcher, &FolderWatcher::changed);
    std::ofstream(dir.file("new.tif")) << "x";
    EXPECT_TRUE(spy.wait(kNoticeMs));
}

TEST(FolderWatcher, WatchesTheSubtreeIncludingNewFolders) {
    scrivix::testing::TempDir dir;
    std::string base = dir.path().string();
    CreateFolderPath(base + "/a/b");
    FolderWatcher watcher;
    ASSERT_TRUE(watcher.Watch(QString::fromStdString(base), true));
    QSignalSpy spy(&watcher, &FolderWatcher::changed);
    std::ofstream(base + "/a/b/deep.tif") << "x";
    ASSERT_TRUE(spy.wait(kNoticeMs));
    CreateFolderPath(base + "/a/new");
    // The watcher adds new folders before it emits changed(), so once this wait succeeds a/new is
    // itself watched and the file created next can be noticed.
    ASSERT_TRUE(spy.wait(kNoticeMs));
    spy.clear();
    std::ofstream(base + "/a/new/inside.tif") << "x";
    EXPECT_TRUE(spy.wait(kNoticeMs));
}

TEST(FolderWatcher, AMissingFolderKeepsTheOldWatchAndStopEndsIt) {
    scrivix::testing::TempDir dir;
    FolderWatcher watcher;
    QString folder = QString::fromStdString(dir.path().string());
    ASSERT_TRUE(watcher.Watch(folder, false));
    // The refused call must leave both the folder name and the live watch in place; the file
    // created below proves the second.
    EXPECT_FALSE(watcher.Watch(folder + "/missing", false));
    EXPECT_EQ(watcher.folder(), folder);
    QSignalSpy spy(&watcher, &FolderWatcher::changed);
    std::ofstream(dir.file("still.tif")) << "x";
    ASSERT_TRUE(spy.wait(kNoticeMs));
    watcher.Stop();
    EXPECT_FALSE(watcher.watching());
}

}  // namespace
}  // namespace platform
