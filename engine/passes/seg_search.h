// The touching-character segmenter's search over cut paths and the
// refinement of a split after the dictionary check.
//
// SegSearch extends the best open path of the state cut by cut, judging the
// piece between the path's left end and each candidate cut, and records every
// complete segmentation it reaches (best first). SplitRefine works again on a
// copy of a split: doubtful pieces are merged with their neighbours by letter
// rules, then read again or segmented anew by a nested search on emptied
// lists.
//
// Both run inside one driver call on the state in work (seg_pools.h); every
// shortage and bail-out throws to the driver's recovery point.
#pragma once

#include <cstdint>

#include "passes/seg_records.h"

namespace qel {

// A path gets this many piece tries between two window searches.
constexpr uint16_t kPathTriesMax = 11;
// A search round records at most this many splits.
constexpr uint16_t kRoundSplitsMax = 11;
// A look-alike class code whose piece counts as a letter.
constexpr uint8_t kLookalikeLetterFirst = 217;
constexpr uint8_t kLookalikeLetterLast = 220;
// A letter piece scoring above this needs work unless its position is marked.
constexpr uint8_t kPieceWorkScore = 50;

// What the driver's dictionary check leaves for the refinement.
struct SegCheck {
    uint16_t piece_count;  // pieces of the split checked
    uint16_t position;     // the glyph's position in the word's code string
    const uint8_t* marks;  // one byte per position (256), not 0 where decided; may be null
    uint8_t threshold;
    uint8_t first_call;
};

// Best-first search over the state's open paths at a score threshold.
void SegSearch(SegState* state, uint8_t threshold);

// Refines a split (a copy the state does not hold). Answers 1 when it changed
// (it then heads the state's splits), 0 when not (its pieces went to the
// piece free list).
int SplitRefine(bool first_call, const SegCheck* check, SegState* state, SegSplit* split);

// ---- Steps, exposed for tests ----

// Builds and judges the piece between the path's left end and the choice's
// cut; null when the try limit is reached or the boundaries are implausible.
SegPiece* PathPieceTry(SegCutChoice* choice, SegPath* path, SegState* state);
// Answers true when the search must stop.
bool PathFinish(SegCutChoice* choice, SegPath* path, SegState* state, uint8_t threshold);
void PathExtend(SegCutChoice* choice, SegPath* path, SegState* state);

// 1 when a piece at `position` of the split (0 = leftmost) needs work.
int PieceNeedsWork(const SegCheck* check, int position, const SegPiece* piece);
// The run of pieces around `piece` to merge: *first the leftmost, *last the
// rightmost; *position moves to the run's last piece; *x the cut point.
// Pieces are linked both ways here (next = left, prev = right).
void PiecesGroup(const SegCheck* check, int* position, int* x, SegPiece* piece, SegPiece** first,
                 SegPiece** last);
// One piece for the run from `first` (leftmost) to `last` (rightmost).
SegPiece* PiecesMerge(SegPiece* first, SegPiece* last);
// The cut whose first boundary ends at x and whose second boundary starts
// nearest to x; null when none.
SegCut* CutAtEdgeFind(int x, SegCut* cuts);
void CutPathsForget(SegCutChoice* choices);

}  // namespace qel
