// Text-line construction of the general path of line segmentation: while the
// rows of one part of a located line are read, the connected components that
// close are gathered into text lines under construction (LineFragment): a
// straight baseline through two end points, the components sitting on it and
// running statistics of their heights. This header holds the records of that
// scan (RowComponent, LineFragment, the scan state LineScan) and the
// operations on fragments; segment_general.cpp drives them row by row and
// turns finished fragments into line records.
//
// Components and fragments are in pixels and rows. A closed component's
// right and bottom are exclusive; an open one's bottom is the last row it
// reached.
#pragma once

#include <cstdint>

#include "analysis/scratch_pool.h"
#include "analysis/segment.h"

namespace qel {

// "No row" of the row lookups.
constexpr int32_t kNoRow = 32760;

struct RowComponent {
    RowComponent* next;
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    // The first and the last (exclusive) pixel of the last row that extended
    // it; both 0 once it is closed. While components are assigned, a span
    // start of 1 marks one chosen for a new line.
    uint16_t span_start;
    uint16_t span_end;
    uint16_t row_end;  // end of the last run that extended it in the row being read
};

inline int32_t CompHeight(const RowComponent* c) {
    return int32_t{c->bottom} - c->top;
}
inline int32_t CompWidth(const RowComponent* c) {
    return int32_t{c->right} - c->left;
}
inline int32_t CompCentreX(const RowComponent* c) {
    return c->left + CompWidth(c) / 2;
}

struct LineFragment {
    LineFragment* next;   // the newer fragment (the line below), null for the newest
    LineFragment* older;  // the older fragment (the line above), null for the oldest
    RowComponent* tall;   // ordered by left edge
    RowComponent* small;  // ordered by left edge
    int16_t x0;
    int16_t x1;
    int16_t y0;
    int16_t y1;
    int16_t depth;    // how far below the older baseline its first components reached
    int16_t descent;  // deepest reach of the members below the baseline
    // Sums are kept wider than the counts: a part of many components would
    // pass 16 bits.
    int32_t height_sum;  // counted heights of tall members; their mean once emitted
    int32_t tall_count;
    int32_t small_sum;
    int32_t small_count;
    uint32_t stroke_sum;  // the part's run statistics when a newer fragment opened
    int32_t stroke_count;
    int32_t on_count;   // tall members on the baseline (wide ones weigh more)
    int32_t off_count;
    int16_t least_left;
    int16_t greatest_right;
};

inline bool FragmentHasTall(const LineFragment* f) {
    return f != nullptr && f->tall_count > 0;
}
inline bool FragmentFlat(const LineFragment* f) {
    return f->y0 == f->y1 || f->x0 == f->x1;
}
// The baseline row at x (integer arithmetic, truncated towards zero).
int32_t FragmentBaselineAt(const LineFragment* f, int32_t x);

// The state of the scan of one part (and the line's height statistics, kept
// across the parts of a located line).
struct LineScan {
    ScratchFrame* mark;  // the part's mark; its catch point ends the part
    uint16_t min_h;      // the page's minimum character height
    uint16_t* runs;
    RowComponent* open_head;  // head record; its next is the first open component
    RowComponent* sentinel;   // ends the open list; span start = right edge + 20
    RowComponent* free_comps;
    RowComponent* small_first;  // components lower than the minimum character height
    RowComponent** small_tail;
    RowComponent* pending;
    int32_t pending_count;
    LineFragment* current;  // the newest fragment
    int32_t opened;         // fragments opened since the last reopen step
    int32_t height_sum;     // the line's component heights (kept across parts)
    int32_t height_count;
    uint32_t stroke_sum;    // the part's black runs, counted below 500
    int32_t stroke_count;
    int32_t left_px;  // the part's edges: byte columns x 8
    int32_t right_px;
    int32_t slope_left;   // expected baseline row at the part's left edge
    int32_t slope_right;  // and at its right edge
    WordRecord* out_first;  // line records emitted by the part
    WordRecord** out_tail;
};

// Prepares the per-part state of s for a part from left_px to right_px whose
// first row is top: empty lists, fresh open list, slope rows at top. The
// line's height statistics stay. Allocations throw to the mark's catch point.
void LineScanPartStart(LineScan* s, ScratchFrame* mark, int32_t left_px, int32_t right_px,
                       int32_t top);

// A component from the free list or the mark (zeroed).
RowComponent* RowComponentNew(LineScan* s);
void RowComponentRecycle(LineScan* s, RowComponent* c);

// --- statistics ---------------------------------------------------------------
// The typical component height for F (null: none) and the listed components;
// *mean (may be null) gets the mean height of the listed ones taller than
// half the base height, 0 without such.
int32_t TypicalComponentHeightGet(const LineScan* s, const LineFragment* f,
                                  const RowComponent* list, int32_t* mean);
void ComponentHeightsAccumulate(LineScan* s, const RowComponent* list);
// Components lower than the minimum character height go to the small list;
// the others come back in reverse order.
RowComponent* SmallComponentsSplit(LineScan* s, RowComponent* list);

// --- members and fragments -----------------------------------------------------
void LineFragmentTallInsert(LineFragment* f, RowComponent* c);
void LineFragmentSmallInsert(LineFragment* f, RowComponent* c);
// Opens a new current fragment (the old one becomes its older neighbour and
// takes the part's stroke statistics).
LineFragment* LineFragmentOpen(LineScan* s);
// Takes the components (only the marked ones when only_marked) into f and
// sets its baseline at their bottoms, tilted by the part's slope; answers
// the components not taken.
RowComponent* LineFragmentFill(LineScan* s, LineFragment* f, RowComponent* list, bool only_marked);
// The baseline model: adds each component, moving the baseline ends.
void LineAddComponents(LineScan* s, LineFragment* f, RowComponent* list);
LineFragment* LineFragmentCreate(LineScan* s, RowComponent* c);
void LineFragmentChainInsert(LineScan* s, LineFragment* f);
LineFragment* LineFragmentNearestByGap(LineFragment* chain, const RowComponent* c);
LineFragment* LineFragmentNearest(LineScan* s, const RowComponent* c);
void LineFragmentTakeSmall(LineScan* s, LineFragment* f);
void LineFragmentSmallToTall(LineFragment* f);
// Merges one pair of neighbouring fragments of one printed line; true when
// it merged.
bool LineFragmentsMerge(LineScan* s);
void LineFragmentAbsorb(LineScan* s, LineFragment* a, LineFragment* b);
void PendingSplitBetweenLines(LineScan* s);
void ReopenedMembersCollect(LineScan* s);

// --- row lookups over the open list ------------------------------------------------
int32_t OpenComponentsTypicalTop(const LineScan* s, int32_t d);
int32_t SlopedTopFindLeft(const LineScan* s, const RowComponent* u, int32_t v, int32_t mh,
                          int32_t slope);
int32_t SlopedTopFindRight(const LineScan* s, const RowComponent* u, int32_t v, int32_t mh,
                           int32_t slope);
int32_t OpenTopFindLeft(const LineScan* s, const RowComponent* u, int32_t t0, int32_t half,
                        int32_t least);
int32_t OpenTopFindRight(const LineScan* s, const RowComponent* u, int32_t t0, int32_t half,
                         int32_t least);

// Turns a finished fragment into a line record appended to the part's
// output (none when no group yields a glyph): 0, or a code outside the
// line-result family from an extraction or the record heap.
Status LineFragmentToRecord(LineScan* s, LineFragment* f);

}  // namespace qel
