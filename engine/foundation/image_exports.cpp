// The exported QelImage* functions over the image model.
#include <cstring>

#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "qel.h"

namespace qel {
namespace {

ImageRecord* AsImage(QelImage image) {
    return reinterpret_cast<ImageRecord*>(image);
}
ImageBand* AsBand(QelImageBand band) {
    return reinterpret_cast<ImageBand*>(band);
}

// The casts lose nothing, as widths end at 8192 and doubled heights at 16384.
ImageRect WholeImage(const ImageRecord* image) {
    return {0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
}

// Frees the memory of every band nobody holds locked; the next lock reloads it
// from the image's backing file.
void BandsDrop(ImageRecord* image) {
    for (uint16_t i = 0; i < image->band_count; ++i) {
        ImageBand* band = image->bands[i];
        if (band == nullptr || band->lock_count != 0) {
            continue;
        }
        if (band->slot != 0) {
            MemBlockFree(band->slot);
        }
        // The record itself stays, with its row range and byte count, so band handles given out
        // earlier still point at a live record.
        band->slot = 0;
        band->data = nullptr;
        band->state = kBandNeverAllocated;
    }
}

}  // namespace
}  // namespace qel

using qel::AsBand;
using qel::AsImage;
using qel::ImageRecord;

extern "C" {

// The lock count is read only for a valid image. An invalid one goes on to ImageSizeSet, which
// answers the error, after its own size checks.
QelStatus QelImageSizeSet(QelImage image, uint16_t width, uint16_t height, uint16_t x_dpi,
                          uint16_t y_dpi) {
    ImageRecord* img = AsImage(image);
    if (qel::ImageIsValid(img) && img->lock_count != 0) {
        return qel::kQelImageLocked;
    }
    return qel::ImageSizeSet(img, width, height, x_dpi, y_dpi);
}

// Answers the stored values, which can differ from those asked for: 100 x 1100 at 204 x 98 dpi
// comes back as 112 x 2200 at 204 x 196. An invalid image gives four zeros.
void QelImageSizeGet(QelImage image, uint16_t* width, uint16_t* height, uint16_t* x_dpi,
                     uint16_t* y_dpi) {
    ImageRecord* img = AsImage(image);
    bool ok = qel::ImageIsValid(img) != 0;
    *width = ok ? img->width : 0;
    *height = ok ? img->height : 0;
    *x_dpi = ok ? img->x_dpi : 0;
    *y_dpi = ok ? img->y_dpi : 0;
}

uint16_t QelImageBandTotalGet(QelImage image) {
    ImageRecord* img = AsImage(image);
    return qel::ImageIsValid(img) ? img->band_count : 0;
}

// The handle is the address of the band record, so it ends with the next resize or destruction of
// the image. The band getters below test it for null only.
QelImageBand QelImageBandNGet(QelImage image, uint16_t n) {
    ImageRecord* img = AsImage(image);
    if (!qel::ImageIsValid(img) || n >= img->band_count || img->bands == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<QelImageBand>(img->bands[n]);
}

// 0 is also the true answer for the first band, so it does not by itself tell a null handle.
uint16_t QelImageBandTopGet(QelImageBand band) {
    return band == nullptr ? 0 : AsBand(band)->first_row;
}

uint16_t QelImageBandBottomGet(QelImageBand band) {
    return band == nullptr ? 0 : AsBand(band)->last_row;
}

// The pointer is of use only while the band holds memory, so callers lock the image first and ask
// again after a discard.
uint8_t* QelImageBandFirstByteGet(QelImageBand band) {
    return band == nullptr ? nullptr : AsBand(band)->data;
}

uint16_t QelImageBandTotalBytesGet(QelImageBand band) {
    return band == nullptr ? 0 : AsBand(band)->byte_count;
}

// Locks nest, and only the step from 0 to 1 locks the bands; later calls just count. A failed band
// lock leaves the count at 0, so it needs no matching unlock.
QelStatus QelImageLock(QelImage image) {
    ImageRecord* img = AsImage(image);
    if (!qel::ImageIsValid(img)) {
        return qel::kQelBadImage;
    }
    // One more would wrap the count to 0, and the image would look unlocked while its bands are
    // still held.
    if (img->lock_count == 0xFFFF) {
        return qel::kImageBandLockFailed;
    }
    if (img->lock_count == 0) {
        // An image without bands has no pixels to lock and is answered like an invalid one.
        if (img->band_count == 0) {
            return qel::kQelBadImage;
        }
        qel::ImageRect all = qel::WholeImage(img);
        qel::Status st = qel::ImageRectLock(img, &all);
        if (st != qel::kOk) {
            return st;
        }
    }
    img->lock_count++;
    return qel::kOk;
}

QelStatus QelImageUnlock(QelImage image) {
    ImageRecord* img = AsImage(image);
    if (!qel::ImageIsValid(img)) {
        return qel::kQelBadImage;
    }
    if (img->lock_count == 0) {
        return qel::kQelImageNotLocked;
    }
    qel::Status st = qel::kOk;
    // Only the last unlock gives up the band locks taken by the first lock. The count goes down
    // even when that reports an error, so the calls stay paired.
    if (img->lock_count == 1) {
        qel::ImageRect all = qel::WholeImage(img);
        st = qel::ImageRectUnlock(img, &all);
    }
    img->lock_count--;
    return st;
}

uint16_t QelImageLockCountGet(QelImage image) {
    ImageRecord* img = AsImage(image);
    return qel::ImageIsValid(img) ? img->lock_count : 0;
}

QelStatus QelImageDiscard(QelImage image) {
    ImageRecord* img = AsImage(image);
    if (!qel::ImageIsValid(img)) {
        return qel::kQelBadImage;
    }
    if (img->lock_count != 0) {
        return qel::kQelImageLocked;
    }
    // Without a file behind it the image's memory is the only copy of the pixels, so the put hook
    // must succeed before any band is dropped.
    if ((img->state_flags & qel::kImageFileBacked) == 0) {
        const qel::ImageStoreHooks& hooks = qel::ImageStoreHooksGet();
        qel::Status st = hooks.put == nullptr ? qel::kImageNoStore : hooks.put(img);
        if (st != qel::kOk) {
            return st;  // the pixels could not be kept anywhere else
        }
    }
    qel::BandsDrop(img);
    // From here ImageIsEmpty answers 1, while the file-backed flag stays so that the bands can be
    // loaded again.
    img->state_flags &= static_cast<uint8_t>(~qel::kImageHoldsPixels);
    return qel::kOk;
}

// The buffer needs (right - left) / 8 bytes for each row, packed without padding between rows.
QelStatus QelImageRectCopy(QelImage image, const QelRect* rect, uint8_t* buffer) {
    ImageRecord* img = AsImage(image);
    if (!qel::ImageIsValid(img)) {
        return qel::kQelBadImage;
    }
    if (rect == nullptr || buffer == nullptr || rect->right <= rect->left ||
        rect->bottom <= rect->top) {
        return qel::kQelBadRect;
    }
    if (rect->left < 0 || rect->top < 0 || rect->right > img->width) {
        return qel::kQelBadRect;
    }
    qel::ImageRect rows = {rect->left, rect->top, rect->right, rect->bottom};
    qel::Status st = qel::ImageRectLock(img, &rows);
    if (st != qel::kOk) {
        return st;
    }
    // Only whole bytes are copied and nothing is shifted: left 12 and right 30 give column 1 and
    // count 2, which is pixels 8 to 23. Edges on multiples of 8 give the exact rectangle.
    uint32_t column = static_cast<uint32_t>(rect->left) / 8;
    uint32_t count = static_cast<uint32_t>(rect->right - rect->left) / 8;
    for (int32_t y = rows.top; y < rows.bottom; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (qel::ImageRowGet(img, static_cast<uint16_t>(column), static_cast<uint16_t>(y), &row,
                             &first, &end) == qel::kOk &&
            count != 0) {
            std::memcpy(buffer, row, count);
        }
        // The buffer advances even when a row was not fetched, so each later row keeps its place.
        buffer += count;
    }
    return qel::ImageRectUnlock(img, &rows);
}

}  // extern "C"
