// An 'e' printed so light that its bar and its lower hairline are gone is
// left as a round left bowl with only the start of the upper arch on its
// right: a shape the classifier reads as 'o' ("tho", "moro", "Pleaso"). An
// 'o' always has its right side down to the baseline, so where a glyph read
// 'o' has no ink in the lower part of its right third but ink above it, and
// its left side runs down, the word tries it as 'e'.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Whether the glyph (read 'o', first alternate or code) has the shape of an
// 'e' without its bar: at least 8 rows and 6 columns; in its right third
// no ink between an eighth below its middle and an eighth above its bottom,
// and ink above that; its left third inked in the same lower band.
bool BarlessEShape(const REPage* page, const GlyphRecord* glyph);

// Tries every such glyph of the page's words as 'e', one at a time (the
// first a word takes ends its tries), and keeps it where word verification
// takes the word; answers how many glyphs it changed.
uint32_t BarlessEPass(REPage* page);

}  // namespace qel
