// Zone segmenter: divides the finished text lines of a page into zones. In
// the multiple-column mode the whole text starts as one root zone that is cut
// top-down, across at wide gaps between its text rows and side by side along
// white paths between columns, every zone carrying a split budget that runs
// down when splitting fails; in the single-column mode it is only cut across.
#pragma once

#include <cstdint>

#include "analysis/zone.h"

namespace qel {

// Horizontal rule flag: lies along a dense graphic (refuses no split path).
constexpr uint16_t kRuleAlongGraphic = 0x0200;
// Vertical rule flag: a separator made from a frame's edge.
constexpr uint16_t kRuleFrameEdge = 0x0200;

// Separators and graphics marks made before zoning.
void FrameSeparatorsAdd(LayoutContext* context);
void GraphicRulesMark(LayoutContext* context);

// Multiple-column mode: the finished lines become the zone list.
void ZonesSegment(LayoutContext* context);
// Single-column mode: one root zone cut only at wide gaps between its rows.
void ZonesSingleColumn(LayoutContext* context);

// Number of zones whose split budget is above 0.
int32_t ZonesBudgetCount(const LayoutContext* context);

// --- splitting across ---------------------------------------------------------

// Cuts the zone before every block that a wide gap or a full-width rule
// separates from the text above; answers the number of cuts.
int32_t ZoneHorizontalSplit(LayoutContext* context, Zone* zone, int32_t setting);
// The gap in rows above which a zone is cut (0: no cut by gap).
int32_t ZoneSplitThreshold(LayoutContext* context, const Zone* zone, int32_t setting);
// True when a wide white gutter runs down the middle of the zone.
bool ZoneGutterTest(LayoutContext* context, const Zone* zone);
// Ties the blocks that a separating vertical rule runs beside.
void RuleBlocksMark(const LayoutContext* context, Zone* zone);
// True when a separating vertical rule runs beside b and the block above.
bool SplitRuleVeto(const LayoutContext* context, const Zone* zone, const LayoutNode* b);
// Marks the blocks that lie just under a full-width horizontal rule.
void RuledBlocksMark(const LayoutContext* context, Zone* zone);
// Marks the first line right of each vertical rule or graphic.
void SeparatorLinesMark(const LayoutContext* context, Zone* zone);

// --- splitting side by side ---------------------------------------------------

// Splits the zone along the white paths found in it; answers the number of
// splits. Rewinds the scratch arena.
int32_t ZoneVerticalSplit(LayoutContext* context, Zone* zone, int32_t mode);
// Drops the paths whose channel between the text on either side is no wider
// than tolerance; answers the remaining list.
LayoutNode* SplitPathsFilter(const Zone* zone, LayoutNode* paths, int32_t tolerance);
// Drops the paths that run between the columns of a table: in at least three
// quarters of the (at least 3) rows they cross, the lines next to the cut on
// both sides are no wider than `narrow` byte columns, or one is and the other,
// no wider than twice `narrow`, is its row's first or last line (a table's
// item or sum column). Rows whose lines on one side of the cut are single
// words filling their column (several lines in at least half the rows, and
// no column there white in three quarters of them or more) are text, not
// cells, and the path is kept.
LayoutNode* TableColumnPathsDrop(LayoutContext* context, const Zone* zone, LayoutNode* paths,
                                 int32_t narrow);
// Drops the paths that run through the word spaces of justified text: in at
// least half of the (at least 3) rows they cross, the channel between the
// lines next to the cut is no wider than the widest space between the words
// of those two lines or, on a side whose lines are single words (above), as
// wide, within a column, as the space between the line next to the cut and
// its neighbour there (both no wider than `narrow`).
LayoutNode* WordSpacePathsDrop(LayoutContext* context, const Zone* zone, LayoutNode* paths,
                               int32_t narrow);
// Moves the lines right of the path into a new zone after the zone; 1 when
// both zones hold text afterwards.
int32_t ZoneSplitAlongPath(LayoutContext* context, Zone* zone, const LayoutNode* path);

// Merges zones lying inside others.
void ContainedZonesMerge(LayoutContext* context);

}  // namespace qel
