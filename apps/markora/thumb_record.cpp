/*
 * Converts one-bit pictures between ThumbPicture and a record body made of four 32-bit values
 * (width, height, x and y dpi) followed by a complete BMP file. In memory the rows run top down,
 * packed to whole bytes, with a 1 bit for black; in the BMP they are padded to four bytes and may
 * run either way. Decoding accepts several BMP variants and returns nullopt for what it can't
 * read, while encoding writes a single fixed layout. The encoder puts a side header in front,
 * which the decoder does not expect: its data must start after that header.
 */
#include "thumb_record.h"

#include "raw_file.h"
#include "side_records.h"

namespace markora {

std::optional<ThumbPicture> DecodeThumbRecord(const uint8_t* data, size_t size) {
    // The minimum is the 16 bytes of values, the 14-byte BMP file header and the smallest info
    // header, 12 bytes, so the fixed reads up to the header size stay in bounds.
    if (data == nullptr || size < 16 + 14 + 12) {
        return std::nullopt;
    }
    ThumbPicture p;
    p.info.width = static_cast<int32_t>(GetU32(data));
    p.info.height = static_cast<int32_t>(GetU32(data + 4));
    p.info.x_dpi = static_cast<int32_t>(GetU32(data + 8));
    p.info.y_dpi = static_cast<int32_t>(GetU32(data + 12));
    const uint8_t* bmp = data + 16;
    const size_t bmp_size = size - 16;
    if (bmp[0] != 'B' || bmp[1] != 'M') {
        return std::nullopt;
    }
    const uint32_t bits_offset = GetU32(bmp + 10);
    const uint8_t* info = bmp + 14;
    const uint32_t header = GetU32(info);
    int64_t width = 0;
    int64_t height = 0;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t colours = 0;
    // The 12-byte header has 16-bit sizes and no compression or colour count, so those two keep
    // their zeros.
    if (header == 12) {
        width = GetU16(info + 4);
        height = static_cast<int16_t>(GetU16(info + 6));
        bit_count = GetU16(info + 10);
    } else if (header >= 40 && 14 + static_cast<size_t>(header) <= bmp_size) {
        width = static_cast<int32_t>(GetU32(info + 4));
        height = static_cast<int32_t>(GetU32(info + 8));
        bit_count = GetU16(info + 14);
        compression = GetU32(info + 16);
        colours = GetU32(info + 32);
    } else {
        return std::nullopt;
    }
    // A colour count of 0 is accepted, as BMP then means the full two entries.
    if (bit_count != 1 || compression != 0 || width <= 0 || height == 0 || width > 65535 ||
        height > 65535 || height < -65535 || colours > 2) {
        return std::nullopt;
    }
    const bool top_down = height < 0;
    const int64_t rows = top_down ? -height : height;
    const uint64_t table = 14 + static_cast<uint64_t>(header);
    const uint32_t entry = header == 12 ? 3 : 4;
    if (table + 2ull * entry > bmp_size) {
        return std::nullopt;
    }
    // Rows are padded to 32 bits: a width of 100 gives a stride of 16 bytes, of which row_bytes
    // below keeps 13.
    const uint64_t stride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    // The offset is tested first so that the subtraction can't wrap around.
    if (bits_offset > bmp_size || stride * static_cast<uint64_t>(rows) > bmp_size - bits_offset) {
        return std::nullopt;
    }
    // A 0 bit shows colour 0; it is black when that entry is darker.
    const uint8_t* c0 = bmp + table;
    const uint8_t* c1 = c0 + entry;
    const int lum0 = c0[0] + c0[1] + c0[2];
    const int lum1 = c1[0] + c1[1] + c1[2];
    // Equal entries count as black for 0.
    const bool zero_is_black = lum0 <= lum1;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(rows);
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    p.black_rows.assign(row_bytes * static_cast<size_t>(rows), 0);
    for (int64_t y = 0; y < rows; ++y) {
        const int64_t stored = top_down ? y : rows - 1 - y;
        const uint8_t* src = bmp + bits_offset + static_cast<uint64_t>(stored) * stride;
        uint8_t* dst = p.black_rows.data() + static_cast<size_t>(y) * row_bytes;
        for (size_t i = 0; i < row_bytes; ++i) {
            dst[i] = zero_is_black ? static_cast<uint8_t>(~src[i]) : src[i];
        }
        // Clears the bits past the width, which inversion may have turned black; at width 100 the
        // last byte keeps its upper four bits.
        if (width % 8 != 0) {
            dst[row_bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
        }
    }
    return p;
}

std::vector<uint8_t> EncodeThumbRecord(int page, const ThumbPicture& picture) {
    const uint32_t stride = static_cast<uint32_t>((picture.width + 31) / 32 * 4);
    const uint32_t pixels = stride * static_cast<uint32_t>(picture.height);
    const uint32_t bmp_size = 14 + 40 + 8 + pixels;
    // The zero fill also supplies the fields not set below, among them compression and the black
    // first palette entry.
    std::vector<uint8_t> out(kSideHeaderSize + 16 + bmp_size, 0);
    SideRecordHeader h{kThumbRecord, static_cast<int16_t>(page),
                       static_cast<int32_t>(16 + bmp_size)};
    EncodeSideHeader(h, out.data());
    uint8_t* d = out.data() + kSideHeaderSize;
    PutU32(d, static_cast<uint32_t>(picture.info.width));
    PutU32(d + 4, static_cast<uint32_t>(picture.info.height));
    PutU32(d + 8, static_cast<uint32_t>(picture.info.x_dpi));
    PutU32(d + 12, static_cast<uint32_t>(picture.info.y_dpi));
    uint8_t* bmp = d + 16;
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutU32(bmp + 2, bmp_size);
    // Pixels start after 14 + 40 + 8 bytes of headers and palette.
    PutU32(bmp + 10, 62);
    uint8_t* info = bmp + 14;
    PutU32(info, 40);
    PutU32(info + 4, static_cast<uint32_t>(picture.width));
    // A positive height means bottom-up rows, hence the reversed row order in the loop below.
    PutU32(info + 8, static_cast<uint32_t>(picture.height));
    PutU16(info + 12, 1);
    PutU16(info + 14, 1);
    PutU32(info + 20, pixels);
    // Black then white: a 0 bit is black.
    info[44] = info[45] = info[46] = 0xFF;
    const size_t row_bytes = (static_cast<size_t>(picture.width) + 7) / 8;
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* dst = bmp + 62 + static_cast<size_t>(picture.height - 1 - y) * stride;
        for (size_t i = 0; i < stride; ++i) {
            const size_t at = static_cast<size_t>(y) * row_bytes + i;
            // Stride padding and bytes beyond the end of black_rows come out white.
            const uint8_t black = i < row_bytes && at < picture.black_rows.size()
                                      ? picture.black_rows[at]
                                      : 0;
            dst[i] = static_cast<uint8_t>(~black);
        }
    }
    return out;
}

}  // namespace markora
