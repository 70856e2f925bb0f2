// Path lists as clipboard and drag data: the private "Shelvix Clipboard
// Format" block under its registered-format MIME name, and the plain
// drop-file list as text/uri-list (what other desktop programs read).
#pragma once

#include "file_blocks.h"

#include <QStringList>
#include <Qt>

#include <optional>

class QMimeData;

namespace shelvix {

// MIME name of the private format.
QString PrivateFormatMime();
QStringList FileMimeTypes();

// Clipboard data of Copy (cut false) and Cut: the private block with the cut
// flag and the drop-file list.
QMimeData* MakeClipboardData(const QStringList& paths, bool cut);
// Drag data of the file list: one drop-file block under the private format,
// and the drop-file list.
QMimeData* MakeListDragData(const QStringList& paths);
// Drag data of a tree folder: a one-path private block (copy) and the list.
QMimeData* MakeTreeDragData(const QString& path);

bool HasPrivateFormat(const QMimeData* data);
bool HasDropFiles(const QMimeData* data);
// The private block's paths (and, when `withCutFlag`, its cut flag).
std::optional<PathBlock> ReadPrivateBlock(const QMimeData* data, bool withCutFlag);
// The local paths of the drop-file list.
QStringList ReadDropFiles(const QMimeData* data);
// The effect of dropping `data` with these keys: the private format moves,
// copies with Ctrl and is refused with Ctrl+Shift; a plain drop-file list is
// copied; anything else is refused.
Qt::DropAction DropEffectRule(const QMimeData* data, Qt::KeyboardModifiers keys);

// The first path of a drop: from the private format, else the drop-file list.
QString GetDroppedPath(const QMimeData* data);

}  // namespace shelvix
