/*
 * Builds and reads the QMimeData objects for clipboard and drags. Each builder stores the same
 * paths twice, as a private block and as a drop-file list, and readers prefer the private block.
 * The builders return a new object that the caller must hand on or delete.
 */
#include "file_mime.h"

#include "platform/qt/mime_formats.h"

#include <QFile>
#include <QMimeData>

namespace shelvix {
namespace {

const QString kPrivateFormat = QStringLiteral("Shelvix Clipboard Format");

void SetDropFiles(QMimeData* data, const QStringList& paths) {
    std::vector<std::string> bytes;
    for (const QString& p : paths) {
        bytes.push_back(QFile::encodeName(p).toStdString());
    }
    platform::SetLocalPaths(*data, bytes);
}

}  // namespace

QString PrivateFormatMime() {
    return platform::RegisteredFormatMime(kPrivateFormat);
}

QStringList FileMimeTypes() {
    return {PrivateFormatMime(), QString::fromLatin1(platform::kUriListMime)};
}

QMimeData* MakeClipboardData(const QStringList& paths, bool cut) {
    auto* data = new QMimeData;
    platform::SetRegisteredFormat(*data, kPrivateFormat, MakeFileListBlock(paths, cut));
    SetDropFiles(data, paths);
    return data;
}

// The private format holds a drop-file block here, which has no cut flag, so it should be read
// with withCutFlag false, as GetDroppedPath does.
QMimeData* MakeListDragData(const QStringList& paths) {
    auto* data = new QMimeData;
    platform::SetRegisteredFormat(*data, kPrivateFormat, MakeDropFiles(paths));
    SetDropFiles(data, paths);
    return data;
}

QMimeData* MakeTreeDragData(const QString& path) {
    auto* data = new QMimeData;
    platform::SetRegisteredFormat(*data, kPrivateFormat, MakeFileListBlock({path}, false));
    SetDropFiles(data, {path});
    return data;
}

bool HasPrivateFormat(const QMimeData* data) {
    return data && data->hasFormat(PrivateFormatMime());
}

bool HasDropFiles(const QMimeData* data) {
    // A list that yields no local path counts as no list at all.
    return data && !ReadDropFiles(data).isEmpty();
}

std::optional<PathBlock> ReadPrivateBlock(const QMimeData* data, bool withCutFlag) {
    if (!HasPrivateFormat(data)) {
        return std::nullopt;
    }
    const auto bytes = platform::RegisteredFormat(*data, kPrivateFormat);
    // Missing bytes and a block that cannot be decoded give the same empty answer.
    return bytes ? ReadPathBlock(*bytes, withCutFlag) : std::nullopt;
}

QStringList ReadDropFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr) {
        return paths;
    }
    for (const std::string& p : platform::LocalPaths(*data)) {
        paths << QFile::decodeName(QByteArray::fromStdString(p));
    }
    return paths;
}

Qt::DropAction DropEffectRule(const QMimeData* data, Qt::KeyboardModifiers keys) {
    if (HasPrivateFormat(data)) {
        const bool ctrl = keys.testFlag(Qt::ControlModifier);
        // Ctrl+Shift must be tested before Ctrl alone, or it would copy. Shift alone still moves.
        if (ctrl && keys.testFlag(Qt::ShiftModifier)) {
            return Qt::IgnoreAction;
        }
        return ctrl ? Qt::CopyAction : Qt::MoveAction;
    }
    // The keys play no part for a plain list, so files from other programs are never moved.
    return HasDropFiles(data) ? Qt::CopyAction : Qt::IgnoreAction;
}

QString GetDroppedPath(const QMimeData* data) {
    // A private block that is malformed or has no paths does not end the search; the drop-file
    // list is tried next.
    if (const auto block = ReadPrivateBlock(data, false); block && !block->paths.isEmpty()) {
        return block->paths.first();
    }
    const QStringList paths = ReadDropFiles(data);
    return paths.isEmpty() ? QString() : paths.first();
}

}  // namespace shelvix
