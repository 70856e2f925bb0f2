// Letters told apart by their foot. A b closes its bowl at the bottom: ink
// runs from the stem across to the right side near the baseline. An h is
// open there: paper stands between its stem and its right leg down to the
// baseline. On thin print the classifier may read an h as a b with
// confidence, and "had", "hall" read as "bad", "ball" are words the
// dictionary takes. In page step 8 a b whose foot is open becomes an h
// where the page's own letters show the difference: its confident h's are
// open at the foot and its b's (those that make no word as an h) closed,
// and the word reads as a word with the h.
#pragma once

#include "passes/image_agreement.h"
#include "qel.h"

namespace qel {

enum class FootShape { kUnknown, kOpen, kClosed };

// The shape of the image's foot. Three quarters down, the row must show a
// stem at the left, then paper, then ink on the right (the bowl of a b,
// the leg of an h). The foot is closed when ink crosses every column of
// that paper below, or when the right side draws back towards the stem in
// the last two rows by two columns or more (a bowl whose thin bottom
// stroke broke away still curves back); it is open when a column of the
// paper stays paper down to the last row and the right side stands
// straight or reaches further out (a leg, its serif); else unknown, as for
// an image without such a row.
FootShape ImageFootShape(const GlyphImage& image);

// The pass over the page; the count of glyphs that changed.
int OpenFootPass(REPage* page);

}  // namespace qel
