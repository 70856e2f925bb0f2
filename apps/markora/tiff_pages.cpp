/*
 * Counts a TIFF's pages by following the links between its image file directories, without
 * decoding a single entry. One walker does the work through a read callback, and the two public
 * functions differ in what they pass it: reads from an opened file, or bounded copies from a
 * buffer. A refused read ends the walk, so the callback is also its bounds check.
 */
#include "tiff_pages.h"

#include "raw_file.h"

#include <cstring>
#include <functional>
#include <unordered_set>

namespace markora {
namespace {

// reader(offset, buffer, length) answers whether all bytes were read.
uint16_t CountPages(const std::function<bool(uint64_t, uint8_t*, size_t)>& reader) {
    uint8_t header[8];
    if (!reader(0, header, 8)) {
        return 0;
    }
    bool big_endian = false;
    if (header[0] == 'I' && header[1] == 'I') {
        big_endian = false;
    } else if (header[0] == 'M' && header[1] == 'M') {
        big_endian = true;
    } else {
        return 0;
    }
    auto u16 = [big_endian](const uint8_t* p) -> uint16_t {
        return big_endian ? static_cast<uint16_t>((p[0] << 8) | p[1])
                          : static_cast<uint16_t>(p[0] | (p[1] << 8));
    };
    auto u32 = [&](const uint8_t* p) -> uint32_t {
        return big_endian ? (static_cast<uint32_t>(u16(p)) << 16) | u16(p + 2)
                          : static_cast<uint32_t>(u16(p)) | (static_cast<uint32_t>(u16(p + 2)) << 16);
    };
    // The version can be read once the byte order is known; 42 is classic TIFF, so BigTIFF's 43
    // gives 0.
    if (u16(header + 2) != 42) {
        return 0;
    }
    uint32_t offset = u32(header + 4);
    std::unordered_set<uint32_t> seen;
    uint16_t pages = 0;
    // An offset of 0 ends the chain, and the cap keeps the 16-bit count from wrapping.
    while (offset != 0 && pages < 65535) {
        if (!seen.insert(offset).second) {
            break;
        }
        // A directory at 8 with 3 entries has its next offset at 8 + 2 + 3 * 12 = 46.
        uint8_t count_bytes[2];
        if (!reader(offset, count_bytes, 2)) {
            break;
        }
        // As the walk skips the entries without reading them, a directory
        // whose count can be read counts; the next offset must be whole.
        const uint64_t next_field = static_cast<uint64_t>(offset) + 2 + u16(count_bytes) * 12ull;
        ++pages;
        uint8_t next[4];
        if (!reader(next_field, next, 4)) {
            break;
        }
        offset = u32(next);
    }
    return pages;
}

}  // namespace

uint16_t CountTiffPages(const std::string& path) {
    RawFile file;
    if (!file.Open(path, RawFile::Mode::kRead)) {
        return 0;
    }
    return CountPages([&file](uint64_t offset, uint8_t* buffer, size_t length) {
        return file.ReadAt(offset, buffer, length);
    });
}

uint16_t CountTiffPagesInBytes(const uint8_t* data, size_t size) {
    return CountPages([data, size](uint64_t offset, uint8_t* buffer, size_t length) {
        // Comparing with size - offset avoids the wrap that offset + length could suffer.
        if (offset > size || length > size - offset) {
            return false;
        }
        std::memcpy(buffer, data + offset, length);
        return true;
    });
}

}  // namespace markora
