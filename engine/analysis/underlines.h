// Characters touching rules: at the end of the first pass every blob that
// touches a solid box (a descender through an underline, a letter standing on
// a table line) is cut loose from it, so its pieces become ordinary blobs and
// the rule pieces are kept for erasing before recognition.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// Cuts the blobs touching the solid boxes; leaves the rule pieces of all
// boxes in the new-blob list. The image is restored after each box.
void RuleTouchingBlobsCut(LayoutContext* context);
// Drops the boxes that are strokes of taller objects.
void StrokeRulesDrop(LayoutContext* context);
// Pieces of a blob whose rule rows were erased from the image, band by band
// from the top, right to left inside a band.
Blob* BlobCutAtRule(LayoutContext* context, const Blob* blob, const Blob* rule_pieces);
// True when a rule piece lies on the row and overlaps left..right.
bool RulePieceAt(const Blob* rule_pieces, int32_t row, int32_t left, int32_t right);

}  // namespace qel
