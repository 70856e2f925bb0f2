/*
 * Searches for the best way to cut a glyph into characters, from left to right. SegSearch takes
 * the first open path, lets PathChoose pick a cut whose left piece reads well enough, tries to
 * close the split with PathFinish and otherwise goes on to the right of the cut with PathExtend.
 * SplitRefine later takes a finished split, merges doubtful neighbours and reads them again or
 * runs a nested SegSearch over them. The calls share the lists in SegState and the free lists of
 * the global segmenter state. Pieces are linked from right to left by next; prev is filled in only
 * while a split is refined.
 */
#include "passes/seg_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_edit.h"
#include "classifier/recognition_context.h"
#include "passes/seg_boundaries.h"
#include "passes/seg_carve.h"
#include "passes/seg_cuts.h"
#include "passes/seg_driver.h"
#include "passes/seg_pieces.h"
#include "passes/seg_pools.h"
#include "passes/seg_widths.h"

namespace qel {
namespace {

constexpr uint8_t kCodeM = 'm';
constexpr uint8_t kCodeR = 'r';
constexpr uint8_t kCodeHyphen = '-';
constexpr int kMarksBytes = 256;

// This helper and the two after it read the current word job and answer null or 0 when there is
// none.
const uint8_t* AltPool() {
    const WordJob* job = SegmenterGet().job;
    return job != nullptr ? job->alt_pool : nullptr;
}

const uint8_t* SegTable() {
    const WordJob* job = SegmenterGet().job;
    return job != nullptr && job->context != nullptr ? job->context->seg_table : nullptr;
}

uint8_t LowSize() {
    const WordJob* job = SegmenterGet().job;
    return job != nullptr ? job->low_size : 0;
}

int RectWidth(const QelRect& r) {
    return r.right - r.left;
}

int RectHeight(const QelRect& r) {
    return r.bottom - r.top;
}

QelRect BoundaryRect(const SegBoundary* b) {
    return QelRect{b->left, b->top, b->right, b->bottom};
}

// Clipping is done on such a copy, so the cut's own records stay whole for other paths that use
// the same cut.
SegBoundary* BoundaryCopy(const SegBoundary* from) {
    SegBoundary* b = BoundaryTake();
    b->left = from->left;
    b->top = from->top;
    b->right = from->right;
    b->bottom = from->bottom;
    // A row entry takes 2 bytes, and the smaller row count keeps the copy inside both tables.
    std::memcpy(b->rows, from->rows,
                static_cast<size_t>(std::min(b->row_count, from->row_count)) * 2);
    return b;
}

void BoundaryListFree(SegBoundary* list) {
    while (list != nullptr) {
        // The successor is read first, since a freed record may be linked elsewhere.
        SegBoundary* next = list->next;
        BoundaryFree(list);
        list = next;
    }
}

// Undoes a carving however the scope ends.
class UncarveGuard {
  public:
    explicit UncarveGuard(SegUndo* undo) : undo_(undo) {}
    // This also runs when an abandoned segmentation passes through as an exception, so the shared
    // run rows do not stay carved.
    ~UncarveGuard() { CutUncarve(undo_); }
    // A copied guard would undo the same carving twice.
    UncarveGuard(const UncarveGuard&) = delete;
    UncarveGuard& operator=(const UncarveGuard&) = delete;

