// The rectangle checks and row walk shared by the picture writers (BMP, GIF,
// RTF): rectangles are inclusive, pixels are taken from whole bytes starting
// at byte column left / 8.
#pragma once

#include <cstdint>

#include "foundation/image.h"

namespace qel {

struct PictureRows {
    uint16_t width;      // pixels: right - left + 1
    uint16_t height;     // rows: bottom - top + 1
    uint16_t row_bytes;  // whole bytes the width needs
    uint16_t column;     // first byte column
};

// Checks that the inclusive rectangle is not empty and lies inside the image,
// and locks its rows. kImageBandRange for a bad rectangle, else the lock's code.
Status PictureRowsLock(ImageRecord* image, const ImageRect& rect, PictureRows* rows);
// Unlocks the rows locked by PictureRowsLock and answers the unlock's code.
Status PictureRowsUnlock(ImageRecord* image, const ImageRect& rect);
// Address of the first byte of row y of the rectangle (image rows).
Status PictureRowGet(ImageRecord* image, const PictureRows& rows, uint16_t y,
                     const uint8_t** address);

}  // namespace qel
