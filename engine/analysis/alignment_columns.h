// Alignment columns and line splitting before the zone segmenter: narrow
// ranges of byte columns where the left or right edges of many words line up
// over a long run of rows (tables, tightly set columns), the page's word gap,
// and the splitting of lines at wide internal gaps, at alignment columns and
// at vertical rules so that white space alone can cut the zone later.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/zone.h"

namespace qel {

// Runs the whole pass over the root zone: finds the alignment columns, marks
// the lines inside narrow ones, splits and joins lines at the word gap and
// splits lines at alignment columns and vertical rules.
void AlignmentColumnsFind(LayoutContext* context, Zone* root);
// Splits the block's lines that run across the separator (is_column 1: an
// alignment column, both parts flagged kLineAlignSplit; 0: a vertical rule).
void LineSplitAtSeparator(LayoutContext* context, LayoutNode* block, const LayoutNode* separator,
                          int is_column);

// Parts of the pass, also used on their own.
// The confirmed alignment columns of the zone: right-edge columns first, then
// left-edge ones; rows are multiples of 8.
LayoutNode* AlignmentColumnsDetect(LayoutContext* context, const Zone* zone);
// Up to 5 candidate columns from a word-edge histogram of context->width
// entries (cleared where a candidate was taken), newest first.
LayoutNode* EdgePeaksFind(LayoutContext* context, uint8_t* histogram);
// The zone's word gap in byte columns (half of x4 when nothing was counted).
int32_t WordGapEstimate(const LayoutContext* context, const Zone* zone);
// Splits lines at white gaps of at least g columns and joins neighbouring
// lines of a block that lie closer than g on one baseline.
void LineGapsSplitJoin(LayoutContext* context, Zone* zone, int32_t g);

}  // namespace qel
