/*
 * Converts Qt path lists to and from the two byte layouts; the layouts themselves are left to the
 * platform's encoder and decoder, and both directions use QFile's 8-bit file name encoding so that
 * they agree on non-ASCII names.
 */
#include "file_blocks.h"

#include "platform/base/drop_files.h"

#include <QFile>

namespace shelvix {
namespace {

std::vector<std::string> Bytes(const QStringList& paths) {
    std::vector<std::string> out;
    for (const QString& p : paths) {
        out.push_back(QFile::encodeName(p).toStdString());
    }
    return out;
}

// When the encoder yields no block the result is an empty QByteArray, which ReadPathBlock refuses.
QByteArray ToByteArray(const std::optional<std::vector<uint8_t>>& block) {
    if (!block) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(block->data()),
                      static_cast<qsizetype>(block->size()));
}

}  // namespace

QByteArray MakeFileListBlock(const QStringList& paths, bool cut) {
    return ToByteArray(platform::EncodeFileListBlock(Bytes(paths), cut));
}

QByteArray MakeDropFiles(const QStringList& paths) {
    return ToByteArray(platform::EncodeDropFiles(Bytes(paths)));
}

std::optional<PathBlock> ReadPathBlock(const QByteArray& block, bool hasCutFlag) {
    platform::DropFiles files;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(block.constData()),
                                         static_cast<size_t>(block.size()));
    if (platform::DecodeDropFiles(bytes, files) != platform::DropFilesStatus::kOk) {
        return std::nullopt;
    }
    PathBlock result;
    // The cut flag counts only when the caller says the block has one; a plain drop-file block is
    // read with false and so comes back as a copy.
    result.cut = hasCutFlag && files.cut;
    for (const std::string& p : files.paths) {
        result.paths << QFile::decodeName(QByteArray::fromStdString(p));
    }
    return result;
}

}  // namespace shelvix
