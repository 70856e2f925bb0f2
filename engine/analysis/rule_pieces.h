// Image surgery on ruled lines: the dense rows of a solid box are found as
// rule pieces and erased from the page image (keeping ink that continues from
// above, such as letters standing on the line), and the strokes of grids are
// cleared, so that lines are built and recognized without the rules.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// Rule pieces of the box's dense rows, erased from the image; answered in
// the order found (top row first).
Blob* RulePiecesFind(LayoutContext* context, const Blob* box);
// Erases the rows round one piece (rows locked by the caller).
void RulePieceErase(LayoutContext* context, const Blob* piece);
// Erases every piece of the new-blob list.
void RulePiecesErase(LayoutContext* context);
// Clears every pixel byte of the stroke's pieces.
void VerticalStrokeErase(LayoutContext* context, const LayoutNode* stroke);
// Cuts the boxes and strokes of every picture region out of the image; the
// pieces found go to the front of the new-blob list.
void PictureStrokesCut(LayoutContext* context);

}  // namespace qel
