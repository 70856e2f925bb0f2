// White space between the text of a zone, used to cut zones side by side:
// the page's tall white rectangles, a zone's white map of narrow strips, and
// white streams (chains of touching strips, top to bottom). Strips are Blobs
// at most 8 byte columns wide; a stream is a LayoutNode whose first_child and
// last_child are its first and last strip.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/zone.h"

namespace qel {

// Blob::flags of a strip: made by the band channel search of the path search.
constexpr uint16_t kStripBandChannel = 0x0001;
// Widest strip, in byte columns.
constexpr int32_t kStripColumns = 8;

// The page's white rectangles between the text of the root zone, at least
// y270 rows high, sorted by top (ties by left). They live in the context's
// heap and survive scratch rewinds.
Blob* PageWhiteRectsFind(LayoutContext* context, Zone* root);
// The white strips of a zone, sorted by top then left; null for an empty map.
// Reads the page's white rectangles from context->rule_pieces.
Blob* ZoneWhiteMap(LayoutContext* context, Zone* zone);
// Chains the strips of a map (which it consumes) into white streams, sorted
// by top, ties by left; null when the map is empty.
LayoutNode* StreamsBuild(LayoutContext* context, Blob* map);
// Makes every stream from `first` on a clean top-to-bottom chain of strips.
void StreamNormalise(const Zone* zone, LayoutNode* first);
// The row where a path passing from strip upper to the overlapping strip
// lower changes column; 0 when no white row band allows it.
int32_t CutRowBetween(const Zone* zone, const Blob* upper, const Blob* lower);
// Rows: the mean of the zone's small gaps between blocks, a multiple of 8.
int32_t BlockGapSmallMean(const Zone* zone);

// Supporting operations shared with the path search.
// A new strip from the scratch arena (the context's heap when that fails).
Blob* StripNew(LayoutContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Puts a strip into a list sorted by top (after those with the same top and a
// left not greater); a strip wider than 8 columns goes in as 8-column pieces.
void StripInsert(LayoutContext* context, Blob** list, Blob* strip);
// Zero-filled bytes from the scratch arena, or from the heap when it fails.
void* WhiteScratchTake(LayoutContext* context, uint32_t bytes);

}  // namespace qel
