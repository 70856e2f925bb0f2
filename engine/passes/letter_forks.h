// Letters told apart by where their stem meets the top. A capital T's stem
// rises straight into the middle of its bar; a Y's arms fork above its
// stem, leaving a notch of paper over it between them. Heavy print fills
// the fork's crotch and serifs make the arms' tops a bar, and the classifier
// then reads a Y as a T: in page step 8 a T of a word that failed
// verification whose image forks above its stem is read as a Y.
#pragma once

#include "passes/image_agreement.h"
#include "qel.h"

namespace qel {

// Whether paper lies over the image's stem between two arms: the stem is
// the one run of ink two thirds down, and rows of the upper half (a sixth
// of the image's rows, two at least) hold paper above its columns with ink
// on both sides of it.
bool ImageForksAboveStem(const GlyphImage& image);

// The pass over the page; the count of glyphs that changed.
int LetterForksPass(REPage* page);

}  // namespace qel
