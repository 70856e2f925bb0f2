#include "foundation/gif_writer.h"

#include <array>

#include "foundation/byte_io.h"
#include "foundation/picture_rect.h"

namespace qel {
namespace {

constexpr uint16_t kNoCode = 0xFFFF;
constexpr uint16_t kBlockData = 255;  // data bytes of a full sub-block

// The string table keeps each code's children as a first-child and
// next-sibling chain, so a lookup walks only the few strings that extend the
// current prefix. Two-colour pictures, the common case, keep both children of
// a code in a direct table instead (one step a pixel).
struct LzwState {
    std::array<std::array<uint16_t, 2>, kLzwTableSize> two_colour_child;
    std::array<uint16_t, kLzwTableSize> first_child;
    std::array<uint16_t, kLzwTableSize> next_sibling;
    std::array<uint8_t, kLzwTableSize> value;
    uint16_t prefix;
    uint16_t next_code;
    uint16_t code_size;
    uint16_t first_code_size;
    uint16_t limit;
    uint16_t clear_code;
    uint16_t end_code;
    uint32_t acc;
    uint32_t acc_bits;
    std::array<uint8_t, 256> block;  // byte 0 holds the length
    uint16_t fill;
    uint16_t width;
    uint16_t height;
    uint16_t bits_per_pixel;
    uint16_t stride;
    LzwStats stats;
};

LzwState g_lzw;

void LzwReset() {
    g_lzw.prefix = kNoCode;
    g_lzw.next_code = static_cast<uint16_t>(g_lzw.clear_code + 2);
    std::fill(g_lzw.first_child.begin(), g_lzw.first_child.end(), kNoCode);
    for (auto& children : g_lzw.two_colour_child) {
        children = {kNoCode, kNoCode};
    }
    g_lzw.code_size = g_lzw.first_code_size;
    g_lzw.limit = static_cast<uint16_t>(1u << g_lzw.code_size);
}

// The code of prefix + pixel when the table holds it; otherwise the string is
// added under the next free code and the answer is kNoCode.
uint16_t LzwLookup(uint16_t prefix, uint8_t pixel) {
    if (prefix == kNoCode) {
        return pixel;
    }
    if (g_lzw.bits_per_pixel == 1) {
        uint16_t& child = g_lzw.two_colour_child[prefix][pixel & 1];
        if (child != kNoCode) {
            return child;
        }
        child = g_lzw.next_code++;
        return kNoCode;
    }
    for (uint16_t c = g_lzw.first_child[prefix]; c != kNoCode; c = g_lzw.next_sibling[c]) {
        if (g_lzw.value[c] == pixel) {
            return c;
        }
    }
    uint16_t code = g_lzw.next_code++;
    g_lzw.value[code] = pixel;
    g_lzw.first_child[code] = kNoCode;
    g_lzw.next_sibling[code] = g_lzw.first_child[prefix];
    g_lzw.first_child[prefix] = code;
    return kNoCode;
}

Status BlockWrite(FileSlot slot) {
    if (g_lzw.fill <= 1) {
        return kOk;
    }
    g_lzw.block[0] = static_cast<uint8_t>(g_lzw.fill - 1);
    Status st = FileWrite(slot, g_lzw.block.data(), g_lzw.fill);
    g_lzw.fill = 1;
    return st;
}

// Packs the code least significant bit first; full sub-blocks go to the file.
Status LzwEmit(FileSlot slot, uint16_t code) {
    g_lzw.acc |= static_cast<uint32_t>(code) << g_lzw.acc_bits;
    g_lzw.acc_bits += g_lzw.code_size;
    while (g_lzw.acc_bits >= 8) {
        g_lzw.block[g_lzw.fill++] = static_cast<uint8_t>(g_lzw.acc);
        g_lzw.acc >>= 8;
        g_lzw.acc_bits -= 8;
        if (g_lzw.fill == kBlockData + 1) {
            Status st = BlockWrite(slot);
            if (st != kOk) {
                return st;
            }
        }
    }
    return kOk;
}

Status LzwFlush(FileSlot slot) {
    if (g_lzw.acc_bits > 0) {
        g_lzw.block[g_lzw.fill++] = static_cast<uint8_t>(g_lzw.acc);
        g_lzw.acc = 0;
        g_lzw.acc_bits = 0;
    }
    return BlockWrite(slot);
}

// After a string was added: widen the codes, or, with the table full, emit
// the pending string and a clear code and start a new table.
Status LzwTableCheck(FileSlot slot) {
    if (g_lzw.next_code <= g_lzw.limit) {
        return kOk;
    }
    if (g_lzw.code_size < kLzwMaxBits) {
        ++g_lzw.code_size;
        g_lzw.limit = g_lzw.code_size == kLzwMaxBits ? kLzwTableSize - 1
                                                     : static_cast<uint16_t>(1u << g_lzw.code_size);
        if (g_lzw.code_size > g_lzw.stats.max_code_size) {
            g_lzw.stats.max_code_size = g_lzw.code_size;
        }
        return kOk;
    }
    Status st = LzwEmit(slot, g_lzw.prefix);
    if (st == kOk) {
        st = LzwEmit(slot, g_lzw.clear_code);
    }
    LzwReset();
    ++g_lzw.stats.resets;
    return st;
}

Status LzwPixel(FileSlot slot, uint8_t pixel) {
    uint16_t match = LzwLookup(g_lzw.prefix, pixel);
    if (match != kNoCode) {
        g_lzw.prefix = match;
        return kOk;
    }
    Status st = LzwEmit(slot, g_lzw.prefix);
    g_lzw.prefix = pixel;
    if (st != kOk) {
        return st;
    }
    return LzwTableCheck(slot);
}

}  // namespace

Status GifHeaderWrite(FileSlot slot, uint16_t width, uint16_t height, const uint8_t* palette,
                      uint16_t bits_per_pixel) {
    g_lzw.width = width;
    g_lzw.height = height;
    g_lzw.bits_per_pixel = bits_per_pixel;
    const uint32_t colours = 1u << bits_per_pixel;
    ByteWriter head(ByteOrder::kLittle);
    head.Bytes("GIF89a", 6);
    head.U16(width);
    head.U16(height);
    head.U8(static_cast<uint8_t>(0x80 | (bits_per_pixel - 1)));  // global table of 2^bits
    head.U8(1);                                                  // background colour index
    head.U8(0);                                                  // pixel aspect
    head.Bytes(palette, 3 * colours);
    if (FileWrite(slot, head.bytes().data(), static_cast<uint16_t>(head.size())) != kOk) {
        return kGifHeaderWriteFailed;
    }
    ByteWriter desc(ByteOrder::kLittle);
    desc.U8(0x2C);
    desc.U16(0);
    desc.U16(0);
    desc.U16(width);
    desc.U16(height);
    desc.U8(0);  // no local table, not interlaced
    desc.U8(static_cast<uint8_t>(bits_per_pixel == 1 ? 2 : bits_per_pixel));
    if (FileWrite(slot, desc.bytes().data(), static_cast<uint16_t>(desc.size())) != kOk) {
        return kGifDescriptorWriteFailed;
    }
    return kOk;
}

Status LzwBegin(FileSlot slot, uint16_t stride) {
    g_lzw.stride = stride;
    g_lzw.fill = 1;
    g_lzw.acc = 0;
    g_lzw.acc_bits = 0;
    const uint16_t bits = g_lzw.bits_per_pixel == 1 ? 2 : g_lzw.bits_per_pixel;
    g_lzw.first_code_size = static_cast<uint16_t>(bits + 1);
    g_lzw.clear_code = static_cast<uint16_t>(1u << bits);
    g_lzw.end_code = static_cast<uint16_t>(g_lzw.clear_code + 1);
    g_lzw.stats = {0, g_lzw.first_code_size};
    LzwReset();
    return LzwEmit(slot, g_lzw.clear_code);
}

Status LzwEncodeRow(FileSlot slot, const uint8_t* row, uint16_t row_count) {
    for (uint16_t r = 0; r < row_count; ++r, row += g_lzw.stride) {
        for (uint32_t x = 0; x < g_lzw.width; ++x) {
            uint8_t pixel = g_lzw.bits_per_pixel == 8
                                ? row[x]
                                : static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
            Status st = LzwPixel(slot, pixel);
            if (st != kOk) {
                return st;
            }
        }
    }
    return kOk;
}

Status LzwEnd(FileSlot slot) {
    Status st = kOk;
    if (g_lzw.prefix != kNoCode) {
        st = LzwEmit(slot, g_lzw.prefix);
        // A decoder adds one more string for the last code; when that fills
        // the current code size it reads the end code one bit wider.
        if (g_lzw.next_code == g_lzw.limit && g_lzw.code_size < kLzwMaxBits) {
            ++g_lzw.code_size;
        }
    }
    if (st == kOk) {
        st = LzwEmit(slot, g_lzw.end_code);
    }
    if (st == kOk) {
        st = LzwFlush(slot);
    }
    if (st == kOk) {
        const uint8_t tail[2] = {0x00, ';'};
        st = FileWrite(slot, tail, 2);
    }
    return st;
}

Status GifWrite(FileSlot slot, ImageRecord* image, const ImageRect& rect, uint16_t header_flag) {
    static const uint8_t kPalette[6] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    PictureRows rows{};
    Status st = PictureRowsLock(image, rect, &rows);
    if (st != kOk) {
        return kGifFailed;
    }
    if (header_flag != 0) {
        st = GifHeaderWrite(slot, rows.width, rows.height, kPalette, 1);
    } else {
        g_lzw.width = rows.width;
        g_lzw.height = rows.height;
        g_lzw.bits_per_pixel = 1;
    }
    if (st == kOk) {
        st = LzwBegin(slot, image->bytes_per_row);
    }
    for (int32_t y = rect.top; y <= rect.bottom && st == kOk; ++y) {
        const uint8_t* row = nullptr;
        st = PictureRowGet(image, rows, static_cast<uint16_t>(y), &row);
        if (st == kOk) {
            st = LzwEncodeRow(slot, row, 1);
        }
    }
    if (st == kOk) {
        st = LzwEnd(slot);
    }
    Status unlocked = PictureRowsUnlock(image, rect);
    if (st != kOk) {
        return kGifFailed;
    }
    return unlocked;
}

LzwStats LzwStatsGet() {
    return g_lzw.stats;
}

}  // namespace qel
