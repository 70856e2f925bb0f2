// Quarter, half and three-quarter turns of a whole image into a target the
// caller has sized. The source is walked band by band; a file-backed source
// drops each band's memory after use, so a large page never needs all of its
// bands at once. Pixels that would fall outside the target are not written.
#include <algorithm>

#include "foundation/image_read.h"
#include "foundation/t4_tables.h"

namespace qel {
namespace {

enum class Turn { kQuarter, kHalf, kThreeQuarters };

void PixelSet(ImageRecord* target, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= target->width || y >= target->height) {
        return;
    }
    uint8_t* row = nullptr;
    uint16_t first = 0;
    uint16_t end = 0;
    if (ImageRowGet(target, static_cast<uint16_t>(x / 8), static_cast<uint16_t>(y), &row, &first,
                    &end) == kOk) {
        *row |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
}

void RowTurn(ImageRecord* source, ImageRecord* target, int32_t y, const uint8_t* row, Turn turn) {
    if (turn == Turn::kHalf) {
        int32_t ty = target->height - 1 - y;
        uint8_t* dst = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (ty < 0 ||
            ImageRowGet(target, 0, static_cast<uint16_t>(ty), &dst, &first, &end) != kOk) {
            return;
        }
        const uint8_t* rev = T4Tables().reverse;
        int32_t n = std::min(source->bytes_per_row, target->bytes_per_row);
        for (int32_t i = 0; i < n; ++i) {
            dst[target->bytes_per_row - 1 - i] = rev[row[i]];
        }
        return;
    }
    for (int32_t b = 0; b < source->bytes_per_row; ++b) {
        if (row[b] == 0) {
            continue;
        }
        for (int32_t bit = 0; bit < 8; ++bit) {
            if ((row[b] & (0x80 >> bit)) == 0) {
                continue;
            }
            int32_t x = b * 8 + bit;
            if (turn == Turn::kQuarter) {
                PixelSet(target, target->width - 1 - y, x);
            } else {
                PixelSet(target, y, source->width - 1 - x);
            }
        }
    }
}

Status Rotate(ImageRecord* source, ImageRecord* target, Turn turn) {
    if (!ImageIsValid(source) || !ImageIsValid(target) || source->band_count == 0) {
        return kQelBadImage;
    }
    ImageRect whole = {0, 0, static_cast<int16_t>(target->width),
                       static_cast<int16_t>(target->height)};
    Status st = ImageRectLock(target, &whole);
    if (st != kOk) {
        return st;
    }
    bool drop = (source->state_flags & kImageFileBacked) != 0;
    for (uint16_t band = 0; band < source->band_count && st == kOk; ++band) {
        st = ImageBandLock(source, band);
        if (st == kMemDiscarded) {
            st = kOk;
        }
        if (st != kOk) {
            break;
        }
        int32_t first = static_cast<int32_t>(band) * source->rows_per_band;
        int32_t rows = ImageBandRows(source, band);
        const uint8_t* data = source->bands[band]->data;
        for (int32_t r = 0; r < rows; ++r) {
            RowTurn(source, target, first + r, data + r * source->bytes_per_row, turn);
        }
        ImageBandUnlock(source, band);
        if (drop) {
            ImageRect done = {0, static_cast<int16_t>(first), 0,
                              static_cast<int16_t>(first + rows)};
            ImageRectPixelsRelease(source, &done);
        }
    }
    ImageSourceFinish(source);
    Status unlocked = ImageRectUnlock(target, &whole);
    if (st == kOk) {
        target->state_flags |= kImageHoldsPixels;
    }
    return st != kOk ? st : unlocked;
}

}  // namespace

Status ImageRotate90(ImageRecord* source, ImageRecord* target) {
    return Rotate(source, target, Turn::kQuarter);
}

Status ImageRotate180(ImageRecord* source, ImageRecord* target) {
    return Rotate(source, target, Turn::kHalf);
}

Status ImageRotate270(ImageRecord* source, ImageRecord* target) {
    return Rotate(source, target, Turn::kThreeQuarters);
}

}  // namespace qel
