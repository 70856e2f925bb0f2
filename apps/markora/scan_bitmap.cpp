/*
 * Reads and writes packed 1-bit bitmaps held in one block of memory. ParseScanBitmap checks the
 * header, colour table and row area against the block size and returns a small description;
 * ScanBitmapRow then does plain arithmetic with it and checks nothing itself. A row may therefore
 * be asked for only after a successful parse, with the same block and y from 0 to height - 1.
 * MakePackedDib builds the same layout from rows given top first.
 */
#include "scan_bitmap.h"

#include "raw_file.h"

#include <climits>

namespace markora {

int DpiFromPixelsPerMetre(int32_t ppm) {
    // 2.54 / 100 turns pixels per metre into dots per inch, and the 50 becomes a half for rounding
    // by truncation: 11811 gives 300.4994, so 300. -5 gives 0.373, which truncates to 0 and falls
    // back to 300 below.
    const double dpi = (static_cast<double>(ppm) * 2.54 + 50.0) * 0.01;
    if (!(dpi > 0.0) || dpi >= 2000.0) {
        return 300;
    }
    const int r = static_cast<int>(dpi);
    return r == 0 ? 300 : r;
}

std::optional<ScanBitmap> ParseScanBitmap(const uint8_t* block, size_t size,
                                          ScanBitmapError* error) {
    *error = ScanBitmapError::kInvalid;
    if (block == nullptr || size < 40) {
        return std::nullopt;
    }
    const uint32_t header_size = GetU32(block);
    // Headers longer than 40 bytes pass, because the fields read below sit in the first 40 and the
    // colour table is found from header_size.
    if (header_size < 40 || header_size > size) {
        return std::nullopt;
    }
    const int32_t width = static_cast<int32_t>(GetU32(block + 4));
    const int32_t height = static_cast<int32_t>(GetU32(block + 8));
    const uint16_t bit_count = GetU16(block + 14);
    const uint32_t compression = GetU32(block + 16);
    const int32_t ppm_x = static_cast<int32_t>(GetU32(block + 24));
    const int32_t ppm_y = static_cast<int32_t>(GetU32(block + 28));
    uint32_t colours = GetU32(block + 32);
    if (bit_count != 1 || compression != 0) {
        *error = ScanBitmapError::kNotBilevel;
        return std::nullopt;
    }
    // INT32_MIN has no positive counterpart in 32 bits, so it must be refused before the height is
    // negated.
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return std::nullopt;
    }
    // 0 in this field stands for the full table, which is two entries at 1 bit per pixel.
    if (colours == 0) {
        colours = 2;
    }
    if (colours > 2) {
        return std::nullopt;
    }
    ScanBitmap b;
    b.width = width;
    b.top_down = height < 0;
    b.height = height < 0 ? -height : height;
    b.x_dpi = DpiFromPixelsPerMetre(ppm_x);
    b.y_dpi = DpiFromPixelsPerMetre(ppm_y);
    const uint64_t table = static_cast<uint64_t>(header_size);
    const uint64_t bits = table + static_cast<uint64_t>(colours) * 4;
    // Rows are padded to 4 bytes: a width of 31 gives 4 and 33 gives 8. The 64-bit sum keeps a
    // width near 2^31 from overflowing.
    b.row_stride = static_cast<uint32_t>((static_cast<uint64_t>(width) + 31) / 32 * 4);
    // The first test must come first: with bits beyond size, size - bits would wrap to a huge
    // value and let any row area pass.
    if (bits > size ||
        static_cast<uint64_t>(b.row_stride) * static_cast<uint64_t>(b.height) > size - bits) {
        return std::nullopt;
    }
    b.bits_offset = static_cast<uint32_t>(bits);
    // Entry 0 black (its blue byte 0): the stored 0 bits are black, which
    // the engine wants as 1 bits.
    b.invert = block[table] == 0;
    *error = ScanBitmapError::kNone;
    return b;
}

const uint8_t* ScanBitmapRow(const ScanBitmap& bitmap, const uint8_t* block, int y) {
    // In a bottom-up bitmap of 10 rows, image row 0 is stored row 9.
    const int stored = bitmap.top_down ? y : bitmap.height - 1 - y;
    return block + bitmap.bits_offset +
           static_cast<size_t>(stored) * static_cast<size_t>(bitmap.row_stride);
}

std::vector<uint8_t> MakePackedDib(int width, int height, bool top_down, bool white_first,
                                   int32_t ppm_x, int32_t ppm_y,
                                   const std::vector<uint8_t>& rows_top_first) {
    // Stored rows are padded to 4 bytes, the rows passed in just to whole bytes: a width of 10
    // takes 4 and 2.
    const uint32_t stride = static_cast<uint32_t>((width + 31) / 32 * 4);
    const uint32_t packed = static_cast<uint32_t>((width + 7) / 8);
    // 40 bytes of header and two colour entries of 4. The zero fill also supplies the compression
    // field and the row padding.
    std::vector<uint8_t> dib(40 + 8 + static_cast<size_t>(stride) * height, 0);
    PutU32(dib.data(), 40);
    PutU32(dib.data() + 4, static_cast<uint32_t>(width));
    PutU32(dib.data() + 8, static_cast<uint32_t>(top_down ? -height : height));
    PutU16(dib.data() + 12, 1);
    PutU16(dib.data() + 14, 1);
    PutU32(dib.data() + 20, stride * static_cast<uint32_t>(height));
    PutU32(dib.data() + 24, static_cast<uint32_t>(ppm_x));
    PutU32(dib.data() + 28, static_cast<uint32_t>(ppm_y));
    PutU32(dib.data() + 32, 2);
    uint8_t* table = dib.data() + 40;
    const uint8_t first = white_first ? 0xFF : 0x00;
    table[0] = table[1] = table[2] = first;
    table[4] = table[5] = table[6] = static_cast<uint8_t>(~first);
    for (int y = 0; y < height; ++y) {
        const int stored = top_down ? y : height - 1 - y;
        for (uint32_t i = 0; i < packed; ++i) {
            // Missing source bytes are written as 0, so a short rows_top_first gives a complete
            // bitmap all the same.
            const size_t src = static_cast<size_t>(y) * packed + i;
            dib[48 + static_cast<size_t>(stored) * stride + i] =
                src < rows_top_first.size() ? rows_top_first[src] : 0;
        }
    }
    return dib;
}

}  // namespace markora
