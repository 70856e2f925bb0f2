// PCX run-length rows (PCX and DCX pages): each row takes the header's
// bytes-per-line decoded bytes, of which the first (width + 7) / 8 form the
// image row. PCX stores white as 1, so bytes are inverted, unless the header's
// palette makes colour 0 the light one.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

Status PcxStripDecode(uint8_t* rows, uint16_t count, StripState* s);

}  // namespace qel
