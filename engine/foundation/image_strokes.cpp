// ImageStrokesCopy: each row is grown (or shrunk) sideways while it is
// copied, then the copy's rows take the ink of their neighbours above (and
// below), or keep only the ink the row below has too. ImageGapsClosedCopy
// grows the same way by its reach, then shrinks sideways and downwards.
#include "foundation/image_strokes.h"

#include <cstring>

#include "foundation/image_lock.h"
#include "qel.h"

namespace qel {
namespace {

constexpr uint16_t kRowBytesMax = kImageMaxSide / 8;
constexpr uint16_t kWordBytes = sizeof(uint64_t);

// Whether the kWordBytes bytes at p are all white.
bool WordWhite(const uint8_t* p) {
    uint64_t word = 0;
    std::memcpy(&word, p, kWordBytes);
    return word == 0;
}

// dst = src grown by one pixel to the right (amount 1), also to the left
// (amount 2), or keeping only pixels whose right neighbour is black too
// (amount -1). The leftmost pixel is a byte's top bit.
void RowReweigh(const uint8_t* src, uint8_t* dst, uint16_t bytes, int16_t amount) {
    uint8_t carry = 0;
    for (uint16_t i = 0; i < bytes; ++i) {
        // Most of a page is white: a run of white bytes with no ink carried
        // in from the left (nor, growing both ways, from the right) stays
        // white, eight bytes at a time.
        while (carry == 0 && i + kWordBytes <= bytes && WordWhite(src + i) &&
               (amount != 2 || i + kWordBytes == bytes || (src[i + kWordBytes] & 0x80) == 0)) {
            std::memset(dst + i, 0, kWordBytes);
            i = static_cast<uint16_t>(i + kWordBytes);
        }
        if (i == bytes) {
            break;
        }
        const uint8_t b = src[i];
        const uint8_t next = i + 1 < bytes ? src[i + 1] : 0;
        const auto right = static_cast<uint8_t>((b << 1) | (next >> 7));
        if (amount < 0) {
            dst[i] = static_cast<uint8_t>(b & right);
            continue;
        }
        uint8_t v = static_cast<uint8_t>(b | (b >> 1) | carry);
        if (amount == 2) {
            v = static_cast<uint8_t>(v | right);
        }
        dst[i] = v;
        carry = static_cast<uint8_t>(b << 7);
    }
}

uint8_t* RowOf(ImageRecord* image, int32_t y) {
    uint8_t* row = nullptr;
    uint16_t first = 0;
    uint16_t end = 0;
    return ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end) == kOk ? row
                                                                                      : nullptr;
}

// dst = src with each pixel the OR (grow) or the AND (shrink) of the pixels
// up to `reach` either side of it; pixels off the row count white. src and
// dst are different rows.
void RowSpread(const uint8_t* src, uint8_t* dst, uint16_t bytes, int16_t reach, bool shrink) {
    for (uint16_t i = 0; i < bytes; ++i) {
        const uint8_t b = src[i];
        const uint8_t prev = i > 0 ? src[i - 1] : 0;
        const uint8_t next = i + 1 < bytes ? src[i + 1] : 0;
        // A white byte stays white shrunk, and grown when its neighbours
        // are white too.
        if (b == 0 && (shrink || (prev == 0 && next == 0))) {
            dst[i] = 0;
            continue;
        }
        uint8_t v = b;
        for (int16_t s = 1; s <= reach; ++s) {
            const auto left = static_cast<uint8_t>((b >> s) | (prev << (8 - s)));
            const auto right = static_cast<uint8_t>((b << s) | (next >> (8 - s)));
            v = shrink ? static_cast<uint8_t>(v & left & right)
                       : static_cast<uint8_t>(v | left | right);
        }
        dst[i] = v;
    }
}

void RowGrow(const uint8_t* src, uint8_t* dst, uint16_t bytes, int16_t reach) {
    RowSpread(src, dst, bytes, reach, false);
}

void RowInkAdd(const uint8_t* src, uint8_t* dst, uint16_t bytes, int16_t /*unused*/) {
    for (uint16_t i = 0; i < bytes; ++i) {
        dst[i] = static_cast<uint8_t>(dst[i] | src[i]);
    }
}

// Copies the source's rows, reweighed sideways (`row` with `amount`), into
// the locked copy.
Status RowsCopyReweighed(ImageRecord* source, ImageRecord* copy, int16_t amount,
                         void (*row)(const uint8_t*, uint8_t*, uint16_t, int16_t) = RowReweigh) {
    const uint16_t bytes = copy->bytes_per_row;
    int32_t band = -1;
    bool readable = false;
    Status st = kOk;
    for (int32_t y = 0; y < source->height; ++y) {
        const int32_t want = y / source->rows_per_band;
        if (want != band) {
            if (readable) {
                ImageBandUnlock(source, static_cast<uint16_t>(band));
            }
            band = want;
            st = ImageBandLock(source, static_cast<uint16_t>(band));
            readable = st == kOk || st == kMemDiscarded;
            if (st == kMemDiscarded) {
                st = kOk;  // a band that could not be reloaded reads white
            }
            if (st != kOk) {
                return st;
            }
        }
        const uint8_t* src = RowOf(source, y);
        uint8_t* dst = RowOf(copy, y);
        if (src != nullptr && dst != nullptr) {
            row(src, dst, bytes, amount);
        }
    }
    if (readable) {
        ImageBandUnlock(source, static_cast<uint16_t>(band));
    }
    return st;
}

// Each row of the locked copy becomes the OR (grow) or the AND (shrink) of
// the rows up to `reach` above and below it as they were; rows off the image
// count white.
void ColumnsSpread(ImageRecord* copy, int16_t reach, bool shrink) {
    const uint16_t bytes = copy->bytes_per_row;
    const uint8_t outside = 0;
    uint8_t above[kCloseReachMax][kRowBytesMax];  // rows y - reach .. y - 1, as they were
    uint8_t here[kRowBytesMax];
    for (int32_t y = 0; y < copy->height; ++y) {
        uint8_t* row = RowOf(copy, y);
        if (row == nullptr) {
            std::memset(here, outside, bytes);
        } else {
            std::memcpy(here, row, bytes);
            for (int16_t d = 1; d <= reach; ++d) {
                const uint8_t* up = y - d >= 0 ? above[(y - d) % reach] : nullptr;
                const uint8_t* down = y + d < copy->height ? RowOf(copy, y + d) : nullptr;
                for (uint16_t i = 0; i < bytes; ++i) {
                    const uint8_t u = up != nullptr ? up[i] : outside;
                    const uint8_t w = down != nullptr ? down[i] : outside;
                    row[i] = shrink ? static_cast<uint8_t>(row[i] & u & w)
                                    : static_cast<uint8_t>(row[i] | u | w);
                }
            }
        }
        std::memcpy(above[y % reach], here, bytes);
    }
}

// A locked, blank copy of the source's size for the reweighing functions.
Status CopyMake(ImageRecord* source, ImageRecord** copy) {
    Status st = ImageCreate(source->width, source->height, source->x_dpi, source->y_dpi, copy);
    if (st != kOk) {
        return st;
    }
    ImageRect whole = {0, 0, static_cast<int16_t>((*copy)->width),
                       static_cast<int16_t>((*copy)->height)};
    st = ImageRectLock(*copy, &whole);
    if (st == kOk) {
        (*copy)->state_flags |= kImageHoldsPixels;
        (*copy)->releasable = 0;
    }
    return st;
}

}  // namespace

