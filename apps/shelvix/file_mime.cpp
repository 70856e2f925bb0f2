#include "file_mime.h"

#include <QMimeData>
#include <QUrl>

namespace shelvix {
namespace {

const char kUriList[] = "text/uri-list";

void SetDropFiles(QMimeData* data, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
    }
    data->setUrls(urls);
}

}  // namespace

QString PrivateFormatMime() {
    return QStringLiteral("application/x-qt-windows-mime;value=\"Shelvix Clipboard Format\"");
}

QStringList FileMimeTypes() {
    return {PrivateFormatMime(), QString::fromLatin1(kUriList)};
}

QMimeData* MakeClipboardData(const QStringList& paths, bool cut) {
    auto* data = new QMimeData;
    data->setData(PrivateFormatMime(), MakeFileListBlock(paths, cut));
    SetDropFiles(data, paths);
    return data;
}

QMimeData* MakeListDragData(const QStringList& paths) {
    auto* data = new QMimeData;
    data->setData(PrivateFormatMime(), MakeDropFiles(paths));
    SetDropFiles(data, paths);
    return data;
}

QMimeData* MakeTreeDragData(const QString& path) {
    auto* data = new QMimeData;
    data->setData(PrivateFormatMime(), MakeFileListBlock({path}, false));
    SetDropFiles(data, {path});
    return data;
}

bool HasPrivateFormat(const QMimeData* data) {
    return data && data->hasFormat(PrivateFormatMime());
}

bool HasDropFiles(const QMimeData* data) {
    return data && !ReadDropFiles(data).isEmpty();
}

std::optional<PathBlock> ReadPrivateBlock(const QMimeData* data, bool withCutFlag) {
    if (!HasPrivateFormat(data)) {
        return std::nullopt;
    }
    return ReadPathBlock(data->data(PrivateFormatMime()), withCutFlag);
}

QStringList ReadDropFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

Qt::DropAction DropEffectRule(const QMimeData* data, Qt::KeyboardModifiers keys) {
    if (HasPrivateFormat(data)) {
        const bool ctrl = keys.testFlag(Qt::ControlModifier);
        if (ctrl && keys.testFlag(Qt::ShiftModifier)) {
            return Qt::IgnoreAction;
        }
        return ctrl ? Qt::CopyAction : Qt::MoveAction;
    }
    return HasDropFiles(data) ? Qt::CopyAction : Qt::IgnoreAction;
}

QString GetDroppedPath(const QMimeData* data) {
    if (const auto block = ReadPrivateBlock(data, false); block && !block->paths.isEmpty()) {
        return block->paths.first();
    }
    const QStringList paths = ReadDropFiles(data);
    return paths.isEmpty() ? QString() : paths.first();
}

}  // namespace shelvix
