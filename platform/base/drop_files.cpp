/*
 * Converts between a list of paths and the DROPFILES byte block. Both encoders refuse unusable
 * paths and then share one writer, which they steer only through the header size and the cut flag.
 * The decoder reads the fixed header, checks the path-list offset, moves to the list and hands the
 * same reader to either the narrow or the wide loop, which collects paths until it meets an empty
 * one.
 */
#include "platform/base/drop_files.h"

#include "foundation/byte_io.h"

namespace platform {
namespace {

using qel::ByteOrder;
using qel::ByteReader;
using qel::ByteWriter;

// An empty path would write a lone NUL, which ends the list early, and a NUL inside a path would
// split it in two. An empty vector passes and gives a block whose list has no entries.
bool ValidPaths(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        if (p.empty() || p.find('\0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> Encode(const std::vector<std::string>& paths, uint32_t header, bool cut) {
    ByteWriter w(ByteOrder::kLittle);
    // The header size doubles as the path-list offset, because the list follows the header
    // directly.
    w.U32(header);
    w.S32(0);  // drop point x
    w.S32(0);  // drop point y
    w.U32(0);  // non-client flag
    w.U32(0);  // wide-character flag: these blocks hold byte strings
    if (header == kFileListHeaderSize) {
        w.U32(cut ? 1 : 0);
    }
    for (const std::string& p : paths) {
        w.Bytes(p.data(), p.size());
        w.U8(0);
    }
    w.U8(0);
    // This is a minimum, reached with zero fill: one short path behind the 24-byte header gives 24
    // + 260 + 1 = 285 bytes.
    size_t legacy = header + kDropPathSlot * paths.size() + 1;
    if (w.size() < legacy) {
        w.Fill(0, legacy - w.size());
    }
    return w.bytes();
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

DropFilesStatus ReadNarrowPaths(ByteReader& r, std::vector<std::string>& paths) {
    for (;;) {
        std::string path;
        for (;;) {
            if (r.remaining() == 0) {
                return DropFilesStatus::kUnterminated;
            }
            uint8_t b = r.U8();
            if (b == 0) {
                break;
            }
            path += static_cast<char>(b);
        }
        // An empty path means the list terminator was reached, so the fill behind it is never
        // looked at.
        if (path.empty()) {
            return DropFilesStatus::kOk;
        }
        paths.push_back(std::move(path));
    }
}

DropFilesStatus ReadWidePaths(ByteReader& r, std::vector<std::string>& paths) {
    for (;;) {
        std::string path;
        for (;;) {
            if (r.remaining() < 2) {
                return DropFilesStatus::kUnterminated;
            }
            uint32_t u = r.U16();
            if (u == 0) {
                break;
            }
            // A low surrogate is accepted only as the second half of a pair, which the branch
            // below consumes.
            if (u >= 0xDC00 && u <= 0xDFFF) {
                return DropFilesStatus::kBadText;
            }
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (r.remaining() < 2) {
                    return DropFilesStatus::kUnterminated;
                }
                uint32_t lo = r.U16();
                if (lo < 0xDC00 || lo > 0xDFFF) {
                    return DropFilesStatus::kBadText;
                }
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            }
            AppendUtf8(path, u);
        }
        if (path.empty()) {
            return DropFilesStatus::kOk;
        }
        paths.push_back(std::move(path));
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodeDropFiles(const std::vector<std::string>& paths) {
    if (!ValidPaths(paths)) {
        return std::nullopt;
    }
    return Encode(paths, kDropFilesHeaderSize, false);
}

std::optional<std::vector<uint8_t>> EncodeFileListBlock(const std::vector<std::string>& paths,
                                                        bool cut) {
    if (!ValidPaths(paths)) {
        return std::nullopt;
    }
    return Encode(paths, kFileListHeaderSize, cut);
}

DropFilesStatus DecodeDropFiles(std::span<const uint8_t> block, DropFiles& out) {
    // Cleared first and assigned only on kOk, so a failed decode leaves defaults and no partial
    // path list.
    out = DropFiles{};
    if (block.size() < kDropFilesHeaderSize) {
        return DropFilesStatus::kTooShort;
    }
    ByteReader r(block, ByteOrder::kLittle);
    uint32_t offset = r.U32();
    DropFiles d;
    d.x = r.S32();
    d.y = r.S32();
    d.non_client = r.U32() != 0;
    d.wide = r.U32() != 0;
    if (offset < kDropFilesHeaderSize || offset > block.size()) {
        return DropFilesStatus::kBadOffset;
    }
    // The offset, not the block size, tells whether the cut word exists: with offset 20, bytes 20
    // to 23 already belong to the paths.
    if (offset >= kFileListHeaderSize) {
        d.cut = r.U32() != 0;
    }
    r.Seek(offset);
    DropFilesStatus status = d.wide ? ReadWidePaths(r, d.paths) : ReadNarrowPaths(r, d.paths);
    if (status == DropFilesStatus::kOk) {
        out = std::move(d);
    }
    return status;
}

}  // namespace platform
