// Cut candidates of a glyph that holds touching characters: the stretches of
// the widest part's outline that cross a column window (an upper and a lower
// path), the bends where the outline turns inward, cut lines from bend to
// bend or bend to point, their straight and flat-side variants, cuts at the
// valleys of the column ink profile, and the merging, sorting and costing of
// the list. Costs: lower is better, kCutCostNone marks no cut.
//
// Coordinates are those of the glyph's bitmap copy: x the pixel column, y the
// outline's row (1 = bitmap row 0). All memory comes from the segmenter's
// current pool side; a shortage abandons the segmentation. The italic and
// degraded rules read the segmenter's job and degraded flag.
#pragma once

#include <cstdint>

#include "passes/seg_records.h"

namespace qel {

constexpr uint16_t kWordItalic = 0x0002;
constexpr int16_t kBendTurnMin = 30;  // degrees; weaker bends are dropped

// The stretches of the state's widest outline inside columns lo..hi: a list
// (last found first) when exactly two cross the window, else null.
OutlinePath* ContourSpanTrace(SegState* state, int lo, int hi);
// Fills every point's turn (degrees, inward positive), from the outline
// points k moves before and after it, smoothed.
void SpanTurnsCompute(OutlinePath* paths, const PartOutline* outline, int k);
// Fills every path's bends (turn runs peaking at 30 degrees or more).
void SpanBendsFind(OutlinePath* paths);
// Cuts between the bends of the upper and the lower path.
SegCut* CutsFromBends(OutlinePath* paths);
// Inserts behind every flat cut its straight (plumb) copies.
void CutsAddPlumb(SegCut* cuts);
// Slides every cut to a cheaper position, then appends the flat-side
// variants; `height` is the glyph height.
void CutsRefine(SegCut* cuts, int height);
// Moves a cut's ends while that lowers its cost.
void CutSlide(SegCut* cut);
// The variant of a cut that lies on flat stretches of both paths, or null;
// doubles the cut's cost for every variant made.
SegCut* CutFlatVariant(SegCut* cut, int height);

// The state's column counts and valley strengths of its bitmap copy.
void ColumnProfileBuild(SegState* state);
// Thins the valley strengths inside lo..hi.
void ValleysSuppress(SegState* state, int lo, int hi);
// Marks the cuts inside valleys, adds cuts at uncovered valley peaks and
// doubles the cost of every cut outside all valleys. Answers the list.
SegCut* ValleyCutsAdd(SegCut* cuts, SegState* state, OutlinePath* paths, int lo, int hi);
// The two column rules of degraded quality. Answer the list.
SegCut* ProfileMassCuts(SegCut* cuts, SegState* state, OutlinePath* paths, int lo, int hi);
SegCut* ProfileMinimumCuts(SegCut* cuts, SegState* state, OutlinePath* paths, int lo, int hi);
// A vertical cut at column x, costing the column's count; null without a
// point of both paths in the column.
SegCut* ColumnCutMake(OutlinePath* paths, int x, SegState* state);

// Removes cuts close to an earlier one (keeping the cheaper's ends) and
// doubles the worse cost of near pairs.
void CutsMergeClose(SegCut* cuts, int height);
// Inserts between every two cuts a copy at their middle indices.
void CutsInsertMidpoints(SegCut* cuts);
// Stable sorts: by the top end's x; by cost, then x.
SegCut* CutsSortByX(SegCut* cuts);
SegCut* CutsSortByCost(SegCut* cuts);
// Prefers cuts low in the glyph (the font flag 0x80 rule).
void CutsCostByHeight(SegCut* cuts, const SegState* state);

// The cuts of the state's list with both ends in columns lo..hi as choices,
// by cost, then top x; they head the state's window record.
SegCutChoice* CutChoicesCollect(SegState* state, int lo, int hi);

// The cost of a cut from a top point to a bottom point (kCutCostNone when the
// bottom lies above the top).
uint16_t CutCost(const SpanPoint& top, const SpanPoint& bottom, bool italic);
// The ends of a cut.
const SpanPoint& CutTop(const SegCut* cut);
const SpanPoint& CutBottom(const SegCut* cut);
// Doubles a cost, saturating.
uint16_t CostDouble(uint16_t cost);

}  // namespace qel
