// Italic words set in upright lines: a line is read against one font, its
// upright set, so the glyphs of an italic word inside it are matched to
// upright prototypes and often misread ("tile" for "the"). A word the style
// vote found leaning (word flag 0x0002) in a line that is not italic has its
// glyphs read again against the linked fonts (the italic set of the face
// among them); a glyph takes the italic reading where it scores better than
// the reading it has. The sets that read the page's italic glyphs are kept
// for the page and asked first; every set of the database is asked only when
// they read a glyph poorly, a few times per page.
#pragma once

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

// The italic sets kept for a page.
constexpr int kItalicSetsKept = 4;
constexpr int kItalicFullSearches = 1;
struct ItalicSets {
    int16_t fonts[kItalicSetsKept];
    uint16_t count;
    uint16_t full_searches;  // searches of every set made on the page
};

// Forgets the sets of the last page. The recognize job calls it as a page's
// reading starts and as it ends: the page's later readings (thinned or
// thickened copies) are of the same face and keep the sets and the search
// the first reading made.
void ItalicSetsReset();

// The sets kept for the page being read, and its searches.
const ItalicSets& ItalicSetsOfPage();

// Answers the number of glyphs that took an italic reading; `sets` the
// page's kept sets (the page's own when null).
uint16_t ItalicWordReread(REPage* page, RecognitionContext* context, WordRecord* word,
                          ItalicSets* sets = nullptr);

}  // namespace qel
