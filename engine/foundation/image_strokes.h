// A copy of a page image with its strokes thickened (every black pixel also
// blackens its neighbours) or thinned (a black pixel stays only where its
// neighbours are black too). Print so light that its hairlines broke apart
// reads far better from a thickened copy, print so heavy that its letters
// run together from a thinned one; the image itself is left as it is.
#pragma once

#include <cstdint>

#include "foundation/image.h"

namespace qel {

constexpr int16_t kThickenMax = 2;
constexpr int16_t kThinMax = 1;

// A new image of the same size and resolution, its bands locked, in which
// amount 1 grows every black pixel by one to the right and one down (a 2 x 2
// square), amount 2 by one on every side (3 x 3), and amount -1 keeps a
// black pixel only where the pixels right of it, below it and right below
// it are black too. Bands of the source that cannot be read count as white.
// Answers 0, kQelBadRect for an amount outside -kThinMax..kThickenMax, 0,
// or an image without bands, or a memory code (out null).
Status ImageStrokesCopy(ImageRecord* source, int16_t amount, ImageRecord** out);

// Hairlines of light print break into gaps a pixel or two wide; growing the
// strokes bridges them only by running the letters together. A closed copy
// bridges them and leaves the strokes as wide as they were: every black
// pixel grows into a square `reach` pixels on every side, then a pixel stays
// black only where the whole square around it is black (the world off the
// image counting white), and every black pixel of the source is black in
// the copy. Gaps of up to 2 * reach pixels along a row or a column fill, so
// do counters and notches that narrow; a lone dot or a thin stroke is left
// as it is. Answers 0, kQelBadRect for a reach outside 1..kCloseReachMax or
// an image without bands, or a memory code (out null).
constexpr int16_t kCloseReachMax = 2;
Status ImageGapsClosedCopy(ImageRecord* source, int16_t reach, ImageRecord** out);

}  // namespace qel
