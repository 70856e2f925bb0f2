// 1-bit BMP rows: each image row is read from its place in the file (bottom-up
// or top-down), inverted when palette colour 0 is black.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

Status BmpStripDecode(uint8_t* rows, uint16_t count, StripState* s);

}  // namespace qel
