// Conversions between Qt strings and the UTF-8 byte strings of platform/base
// (paths on Linux are UTF-8 byte strings, passed through unchanged).
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace platform
