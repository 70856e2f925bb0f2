// Band locks, rectangle locks, row addresses, band cursors and the release and
// reload of pixel memory.
#include "foundation/image_lock.h"

#include <algorithm>
#include <cstring>

#include "foundation/image_read.h"

namespace qel {
namespace {

constexpr uint8_t kBandLockLimit = 255;

// Each band gets a full-size block, the shorter last one too. With 216 bytes per row and 256 rows
// per band that is 55297 bytes; the cast keeps the product in 32 unsigned bits.
uint32_t BandBlockBytes(const ImageRecord* image) {
    return static_cast<uint32_t>(image->bytes_per_row) * image->rows_per_band + 1;
}

ImageBand* BandGet(const ImageRecord* image, uint16_t band) {
    if (image == nullptr || image->bands == nullptr || band >= image->band_count) {
        return nullptr;
    }
    return image->bands[band];
}

bool IsFileBacked(const ImageRecord* image) {
    return (image->state_flags & kImageFileBacked) != 0;
}

void BandForget(ImageBand* band) {
    band->data = nullptr;
    band->slot = 0;
    band->state = kBandNeverAllocated;
    band->lock_count = 0;
}

// First lock of a band that never held memory.
Status BandLockFirst(ImageRecord* image, uint16_t index, ImageBand* band) {
    MemSlot slot = 0;
    uint32_t size = BandBlockBytes(image);
    Status st = MemBlockAlloc(kBandBlockFlags, size, &slot);
    if (st != kOk) {
        return st;
    }
    void* address = nullptr;
    st = MemBlockLock(slot, size, &address);
    if (st == kMemDiscarded) {
        std::memset(address, 0, size);
        st = kOk;
    }
    if (st != kOk || address == nullptr) {
        MemBlockFree(slot);
        return st != kOk ? st : kImageBandLockFailed;
    }
    uint16_t rows = ImageBandRows(image, index);
    band->data = static_cast<uint8_t*>(address);
    band->slot = slot;
    band->lock_count = 1;
    band->state = kBandNotLoaded;
    band->byte_count = static_cast<uint16_t>(rows * image->bytes_per_row);
    band->first_row = static_cast<uint16_t>(index * image->rows_per_band);
    band->last_row = static_cast<uint16_t>(band->first_row + rows - 1);
    if (!IsFileBacked(image)) {
        return kOk;
    }
    // ImageBandLoad gets just the image and the index, so the band's address and row range have to
    // be in place before it runs.
    st = ImageBandLoad(image, index);
    if (st != kOk) {
        MemBlockUnlock(slot);
        MemBlockFree(slot);
        BandForget(band);
        return st;
    }
    band->state = kBandLoaded;
    image->state_flags |= kImageHoldsPixels;
    return kOk;
}

// Lock of a band that held memory before (and may have lost it).
Status BandLockAgain(ImageRecord* image, uint16_t index, ImageBand* band) {
    uint32_t size = BandBlockBytes(image);
    bool fresh = false;
    // BandRelease leaves slot 0 behind; a new block holds none of the old pixels and counts as
    // fresh so that they are read again.
    if (band->slot == 0) {
        Status st = MemBlockAlloc(kBandBlockFlags, size, &band->slot);
        if (st != kOk) {
            band->slot = 0;
            return st;
        }
        fresh = true;
    }
    void* address = nullptr;
    Status st = MemBlockLock(band->slot, size, &address);
    if (st == kMemDiscarded && address != nullptr) {
        std::memset(address, 0, size);
        fresh = true;
    } else if (st != kOk || address == nullptr) {
        return st != kOk ? st : kImageBandLockFailed;
    }
    band->lock_count++;
    band->data = static_cast<uint8_t*>(address);
    if (!IsFileBacked(image)) {
        return st;
    }
    if (!fresh && band->state != kBandNotLoaded) {
        return kOk;
    }
    band->state = kBandNotLoaded;
    st = ImageBandLoad(image, index);
    // The lock just taken is undone and the block dropped; the state stays kBandNotLoaded, so the
    // next lock allocates and reads again.
    if (st != kOk) {
        MemBlockUnlock(band->slot);
        MemBlockFree(band->slot);
        band->slot = 0;
        band->data = nullptr;
        band->lock_count--;
        return st;
    }
    band->state = kBandLoaded;
    image->state_flags |= kImageHoldsPixels;
    return kOk;
}

// The band range of a rectangle's rows; clamps the caller's top and bottom.
bool RectBands(const ImageRecord* image, ImageRect* rect, int32_t* first, int32_t* last) {
    // bottom is one past the last row: top 200 and bottom 600 at 256 rows per band give bands 0 to
    // 2, as 599 / 256 is 2.
    if (image->band_count == 0 || image->rows_per_band == 0) {
        return false;
    }
    if (rect->top < 0) {
        rect->top = 0;
    }
    if (static_cast<uint16_t>(rect->bottom) > image->height) {
        rect->bottom = static_cast<int16_t>(image->height);
    }
    *first = rect->top / image->rows_per_band;
    *last = (rect->bottom - 1) / image->rows_per_band;
    *last = std::min<int32_t>(*last, image->band_count - 1);
    return *first <= *last;
}

// Locks the next band of a walk; a white band whose pixels were lost counts as
// locked.
Status CursorBandLock(ImageRecord* image, uint16_t band) {
    Status st = ImageBandLock(image, band);
    if (st == kOk || st == kMemDiscarded) {
        return kOk;
    }
    return kImageBandLockFailed;
}

// Copies the band as it stands and locks nothing, so the address is good only while someone holds
// a lock on the band.
void CursorFill(const ImageRecord* image, ImageBandCursor* cursor, uint16_t index) {
    const ImageBand* band = image->bands[index];
    uint16_t rows = ImageBandRows(image, index);
    cursor->data = band->data;
    cursor->band = index;
    cursor->first_row = static_cast<int16_t>(index * image->rows_per_band);
    cursor->last_row = static_cast<uint16_t>(cursor->first_row + rows - 1);
    cursor->byte_count = static_cast<uint16_t>(rows * image->bytes_per_row);
    cursor->state = band->state;
}

// A locked or empty band is passed over with kOk. A released one becomes kBandNotLoaded rather
// than never allocated, which sends its next lock through BandLockAgain and, for a file-backed
// image, a new read.
Status BandRelease(ImageBand* band) {
    if (band == nullptr || band->lock_count != 0) {
        return kOk;
    }
    if (band->state != kBandLoaded && band->slot == 0) {
        return kOk;
    }
    if (band->slot != 0) {
        Status st = MemBlockFree(band->slot);
        if (st != kOk) {
            return st;
        }
    }
    band->slot = 0;
    band->data = nullptr;
    band->state = kBandNotLoaded;
    return kOk;
}

}  // namespace

// Signed 32-bit arithmetic lets a band past the end come out as 0 rows. With 1000 rows at 256 per
// band, band 3 has 232 rows, and band 4 would start at 1024, so its -24 is raised to 0.
uint16_t ImageBandRows(const ImageRecord* image, uint16_t band) {
    int32_t first = static_cast<int32_t>(band) * image->rows_per_band;
    int32_t rows = std::min<int32_t>(image->rows_per_band, image->height - first);
    return static_cast<uint16_t>(std::max<int32_t>(rows, 0));
}

// For an image without a file, kMemDiscarded still means the band is locked, with its pixels
// zeroed, so it needs an unlock just as kOk does.
Status ImageBandLock(ImageRecord* image, uint16_t index) {
    ImageBand* band = BandGet(image, index);
    if (band == nullptr) {
        return image != nullptr && index >= image->band_count ? kImageBandRange : kImageNoBand;
    }
    if (band->lock_count == kBandLockLimit) {
        return kImageBandLockFailed;
    }
    image->current_band = index;
    if (band->state == kBandNeverAllocated && band->slot == 0) {
        return BandLockFirst(image, index, band);
    }
    return BandLockAgain(image, index, band);
}

// An unlock with no lock outstanding is ignored. band->data is not cleared, but an address taken
// earlier must not be used on, since the next lock stores the address anew.
Status ImageBandUnlock(ImageRecord* image, uint16_t index) {
    ImageBand* band = BandGet(image, index);
    if (band == nullptr) {
        return kImageNoBand;
    }
    if (band->lock_count == 0) {
        return kOk;
    }
    band->lock_count--;
    return MemBlockUnlock(band->slot);
}

// All or nothing: either the bands of the rectangle are locked, or those locked before the failure
// are unlocked again. After a failure ImageRectUnlock must not follow, as it could take away locks
// held by others.
Status ImageRectLock(ImageRecord* image, ImageRect* rect) {
    int32_t first = 0;
    int32_t last = 0;
    Status result = kOk;
    if (RectBands(image, rect, &first, &last)) {
        for (int32_t k = first; k <= last; ++k) {
            Status st = ImageBandLock(image, static_cast<uint16_t>(k));
            if (st == kOk) {
                continue;
            }
            // This band did get its lock, unlike one that failed outright, so it has to be undone
            // here; the loop below starts at the band before it.
            if (st == kMemDiscarded) {
                ImageBandUnlock(image, static_cast<uint16_t>(k));
            }
            // The rectangle is cut to the rows before the failing band: a failure in band 2 at 256
            // rows per band gives bottom 512, and one in the first band leaves it empty.
            rect->bottom = k == first ? rect->top : static_cast<int16_t>(k * image->rows_per_band);
            for (int32_t j = k - 1; j >= first; --j) {
                ImageBandUnlock(image, static_cast<uint16_t>(j));
            }
            result = st;
            break;
        }
    }
    if ((image->backing_flags & kBackingSourceOpen) != 0) {
        ImageSourceFinish(image);
    }
    return result;
}

// Wants the rectangle as ImageRectLock left it, so that the same bands come out.
Status ImageRectUnlock(ImageRecord* image, ImageRect* rect) {
    int32_t first = 0;
    int32_t last = 0;
    if (!RectBands(image, rect, &first, &last)) {
        return kOk;
    }
    for (int32_t k = first; k <= last; ++k) {
        Status st = ImageBandUnlock(image, static_cast<uint16_t>(k));
        if (st != kOk) {
            return st;
        }
    }
    return kOk;
}

// Locks nothing: the band must be locked already. column counts bytes, not pixels. Row 600 at 256
// rows per band lies in band 2, 88 rows past first_row 512; the rows up to but not including
// end_row follow at steps of bytes_per_row.
Status ImageRowGet(ImageRecord* image, uint16_t column, uint16_t row, uint8_t** address,
                   uint16_t* first_row, uint16_t* end_row) {
    *address = nullptr;
    if (row >= image->height || column >= image->bytes_per_row) {
        return kImageBandRange;
    }
    uint16_t index = static_cast<uint16_t>(row / image->rows_per_band);
    ImageBand* band = BandGet(image, index);
    if (band == nullptr || band->data == nullptr) {
        return kImageNoBand;
    }
    image->current_band = index;
    image->current_data = band->data;
    uint32_t first = static_cast<uint32_t>(index) * image->rows_per_band;
    *address = band->data + (row - first) * image->bytes_per_row + column;
    *first_row = static_cast<uint16_t>(first);
    *end_row = static_cast<uint16_t>(first + ImageBandRows(image, index));
    return kOk;
}

// kImageLastBand is a success here: the one band is locked and the cursor is filled.
// ImageBandCursorEnd gives the lock back.
Status ImageBandFirst(ImageRecord* image, ImageBandCursor* cursor) {
    if (image->band_count == 0) {
        return kImageNoBand;
    }
    Status st = CursorBandLock(image, 0);
    if (st != kOk) {
        return st;
    }
    CursorFill(image, cursor, 0);
    return image->band_count == 1 ? kImageLastBand : kOk;
}

// kImageLastBand comes back twice in a full walk of several bands, first with the last band's data
// and then with data null past the end, so a loop has to look at cursor->data.
Status ImageBandNext(ImageRecord* image, ImageBandCursor* cursor) {
    if (cursor->band >= image->band_count) {
        return kImageLastBand;
    }
    Status st = ImageBandUnlock(image, cursor->band);
    if (st != kOk) {
        return st;
    }
    uint16_t next = static_cast<uint16_t>(cursor->band + 1);
    if (next >= image->band_count) {
        cursor->data = nullptr;
        cursor->byte_count = 0;
        return kImageLastBand;
    }
    st = CursorBandLock(image, next);
    // The old band is already unlocked; null data keeps ImageBandCursorEnd from unlocking it
    // again.
    if (st != kOk) {
        cursor->data = nullptr;
        cursor->byte_count = 0;
        return st;
    }
    CursorFill(image, cursor, next);
    return next + 1 == image->band_count ? kImageLastBand : kOk;
}

Status ImageBandCursorEnd(ImageRecord* image, ImageBandCursor* cursor) {
    Status st = kOk;
    if (cursor->data != nullptr) {
        st = ImageBandUnlock(image, cursor->band);
    }
    cursor->data = nullptr;
    cursor->byte_count = 0;
    cursor->band = 0;
    return st;
}

// For bands locked by other means, such as ImageRectLock. This cursor must end with
// ImageBandCursorClear, since ImageBandCursorEnd would drop a lock the cursor did not take.
Status ImageBandCursorAt(ImageRecord* image, ImageBandCursor* cursor, uint16_t band) {
    if (band >= image->band_count) {
        return kImageBandRange;
    }
    CursorFill(image, cursor, band);
    return kOk;
}

Status ImageBandCursorStart(ImageRecord* image, ImageBandCursor* cursor) {
    Status st = ImageBandCursorAt(image, cursor, 0);
    if (st != kOk) {
        return st;
    }
    return image->band_count == 1 ? kImageLastBand : kOk;
}

// Stepping past the end leaves the cursor on the last band, where ImageBandNext clears its data.
Status ImageBandCursorStep(ImageRecord* image, ImageBandCursor* cursor) {
    uint16_t next = static_cast<uint16_t>(cursor->band + 1);
    if (next >= image->band_count) {
        return kImageLastBand;
    }
    ImageBandCursorAt(image, cursor, next);
    return next + 1 == image->band_count ? kImageLastBand : kOk;
}

Status ImageBandCursorClear(ImageRecord*, ImageBandCursor* cursor) {
    cursor->data = nullptr;
    cursor->byte_count = 0;
    cursor->band = 0;
    return kOk;
}

// Only pixels that can be read again from a file are ever dropped.
static bool ImageCanRelease(const ImageRecord* image) {
    return image->releasable != 0 && (image->state_flags & kImageFileBacked) != 0;
}

Status ImagePixelsRelease(ImageRecord* image) {
    if (!ImageCanRelease(image) || (image->state_flags & kImageHoldsPixels) == 0) {
        return kOk;
    }
    bool kept = false;
    for (uint16_t i = 0; i < image->band_count; ++i) {
        ImageBand* band = image->bands[i];
        if (band != nullptr && band->lock_count != 0) {
            // A locked band stays, and kImageHoldsPixels stays with it, so a later call tries
            // again.
            kept = true;
            continue;
        }
        Status st = BandRelease(band);
        if (st != kOk) {
            return st;
        }
    }
    if (!kept) {
        image->state_flags &= static_cast<uint8_t>(~kImageHoldsPixels);
    }
    return kOk;
}

Status ImageRectPixelsRelease(ImageRecord* image, const ImageRect* rect) {
    if (!ImageCanRelease(image) || image->rows_per_band == 0) {
        return kOk;
    }
    int32_t top = std::max<int32_t>(rect->top, 0);
    int32_t bottom = std::min<int32_t>(rect->bottom, image->height);
    for (uint16_t i = 0; i < image->band_count; ++i) {
        int32_t first = static_cast<int32_t>(i) * image->rows_per_band;
        int32_t end = first + ImageBandRows(image, i);
        // Just the bands wholly inside go. In a 1000-row image at 256 rows per band, top 100 and
        // bottom 800 release bands 1 and 2; band 0 starts too early and band 3 ends at 1000.
        // kImageHoldsPixels is left set, as other bands may still be loaded.
        if (first >= top && end <= bottom) {
            Status st = BandRelease(image->bands[i]);
            if (st != kOk) {
                return st;
            }
        }
    }
    return kOk;
}

// Bands that the release emptied are read from the file again by the lock, and the unlock leaves
// their pixels in place. A band locked elsewhere is not released and so not read anew.
Status ImagePixelsReload(ImageRecord* image) {
    Status st = ImagePixelsRelease(image);
    if (st != kOk) {
        return st;
    }
    ImageRect all = {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    st = ImageRectLock(image, &all);
    if (st != kOk) {
        return st;
    }
    return ImageRectUnlock(image, &all);
}

// Clears the rectangle with a margin of one pixel, widened to whole bytes. left 10 and right 20,
// both inside, become 9 to 21; bytes 1 and 2 of the row are zeroed, which covers pixels 8 to 23.
Status ImageRectClear(ImageRecord* image, const ImageRect* rect) {
    int32_t left = std::max<int32_t>(rect->left - 1, 0);
    int32_t top = std::max<int32_t>(rect->top - 1, 0);
    int32_t right = std::min<int32_t>(rect->right + 2, image->width);
    int32_t bottom = std::min<int32_t>(rect->bottom + 2, image->height);
    if (right <= left || bottom <= top) {
        return kOk;
    }
    ImageRect rows = {static_cast<int16_t>(left), static_cast<int16_t>(top),
                      static_cast<int16_t>(right), static_cast<int16_t>(bottom)};
    Status st = ImageRectLock(image, &rows);
    if (st != kOk) {
        return st;
    }
    int32_t first_col = left / 8;
    int32_t last_col = (right - 1) / 8;
    for (int32_t y = top; y < rows.bottom; ++y) {
        uint8_t* row = nullptr;
        uint16_t band_first = 0;
        uint16_t band_end = 0;
        if (ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &band_first, &band_end) == kOk) {
            std::memset(row + first_col, 0, static_cast<size_t>(last_col - first_col + 1));
        }
    }
    image->backing_flags |= kBackingAltered;
    return ImageRectUnlock(image, &rows);
}

}  // namespace qel
