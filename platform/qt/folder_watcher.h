// Watches the current folder (and, when asked, every folder below it) for
// entries that appear, disappear or are renamed, and says so with changed().
// Asking to watch something that is not an existing folder keeps the old
// watch, as the programs expect.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace platform {

class FolderWatcher : public QObject {
    Q_OBJECT
  public:
    // At most this many folders of a subtree are watched.
    static constexpr int kMaxWatchedFolders = 2000;

    explicit FolderWatcher(QObject* parent = nullptr);

    // Replaces the watch; false (old watch kept) when folder is no existing folder.
    bool Watch(const QString& folder, bool subtree);
    void Stop();
    const QString& folder() const { return folder_; }
    bool watching() const { return !folder_.isEmpty(); }

  signals:
    void changed();

  private:
    void AddTree(const QString& folder);
    void OnDirectoryChanged(const QString& path);

    QFileSystemWatcher watcher_;
    QString folder_;
    bool subtree_ = false;
};

}  // namespace platform
