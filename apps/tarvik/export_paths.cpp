/*
 * Maps export format codes to filter rows and to file extensions, and edits paths as plain text
 * without touching the disk. The path functions share FindLastChar() and compare the last '.' with
 * the last '/' to tell an extension from a dot in a folder name. SetExportExtension() joins the
 * two halves: the code picks the extension, ReplaceExtension() applies it.
 */
#include "export_paths.h"

namespace tarvik {

const std::array<ExportFormatRow, 13> kExportFormats{{
    {"Microsoft Word (*.DOC)", "*.doc", 9},
    {"Rich Text Format (*.RTF)", "*.rtf", 1},
    {"HTML(*.HTM)", "*.htm", 15},
    {"Scrivix Format (*.VQF)", "*.vqf", 12},
    {"Scrivix Text Only (*.VQX)", "*.vqx", 13},
    {"Text with Line Breaks (*.TXT)", "*.txt", 3},
    {"Plain Text (*.TXT)", "*.txt", 2},
    {"Comma Delimited Text(*.TXT)", "*.txt", 6},
    {"Tab Delimited Text(*.TXT)", "*.txt", 14},
    {"Microsoft Excel (*.XLS)", "*.xls", 7},
    {"Lotus 1-2-3 (*.WK1)", "*.wk1", 4},
    {"Ami Pro (*.AMI)", "*.ami", 5},
    {"WordPerfect 5.1(*.WPF)", "*.wpf", 11},
}};

QStringList ExportFilterList() {
    QStringList filters;
    for (const ExportFormatRow& row : kExportFormats) {
        filters << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(row.description),
                                                 QString::fromUtf8(row.pattern));
    }
    return filters;
}

// Row 0 is also the answer for a code without a row, such as 8 or 10, so the result is a valid
// index but no proof of a match.
int ExportRowOfFormat(uint16_t code) {
    for (size_t i = 0; i < kExportFormats.size(); ++i) {
        if (kExportFormats[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

bool FitsOutputBuffer(const QString& path) {
    // Strictly less, to leave room for the closing NUL: 259 bytes of UTF-8 fit, 260 do not.
    return path.toUtf8().size() < kOutputPathBytes;
}

std::optional<qsizetype> FindLastChar(const QString& text, QChar c) {
    const qsizetype at = text.lastIndexOf(c);
    if (at < 0) {
        return std::nullopt;
    }
    return at;
}

QString ReplaceExtension(const QString& path, const QString& ext) {
    const auto dot = FindLastChar(path, QLatin1Char('.'));
    const auto slash = FindLastChar(path, QLatin1Char('/'));
    // In "/out/dir.x/name" the last dot (8) lies before the last slash (10), so it belongs to the
    // folder and the extension is appended.
    if (!dot || (slash && *slash >= *dot)) {
        return path + QLatin1Char('.') + ext;
    }
    return path.left(*dot + 1) + ext;
}

QString ExportExtension(uint16_t format) {
    switch (format) {
        case 1:
            return QStringLiteral("rtf");
        case 2:
        case 3:
        case 6:
        case 8:
        case 14:
            return QStringLiteral("txt");
        case 4:
            return QStringLiteral("wk1");
        case 5:
            return QStringLiteral("ami");
        case 7:
            return QStringLiteral("xls");
        case 9:
            return QStringLiteral("doc");
        case 10:
            return QStringLiteral("wp0");
        case 11:
            return QStringLiteral("wp1");
        case 12:
            return QStringLiteral("vqf");
        case 13:
            return QStringLiteral("vqx");
        // Code 15 (HTML) lands here too; the empty answer makes SetExportExtension() return the
        // path unchanged.
        default:
            return {};
    }
}

QString SetExportExtension(const QString& path, uint16_t format) {
    const QString ext = ExportExtension(format);
    return ext.isEmpty() ? path : ReplaceExtension(path, ext);
}

QString ShortenPath(const QString& path, int limit) {
    const auto slash = FindLastChar(path, QLatin1Char('/'));
    if (path.size() <= limit || !slash) {
        return path;
    }
    const QString tail = path.mid(*slash);
    // With limit 30 a tail, slash included, of up to 24 characters is kept whole, which leaves at
    // least 4 for the start of the path. A longer tail is cut itself: 28 characters and "..".
    if (tail.size() > limit - 6) {
        return path.left(limit - 2) + QStringLiteral("..");
    }
    return path.left(limit - tail.size() - 2) + QStringLiteral("..") + tail;
}

QString InitialExportName(const QString& first_path) {
    const auto dot = FindLastChar(first_path, QLatin1Char('.'));
    const auto slash = FindLastChar(first_path, QLatin1Char('/'));
    if (!dot || (slash && *slash > *dot)) {
        return {};
    }
    return first_path.left(*dot);
}

}  // namespace tarvik
