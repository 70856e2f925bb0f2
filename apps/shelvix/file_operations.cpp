/*
 * Passes copy, move and delete requests to the platform's file operations, which get the context's
 * prompter; the owner widget is not used.
 */
#include "file_operations.h"

#include "shelvix_context.h"

#include "platform/qt/file_operations.h"

namespace shelvix {

bool CopyOrMoveInto(ShelvixContext& context, QWidget*, FileOp op, const QStringList& from,
                    const QString& folder, const QString& progressTitle) {
    // An empty list answers false, so a caller cannot take "nothing to do" for a finished
    // transfer.
    if (from.isEmpty()) {
        return false;
    }
    platform::FileOperations ops(context.prompter());
    platform::FileOpOptions options;
    options.progress_title = progressTitle;
    const auto kind =
        op == FileOp::Move ? platform::TransferKind::kMove : platform::TransferKind::kCopy;
    return ops.Transfer(kind, from, folder, options).ok;
}

bool DeletePaths(ShelvixContext& context, QWidget*, const QStringList& paths, bool toTrash,
                 const QString& progressTitle) {
    // Nothing to delete counts as failure, as in CopyOrMoveInto.
    if (paths.isEmpty()) {
        return false;
    }
    platform::FileOperations ops(context.prompter());
    platform::FileOpOptions options;
    options.progress_title = progressTitle;
    return ops.Delete(paths, toTrash, options).ok;
}

}  // namespace shelvix
