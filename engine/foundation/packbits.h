// PackBits strip decoding (TIFF compression 32773): each row takes
// (width + 7) / 8 decoded bytes; a run past the row's end is bad data.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

Status PackBitsStripDecode(uint8_t* rows, uint16_t count, StripState* s);

// One row of row_bytes decoded bytes from data; advances data. Answers 0 or
// kImageBadFile (a run past the row's end or the data's end).
Status PackBitsRowDecode(uint8_t* row, uint32_t row_bytes, const uint8_t** data,
                         const uint8_t* end);

}  // namespace qel
