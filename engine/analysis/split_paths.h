// Split paths: the white streams along which a zone is cut side by side. A
// stream running through all the zone's rows is a path at once; otherwise
// streams are chained downward, or the tallest stream that separates text is
// completed along the zone's edge and the zone is first cut horizontally so
// that the path covers the part to be split.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/zone.h"

namespace qel {

// The split paths of a zone from its white map (consumed), linked by next;
// null when there are none. Mode 1 accepts only streams spanning the zone;
// mode 0 also chains and completes streams. *target receives the zone to
// split: the zone itself, or the part of it a completed path covers (new
// zones made by that cut are inserted after the zone in the context's list).
LayoutNode* SplitPathsFind(LayoutContext* context, Zone* zone, Blob* map, Zone** target, int mode);
// True when a rule (or a stream: its child boxes are read through
// first_child) has text of one zone row on both of its sides.
bool RuleSeparatesText(const Zone* zone, const LayoutNode* rule);

}  // namespace qel
