// The six settings of Shelvix, kept under "Veltrane/Scrivix Manager", group
// "Settings": read once at start, written once at exit, with their value
// names spelled as stored (ViewShortCurtBar included).
#pragma once

#include <QRect>

class QSettings;

namespace shelvix {

// File list modes, as stored in ListViewStyle.
enum ListMode : int { kLargeIcons = 0, kDetails = 1, kSmallIcons = 2, kList = 3 };

struct ShelvixSettings {
    int maximized = 0;
    QRect windowPos;  // restored rectangle; a null rectangle means none saved
    int viewShortCurtBar = 1;
    int largeShortCutBtn = 1;
    int listViewStyle = kDetails;
    int showAlias = 1;
};

// Reads the settings with their defaults. A saved rectangle whose overlap with
// `screen` is under 10 pixels wide or high, or a WindowPos value that is not
// exactly 16 bytes, counts as none saved.
ShelvixSettings LoadSettings(QSettings& store, const QRect& screen);

// Writes all six in the order Maximized, WindowPos, ViewShortCurtBar,
// LargeShortCutBtn, ListViewStyle, ShowAlias.
void SaveSettings(QSettings& store, const ShelvixSettings& settings);

// WindowPos bytes: left, top, right, bottom as little-endian signed 32-bit.
QByteArray EncodeWindowPos(const QRect& rect);
// The rectangle, or a null rectangle when the value is not 16 bytes.
QRect DecodeWindowPos(const QByteArray& bytes);

}  // namespace shelvix
