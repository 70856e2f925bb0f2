// Vertical strokes: one-byte-column ink pieces that run down many rows,
// grouped into LayoutNodes whose children are the pieces.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// A one-column piece in column x from row first to row last that just ended.
void VerticalPieceAdd(LayoutContext* context, int32_t x, int32_t first, int32_t last);
// Joins strokes whose pieces touch and drops crowded ones.
void VerticalStrokesMerge(LayoutContext* context);
bool StrokesTouch(const LayoutNode* a, const LayoutNode* b);
bool StrokeIsCrowded(const LayoutNode* stroke);

}  // namespace qel
