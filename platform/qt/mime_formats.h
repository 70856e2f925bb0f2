// Clipboard and drag data as MIME data with exact bytes: text/plain (UTF-8,
// converted from the programs' Windows-1252 text), text/uri-list for lists of
// files, and each registered clipboard format as
// application/x-qt-windows-mime;value="<its name>" carrying the same bytes.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kUriListMime = "text/uri-list";
inline constexpr const char* kPlainTextMime = "text/plain";

// application/x-qt-windows-mime;value="<name>"
QString RegisteredFormatMime(const QString& name);
void SetRegisteredFormat(QMimeData& data, const QString& name, const QByteArray& bytes);
std::optional<QByteArray> RegisteredFormat(const QMimeData& data, const QString& name);

// text/plain from 1252 bytes, and back (characters 1252 lacks become '?').
void SetText1252(QMimeData& data, const std::string& text1252);
std::optional<std::string> Text1252(const QMimeData& data);

// text/uri-list of local paths: one percent-encoded file:// URL per line,
// each line ended by CR LF.
void SetLocalPaths(QMimeData& data, const std::vector<std::string>& paths);
// The local paths of text/uri-list (comments and other schemes skipped).
std::vector<std::string> LocalPaths(const QMimeData& data);

// A drop-file block (20-byte header) for the local paths the data carries,
// the stand-in of the system's file-drop format; nothing without paths.
std::optional<QByteArray> DropFilesBlock(const QMimeData& data);

}  // namespace platform