Status ImageGapsClosedCopy(ImageRecord* source, int16_t reach, ImageRecord** out) {
    *out = nullptr;
    if (reach < 1 || reach > kCloseReachMax || source == nullptr || source->rows_per_band == 0 ||
        source->bytes_per_row > kRowBytesMax) {
        return kQelBadRect;
    }
    ImageRecord* copy = nullptr;
    Status st = CopyMake(source, &copy);
    if (st == kOk) {
        st = RowsCopyReweighed(source, copy, reach, RowGrow);
    }
    if (st != kOk) {
        if (copy != nullptr) {
            ImageDestroy(copy);
        }
        return st;
    }
    ColumnsSpread(copy, reach, false);
    const uint16_t bytes = copy->bytes_per_row;
    uint8_t grown[kRowBytesMax];
    for (int32_t y = 0; y < copy->height; ++y) {
        uint8_t* row = RowOf(copy, y);
        if (row != nullptr) {
            std::memcpy(grown, row, bytes);
            RowSpread(grown, row, bytes, reach, true);
        }
    }
    ColumnsSpread(copy, reach, true);
    // Shrunk against a white world, ink within the reach of the image's edges
    // came off: the source's own ink goes back, so that closing only adds.
    st = RowsCopyReweighed(source, copy, reach, RowInkAdd);
    if (st != kOk) {
        ImageDestroy(copy);
        return st;
    }
    *out = copy;
    return kOk;
}

Status ImageStrokesCopy(ImageRecord* source, int16_t amount, ImageRecord** out) {
    *out = nullptr;
    if (amount < -kThinMax || amount > kThickenMax || amount == 0 || source == nullptr ||
        source->rows_per_band == 0 || source->bytes_per_row > kRowBytesMax) {
        return kQelBadRect;
    }
    ImageRecord* copy = nullptr;
    Status st = CopyMake(source, &copy);
    if (st == kOk) {
        st = RowsCopyReweighed(source, copy, amount);
    }
    if (st != kOk) {
        if (copy != nullptr) {
            ImageDestroy(copy);
        }
        return st;
    }
    // Downwards: each row takes the (widened) ink of the row above it, and
    // with amount 2 that of the row below it too, both as they were before;
    // thinned, a row keeps only the ink the (thinned) row below it has.
    const uint16_t bytes = copy->bytes_per_row;
    if (amount < 0) {
        for (int32_t y = 0; y < copy->height; ++y) {
            uint8_t* row = RowOf(copy, y);
            const uint8_t* below = y + 1 < copy->height ? RowOf(copy, y + 1) : nullptr;
            if (row == nullptr) {
                continue;
            }
            for (uint16_t i = 0; i < bytes; ++i) {
                row[i] = static_cast<uint8_t>(row[i] & (below != nullptr ? below[i] : 0));
            }
        }
        *out = copy;
        return kOk;
    }
    uint8_t above[kRowBytesMax];
    uint8_t here[kRowBytesMax];
    std::memset(above, 0, bytes);
    for (int32_t y = 0; y < copy->height; ++y) {
        uint8_t* row = RowOf(copy, y);
        if (row == nullptr) {
            std::memset(above, 0, bytes);
            continue;
        }
        const uint8_t* below = amount == 2 && y + 1 < copy->height ? RowOf(copy, y + 1) : nullptr;
        std::memcpy(here, row, bytes);
        for (uint16_t i = 0; i < bytes; ++i) {
            row[i] = static_cast<uint8_t>(row[i] | above[i] | (below != nullptr ? below[i] : 0));
        }
        std::memcpy(above, here, bytes);
    }
    *out = copy;
    return kOk;
}

}  // namespace qel
