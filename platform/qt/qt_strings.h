// Conversions between Qt strings and the UTF-8 byte strings of platform/base
// (paths on Linux are UTF-8 byte strings, passed through unchanged), and
// string-table texts as QStrings.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/string_table.h"

namespace platform {

inline QString ToQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string ToStdString(const QString& s) {
    return s.toStdString();
}

inline std::vector<std::string> ToStdStrings(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(list.size()));
    for (const QString& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

inline QStringList ToQStringList(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) {
        out << ToQString(s);
    }
    return out;
}

// A string-table text as a QString, with the table's missing-string answer.
inline QString TableText(const StringTable& table, uint32_t id, std::string_view name = {}) {
    return ToQString(table.Text(id, name));
}

}  // namespace platform
