// A thickened copy of a page image: every black pixel also blackens its
// neighbours. Print so light that its hairlines broke apart reads far better
// from such a copy; the image itself is left as it is.
#pragma once

#include <cstdint>

#include "foundation/image.h"

namespace qel {

constexpr uint16_t kThickenMax = 2;

// A new image of the same size and resolution, its bands locked, in which
// amount 1 grows every black pixel by one to the right and one down (a 2 x 2
// square), and amount 2 by one on every side (3 x 3). Bands of the source
// that cannot be read count as white. Answers 0, kQelBadRect for an amount
// outside 1..kThickenMax or an image without bands, or a memory code (out
// null).
Status ImageThickCopy(ImageRecord* source, uint16_t amount, ImageRecord** out);

}  // namespace qel
