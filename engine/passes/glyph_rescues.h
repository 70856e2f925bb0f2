// Rescues of glyphs no font read well, paths of word recognition: a reject
// next to small letters is read again against every font of the page and
// the class trees; a glyph of a mark's or sign's proportions is read
// against the symbol set. (Letters of heavy print run together are cut by
// the touching-character segmenter, seg_run_together.h.)
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// A reject of a letter's height next to a small letter, read again: true
// when it now reads as a letter its extent allows (the glyph takes that
// reading in place).
bool RejectLetterReread(REPage* page, WordRecord* word, GlyphRecord* glyph);
// The glyph against the symbol set: the code it now reads, or 127 when the
// symbol set's reading is not sure enough (a reading scoring above `mean`
// is never taken, nor one worse than what the fonts read) or the glyph has
// no symbol's proportions.
uint8_t SymbolRead(REPage* page, const WordRecord* word, GlyphRecord* glyph, uint16_t mean);

}  // namespace qel
