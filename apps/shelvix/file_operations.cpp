// TO MOVE: a minimal file-operation service until the platform layer's file
// operations (with the trash and conflict prompts) are used here.
#include "file_operations.h"

#include "file_trash.h"
#include "shell_utils.h"
#include "shelvix_context.h"

#include <QFile>

#include <filesystem>

namespace shelvix {
namespace {

namespace fs = std::filesystem;

fs::path Native(const QString& p) {
    return fs::path(QFile::encodeName(p).toStdString());
}

// Asks before an existing item is replaced; false = skip or cancel.
bool MayReplace(ShelvixContext& context, QWidget* owner, const QString& target, bool& cancelled) {
    if (!PathExists(target)) {
        return true;
    }
    const MsgAnswer a = context.ShowMessage(
        owner, QStringLiteral("\"%1\" already exists. Do you want to replace it?").arg(target),
        MsgIcon::Question, MsgButtons::YesNoCancel, MsgAnswer::No);
    cancelled = a == MsgAnswer::Cancel;
    return a == MsgAnswer::Yes;
}

bool CopyOne(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(to, ec)) {
        fs::remove_all(to, ec);
        if (ec) {
            return false;
        }
    }
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

bool MoveOne(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(to, ec)) {
        fs::remove_all(to, ec);
    }
    fs::rename(from, to, ec);
    if (!ec) {
        return true;
    }
    // Another file system: copy, then remove the source.
    if (!CopyOne(from, to)) {
        return false;
    }
    fs::remove_all(from, ec);
    return !ec;
}

}  // namespace

bool CopyOrMoveInto(ShelvixContext& context, QWidget* owner, FileOp op, const QStringList& from,
                    const QString& folder, const QString&) {
    if (from.isEmpty() || !IsFolder(folder)) {
        return false;
    }
    bool allDone = true;
    for (const QString& source : from) {
        const QString target = JoinPath(folder, GetFileNamePart(NormalizePath(source)));
        if (!PathExists(source) || PathLiesIn(source, folder)) {
            allDone = false;
            continue;
        }
        if (PathEquals(source, target)) {
            allDone = false;
            continue;
        }
        bool cancelled = false;
        if (!MayReplace(context, owner, target, cancelled)) {
            allDone = false;
            if (cancelled) {
                return false;
            }
            continue;
        }
        const bool ok = op == FileOp::Copy ? CopyOne(Native(source), Native(target))
                                           : MoveOne(Native(source), Native(target));
        allDone = allDone && ok;
    }
    return allDone;
}

bool DeletePaths(ShelvixContext&, QWidget*, const QStringList& paths, bool toTrash,
                 const QString&) {
    bool allDone = !paths.isEmpty();
    for (const QString& p : paths) {
        if (toTrash) {
            allDone = MoveToTrash(p) && allDone;
            continue;
        }
        std::error_code ec;
        fs::remove_all(Native(p), ec);
        allDone = !ec && allDone;
    }
    return allDone;
}

}  // namespace shelvix
