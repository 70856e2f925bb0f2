// Boundary records of a glyph's ink patches: their free list, pruning,
// sorting and merging, the reduction to the two sides of a cut, clipping
// against a path's earlier cut, the piece bitmap of a boundary, and the
// glyph's separate parts before any cut (including a tall stroke beside one
// other part).
//
// The current list and the free list are the segmenter's
// (SegmenterState::boundaries, ::boundary_free). Rows are bitmap rows,
// (start, end) byte pairs, end exclusive, (0, 0) empty.
#pragma once

#include <cstdint>

#include "passes/seg_records.h"

namespace qel {

constexpr int kBoundaryFreeMin = 10;  // free records kept ready
constexpr int kBoundariesMax = 8;     // more ink patches abandon the segmentation

// Makes sure the free list holds at least ten boundaries with rows arrays for
// the current glyph height.
void BoundaryFreeListFill();
// A boundary from the free list (or a new one), its rows cleared.
SegBoundary* BoundaryTake();
// Puts a boundary at the head of the free list.
void BoundaryFree(SegBoundary* b);

// Abandons with more than eight boundaries; moves those under 2 rows high or
// 2 pixels wide to the free list.
void BoundariesPrune();
// Sorts the current list by left + right (stable) and merges overlapping
// neighbours. Abandons on an empty list.
void BoundariesSortMerge();
// 1 when `right` (after `left` in sort order) is to be merged into `left`.
int BoundariesMergeTest(const SegBoundary* left, const SegBoundary* right);
// Row by row union of `from` into `into`, and of their boxes.
void BoundaryMerge(SegBoundary* into, const SegBoundary* from);
// Reduces the current list to the boundaries left and right of the cut.
void BoundariesSplitAtCut(int right_limit, const SegCut* cut);

// Clips a boundary to the part right of the previous cut (`left_rows`,
// rows of the boundary there) and trims its empty end rows.
void BoundaryClipLeft(SegBoundary* b, const uint8_t* left_rows);
// Clips a boundary to the part left of `right_rows` and trims.
void BoundaryClipRight(SegBoundary* b, const uint8_t* right_rows);
// A copy of `b` clipped by the path's right boundary rows, already back on
// the free list (valid until the list is next used); `b` itself when the path
// has no right boundary or b is null.
SegBoundary* BoundaryClippedCopy(SegBoundary* b, const SegPath* path);

// The piece of a boundary: its bitmap (the glyph copy's bits inside each
// row's range) in the pool, the box as rectangle, the glyph's flags.
SegPiece* PieceFromBoundary(const SegBoundary* b, const SegState* state);

// 1 when the separate parts' boxes still form two or more patches after
// pruning and merging. `count` is the number of outlines.
int PartsSeparate(const PartOutline* outlines, int count);
// Every ink patch of the uncut glyph as a piece (rightmost first), made by
// the installed piece maker.
SegPiece* PartsAsPieces(SegState* state);
// The glyph of exactly two parts, one a tall stroke: cut the other part at
// its cheapest bend cut and record the pieces as one split.
void StrokePartCut(SegState* state, PartOutline* outlines);

}  // namespace qel
