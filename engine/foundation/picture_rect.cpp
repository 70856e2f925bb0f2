/*
 * Checks an inclusive pixel rectangle against an image, locks its rows and hands out row
 * addresses. A caller locks first, fetches rows with the PictureRows that the lock filled in, and
 * unlocks with the same rectangle.
 */
#include "foundation/picture_rect.h"

#include "foundation/image_lock.h"

namespace qel {

Status PictureRowsLock(ImageRecord* image, const ImageRect& rect, PictureRows* rows) {
    // A refused rectangle returns before rows is written or anything is locked.
    if (image == nullptr || image->band_count == 0 || rect.left < 0 || rect.top < 0 ||
        rect.left > rect.right || rect.top > rect.bottom || rect.right >= image->width ||
        rect.bottom >= image->height) {
        return kImageBandRange;
    }
    rows->width = static_cast<uint16_t>(rect.right - rect.left + 1);
    rows->height = static_cast<uint16_t>(rect.bottom - rect.top + 1);
    rows->row_bytes = static_cast<uint16_t>((rows->width + 7) / 8);
    rows->column = static_cast<uint16_t>(rect.left / 8);
    // The bottom passed on is one past the last row: 0 to 62 becomes 0 to 63. The unlock has to
    // build the same rectangle.
    ImageRect lock{rect.left, rect.top, rect.right, static_cast<int16_t>(rect.bottom + 1)};
    return ImageRectLock(image, &lock);
}

Status PictureRowsUnlock(ImageRecord* image, const ImageRect& rect) {
    ImageRect lock{rect.left, rect.top, rect.right, static_cast<int16_t>(rect.bottom + 1)};
    return ImageRectUnlock(image, &lock);
}

Status PictureRowGet(ImageRecord* image, const PictureRows& rows, uint16_t y,
                     const uint8_t** address) {
    uint8_t* row = nullptr;
    uint16_t first = 0;
    uint16_t end = 0;
    Status st = ImageRowGet(image, rows.column, y, &row, &first, &end);
    *address = row;
    return st;
}

}  // namespace qel
