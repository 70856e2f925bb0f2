// Ruled lines among the blobs of the first pass: solid and dashed horizontal
// rules of the new-blob list, and vertical rules of the blob list (one-column
// strokes, thin solid or broken lines, regularly dashed lines). Rules leave
// the blob lists for the context's rule lists so that lines never see them.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/rules_entry.h"

namespace qel {

// One-column strokes taller than this many rows chain into vertical rules.
constexpr int32_t kOneColumnStrokeRows = 64;
// Vertical rule pieces further apart than this many rows make two rules.
constexpr int32_t kVerticalRuleSplitRows = 60;

// Chains of tall one-byte-column blobs become vertical rules.
void OneColumnRulesFind(LayoutContext* context);
// Thin lines first, then regularly dashed vertical rules.
void DashedVerticalRulesFind(LayoutContext* context);
void ThinLinesFind(LayoutContext* context);

// Bubble sort of the new-blob list by left edge (equal edges keep order).
void BlobListSortByLeft(LayoutContext* context);
// Dashes of a blob's rows: their count (0 when irregular) and mean length.
struct DashProfile {
    int32_t count;
    int32_t mean_length;
};
DashProfile DashProfileMeasure(LayoutContext* context, const Blob* blob, int32_t tolerance);
// Pixel columns with ink over a blob of at most two byte columns; 16 wider.
int32_t InkColumnsCount(LayoutContext* context, const Blob* blob);
// The largest number of ink pixels in one row of the blob.
int32_t BlobRowInkMax(LayoutContext* context, const Blob* blob);
// Sorts a rule's children by top and cuts it where they lie far apart; the
// pieces follow the rule in its list.
void VerticalRuleSplit(LayoutContext* context, LayoutNode* rule);

}  // namespace qel
