// Copy, move, delete and rename of the user's files over std::filesystem,
// with replace conflicts and progress asked through the prompter and deletes
// going to the freedesktop trash when asked. Every operation reports failure
// as failure: a result is ok only when nothing failed and nothing was
// cancelled.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/qt/prompter.h"

namespace platform {

enum class TransferKind { kCopy, kMove };

struct FileOpOptions {
    QString progress_title;       // empty: no progress shown
    bool confirm_replace = true;  // false: existing targets are replaced silently
};

struct FileOpResult {
    bool ok = false;
    bool aborted = false;  // the user cancelled (at a conflict or in the progress)
    QString error;         // the first failure, with its path
    int done = 0;          // top-level items finished
};

class FileOperations {
  public:
    explicit FileOperations(Prompter& prompter) : prompter_(prompter) {}

    // Copies or moves each source (file or folder) into dest_folder under its
    // own name. Refused: a folder into itself or one of its sub-folders, an
    // item onto itself, a destination that is not a folder.
    FileOpResult Transfer(TransferKind kind, const QStringList& sources, const QString& dest_folder,
                          const FileOpOptions& options);
    // Deletes each path: to the trash, or for good.
    FileOpResult Delete(const QStringList& paths, bool to_trash, const FileOpOptions& options);
    // Renames in place: new_name must be a plain name (no '/', not "." or
    // ".."), and an existing item of that name is never replaced.
    FileOpResult Rename(const QString& path, const QString& new_name);

  private:
    Prompter& prompter_;
};

}  // namespace platform
