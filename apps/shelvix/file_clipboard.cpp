/*
 * Places path lists on the system clipboard and looks for them there, in the formats of file_mime.
 */
#include "file_clipboard.h"

#include "file_mime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace shelvix {

void PlacePathsOnClipboard(const QStringList& paths, bool cut) {
    // The clipboard takes ownership of the data object.
    QGuiApplication::clipboard()->setMimeData(MakeClipboardData(paths, cut));
}

bool ClipboardHasPaths() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return HasPrivateFormat(data) || HasDropFiles(data);
}

void EmptyClipboard() {
    QGuiApplication::clipboard()->clear();
}

}  // namespace shelvix
