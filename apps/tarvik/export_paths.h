// The export formats offered in "Export As", the extension each format
// forces on the output path, and the shortening of paths for display. Paths
// use '/' as the separator.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace tarvik {

struct ExportFormatRow {
    const char* description;
    const char* pattern;
    uint16_t code;  // public format code of QelClientExport
};

// The rows of the "Export As" filter, in order.
extern const std::array<ExportFormatRow, 13> kExportFormats;

// The filter list of the dialog: "<description> (<pattern>)" per row.
QStringList ExportFilterList();
// 0-based row of the first row with the code; 0 when no row has it.
int ExportRowOfFormat(uint16_t code);

// The output path buffer of the batch holds 260 bytes with the closing NUL.
inline constexpr int kOutputPathBytes = 260;
bool FitsOutputBuffer(const QString& path);

// Position of the last c in text, or nothing.
std::optional<qsizetype> FindLastChar(const QString& text, QChar c);
// Replaces the extension after the last '.' of the file name, or appends
// "." and ext when the name has none (a '.' in a folder name does not count).
QString ReplaceExtension(const QString& path, const QString& ext);
// The extension a format code forces ("rtf", "txt", ...), empty for codes
// whose path stays as the user chose it (HTML and unknown codes).
QString ExportExtension(uint16_t format);
QString SetExportExtension(const QString& path, uint16_t format);

// A path shortened to at most limit characters for display: "..", then the
// file name part kept whole when it fits.
QString ShortenPath(const QString& path, int limit);

// The dialog's initial name: the first image's path without its extension
// (empty when its file name has none).
QString InitialExportName(const QString& first_path);

}  // namespace tarvik
