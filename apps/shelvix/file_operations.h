// Copy, move and delete of user files for the panes and the dialogs, through
// the platform's file operations. Every call answers true only when every item
// was done and nothing was cancelled; replacing an existing item is asked first.
#pragma once

#include <QStringList>

class QWidget;

namespace shelvix {

class ShelvixContext;

enum class FileOp { Copy, Move };

// Copies or moves each path (file or folder) into `folder`. Copying or moving a
// folder into itself or one of its sub-folders fails.
bool CopyOrMoveInto(ShelvixContext& context, QWidget* owner, FileOp op, const QStringList& from,
                    const QString& folder, const QString& progressTitle);

// Deletes each path: to the trash, or for good.
bool DeletePaths(ShelvixContext& context, QWidget* owner, const QStringList& paths, bool toTrash,
                 const QString& progressTitle);

}  // namespace shelvix
