// Locking the bands of an image: single bands, rectangles of rows, row
// addresses, band cursors that walk an image band by band, and dropping and
// reloading pixel memory. A locked band's memory stays put and is not discarded.
#pragma once

#include <cstdint>

#include "foundation/image.h"

namespace qel {

struct ImageBandCursor {
    uint8_t* data;        // first byte of the band
    uint16_t byte_count;  // bytes of the band's rows
    uint16_t band;        // band index
    int16_t first_row;
    uint16_t last_row;
    uint8_t state;  // band state
};

// Rows of band k (the last band holds the rest).
uint16_t ImageBandRows(const ImageRecord* image, uint16_t band);

// Lock and unlock one band. A lock of a band whose memory was dropped reloads a
// file-backed image's rows; for any other image it answers kMemDiscarded with
// the band locked and white.
Status ImageBandLock(ImageRecord* image, uint16_t band);
Status ImageBandUnlock(ImageRecord* image, uint16_t band);

// Rows top to bottom - 1 (only top and bottom matter). Both may lower the
// caller's bottom: to the height, or on a failed lock to how far locking came.
Status ImageRectLock(ImageRecord* image, ImageRect* rect);
Status ImageRectUnlock(ImageRecord* image, ImageRect* rect);

// Address of a byte column of a locked row and its band's row range (end row
// exclusive). kImageBandRange outside the image, kImageNoBand for a band
// without memory.
Status ImageRowGet(ImageRecord* image, uint16_t column, uint16_t row, uint8_t** address,
                   uint16_t* first_row, uint16_t* end_row);

// Walks with locking: First, then Next until kImageLastBand (the cursor then
// stands on the locked last band), then End.
Status ImageBandFirst(ImageRecord* image, ImageBandCursor* cursor);
Status ImageBandNext(ImageRecord* image, ImageBandCursor* cursor);
Status ImageBandCursorEnd(ImageRecord* image, ImageBandCursor* cursor);
// The same without locking.
Status ImageBandCursorAt(ImageRecord* image, ImageBandCursor* cursor, uint16_t band);
Status ImageBandCursorStart(ImageRecord* image, ImageBandCursor* cursor);
Status ImageBandCursorStep(ImageRecord* image, ImageBandCursor* cursor);
Status ImageBandCursorClear(ImageRecord* image, ImageBandCursor* cursor);

// Drop the pixel memory of a releasable image (locked bands keep theirs), of
// the bands wholly inside a rectangle's rows, or drop and reload everything.
Status ImagePixelsRelease(ImageRecord* image);
Status ImageRectPixelsRelease(ImageRecord* image, const ImageRect* rect);
Status ImagePixelsReload(ImageRecord* image);

// Whitens the whole bytes under an inclusive rectangle grown by one pixel.
Status ImageRectClear(ImageRecord* image, const ImageRect* rect);
// A new image holding a copy of a rectangle (right and bottom exclusive),
// returned with all its bands locked.
Status ImageRectExtract(ImageRecord** out, ImageRecord* image, const ImageRect* rect);

}  // namespace qel
