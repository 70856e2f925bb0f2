// 1-bit page images on disk through libtiff (never through the engine, so
// the two stay independent), and the plain PBM form other OCR programs read.
#pragma once

#include <string>

#include "bitmap.h"
#include "page_options.h"

namespace pagerender {

// Writes one bilevel page (0 = white) with its resolution; false and the
// reason in *error on failure.
bool WriteTiff(const std::string& path, const Bitmap& image, int dpi_x, int dpi_y,
               Compression compression, std::string* error);

// Reads the first page of a bilevel TIFF (any compression libtiff knows) into
// 1 = ink; false and the reason in *error when it is not a 1-bit image.
bool ReadTiff(const std::string& path, Bitmap* image, std::string* error);

// Writes a binary PBM (P4), 1 = black as in the image.
bool WritePbm(const std::string& path, const Bitmap& image, std::string* error);

}  // namespace pagerender
