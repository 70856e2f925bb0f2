#include "file_blocks.h"

#include <QFile>
#include <QtEndian>

namespace shelvix {
namespace {

constexpr int kWideFlagOffset = 16;
constexpr int kCutFlagOffset = 20;

QByteArray MakeBlock(const QStringList& paths, int headerSize) {
    QByteArray body;
    for (const QString& path : paths) {
        body += QFile::encodeName(path);
        body += '\0';
    }
    const qsizetype reserved = static_cast<qsizetype>(kPathSlot) * paths.size() + 1;
    const qsizetype bodySize = std::max(reserved, body.size() + 1);
    QByteArray block(headerSize + bodySize, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(headerSize), block.data());
    std::copy(body.cbegin(), body.cend(), block.begin() + headerSize);
    return block;
}

QString DecodeWide(const QByteArray& block, qsizetype& at) {
    QString path;
    while (at + 1 < block.size()) {
        const char16_t unit = qFromLittleEndian<quint16>(block.constData() + at);
        at += 2;
        if (unit == 0) {
            return path;
        }
        path += QChar(unit);
    }
    at = -1;
    return QString();
}

}  // namespace

QByteArray MakeFileListBlock(const QStringList& paths, bool cut) {
    QByteArray block = MakeBlock(paths, kFileListHeaderSize);
    qToLittleEndian<quint32>(cut ? 1u : 0u, block.data() + kCutFlagOffset);
    return block;
}

QByteArray MakeDropFiles(const QStringList& paths) {
    return MakeBlock(paths, kDropFilesHeaderSize);
}

std::optional<PathBlock> ReadPathBlock(const QByteArray& block, bool hasCutFlag) {
    const int minimum = hasCutFlag ? kFileListHeaderSize : kDropFilesHeaderSize;
    if (block.size() < minimum) {
        return std::nullopt;
    }
    const quint32 offset = qFromLittleEndian<quint32>(block.constData());
    if (offset < kDropFilesHeaderSize || offset >= static_cast<quint32>(block.size())) {
        return std::nullopt;
    }
    PathBlock result;
    result.cut = hasCutFlag && qFromLittleEndian<quint32>(block.constData() + kCutFlagOffset) == 1;
    const bool wide = qFromLittleEndian<quint32>(block.constData() + kWideFlagOffset) != 0;
    qsizetype at = offset;
    while (at < block.size()) {
        if (wide) {
            const QString path = DecodeWide(block, at);
            if (at < 0) {
                return std::nullopt;
            }
            if (path.isEmpty()) {
                return result;
            }
            result.paths << path;
            continue;
        }
        const qsizetype end = block.indexOf('\0', at);
        if (end < 0) {
            return std::nullopt;
        }
        if (end == at) {
            return result;
        }
        result.paths << QFile::decodeName(block.mid(at, end - at));
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace shelvix
