/*
 * Writes a rectangle of a page image as a 1-bit BMP. BmpWrite locks the rows, optionally writes
 * the headers from BmpHeadersMake, then copies each row into a padded buffer and writes it, from
 * the bottom row up. The first failure stops the writing, but the rows are still unlocked.
 */
#include "foundation/bmp_writer.h"

#include "foundation/byte_io.h"
#include "foundation/picture_rect.h"

namespace qel {
namespace {

constexpr uint32_t kInfoHeaderBytes = 40;

// Rounds up to whole bytes, then to 4: 33 pixels need 5 bytes and take 8.
uint32_t PaddedRowBytes(uint32_t width) {
    return ((width + 7) / 8 + 3) / 4 * 4;
}

}  // namespace

std::vector<uint8_t> BmpHeadersMake(uint32_t width, uint32_t height) {
    const uint32_t image_bytes = PaddedRowBytes(width) * height;
    ByteWriter w(ByteOrder::kLittle);
    w.Bytes("BM", 2);
    w.U32(kBmpHeadersBytes + image_bytes);
    w.U16(0);
    w.U16(0);
    w.U32(kBmpHeadersBytes);
    w.U32(kInfoHeaderBytes);
    w.S32(static_cast<int32_t>(width));
    w.S32(static_cast<int32_t>(height));  // positive: rows bottom-up
    w.U16(1);                             // planes
    w.U16(1);                             // bits per pixel
    w.U32(0);                             // no compression
    w.U32(image_bytes);
    w.S32(0);
    w.S32(0);
    w.U32(2);  // colours used
    w.U32(2);  // colours important
    const uint8_t palette[8] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
    w.Bytes(palette, sizeof(palette));
    return w.bytes();
}

Status BmpWrite(FileSlot slot, ImageRecord* image, const ImageRect& rect, uint16_t header_flag) {
    PictureRows rows{};
    Status st = PictureRowsLock(image, rect, &rows);
    if (st != kOk) {
        return st;
    }
    if (header_flag != 0) {
        std::vector<uint8_t> head = BmpHeadersMake(rows.width, rows.height);
        st = FileWrite(slot, head.data(), static_cast<uint16_t>(head.size()));
    }
    // Reused for every row; only the first row_bytes bytes are overwritten, so the padding stays
    // zero.
    std::vector<uint8_t> out(PaddedRowBytes(rows.width), 0);
    // y is signed so that the loop can end below a top of 0.
    for (int32_t y = rect.bottom; y >= rect.top && st == kOk; --y) {
        const uint8_t* row = nullptr;
        st = PictureRowGet(image, rows, static_cast<uint16_t>(y), &row);
        if (st == kOk) {
            std::copy(row, row + rows.row_bytes, out.begin());
            st = FileWrite(slot, out.data(), static_cast<uint16_t>(out.size()));
        }
    }
    // An earlier error takes precedence over the unlock's code.
    Status unlocked = PictureRowsUnlock(image, rect);
    return st != kOk ? st : unlocked;
}

}  // namespace qel
