// Recognition preparing of the zones: every block becomes one line, lines
// that overlap much are merged, interlocking words (and a large initial with
// the small word it overlaps) are merged, and the lines of picture-region
// zones that hold only boxed words are marked.
#pragma once

#include "analysis/zone.h"

namespace qel {

// After this a zone's blocks field holds its first line; the lines are
// chained by next and back-linked through link.
void BlockLinesMergeAll(LayoutContext* context);
void ZoneOverlappingLinesMerge(LayoutContext* context);
void ZoneWordsMerge(LayoutContext* context);
void ZoneBoxedLinesMark(LayoutContext* context);

// a takes b's words (in left order) and its picture-line flag.
void LineMergeInto(LayoutNode* a, LayoutNode* b);
bool LinesOverlapMuch(const LayoutNode* a, const LayoutNode* b);
bool WordsInterlock(const LayoutNode* w, const LayoutNode* w2);

}  // namespace qel
