// Cutting a rectangle out of an image into a new image, band by band, dropping
// each source band's memory after use. The rectangle is clipped to the image,
// so nothing outside it is ever read.
#include <algorithm>
#include <cstring>

#include "foundation/image_lock.h"

namespace qel {

Status ImageRectExtract(ImageRecord** out, ImageRecord* image, const ImageRect* rect) {
    *out = nullptr;
    int32_t left = std::max<int32_t>(rect->left, 0);
    int32_t top = std::max<int32_t>(rect->top, 0);
    int32_t right = std::min<int32_t>(rect->right, image->width);
    int32_t bottom = std::min<int32_t>(rect->bottom, image->height);
    if (right <= left || bottom <= top || image->rows_per_band == 0) {
        return kQelBadRect;
    }
    ImageRecord* cut = nullptr;
    // The source resolution is passed as stored. For a fax image it is already doubled, so
    // ImageCreate does not double the cut's height again.
    Status st = ImageCreate(static_cast<uint16_t>(right - left),
                            static_cast<uint16_t>(bottom - top), image->x_dpi, image->y_dpi, &cut);
    if (st != kOk) {
        return st;
    }
    ImageRect whole = {0, 0, static_cast<int16_t>(cut->width), static_cast<int16_t>(cut->height)};
    st = ImageRectLock(cut, &whole);
    if (st != kOk) {
        ImageDestroy(cut);
        return st;
    }
    // The cut starts at the byte that holds the left edge, without shifting bits: with left 20 its
    // first pixel is source pixel 16.
    uint32_t column = static_cast<uint32_t>(left) / 8;
    // The cut's rows are rounded up and can be longer than what the source row has left. With a
    // source of 14 bytes a row and left 8, right 112, the cut has 14 bytes a row but only 13
    // remain after column 1, so 13 are copied.
    uint32_t bytes = std::min<uint32_t>(cut->bytes_per_row, image->bytes_per_row - column);
    int32_t band = -1;
    for (int32_t y = top; y < bottom && st == kOk; ++y) {
        int32_t want = y / image->rows_per_band;
        // Rows come in order, so one source band is locked at a time, and the one before is
        // unlocked and then released.
        if (want != band) {
            if (band >= 0) {
                ImageBandUnlock(image, static_cast<uint16_t>(band));
                ImageRect done = {0, static_cast<int16_t>(band * image->rows_per_band), 0,
                                  static_cast<int16_t>((band + 1) * image->rows_per_band)};
                ImageRectPixelsRelease(image, &done);
            }
            band = want;
            st = ImageBandLock(image, static_cast<uint16_t>(band));
            // This status still counts as a held lock: the rows are copied and the band is
            // unlocked later like any other.
            if (st == kMemDiscarded) {
                st = kOk;
            } else if (st != kOk) {
                // No band is held now, so the unlock after the loop must be skipped.
                band = -1;
                break;
            }
        }
        uint8_t* src = nullptr;
        uint8_t* dst = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (ImageRowGet(image, static_cast<uint16_t>(column), static_cast<uint16_t>(y), &src,
                        &first, &end) == kOk &&
            ImageRowGet(cut, 0, static_cast<uint16_t>(y - top), &dst, &first, &end) == kOk) {
            std::memcpy(dst, src, bytes);
        }
    }
    // The loop releases a band only on moving to the next, so the last one is left for here.
    if (band >= 0) {
        ImageBandUnlock(image, static_cast<uint16_t>(band));
        ImageRect done = {0, static_cast<int16_t>(band * image->rows_per_band), 0,
                          static_cast<int16_t>((band + 1) * image->rows_per_band)};
        ImageRectPixelsRelease(image, &done);
    }
    cut->state_flags |= kImageHoldsPixels;
    // The new image has no file to reload from, so its pixel memory must not be dropped.
    cut->releasable = 0;
    *out = cut;
    return st;
}

}  // namespace qel
