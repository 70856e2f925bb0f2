// Zone merging after the zone segmenter: the cells of a form ruled by a stack
// of horizontal rules, narrow zones (bullets, item numbers) left of a
// paragraph, small zones right of a wide zone, the column pieces of tables and
// the zones of a running header or footer are joined; tiny zones are dropped
// and every zone learns which of its sides a graphic borders.
#pragma once

#include <cstdint>

#include "analysis/zone.h"

namespace qel {

// Blob flag of a horizontal rule already used by a rule stack.
constexpr uint16_t kRuleStacked = 0x8000;

// A rectangle grown by union (byte columns and rows, inclusive).
struct ZoneRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The empty rectangle of the context's area (left > right, top > bottom).
ZoneRect ZoneRectEmpty(const LayoutContext* context);
// ho and vo cover the zone, and the zone is neither wider nor taller.
bool ZoneLiesWithin(const Zone* zone, const ZoneRect& rect);

// Every other zone whose state equals mark gives its blocks to the target and
// leaves the list; the target is rebuilt and takes new_state.
void ZonesMergeMarked(LayoutContext* context, Zone* target, uint16_t mark, uint16_t new_state);
// Merges the zones lying within rect into the first of them; null (nothing
// done) unless there are two. With rebuild the target then absorbs the zones
// it covers.
Zone* ZonesMergeInRect(LayoutContext* context, const ZoneRect& rect, bool rebuild);
// Merges into zone the zones it covers (not wider than it, no bar between).
void ZoneAbsorbCovered(LayoutContext* context, Zone* zone);

// The steps, in the order the locate phases run them.
void RuleStacksMerge(LayoutContext* context);
void NarrowLeftZonesAbsorb(LayoutContext* context);
void SmallRightZonesAbsorb(LayoutContext* context);
void TableZonesMerge(LayoutContext* context);
void HeaderFooterZones(LayoutContext* context);
void ZonesDropTiny(LayoutContext* context);
void ZoneGraphicFlagsSet(LayoutContext* context);

// Spacing of the stack of rules starting at rule (0 when there is none) and
// the rectangle of the stack.
int32_t RuleStackFind(const LayoutContext* context, const Blob* rule, ZoneRect* rect);
bool HeaderCheck(const LayoutContext* context, const ZoneRect& rect);
bool FooterCheck(const LayoutContext* context, const ZoneRect& rect);

}  // namespace qel
