// The general path of line segmentation, step by step: the row walk over the
// open components of a part, the assignment of closed components to text
// lines, the detection of a new line, the cut between two touching lines,
// and the joining of the parts' line records into the printed lines of the
// located line. LineSegmentGeneral (segment_lines.h) runs them in order.
//
// While lines are joined, a line record's work fields hold its geometry:
// font id the baseline row at its left end, flags the one at its right end,
// high size the mean height of its fragment's tall members, low size the
// mean height of its glyph groups, the join field its greatest group height.
#pragma once

#include <cstdint>

#include "analysis/layout_node.h"
#include "analysis/segment_fragment.h"

namespace qel {

// --- the scan of one part ----------------------------------------------------------
// Advances the open components by the runs of row y (n runs, then the
// terminator run at index n); answers the components closed in this row,
// the rightmost first.
RowComponent* OpenComponentsAdvance(LineScan* s, const uint16_t* runs, int32_t n, int32_t y);
void ComponentsAssignToLines(LineScan* s, RowComponent* list);
// Opens a new line for the components that lie below the current one when
// enough of them do; answers the components not taken.
RowComponent* NewLineDetect(LineScan* s, RowComponent* list);
int32_t ComponentBelowLineScore(const LineFragment* f, const RowComponent* u, int32_t height,
                                int32_t b, int32_t t);
void PendingRetry(LineScan* s);
void PendingComponentsPlace(LineScan* s, RowComponent* list);
bool LineFragmentMemberOverlapOk(const LineFragment* f, const RowComponent* u);
void LineFragmentBaselineFromSmall(LineScan* s);
void LineFragmentBaselineShift(LineScan* s);
void PartSlopeEstimate(LineScan* s);
void PartPendingFinish(LineScan* s);
void SmallComponentsPlace(LineScan* s);
// Turns every fragment but the k newest into line records (oldest first).
void LineFragmentsEmit(LineScan* s, int32_t keep);
void LineFragmentReopen(LineScan* s);
void LineBoundaryCut(LineScan* s);
// The records of one part: 0, kSegNothingLeft, kSegNoMark, the part's error
// code or a lock code. `line` carries the line's height statistics.
Status LinePartComponentsFind(LineScan* line, const LayoutNode* part, WordRecord** out);
// Thin tall pieces of rules crossing the line leave its records.
void RulePiecesRemove(WordRecord** records);

// --- joining the parts' records --------------------------------------------------------
int32_t LineRecordsTypicalHeight(const WordRecord* records, int32_t min_h);
int32_t LineRecordsBaselineGap(const WordRecord* a, const WordRecord* b);
// Cuts r into alternating runs of glyphs no taller and taller than 1.5 h;
// the runs follow r in its list.
void LineRecordSplitByHeight(WordRecord* r, int32_t h);
void LineRecordInsertByCentre(WordRecord** result, WordRecord* r);
// `following`: the collected records after r.
WordRecord* LineRecordFindForTall(WordRecord* result, WordRecord* r, const WordRecord* following,
                                  int32_t h);
WordRecord* LineRecordFindForSmall(WordRecord* result, WordRecord* r, int32_t h);
WordRecord* LineRecordFindForRest(WordRecord* result, WordRecord* r);
void LineRecordJoin(WordRecord* o, WordRecord* r, int32_t h, int32_t min_h);
void LineRecordMerge(WordRecord* o, WordRecord* r);
void LineRecordAbsorb(WordRecord* o, WordRecord* r);
void GlyphInsertMerging(WordRecord* o, GlyphRecord* g);
// Every glyph of r into o, each by GlyphInsertMerging; r is left without
// glyphs.
void GlyphsInsertMerging(WordRecord* o, WordRecord* r);
void LineRecordsJoinTall(WordRecord** collected, WordRecord** result, int32_t h, int32_t min_h);
void LineRecordsJoinSmall(WordRecord** collected, WordRecord** result, int32_t h);
void LineRecordsJoinRest(WordRecord** collected, WordRecord** result);
void LineRecordsJoinNeighbours(WordRecord* result);
// The record last joined into o (o itself once it is in the result list).
WordRecord* LineRecordLastJoined(const WordRecord* o);

}  // namespace qel
