// Connected-component labelling of one glyph's bitmap: the black runs of its
// rows are labelled with a union-find over touching runs, specks and flat
// underline pieces are dropped, small and overlapping pieces of one character
// are joined, and every component left becomes a glyph with its own bitmap.
// The recognition passes call it too.
#pragma once

#include "analysis/segment.h"

namespace qel {

// 0 with at least two new glyphs (ordered by the centres of their boxes,
// linked both ways, all but the last with flag 0x04) from the two heaps;
// kLabelNothing, kLabelTooMany, kLabelNoMark, kLabelNoMemory,
// kLabelTooManyRuns, or a heap code. G's code field holds the number of
// components found (0 first); G is not changed otherwise.
Status RegionLabelComponents(GlyphRecord* g, MemHeapId record_heap, MemHeapId bitmap_heap,
                             GlyphRecord** out);
// The same; *all_thin tells a kLabelTooMany that came from every component
// being thin or flat (the glyph is then noise) from one that came from a limit.
Status RegionLabelComponentsEx(GlyphRecord* g, MemHeapId record_heap, MemHeapId bitmap_heap,
                               GlyphRecord** out, bool* all_thin);
// Erases thin and flat components from a glyph lower than 300 rows and trims
// its rows; the bitmap keeps its address (the rows move up inside it).
void ComponentSpecksClean(GlyphRecord* g, MemHeapId bitmap_heap);

}  // namespace qel
