/*
 * Loads and saves the program's settings through a QSettings store supplied by the caller, with
 * the window rectangle packed into a byte array. Loading replaces unusable values with defaults.
 * The value names in LoadSettings and SaveSettings must stay identical, or a saved setting is
 * silently read back as its default.
 */
#include "shelvix_settings.h"

#include <QSettings>
#include <QtEndian>

namespace shelvix {
namespace {

constexpr int kWindowPosBytes = 16;
constexpr int kMinVisiblePixels = 10;

int ReadInt(QSettings& store, const char* key, int fallback) {
    bool ok = false;
    const int value = store.value(QLatin1String(key), fallback).toInt(&ok);
    // A missing key yields the fallback through value(); this covers a stored value that does not
    // convert to a number.
    return ok ? value : fallback;
}

}  // namespace

QByteArray EncodeWindowPos(const QRect& rect) {
    QByteArray bytes(kWindowPosBytes, '\0');
    // Right and bottom are exclusive, unlike QRect::right(), which is one less. QRect(10, 20, 300,
    // 200) is stored as 10, 20, 310, 220.
    const qint32 edges[4] = {rect.left(), rect.top(), rect.left() + rect.width(),
                             rect.top() + rect.height()};
    for (int i = 0; i < 4; ++i) {
        qToLittleEndian<qint32>(edges[i], bytes.data() + 4 * i);
    }
    return bytes;
}

QRect DecodeWindowPos(const QByteArray& bytes) {
    if (bytes.size() != kWindowPosBytes) {
        return QRect();
    }
    qint32 e[4];
    for (int i = 0; i < 4; ++i) {
        e[i] = qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
    }
    // Subtract in 64 bits, since edges far apart can differ by more than a 32-bit int holds.
    const qint64 width = static_cast<qint64>(e[2]) - e[0];
    const qint64 height = static_cast<qint64>(e[3]) - e[1];
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
        return QRect();
    }
    return QRect(e[0], e[1], static_cast<int>(width), static_cast<int>(height));
}

ShelvixSettings LoadSettings(QSettings& store, const QRect& screen) {
    ShelvixSettings s;
    store.beginGroup(QStringLiteral("Settings"));
    s.maximized = ReadInt(store, "Maximized", 0);
    s.windowPos = DecodeWindowPos(store.value(QStringLiteral("WindowPos")).toByteArray());
    s.viewShortCurtBar = ReadInt(store, "ViewShortCurtBar", 1);
    s.largeShortCutBtn = ReadInt(store, "LargeShortCutBtn", 1);
    s.listViewStyle = ReadInt(store, "ListViewStyle", kDetails);
    s.showAlias = ReadInt(store, "ShowAlias", 1);
    store.endGroup();
    if (s.listViewStyle < kLargeIcons || s.listViewStyle > kList) {
        s.listViewStyle = kDetails;
    }
    // With a screen 1920 wide, a window starting at x = 1915 shows only 5 pixels and is dropped.
    const QRect visible = s.windowPos.intersected(screen);
    if (visible.width() < kMinVisiblePixels || visible.height() < kMinVisiblePixels) {
        s.windowPos = QRect();
    }
    return s;
}

void SaveSettings(QSettings& store, const ShelvixSettings& s) {
    store.beginGroup(QStringLiteral("Settings"));
    store.setValue(QStringLiteral("Maximized"), s.maximized);
    store.setValue(QStringLiteral("WindowPos"), EncodeWindowPos(s.windowPos));
    store.setValue(QStringLiteral("ViewShortCurtBar"), s.viewShortCurtBar);
    store.setValue(QStringLiteral("LargeShortCutBtn"), s.largeShortCutBtn);
    store.setValue(QStringLiteral("ListViewStyle"), s.listViewStyle);
    store.setValue(QStringLiteral("ShowAlias"), s.showAlias);
    store.endGroup();
    // Flushes now instead of waiting for the store's own later write.
    store.sync();
}

}  // namespace shelvix
