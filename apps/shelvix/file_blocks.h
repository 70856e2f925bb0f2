// The two memory blocks that carry lists of paths: the private "Shelvix
// Clipboard Format" block (24-byte header with a cut flag) and the plain
// drop-file block (20-byte DROPFILES header). Paths are stored as 8-bit
// strings, each ended by a zero byte, with one more zero byte at the end.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace shelvix {

constexpr int kFileListHeaderSize = 24;
constexpr int kDropFilesHeaderSize = 20;
constexpr int kPathSlot = 260;  // room reserved per path

// A private-format block: paths at offset 24, cut flag 0 (copy) or 1 (cut).
// It is 260 x n + 25 bytes, more only when the paths need more room.
QByteArray MakeFileListBlock(const QStringList& paths, bool cut);

// A drop-file block: paths at offset 20; 260 x n + 21 bytes, more only when
// the paths need more room.
QByteArray MakeDropFiles(const QStringList& paths);

struct PathBlock {
    QStringList paths;
    bool cut = false;  // only meaningful for the private format
};

// Reads either block through its offset field. Answers nothing for a block
// that is too short, has an offset outside it, a path without its ending
// zero, or the wide-character flag set with an odd layout.
std::optional<PathBlock> ReadPathBlock(const QByteArray& block, bool hasCutFlag);

}  // namespace shelvix
