// Letters told apart by their stems. An n stands on two stems and an m on
// three; in a face that sets every letter in one width the m's stems crowd
// together, and the classifier reads such an m as n, or leaves it between
// n and m for the dictionary to settle. In page step 8 an n of a word that
// failed verification, or a glyph left between readings whose first is n or
// m, whose image stands on three stems through the middle of its height is
// read as m.
#pragma once

#include "passes/image_agreement.h"
#include "qel.h"

namespace qel {

// How many stems cross the middle of the image: the runs of ink of its
// rows from three tenths to seven tenths down, when two thirds of those
// rows (three at least) show the same number of runs; 0 otherwise.
int ImageStemsAcrossMiddle(const GlyphImage& image);

// The pass over the page; the count of glyphs that changed.
int LetterStemsPass(REPage* page);

}  // namespace qel
