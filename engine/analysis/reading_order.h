// Reading order of the zone list and the refinements that follow splitting:
// pieces of one vertical split ordered band by band, zones cut where their
// text rows change size abruptly, large zones that others overlap cut where
// the cut saves the most empty area, and the final sort into reading order.
#pragma once

#include <cstdint>

#include "analysis/zone.h"

namespace qel {

// Orders the zones from first up to (not including) after band by band; the
// link of prev (or the head of the zone list when prev is null) is updated.
void ZonePiecesReorder(LayoutContext* context, Zone* prev, Zone* first, Zone* after);

// True when b starts below a, one of the two is a lone picture line, and the
// smaller typical line height is at most two thirds of the larger.
bool LineSizeChangeTest(const LayoutContext* context, const LayoutNode* a, const LayoutNode* b);
// Cuts every zone before each block that LineSizeChangeTest separates from
// the block above; the new zones have budget 0.
void ZonesSplitAtSizeChange(LayoutContext* context);

// A wide, large zone that other zones overlap by a large area.
bool LargeZoneOverlapTest(const LayoutContext* context, const Zone* zone);
// Cuts the zone at the row that removes the most empty area; answers the new
// (lower) zone, already taken out of the list, or null.
Zone* LargeZoneSplit(LayoutContext* context, Zone* zone);
// Puts n after zone and after every following zone that precedes it.
void ZoneInsertInOrder(LayoutContext* context, Zone* zone, Zone* n);
void LargeZonesOverlapSplit(LayoutContext* context);
// The blocks starting at or below row move to a new zone inserted after
// zone; null (nothing changed) when the row is not strictly inside the zone
// or either part would be empty.
Zone* ZoneSplitAtRow(LayoutContext* context, Zone* zone, int32_t row);

// True when b must be read before a.
bool ZonePrecedes(const Zone* a, const Zone* b);
void ZonesReadingOrderSort(LayoutContext* context);
// Horizontal cuts made before a page's columns were split apart leave the
// columns in strips read left to right, strip by strip. A zone that continues
// the left column of a wide side-by-side pair below is moved before the right
// one, unless a zone reaching across the gutter ends the column first.
void ColumnContinuationsGather(LayoutContext* context);

}  // namespace qel
