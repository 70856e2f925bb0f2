// The clipboard side of Copy, Cut and Paste: placing path lists, asking
// whether a paste is possible, and emptying the clipboard after a move.
#pragma once

#include <QStringList>

namespace shelvix {

void PlacePathsOnClipboard(const QStringList& paths, bool cut);
// True when the clipboard holds the private format or a drop-file list.
bool ClipboardHasPaths();
void EmptyClipboard();

}  // namespace shelvix
