// Letters told apart by where their stem meets the top. A capital T's stem
// rises straight into the middle of its bar; a Y's arms fork above its
// stem, leaving a notch of paper over it between them. Heavy print fills
// the fork's crotch and serifs make the arms' tops a bar, and the classifier
// then reads a Y as a T: in page step 8 a T of a word that failed
// verification, or a glyph left between readings whose first is T, whose
// image forks above its stem is read as a Y.
#pragma once

#include <cstdint>

#include "passes/image_agreement.h"
#include "qel.h"

namespace qel {

// Whether paper lies over the image's stem between two arms: the stem is
// the one run of ink two thirds down, and rows of the upper half (a sixth
// of the image's rows, two at least) hold paper above its columns with ink
// on both sides of it. Every row holds ink: marks apart over a stem are no
// fork.
bool ImageForksAboveStem(const GlyphImage& image);

// The page's letter shape rules: every glyph of a word that failed
// verification (and may be read again) that reads `from`, or was left
// between readings with `from` or `to` first, and whose image `shows` the
// shape, is read `to`; a glyph sharing its image with a neighbour is left. The
// count of glyphs that changed.
int FailedWordLettersRead(REPage* page, uint8_t from, bool (*shows)(const GlyphImage&), uint8_t to);

// The pass over the page; the count of glyphs that changed.
int LetterForksPass(REPage* page);

}  // namespace qel
