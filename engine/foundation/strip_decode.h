// StripDecode: turns the coded rows of an ImageFile's current page into image
// rows (1 bits black) by the page's compression, walking its strips.
#pragma once

#include <cstdint>

#include "foundation/image_file.h"

namespace qel {

// Decodes count rows into consecutive rows of the page's bytes per row. The
// CCITT decoders only set black pixels, so the rows must be white before the
// call. Answers 0, kImageLastBand (the page's data ended), kImageBadFile,
// kImageNotBilevel (no decoder) or a file code.
Status StripDecode(uint8_t* rows, uint16_t count, StripState* s);

}  // namespace qel
