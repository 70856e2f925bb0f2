// Markora's string table: every text the program shows, by number and
// symbolic name, kept exactly as the program shows it.
#pragma once

#include "platform/base/string_table.h"

#include <QString>

namespace markora {

enum StringId : int {
    IDS_VIEW_IMAGE = 32777,
    IDS_VIEW_MARK = 32779,
    IDS_ZOOM_100 = 61209,
    IDS_ZOOM_50 = 61210,
    IDS_ZOOM_25 = 61211,
    IDS_ZOOM_12 = 61212,
    IDS_ZOOM_6 = 61213,
    IDS_ZOOM_FONT = 61214,
    IDS_IMAGE_1 = 61217,
    IDS_NEWFILEDIALOG_1 = 61218,
    IDS_MARKORA_1 = 61219,
    IDS_MARKORA_2 = 61220,
    IDS_MARKORA_3 = 61221,
    IDS_MARKORADOC_2 = 61223,
    IDS_MARKORADOC_3 = 61224,
    IDS_MARKORADOC_4 = 61225,
    IDS_MARKORADOC_5 = 61226,
    IDS_MARKORADOC_6 = 61227,
    IDS_MARKORADOC_7 = 61228,
    IDS_MARKORADOC_8 = 61229,
    IDS_MARKORADOC_9 = 61230,
    IDS_MARKORADOC_10 = 61231,
    IDS_STATUSBAR_1 = 61245,
    IDS_STATUSBAR_2 = 61246,
    IDS_STATUSBAR_3 = 61247,
    IDS_STATUSBAR_4 = 61248,
    IDS_STATUSBAR_5 = 61249,
    IDS_NEWFILEDIALOG_2 = 61252,
    IDS_NEWFILEDIALOG_3 = 61253,
    IDS_MARKORA_4 = 61254,
    IDS_IMAGE_2 = 61256,
    IDS_SCRIVIX_MISSING = 61257,
    IDS_MARKORADOC_20 = 61258,
    IDS_MARKORADOC_21 = 61259,
    IDS_MARKORADOC_22 = 61260,
    IDS_SAVE_FAILED = 61270,
    IDS_LOAD_IMAGE_ERROR = 61271,
};

std::span<const platform::StringEntry> MarkoraStringTable();
// The text of id; "Error Loading String: <name>" when it is missing.
QString LoadText(int id);
// The text with its one printf-style field ("%d", "%x", "%s") filled.
QString FormatText(int id, const QString& value);

}  // namespace markora
