// Pieces of letters read as apostrophes. Where print is so light that a
// letter's hairline is gone, the serif or arm end it led to is left as a
// speck of its own beside the letter, at the height of the small letters'
// tops (or of an f's top, where its hook ends), and it reads as a stop, a
// comma or a quote that the result then gives as an apostrophe ("survey'",
// "shovv'ed", "of'"). A real apostrophe or single quote hangs from the
// capitals' height and is a good part of the small letters' height tall,
// and a stop or comma sits on the baseline; such a piece is none of them.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Whether the glyph of the word reads as a stop, comma or single quote but
// is a piece of a letter beside it: it is less than a third of the word's
// small-letter height tall and wide, its top lies nearer the small letters'
// tops than the capitals', its bottom in the upper half of the small
// letters, and a letter or digit of the word stands next to it and no other
// such mark. Or it is the end of a hairline right of a small letter on the
// baseline, measured on that letter (the word's heights break with its
// letters): level with its top, ending above its middle, less than half its
// height tall and wide and within half its height of it. Or it is the end of
// an 'f''s hook whose hairline is gone (the f read 'f', or 'l' where the
// start of its hook or its bar shows), level with the f's top, at most a
// quarter of its height tall and wide and close right of it (a stop after it
// on the baseline may follow). The word needs a baseline and its two heights.
bool LetterFragmentIs(const REPage* page, const WordRecord* word, const GlyphRecord* glyph);

// Takes such pieces out of every word of the page that is not raised or
// lowered text (the records stay in the page's heap, unlinked); answers how
// many were taken out.
uint32_t LetterFragmentsDrop(REPage* page);

}  // namespace qel
