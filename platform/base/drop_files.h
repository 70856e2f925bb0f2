// The DROPFILES block that carries a list of paths between the programs (the
// file hand-off, the clipboard and drag data): a little-endian header whose
// first word is the offset of the path list, then each path ended by a NUL,
// then one more NUL. The plain block has a 20-byte header; the file-list block
// adds a 32-bit cut flag behind it (24 bytes). Readers check every offset and
// terminator against the block's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kDropFilesHeaderSize = 20;
inline constexpr uint32_t kFileListHeaderSize = 24;
// Writers reserve this many bytes per path (the blocks the programs have
// always made: 20 + 260 n + 1 and 24 + 260 n + 1 bytes); longer paths
// simply make the block longer.
inline constexpr size_t kDropPathSlot = 260;

// Blocks for paths (each non-empty, without NUL bytes), or nothing.
std::optional<std::vector<uint8_t>> EncodeDropFiles(const std::vector<std::string>& paths);
std::optional<std::vector<uint8_t>> EncodeFileListBlock(const std::vector<std::string>& paths,
                                                        bool cut);

struct DropFiles {
    std::vector<std::string> paths;  // UTF-8 (wide blocks are converted)
    int32_t x = 0;
    int32_t y = 0;
    bool non_client = false;
    bool wide = false;
    bool cut = false;  // only when the header is at least 24 bytes
};

enum class DropFilesStatus {
    kOk,
    kTooShort,      // fewer bytes than a header
    kBadOffset,     // the path-list offset points inside the header or past the end
    kUnterminated,  // a path or the list runs off the end of the block
    kBadText,       // a wide block holds an unpaired surrogate
};

DropFilesStatus DecodeDropFiles(std::span<const uint8_t> block, DropFiles& out);

}  // namespace platform
