// The confidence post-processing gives a glyph's character, for callers
// that cannot include the post-processing context (its names are those of
// this folder).
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// The confidence the final dictionary pass gives the glyph's own character
// read with the raw score `raw` in `word` as it stands after that pass
// (0 best, 254 worst); 255 where the pass does not take the glyph's
// confidence from its score (a reject, a filled-in reject, a word of figures
// that keeps its scores).
uint8_t GlyphConfidenceFor(const WordRecord* word, const GlyphRecord* glyph, uint16_t raw);

}  // namespace qel
