// An e and a c differ by their right side: an e's bowl closes down to its
// bar across the middle, while a c is open there below its upper end.
// Broken print loses the e's thin bar and breaks or blots the c's upper
// end, and the classifier then reads such a c as e with confidence. In
// page step 8, on a page whose confidently read e's close their right side
// clearly further down than its c's do, an e of a word that failed
// verification that stops nearer the c's reach is read c where the word
// then verifies, or, where the word fails either way, where its image lies
// nearer the page's c images than its e images.
#pragma once

#include "passes/image_agreement.h"
#include "qel.h"

namespace qel {

// How far down the image's right third holds ink from the first of its
// rows that does, in the upper half, over gaps of a row: in percent of the
// image's height; -1 for an image too small to judge or with no ink there.
int ImageRightReach(const GlyphImage& image);

// The pass over the page; the count of words that changed.
int LetterBarsPass(REPage* page);

}  // namespace qel
