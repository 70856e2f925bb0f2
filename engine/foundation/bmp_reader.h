// Reading the headers of a 1-bit BMP into the StripState: size, row layout
// (bottom-up or top-down), where the pixel rows start, and whether palette
// colour 0 is black.
#pragma once

#include "foundation/image_file.h"

namespace qel {

constexpr uint16_t kBmpDpi = 300;

Status BmpHeaderRead(ImageFile* file);

}  // namespace qel
