// Cutting a glyph along a cut candidate and finding the ink patches that
// result. A cut is carved into the glyph's white-run rows as a white line
// (and undone in place afterwards); the white channels are then followed from
// the top of the glyph down, and every patch of ink that two channels enclose
// and that closes below becomes a boundary record on the segmenter's current
// list (SegmenterState::boundaries).
//
// Rows: the white-run rows of seg_runs.h (1..height, borders 0 and
// height + 1); boundary and channel rows are bitmap rows (0-based), one
// (start, end) byte pair each, end exclusive, (0, 0) empty.
#pragma once

#include <cstdint>

#include "passes/seg_records.h"

namespace qel {

// One change a carving made to a white run: the run as it was.
struct SegUndo {
    SegUndo* next;
    SegRun* run;
    SegRun before;
};

// Writes the cut's line into the white runs; answers the changes (newest
// first), null when nothing changed (a cut whose bottom lies above its top
// carves nothing).
SegUndo* CutCarve(const SegCut* cut, SegRun** white_rows);
// The carving of a line from (xa, ya) to (xb, yb), in run rows.
SegUndo* LineCarve(int xa, int ya, int xb, int yb, SegRun** white_rows);
// Puts the white runs back as they were before the carving.
void CutUncarve(SegUndo* undo);
// Widens a span [*lo, *hi) toward the white of a neighbouring row so the
// carved line meets it.
void CarveEdgeWiden(const SegRun* neighbour_row, int* lo, int* hi);

// Traces the white channels from the top and fills the current boundary list
// with the ink patches they enclose (newest first). Channel memory is given
// back before it returns; the boundaries come from the free list, which it
// fills first. Abandons when the free list runs dry.
void ChannelsTrace(SegRun** white_rows);
// Records the ink between channels `left` and `right` that closes at bitmap
// row `row` (exclusive bottom) as a boundary at the head of the current list.
void InkBetweenChannels(SegChannel* left, SegChannel* right, int row);
// The (start, end) pair of a channel at bitmap row y, following branch links
// upward; null above the channel's root.
uint8_t* ChannelRow(SegChannel* channel, int y);

}  // namespace qel
