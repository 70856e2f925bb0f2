// Picture regions among the zones: a placeholder line stands for each region
// while the zone segmenter runs, then the zone holding it is cut so that the
// region becomes a zone of its own built from the region's text lines. Also
// the drop of small noise zones at the edge of the page.
#pragma once

#include "analysis/zone.h"

namespace qel {

// Puts a placeholder line (flag 0x0020) into the finished lines for every
// picture region that has text lines of its own.
void PictureRegionLinesAdd(LayoutContext* context);
// Cuts every zone holding a placeholder into the blocks above, the lines
// left and right of it, the region itself and the blocks below.
void PictureRegionZonesSplit(LayoutContext* context);
// Single-column pages: the zone beside each picture region is marked as
// holding it.
void PictureRegionZonesMark(LayoutContext* context);
// Marks the words right of the region's vertical strokes and those of the
// first row below each of its solid boxes.
void ZoneRegionWordsMark(const Zone* zone, const PictureRegion* region);
// In the block's lines, the first word right of the stroke gets 0x0040.
void StrokeWordMark(LayoutNode* block, const LayoutNode* stroke);
// Drops the small zones lying at the edge of the area.
void ZonesDropNoise(LayoutContext* context);
bool ZoneIsEdgeNoise(const LayoutContext* context, const Zone* zone);
// A width given for 300 dpi in byte columns, scaled up to the image's own x
// resolution (not the thresholds' effective one).
int32_t ImageScaledColumns(const LayoutContext* context, uint32_t columns_at_300);

}  // namespace qel
