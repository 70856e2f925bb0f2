/*
 * Converts between the programs' own data (1252 text, local paths, raw format bytes) and the MIME
 * entries of a QMimeData. Setters and getters come in pairs that share a MIME name, so what one
 * writes the other reads back. DropFilesBlock builds on LocalPaths and thus also accepts lists
 * written by other programs.
 */
#include "platform/qt/mime_formats.h"

#include "platform/base/codepage.h"
#include "platform/base/desktop_link.h"
#include "platform/base/drop_files.h"

namespace platform {

QString RegisteredFormatMime(const QString& name) {
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(name);
}

void SetRegisteredFormat(QMimeData& data, const QString& name, const QByteArray& bytes) {
    data.setData(RegisteredFormatMime(name), bytes);
}

std::optional<QByteArray> RegisteredFormat(const QMimeData& data, const QString& name) {
    QString mime = RegisteredFormatMime(name);
    // Tells an absent format from one present with no bytes, since data() returns an empty array
    // for both.
    if (!data.hasFormat(mime)) {
        return std::nullopt;
    }
    return data.data(mime);
}

void SetText1252(QMimeData& data, const std::string& text1252) {
    std::string utf8 = Cp1252ToUtf8(text1252);
    // The size is passed explicitly, so a zero byte inside the text does not cut it short.
    data.setData(kPlainTextMime, QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::optional<std::string> Text1252(const QMimeData& data) {
    if (!data.hasFormat(kPlainTextMime)) {
        return std::nullopt;
    }
    QByteArray utf8 = data.data(kPlainTextMime);
    return Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))).bytes;
}

void SetLocalPaths(QMimeData& data, const std::vector<std::string>& paths) {
    QByteArray list;
    for (const std::string& p : paths) {
        std::string url = FileUrlFromPath(p);
        list.append(url.data(), static_cast<qsizetype>(url.size()));
        list.append("\r\n");
    }
    data.setData(kUriListMime, list);
}

std::vector<std::string> LocalPaths(const QMimeData& data) {
    std::vector<std::string> paths;
    if (!data.hasFormat(kUriListMime)) {
        return paths;
    }
    // Splitting at LF and trimming accepts both CR LF and bare LF endings, and drops the empty
    // piece after the last line.
    for (QByteArray line : data.data(kUriListMime).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        auto path =
            PathFromFileUrl(std::string_view(line.constData(), static_cast<size_t>(line.size())));
        if (path) {
            paths.push_back(std::move(*path));
        }
    }
    return paths;
}

std::optional<QByteArray> DropFilesBlock(const QMimeData& data) {
    std::vector<std::string> paths = LocalPaths(data);
    if (paths.empty()) {
        return std::nullopt;
    }
    auto block = EncodeDropFiles(paths);
    if (!block) {
        return std::nullopt;
    }
    // This constructor copies the bytes, so the result outlives the local block.
    return QByteArray(reinterpret_cast<const char*>(block->data()),
                      static_cast<qsizetype>(block->size()));
}

}  // namespace platform
