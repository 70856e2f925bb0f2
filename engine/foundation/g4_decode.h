// Group 4 (ITU-T T.6, TIFF compression 4) strip decoding: every row is a
// two-dimensional row against the row before it, the first row of each strip
// against an all-white line; no end-of-line codes.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

Status G4StripDecode(uint8_t* rows, uint16_t count, StripState* s);

}  // namespace qel
