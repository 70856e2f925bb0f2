/*
 * Turns directory notifications from QFileSystemWatcher into one changed() signal for a folder or
 * its subtree. Watch drops the former set of directories and adds the new one, and a notification
 * in subtree mode scans the changed folder again before the signal goes out.
 */
#include "platform/qt/folder_watcher.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace platform {

FolderWatcher::FolderWatcher(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            &FolderWatcher::OnDirectoryChanged);
}

bool FolderWatcher::Watch(const QString& folder, bool subtree) {
    if (!QFileInfo(folder).isDir()) {
        return false;
    }
    // Runs after the folder check, so a refused call leaves the old watch untouched.
    Stop();
    folder_ = folder;
    subtree_ = subtree;
    AddTree(folder);
    return true;
}

void FolderWatcher::Stop() {
    QStringList dirs = watcher_.directories();
    if (!dirs.isEmpty()) {
        watcher_.removePaths(dirs);
    }
    folder_.clear();
}

void FolderWatcher::AddTree(const QString& folder) {
    QStringList add{folder};
    if (subtree_) {
        // Symbolic links are left out, so a link cannot lead the watch outside the tree or round
        // in a circle.
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && watcher_.directories().size() + add.size() < kMaxWatchedFolders) {
            add << it.next();
        }
    }
    QStringList known = watcher_.directories();
    QStringList fresh;
    for (const QString& d : add) {
        if (!known.contains(d)) {
            fresh << d;
        }
    }
    if (!fresh.isEmpty()) {
        watcher_.addPaths(fresh);
    }
}

void FolderWatcher::OnDirectoryChanged(const QString& path) {
    // New sub-folders join the watch; removed ones drop out by themselves.
    if (subtree_ && QFileInfo(path).isDir()) {
        AddTree(path);
    }
    emit changed();
}

}  // namespace platform
