// Deep copies of a layout context's lists into another context's sub-heap:
// blob lists, node lists with their child blobs, line lists with their words
// and blobs, and picture regions with everything they hold. A copy never
// points into the source, so the source context may be freed afterwards.
#pragma once

#include "analysis/layout_context.h"

namespace qel {

// A new context in a sub-heap of its own (flags, first segment, growth) that
// takes source's values but none of its memory: no list, no column array, no
// scratch arena and no hold on the image. Null when the memory cannot be had.
LayoutContext* LayoutContextClone(const LayoutContext* source, uint16_t heap_flags,
                                  uint32_t initial, uint32_t grow);

Blob* BlobListCopy(LayoutContext* into, const Blob* source);
// Nodes whose children are blobs (words, graphics, rules, strokes); with
// back_links the copies' link fields point at the previous copy (the speck
// area keeps such back links), otherwise they are null.
LayoutNode* NodeListCopy(LayoutContext* into, const LayoutNode* source, bool back_links = false);
// Lines whose children are words, whose children are blobs.
LayoutNode* LineListCopy(LayoutContext* into, const LayoutNode* source);
PictureRegion* PictureRegionListCopy(LayoutContext* into, const PictureRegion* source);
// Every list of source copied into `into` (whose lists are replaced); the
// zone list starts empty.
void LayoutListsCopy(LayoutContext* into, const LayoutContext* source);
// Located zones with their blocks, lines, words and blobs.
Zone* ZoneListCopy(LayoutContext* into, const Zone* source);

}  // namespace qel
