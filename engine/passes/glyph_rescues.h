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
// A small letter that needs a descender (g j p q y), read in a word with no
// other small letter where it stands on the baseline of the capitals and
// figures beside it and reaches their top: read again, it takes the first
// capital or figure the fonts or the class trees see in it. True when it
// changed.
bool CapitalPlaceReread(REPage* page, WordRecord* word, GlyphRecord* glyph);
// A reject that stands at the capitals' height and hangs below the
// baseline, whose rows down to the baseline read as a round O: a Q whose
// tail the fonts do not know. True when it now reads Q.
bool TailedRingReread(REPage* page, WordRecord* word, GlyphRecord* glyph);
// CapitalPlaceReread and TailedRingReread over every glyph of the page; the
// glyphs changed.
uint16_t PageCapitalPlacesReread(REPage* page);

}  // namespace qel
