// Rescues of glyphs no font read well, paths of word recognition: a reject
// (or a ligature, or a small letter read from a tall glyph) that is letters
// of heavy print run together is cut into them; a reject next to small
// letters is read again against every font of the page and the class
// trees; a glyph of a mark's or sign's proportions is read against the
// symbol set.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Whether the word holds a glyph whose reading may be letters run together:
// a ligature, or a small letter of the x-height from a glyph that rises well
// above the word's x-height.
bool WordHoldsRunTogetherReading(const REPage* page, const WordRecord* word);
// Cuts the word's run-together glyphs into the letters they hold, each cut
// kept only when every piece reads as a letter; the pieces take the glyph's
// place in the word (its record leaves the word and stays in the heap).
void RunTogetherLettersCut(REPage* page, WordRecord* word);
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
