// Reading page n of an image file into an image, keeping the image backed by
// that file so that dropped bands reload from it, row doubling of fax pages,
// positioning the decoder on a row, and turning a read page into a new image.
#pragma once

#include <cstdint>

#include "foundation/image.h"
#include "foundation/image_file.h"
#include "foundation/image_lock.h"

namespace qel {

// Reads page n of the file into the image (sized by the page); 0 or a code.
Status ImageFileReadPage(uint32_t reserved, const char* path, ImageRecord* image, uint16_t page);

Status ImageSourceOpen(uint32_t reserved, const char* path, ImageFile** out, uint16_t page);
Status ImageSourceClose(ImageFile* file);

// The three steps of a read; the cursor is the engine's one read cursor.
Status ImageReadBegin(ImageRecord* image, ImageBandCursor** out, ImageFile* file,
                      uint16_t release_others);
Status ImageReadStep(ImageRecord* image, ImageBandCursor* cursor, StripState* strip);
Status ImageReadEnd(ImageRecord* image, ImageBandCursor* cursor, ImageFile* file);

Status FaxBandLimit(ImageRecord* image, ImageBandCursor* cursor, Status* status);
Status FaxBandSpread(ImageRecord* image, ImageBandCursor* cursor);

// Reloads one band of a file-backed image from its file; closes the source
// held open for reloads.
Status ImageBandLoad(ImageRecord* image, uint16_t band);
Status ImageSourceFinish(ImageRecord* image);

// Puts the decoder on a row of the current page; StripRowPosition answers the
// row the decoder stands on.
uint16_t StripRowPosition(uint16_t row, StripState* strip);
Status StripRowSeek(uint16_t row, StripState* strip, uint8_t* scratch, uint16_t chunk_rows);

// Turns a whole image into an already sized target.
Status ImageRotate90(ImageRecord* source, ImageRecord* target);
Status ImageRotate180(ImageRecord* source, ImageRecord* target);
Status ImageRotate270(ImageRecord* source, ImageRecord* target);

}  // namespace qel