  private:
    SegUndo* undo_;
};

// The cut's own boundaries, left and right of it, made once per cut.
void CutBoundariesMake(SegCut* cut, SegState* state) {
    // The first boundary doubles as the "already made" mark. A cut whose tracing found nothing
    // keeps it null and is traced again on the next call.
    if (cut->first_boundary != nullptr) {
        return;
    }
    SegmenterState& seg = SegmenterGet();
    BoundaryFreeListFill();
    // Boundaries left from an earlier tracing go back first, so that the list afterwards holds
    // this cut's results only.
    BoundaryListFree(seg.boundaries);
    seg.boundaries = nullptr;
    {
        // The steps build on each other's result in seg.boundaries. The inner block ends the
        // carving before that result is taken over.
        UncarveGuard carved(CutCarve(cut, state->run_rows));
        ChannelsTrace(state->run_rows);
        BoundariesPrune();
        BoundariesSortMerge();
        BoundariesSplitAtCut(state->rect.right, cut);
    }
    SegBoundary* first = seg.boundaries;
    // The records now belong to the cut. Left on the shared list, they would be freed when the
    // next cut is traced.
    seg.boundaries = nullptr;
    if (first == nullptr) {
        return;
    }
    cut->first_boundary = first;
    cut->second_boundary = first->next;
    // The link behind the second record is reached through the first, so it must be cut before the
    // first one's own link is cleared.
    if (first->next != nullptr) {
        first->next->next = nullptr;
    }
    first->next = nullptr;
}

// The piece's boundary list of a try: copies of the cut's records clipped by
// the path's boundaries; a piece too low is dropped (then the list holds the
// rest only and the try fails), unless it is a flat bar across the middle.
SegBoundary* PieceBoundsBuild(SegCut* cut, const SegPath* path, SegState* state) {
    CutBoundariesMake(cut, state);
    // Without boundaries there is no list, and PathPieceTry passes the null on to the plausibility
    // test.
    if (cut->first_boundary == nullptr) {
        return nullptr;
    }
    SegBoundary* piece = BoundaryCopy(cut->first_boundary);
    // Null rows mean that the path has no outline limit on that side, and the copy is left
    // unclipped.
    if (path->left_rows != nullptr) {
        BoundaryClipLeft(piece, path->left_rows);
    }
    SegBoundary* rest = nullptr;
    if (cut->second_boundary != nullptr) {
        rest = BoundaryCopy(cut->second_boundary);
        if (path->right_rows != nullptr) {
            BoundaryClipRight(rest, path->right_rows);
        }
    }
    const int h = state->height;
    const int rows = piece->bottom - piece->top;
    if (rows < 3) {
        // With h = 24, a piece from top 11 to bottom 13 has 2 rows and is kept if wider than 8, as
        // |24 - 24| is below 6. From top 2 to bottom 4 the distance is |24 - 6| = 18 and the piece
        // is dropped.
        const bool bar = rows == 2 && piece->right - piece->left > h / 3 &&
                         std::abs(h - (piece->top + piece->bottom)) < h / 4;
        if (!bar) {
            BoundaryFree(piece);
            return rest;
        }
    }
    piece->next = rest;
    return piece;
}

// Either list may be null. The tail is linked as it stands, with all that follows it.
SegCutChoice* ChoicesAppend(SegCutChoice* list, SegCutChoice* tail) {
    if (list == nullptr) {
        return tail;
    }
    SegCutChoice* c = list;
    while (c->next != nullptr) {
        c = c->next;
    }
    c->next = tail;
    return list;
}

// A built choice with the (built) choices behind it goes behind the ones
// collected in this visit, and the whole list is sorted.
SegCutChoice* CutChoicesAppend(SegCutChoice* collected, SegCutChoice* built) {
    return ChoicesSortByScore(ChoicesAppend(collected, built));
}

// The collected choices, sorted, behind the path's remaining ones.
SegCutChoice* CutChoicesReturn(SegCutChoice* remaining, SegCutChoice* collected) {
    return ChoicesAppend(remaining, ChoicesSortByScore(collected));
}

// Walks the head path's choices; answers the chosen one or null.
SegCutChoice* PathChoose(SegPath* path, SegState* state, uint8_t threshold) {
    // Holds the choices judged in this visit but not good enough. They go back to the path before
    // each return, because SegSearch closes a path whose choice list is empty.
    SegCutChoice* collected = nullptr;
    while (path->choices != nullptr) {
        SegCutChoice* c = path->choices;
        // This choice was judged in an earlier visit. If nothing was collected before it, it is
        // taken without a new try; otherwise old and new ones are sorted together and null sends
        // the path back to be ranked again.
        if (c->state == kChoiceJudged) {
            if (collected == nullptr) {
                path->choices = c->next;
                c->next = nullptr;
                return c;
            }
            path->choices = CutChoicesAppend(collected, path->choices);
            return nullptr;
        }
        path->choices = c->next;
        c->next = nullptr;
        // A choice that yields no piece is already off the list and is not put back.
        if (PathPieceTry(c, path, state) == nullptr) {
            continue;
        }
        c->state = kChoiceJudged;
        const bool fails = PieceAccept(c->piece, threshold, SegTable(), AltPool()) != 0;
        // PieceAccept answers 0 for an acceptable piece. A wide path also holds back an accepted
        // piece while the threshold is 100 or less; at 101 the piece is taken.
        if (fails || (PathWide(path, LowSize()) != 0 && threshold <= 100)) {
            c->next = collected;
            collected = c;
            continue;
        }
        // The choices not tried yet stay in front, so a later visit reaches them before the
        // rejected ones.
        path->choices = CutChoicesReturn(path->choices, collected);
        return c;
    }
    path->choices = ChoicesSortByScore(collected);
    return nullptr;
}

// Makes prev lead to the right-hand neighbour. PiecesGroup, PiecesMerge and RunReplace depend on
// these links.
void PrevLinksSet(SegPiece* rightmost) {
    if (rightmost != nullptr) {
        rightmost->prev = nullptr;
    }
    for (SegPiece* p = rightmost; p != nullptr && p->next != nullptr; p = p->next) {
        p->next->prev = p;
    }
}

// The end of the next chain is the leftmost piece; an empty chain gives null.
SegPiece* Leftmost(SegPiece* rightmost) {
    SegPiece* p = rightmost;
    while (p != nullptr && p->next != nullptr) {
        p = p->next;
    }
    return p;
}

void PieceFreeChain(SegPiece* rightmost) {
    SegmenterState& seg = SegmenterGet();
    while (rightmost != nullptr) {
        SegPiece* next = rightmost->next;
        rightmost->prev = nullptr;
        rightmost->next = seg.piece_free;
        seg.piece_free = rightmost;
        rightmost = next;
    }
}

// Puts a single piece on the free list. Its neighbours are not touched, so none of them may still
// point to it.
void PieceFree(SegPiece* piece) {
    SegmenterState& seg = SegmenterGet();
    piece->prev = nullptr;
    piece->next = seg.piece_free;
    seg.piece_free = piece;
}

// Marks are indexed from the start of the checked stretch: check position 3 and piece position 2
// read entry 5. Without marks, or outside 0 to 255, a position counts as unmarked.
bool PositionMarked(const SegCheck* check, int position) {
    const int at = check->position + position;
    return check->marks != nullptr && at >= 0 && at < kMarksBytes && check->marks[at] != 0;
}

uint8_t Ch(const SegPiece* p) {
    return PieceFirstReading(p, AltPool());
}

bool IsTorI(uint8_t c) {
    return c == 't' || c == 'I';
}

// Puts `with` (a chain from `right` down to `left`, linked both ways) in the
// split in place of the run whose outer neighbours `m` records.
void RunReplace(SegSplit* split, const SegPiece* m, SegPiece* right, SegPiece* left) {
    // PiecesMerge copied these two links from the ends of the run. The merged piece may itself be
    // passed as both right and left.
    SegPiece* outer_left = m->next;
    SegPiece* outer_right = m->prev;
    left->next = outer_left;
    if (outer_left != nullptr) {
        outer_left->prev = left;
    }
    right->prev = outer_right;
    if (outer_right != nullptr) {
        outer_right->next = right;
    } else {
        // With no neighbour on the right, the new right end becomes the head of the split.
        split->pieces = right;
    }
}

// The saved lists of the state while a refinement runs nested searches.
struct SavedLists {
    SegPath* open;
    SegPath* closed;
    SegSplit* splits;
    SegPiece* parts;
    uint16_t window_calls;
};

// Segments a merged piece on its own; answers true when its best sub-split
// took the run's place.
bool MergedResegment(bool first_call, const SegCheck* check, SegState* state, SegSplit* split,
                     SegPiece* m, SegCut* left_cut, int x) {
    auto* path = SegPoolNew<SegPath>(state->side);
    path->rect = m->rect;
    // The neighbouring cuts lend their outlines as limits: the second boundary of the left cut and
    // the first boundary of the right one. Without a cut, only the rectangle limits the path.
    path->left_rows = left_cut != nullptr && left_cut->second_boundary != nullptr
                          ? left_cut->second_boundary->rows
                          : nullptr;
    // After the first call the cut at x is made dearer, and this happens before PathCutsFind
    // collects the cuts for the new path.
    if (!first_call) {
        if (SegCut* cut = CutAtEdgeFind(x, state->cuts); cut != nullptr) {
            cut->cost = CostDouble(cut->cost);
        }
    }
    SegCut* right_cut = CutAtEdgeFind(m->rect.right, state->cuts);
    path->right_rows = right_cut != nullptr && right_cut->first_boundary != nullptr
                           ? right_cut->first_boundary->rows
                           : nullptr;
    // The nested search counts its own windows.
    state->window_calls = 0;
    // The lists start empty, so whatever is in splits afterwards comes from the nested search.
    // SplitRefine puts the outer lists back at its end.
    state->closed_paths = nullptr;
    state->splits = nullptr;
    state->separate_parts = nullptr;
    state->open_paths = nullptr;
    PathCutsFind(path, state);
    // The cuts are shared with the outer search, and the continuations it hung on them do not
    // belong to this path.
    CutPathsForget(path->choices);
    state->open_paths = path;
    SegSearch(state, check->threshold);
    SegSplit* sub = state->splits;
    if (sub == nullptr || sub->pieces == nullptr) {
        return false;
    }
    state->splits = state->mode == kSegModeFallback ? nullptr : sub->next;
    const int s = SplitMeanScore(sub);
    const int m_score = m->score;
    // Lower scores are better. In the first call a merged score of 60 gives way to a mean of 45.
    // Later the mean only has to be below the threshold and different: with threshold 50, a mean
    // of 45 replaces even a merged 40.
    const bool take = first_call ? m_score > s : (s < check->threshold && s != m_score);
    if (!take) {
        return false;
    }
    // The search leaves the pieces linked by next only, and the prev links must exist before the
    // chain is put in.
    PrevLinksSet(sub->pieces);
    RunReplace(split, m, sub->pieces, Leftmost(sub->pieces));
    return true;
}

}  // namespace

// Builds the piece on the left of the choice's cut, within the path's limits, and links it to the
// pieces already cut. A failed try counts towards kPathTriesMax too, so a path with poor cuts
// cannot go on for long.
SegPiece* PathPieceTry(SegCutChoice* choice, SegPath* path, SegState* state) {
    if (path->tries >= kPathTriesMax) {
        return nullptr;
    }
    ++path->tries;
    SegBoundary* list = PieceBoundsBuild(choice->cut, path, state);
    if (BoundariesPlausible(list) == 0) {
        BoundaryListFree(list);
        return nullptr;
    }
    SegPiece* piece = PieceMake(list, state);
    // The boundaries serve only to make the piece and go back whether or not it was made.
    BoundaryListFree(list);
    if (piece == nullptr) {
        return nullptr;
    }
    // The link is set first because PiecePairCheck is given only the new piece, whose left
    // neighbour is reached through next.
    piece->next = path->last_piece;
    piece->prev = nullptr;
    PiecePairCheck(piece, AltPool());
    choice->piece = piece;
    PieceBandSet(piece, choice->cut);
    return piece;
}

// Takes all that lies right of the cut as the last character and, if that works, adds the complete
// split to the state. True ends the whole search round; false makes SegSearch try to extend the
// path, even when the split was recorded.
bool PathFinish(SegCutChoice* choice, SegPath* path, SegState* state, uint8_t threshold) {
    SegBoundary* rest = BoundaryClippedCopy(choice->cut->second_boundary, path);
    if (rest == nullptr || RectFitsOneChar(BoundaryRect(rest)) == 0) {
        return false;
    }
    // The clipped copy lies on the free list: take it off while the piece is made.
    SegBoundary solo = *rest;
    solo.next = nullptr;
    SegPiece* last = PieceMake(&solo, state);
    if (last == nullptr) {
        return false;
    }
    last->next = choice->piece;
    last->prev = nullptr;
    PiecePairCheck(last, AltPool());
    auto* split = SegPoolNew<SegSplit>(state->side);
    split->pieces = last;
    split->preliminary = 0;
    if (state->separate_parts != nullptr) {
        SplitPartsAppend(state, split);
    }
    SplitRankSet(split);
    // A split already returned or already listed is dropped without counting towards the round's
    // limit.
    if (SplitKnown(split, state->returned, AltPool()) != 0 ||
        SplitKnown(split, state->splits, AltPool()) != 0) {
        return false;
    }
    state->splits = SplitsInsertByRank(split, state->splits);
    ++state->splits_this_round;
    last->extra = kSegPieceNoBand;
    // Both the last piece and the mean of the split must pass. A weaker split stays on the list,
    // but the search goes on until the round has kRoundSplitsMax splits.
    const bool good = PieceAccept(last, threshold, SegTable(), AltPool()) == 0 &&
                      SplitMeanScore(split) < threshold;
    return good || state->splits_this_round >= kRoundSplitsMax;
}

// Opens a new path for the rest right of the cut, provided the rest can hold two characters.
void PathExtend(SegCutChoice* choice, SegPath* path, SegState* state) {
    SegBoundary* second = choice->cut->second_boundary;
    if (second == nullptr || RectHoldsTwoChars(BoundaryRect(second)) == 0) {
        return;
    }
    if (PathRankSet(path) != 0) {
        return;
    }
    // The path's rank has just been set anew, so it may have to give up its place at the head.
    if (state->open_paths == path) {
        state->open_paths = PathsInsertByRank(path, path->next);
    }
    auto* next = SegPoolNew<SegPath>(state->side);
    next->rect = QelRect{second->left, second->top, path->rect.right, second->bottom};
    next->last_piece = choice->piece;
    // The row tables are borrowed from the cut and not copied, so the cut's boundaries must live
    // as long as the new path.
    next->left_rows = second->rows;
    next->right_rows = path->right_rows;
    choice->cut->continuing = next;
    PathCutsFind(next, state);
    // The new path goes to the head without being ranked, so SegSearch works on it next and
    // follows one line of cuts to the right before it turns to others.
    next->next = state->open_paths;
    state->open_paths = next;
}

// Runs until a split is good enough, the round is full or no path is open. Splits are left in
// state->splits, and after an early return the paths still open stay on their list.
void SegSearch(SegState* state, uint8_t threshold) {
    SegmenterState& seg = SegmenterGet();
    seg.mode = state->mode;
    state->splits_this_round = 0;
    while (state->open_paths != nullptr) {
        SegPath* path = state->open_paths;
        SegCutChoice* chosen = PathChoose(path, state, threshold);
        if (chosen != nullptr) {
            if (PathFinish(chosen, path, state, threshold)) {
                return;
            }
            // The path itself stays open, without the choice just taken, so its other cuts can be
            // tried later.
            PathExtend(chosen, path, state);
        } else if (path->choices != nullptr) {
            // Nothing was chosen but choices remain, so the path is ranked again among the open
            // ones. When it comes up with a judged choice in front, that choice is taken without
            // another try.
            PathRankSet(path);
            state->open_paths = PathsInsertByRank(path, path->next);
        } else {
            // An exhausted path leaves the open list, which is what lets the loop come to an end.
            state->open_paths = path->next;
            path->next = state->closed_paths;
            state->closed_paths = path;
        }
    }
}

// A piece that does not read as a letter needs work even at a marked position. A letter needs it
// only when unmarked and above kPieceWorkScore; a score equal to the limit passes.
int PieceNeedsWork(const SegCheck* check, int position, const SegPiece* piece) {
    const uint8_t code = GlyphCode(piece);
    const bool letter =
        (code >= kLookalikeLetterFirst && code <= kLookalikeLetterLast) || CodeIsLetter(code);
    if (!letter) {
        return 1;
    }
    if (PositionMarked(check, position)) {
        return 0;
    }
    return piece->score > kPieceWorkScore ? 1 : 0;
}

// Chooses the run of neighbours, first on the left and last on the right, to be merged around a
// doubtful piece, and x as the edge of the suspected cut. The position is moved on to the last
// piece of the run, so that SplitRefine continues behind it. The special letter patterns are
// tested before the general case.
void PiecesGroup(const SegCheck* check, int* position, int* x, SegPiece* piece, SegPiece** first,
                 SegPiece** last) {
    SegPiece* l = piece->next;
    SegPiece* r = piece->prev;
    const uint8_t cp = Ch(piece);
    const uint8_t cl = l != nullptr ? Ch(l) : 0;
    const uint8_t cr = r != nullptr ? Ch(r) : 0;
    // A hyphen between two pieces read as t or I, as in "t-t", is merged with both of them.
    if (l != nullptr && r != nullptr && IsTorI(cl) && cp == kCodeHyphen && IsTorI(cr)) {
        *first = l;
        *last = r;
        *x = l->rect.right;
        ++*position;
        return;
    }
    if (r != nullptr && (cp == 'I' || ((cp == 't' || cp == 'L') && cr == 't'))) {
        *first = piece;
        *last = r;
        *x = piece->rect.right;
        ++*position;
        return;
    }
    // The same pairs seen from their right-hand piece. The left one was passed over earlier and
    // joins only if its score is above half the threshold: 51 does at threshold 100, 50 does not.
    // The run ends at this piece, so the position stays.
    if (l != nullptr && (cl == 'I' || ((cl == 't' || cl == 'L') && cp == 't')) &&
        l->score > check->threshold / 2) {
        *first = l;
        *last = piece;
        *x = l->rect.right;
        return;
    }
    // An m at the right end is taken alone, or with an r directly before it, and not with other
    // left neighbours.
    if (r == nullptr && GlyphCode(piece) == kCodeM) {
        if (l != nullptr && GlyphCode(l) == kCodeR) {
            *first = l;
            *x = l->rect.right;
        } else {
            *first = piece;
            *x = piece->rect.right;
        }
        *last = piece;
        return;
    }
    *first = l != nullptr ? l : piece;
    *x = l != nullptr ? l->rect.right : 0;
    // In the general case x follows the worst unmarked piece and stands at the cut on its left.
    // With scores 40 for this piece, 60 for the next and 50 for the one after, it ends at the
    // right edge of this piece.
    int worst = piece->score;
    *last = piece;
    if (r == nullptr) {
        return;
    }
    ++*position;
    *last = r;
    // An x of 0 means that there is no left neighbour, which leaves the cut behind this piece as
    // the first one to suspect.
    if (*x == 0 || (r->score > worst && !PositionMarked(check, *position))) {
        worst = r->score;
        *x = piece->rect.right;
    }
    // Further pieces on the right join while they need work themselves and lie within the checked
    // count.
    for (SegPiece* p = r->prev; p != nullptr && *position + 1 < check->piece_count &&
                                PieceNeedsWork(check, *position + 1, p) != 0;
         p = p->prev) {
        ++*position;
        *last = p;
        if (p->score > worst && !PositionMarked(check, *position)) {
            worst = p->score;
            *x = p->next->rect.right;
        }
    }
}

// Makes one new piece that covers the run; the old pieces stay unchanged. Last must be reachable
// from first through prev, so the prev links have to be set.
SegPiece* PiecesMerge(SegPiece* first, SegPiece* last) {
    QelRect u = first->rect;
    int sum = 0;
    int n = 0;
    for (SegPiece* p = first;; p = p->prev) {
        u.left = std::min(u.left, p->rect.left);
        u.top = std::min(u.top, p->rect.top);
        u.right = std::max(u.right, p->rect.right);
        u.bottom = std::max(u.bottom, p->rect.bottom);
        sum += p->score;
        ++n;
        // The test comes after the sums, so a run of a single piece is counted once and the mean
        // below never divides by zero.
        if (p == last || p->prev == nullptr) {
            break;
        }
    }
    SegPiece* m = SegPieceTake();
    m->rect = u;
    const int width = std::max(RectWidth(u), 1);
    const int height = std::max(RectHeight(u), 0);
    // Rows keep the byte grid of the glyph's coordinates: left 6 and width 5 cover pixels 6 to 10,
    // which lie in 2 bytes.
    const int bpr = ((u.left + width - 1) >> 3) - (u.left >> 3) + 1;
    m->bytes_per_row = static_cast<uint8_t>(std::clamp(bpr, 1, 255));
    // A union at least twice as wide as high gets no bitmap here; SplitRefine applies the same
    // test before it reads the piece again.
    if (width < 2 * height) {
        const uint32_t bytes =
            static_cast<uint32_t>(m->bytes_per_row) * static_cast<uint32_t>(height);
        // The size is rounded up to an even number of at least 2: 15 bytes become 16.
        auto* bitmap =
            SegPoolNew<uint8_t>(SegmenterGet().side, std::max<uint32_t>(bytes + (bytes & 1), 2));
        const int first_byte = u.left >> 3;
        for (SegPiece* p = first;; p = p->prev) {
            const int col = (p->rect.left >> 3) - first_byte;
            const int rows = RectHeight(p->rect);
            for (int y = 0; y < rows && p->bitmap != nullptr; ++y) {
                const int dy = p->rect.top - u.top + y;
                for (int b = 0; b < p->bytes_per_row; ++b) {
                    if (col + b >= 0 && col + b < m->bytes_per_row && dy >= 0 && dy < height) {
                        // Neighbours can share a byte column, so the bits are combined; a plain
                        // copy would wipe out the piece written before.
                        bitmap[static_cast<size_t>(dy) * m->bytes_per_row + col + b] |=
                            p->bitmap[static_cast<size_t>(y) * p->bytes_per_row + b];
                    }
                }
            }
            if (p == last || p->prev == nullptr) {
                break;
            }
        }
        m->bitmap = bitmap;
    }
    // A single piece keeps its code, which lets SplitRefine see whether a new reading differs. A
    // real merge starts from 0.
    m->code = first == last ? first->code : 0;
    // The mean is cut to a whole number: 41 and 44 give 42.
    m->score = static_cast<uint8_t>(sum / n);
    m->flags = first->flags;
    // The outer neighbours are only noted here. They still point to the old run until RunReplace
    // changes them.
    m->next = first->next;
    m->prev = last->prev;
    return m;
}

// Looks among the cuts whose left part ends exactly at x for the one whose right part begins
// closest to it. For x = 20, right parts at 21 and 18 are 1 and 2 away, and the first wins; on a
// tie the earlier cut stays. Cuts without both boundaries are passed over.
SegCut* CutAtEdgeFind(int x, SegCut* cuts) {
    SegCut* best = nullptr;
    int best_distance = 0;
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        if (c->first_boundary == nullptr || c->second_boundary == nullptr ||
            c->first_boundary->right != x) {
            continue;
        }
        const int d = std::abs(c->second_boundary->left - x);
        if (best == nullptr || d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best;
}

void CutPathsForget(SegCutChoice* choices) {
    for (SegCutChoice* c = choices; c != nullptr; c = c->next) {
        if (c->cut != nullptr) {
            c->cut->continuing = nullptr;
        }
    }
}

// Goes through the split from left to right and replaces doubtful runs. The split must not be on
// state->splits when it comes in, since a changed one is put at the head of that list and 1 is
// answered. If nothing changed, its pieces are freed, the split is left empty and the answer is 0.
int SplitRefine(bool first_call, const SegCheck* check, SegState* state, SegSplit* split) {
    if (state->several_parts != 0) {
        PieceFreeChain(split->pieces);
        split->pieces = nullptr;
        return 0;
    }
    // MergedResegment clears these lists and the window count for each nested search, so they are
    // kept here for the whole walk.
    const SavedLists saved{state->open_paths, state->closed_paths, state->splits,
                           state->separate_parts, state->window_calls};
    PrevLinksSet(split->pieces);
    bool changed = false;
    int position = 0;
    SegPiece* piece = Leftmost(split->pieces);
    while (piece != nullptr) {
        if (PieceNeedsWork(check, position, piece) == 0) {
            piece = piece->prev;
            ++position;
            continue;
        }
        SegPiece* first = nullptr;
        SegPiece* last = nullptr;
        int x = 0;
        PiecesGroup(check, &position, &x, piece, &first, &last);
        SegPiece* m = PiecesMerge(first, last);
        // The next piece is noted now, because freeing the merged piece clears its links.
        SegPiece* after = m->prev;
        // If the run has a left neighbour, the edge of that neighbour replaces the one PiecesGroup
        // chose; its choice counts only for a run at the left end.
        if (m->next != nullptr) {
            x = m->next->rect.right;
        }
        SegCut* left_cut = m->next != nullptr ? CutAtEdgeFind(x, state->cuts) : nullptr;
        bool settled = false;
        if (RectWidth(m->rect) < 2 * RectHeight(m->rect) && m->bitmap != nullptr) {
            const uint16_t old_code = m->code;
            const uint8_t old_score = m->score;
            PieceClassify(m);
            // A new reading settles the run only if it is within the threshold and differs from
            // the old code.
            if (m->score <= check->threshold && m->code != old_code) {
                RunReplace(split, m, m, m);
                changed = true;
                settled = true;
            } else {
                // The old score must come back, as MergedResegment compares it with the mean of
                // the sub-split.
                m->score = old_score;
                m->code = old_code;
            }
        }
        if (!settled) {
            if (MergedResegment(first_call, check, state, split, m, left_cut, x)) {
                changed = true;
            }
            // Here the merged piece only stood for its run and was not linked into the split, so
            // it can go back. A settled one is part of the split and must not be freed.
            PieceFree(m);
        }
        // Positions go on counting the pieces of the split as it came in, whatever number of
        // pieces replaced a run.
        ++position;
        piece = after;
    }
    state->open_paths = saved.open;
    state->closed_paths = saved.closed;
    state->splits = saved.splits;
    state->separate_parts = saved.parts;
    state->window_calls = saved.window_calls;
    // The prev links served only this walk and are cleared, as in newly made pieces.
    for (SegPiece* p = split->pieces; p != nullptr; p = p->next) {
        p->prev = nullptr;
    }
    if (!changed) {
        PieceFreeChain(split->pieces);
        split->pieces = nullptr;
        return 0;
    }
    // The rank is set again for the new pieces, but the split goes straight to the head and is not
    // inserted by rank.
    SplitRankSet(split);
    split->next = state->splits;
    state->splits = split;
    return 1;
}

}  // namespace qel
