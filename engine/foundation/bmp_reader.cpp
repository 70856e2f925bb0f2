// 1-bit BMP headers. Every row the page needs must lie inside the file.
#include "foundation/bmp_reader.h"

#include <cstdlib>
#include <span>

#include "foundation/byte_io.h"
#include "foundation/image_file_io.h"

namespace qel {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
// The fields read below, up to the compression, lie within an info header of this size.
constexpr uint32_t kMinInfoBytes = 40;
constexpr uint32_t kMaxInfoBytes = 1024;
constexpr uint32_t kBiRgb = 0;

}  // namespace

// Checks the header fields before filling in the size and row layout, so a refused file leaves
// those unset. Only the compression kind and next_page are set beforehand.
Status BmpHeaderRead(ImageFile* file) {
    StripState* s = file->strip;
    s->compression = kCompressBmpRows;
    file->next_page = 0;
    Status st = ImageFileReadAt(file->slot, file->file_size, 0, file->format, kBmpHeaderBytes);
    if (st != kOk) {
        return st;
    }
    ByteReader r(std::span<const uint8_t>(file->format, kBmpHeaderBytes), ByteOrder::kLittle);
    r.Skip(10);
    uint32_t data_offset = r.U32();
    uint32_t info_bytes = r.U32();
    int32_t width = r.S32();
    int32_t height = r.S32();
    r.Skip(2);
    uint16_t bit_count = r.U16();
    uint32_t compression = r.U32();
    if (info_bytes < kMinInfoBytes || info_bytes > kMaxInfoBytes) {
        return kImageBadFile;
    }
    if (bit_count != 1) {
        return kImageNotBilevel;
    }
    if (compression != kBiRgb) {
        return kImageBadCompression;
    }
    bool top_down = height < 0;
    // Widened first, because the lowest 32-bit height has no positive 32-bit counterpart.
    int64_t rows = std::llabs(static_cast<int64_t>(height));
    if (width < 1 || width > 0xFFFE || rows < 1 || rows > 0xFFFF) {
        return kImageBadFile;
    }
    uint8_t palette[4] = {};
    // The palette follows the info header, so a 40-byte header puts it at offset 54.
    st = ImageFileReadAt(file->slot, file->file_size, kFileHeaderBytes + info_bytes, palette, 4);
    if (st != kOk) {
        return st;
    }
    // File rows are padded to 4 bytes: a width of 33 takes 8 bytes.
    uint32_t row_bytes = (static_cast<uint32_t>(width) + 31) / 32 * 4;
    if (!ImageFileRangeOk(file->file_size, data_offset, static_cast<uint64_t>(row_bytes) * rows)) {
        return kImageBadFile;
    }
    s->width = static_cast<uint16_t>(width);
    s->height = static_cast<uint16_t>(rows);
    // Rows in memory are padded only to an even count: 17 pixels need 3 bytes and get 4.
    s->bytes_per_row = static_cast<uint16_t>(((width + 7) / 8 + 1) & ~1);
    s->invert = palette[0] == 0 && palette[1] == 0 && palette[2] == 0;
    s->bmp_top_down = top_down ? 1 : 0;
    s->bmp_row_bytes = row_bytes;
    s->bmp_data_offset = data_offset;
    s->worst_row_bytes = 2u * s->bytes_per_row;
    // The whole picture counts as one strip, so rows_per_strip is the height.
    s->strip_count = 1;
    s->rows_per_strip = s->height;
    // The resolution is fixed; the one in the header is not read.
    s->x_dpi = kBmpDpi;
    s->y_dpi = kBmpDpi;
    s->resolution_unit = 2;
    return kOk;
}

}  // namespace qel
