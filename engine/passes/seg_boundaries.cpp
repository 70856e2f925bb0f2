/*
 * Turns a glyph's ink patches into a left-to-right list of boundary records and then into piece
 * bitmaps. A record carries a box and one pair per bitmap row, and its one `next` link serves the
 * current list and the free list alike, so loops read `next` before freeing a record. The usual
 * order is tracing, pruning, then sorting with merging, and last the pieces; sorting must not be
 * given an empty list. To try a cut, the shared white runs are carved, this sequence is run on
 * them and they are restored. The separate-parts test borrows the same list with boxes only, which
 * works because pruning and merging decide on boxes alone.
 */
#include "passes/seg_boundaries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "passes/seg_carve.h"
#include "passes/seg_cuts.h"
#include "passes/seg_piece_hooks.h"
#include "passes/seg_pools.h"

namespace qel {
namespace {

int Width(const SegBoundary* b) {
    return b->right - b->left;
}

int Height(const SegBoundary* b) {
    return b->bottom - b->top;
}

// Only (0, 0) counts as empty. A pair such as (7, 7) holds no pixel but still takes part in unions
// and boxes.
bool RowEmpty(const uint8_t* row) {
    return row[0] == 0 && row[1] == 0;
}

// Recomputes the box from the rows and trims empty rows at both ends.
void BoxFromRows(SegBoundary* b) {
    // The old top and bottom only bound the search, so the box can shrink here but never grow
    // beyond them.
    int top = std::max<int>(b->top, 0);
    int bottom = std::min<int>(b->bottom, b->row_count);
    while (top < bottom && RowEmpty(b->rows + 2 * top)) {
        ++top;
    }
    while (bottom > top && RowEmpty(b->rows + 2 * (bottom - 1))) {
        --bottom;
    }
    // When no row is left, hi stays 0 and top has met bottom, so the box becomes zero wide and
    // zero high and a later prune would drop it.
    int lo = 255;
    int hi = 0;
    for (int y = top; y < bottom; ++y) {
        const uint8_t* r = b->rows + 2 * y;
        if (!RowEmpty(r)) {
            lo = std::min<int>(lo, r[0]);
            hi = std::max<int>(hi, r[1]);
        }
    }
    b->top = static_cast<int16_t>(top);
    b->bottom = static_cast<int16_t>(bottom);
    b->left = static_cast<int16_t>(hi > 0 ? lo : 0);
    b->right = static_cast<int16_t>(hi);
}

// Undoes a carving however the scope ends.
class CarveGuard {
  public:
    // Takes over a finished carving. A null undo, from a cut that changed nothing, is fine because
    // CutUncarve then has nothing to walk.
    explicit CarveGuard(SegUndo* undo) : undo_(undo) {}
    ~CarveGuard() { CutUncarve(undo_); }
    CarveGuard(const CarveGuard&) = delete;
    CarveGuard& operator=(const CarveGuard&) = delete;

  private:
    SegUndo* undo_;
};

void ListPush(SegBoundary** list, SegBoundary* b) {
    b->next = *list;
    *list = b;
}

int ListCount(const SegBoundary* b) {
    int n = 0;
    for (; b != nullptr; b = b->next) {
        ++n;
    }
    return n;
}

}  // namespace

void BoundaryFree(SegBoundary* b) {
    ListPush(&SegmenterGet().boundary_free, b);
}

void BoundaryFreeListFill() {
    SegmenterState& seg = SegmenterGet();
    // Records made for a lower glyph cannot hold this one's rows.
    for (SegBoundary** at = &seg.boundary_free; *at != nullptr;) {
        // Unlinks the record without freeing it; its memory stays with the pool.
        if ((*at)->row_count < seg.height) {
            *at = (*at)->next;
        } else {
            at = &(*at)->next;
        }
    }
    // The tracer takes records straight from the free list and never refills it, so the stock has
    // to be complete beforehand. With 3 usable records left, 7 are added.
    const int missing = kBoundaryFreeMin - ListCount(seg.boundary_free);
    if (missing <= 0) {
        return;
    }
    const int rows = seg.height;
    auto* records = SegPoolNew<SegBoundary>(seg.side, static_cast<uint32_t>(missing));
    // One block holds the rows of all new records: 7 records for a height of 40 take 560 bytes,
    // and each record's rows start 80 bytes after the previous one's.
    auto* arrays = SegPoolNew<uint8_t>(
        seg.side, static_cast<uint32_t>(missing) * static_cast<uint32_t>(rows) * 2);
    for (int i = 0; i < missing; ++i) {
        records[i].rows = arrays + static_cast<size_t>(i) * rows * 2;
        records[i].row_count = rows;
        BoundaryFree(&records[i]);
    }
}

SegBoundary* BoundaryTake() {
    SegmenterState& seg = SegmenterGet();
    // Only the head is checked. If it is too low, the refill drops every low record in the list,
    // not just this one.
    if (seg.boundary_free == nullptr || seg.boundary_free->row_count < seg.height) {
        BoundaryFreeListFill();
    }
    SegBoundary* b = seg.boundary_free;
    if (b == nullptr || b->row_count < seg.height) {
        // A record made for a lower glyph: make a fresh one.
        b = SegPoolNew<SegBoundary>(seg.side);
        b->rows = SegPoolNew<uint8_t>(seg.side, static_cast<uint32_t>(seg.height) * 2);
        b->row_count = seg.height;
    } else {
        seg.boundary_free = b->next;
    }
    // Clears by the record's own row count, which may exceed the glyph height, because clipping
    // and merging go up to row_count.
    std::memset(b->rows, 0, static_cast<size_t>(b->row_count) * 2);
    b->next = nullptr;
    b->left = b->top = b->right = b->bottom = 0;
    return b;
}

void BoundariesPrune() {
    SegmenterState& seg = SegmenterGet();
    // Counted before the small patches go, so nine patches abandon even when some of them are
    // specks.
    if (ListCount(seg.boundaries) > kBoundariesMax) {
        SegAbandon();
    }
    SegBoundary** at = &seg.boundaries;
    while (*at != nullptr) {
        SegBoundary* b = *at;
        if (Height(b) < 2 || Width(b) < 2) {
            *at = b->next;
            BoundaryFree(b);
        } else {
            at = &b->next;
        }
    }
}

int BoundariesMergeTest(const SegBoundary* a, const SegBoundary* b) {
    if (b->left >= a->right) {
        return 0;
    }
    // `a` comes first in sort order, so this is how far its right edge reaches past the left edge
    // of `b`.
    const int overlap = a->right - b->left;
    const int narrow = std::min(Width(a), Width(b));
    // An overlap of up to a quarter of the narrower width is tolerated. With widths 20 and 12, 3
    // columns keep the patches apart and 4 go on to the height tests.
    if (narrow / 4 >= overlap) {
        return 0;
    }
    // With equal heights `b` counts as the tall one, which makes `a` the other.
    const SegBoundary* tall = Height(a) > Height(b) ? a : b;
    const SegBoundary* other = tall == a ? b : a;
    const int middle = tall->top + Height(tall) / 2;
    // The other patch ends above the tall one's middle, like a mark over a letter. A squat one
    // merges at once: 6 wide and 8 high gives 9 > 8. One 4 wide and 8 high gives 6, so it needs an
    // overlap of more than half the narrower width.
    if (other->bottom < middle) {
        return 3 * Width(other) / 2 > Height(other) ? 1 : overlap > narrow / 2;
    }
    // The other patch reaches the middle or lies below it. It stays separate if it starts at or
    // below the middle, or if it is the left one of the pair.
    if (other->top >= middle || other == a) {
        return 0;
    }
    return overlap > narrow / 2 ? 1 : 0;
}

void BoundaryMerge(SegBoundary* into, const SegBoundary* from) {
    const int top = std::max<int>(from->top, 0);
    // Rows beyond either array are left out, though the box below still grows by the whole box of
    // `from`.
    const int bottom = std::min({static_cast<int>(from->bottom), from->row_count, into->row_count});
    for (int y = top; y < bottom; ++y) {
        const uint8_t* f = from->rows + 2 * y;
        uint8_t* t = into->rows + 2 * y;
        if (RowEmpty(f)) {
            continue;
        }
        // Taking the minimum with an empty row would pull the start to 0, so an empty target row
        // takes the pair unchanged. For two filled rows the gap between them becomes part of the
        // range.
        if (RowEmpty(t)) {
            t[0] = f[0];
            t[1] = f[1];
        } else {
            t[0] = std::min(t[0], f[0]);
            t[1] = std::max(t[1], f[1]);
        }
    }
    into->left = std::min(into->left, from->left);
    into->top = std::min(into->top, from->top);
    into->right = std::max(into->right, from->right);
    into->bottom = std::max(into->bottom, from->bottom);
}

void BoundariesSortMerge() {
    SegmenterState& seg = SegmenterGet();
    if (seg.boundaries == nullptr) {
        SegAbandon();
    }
    // Stable sort by left + right.
    SegBoundary* sorted = nullptr;
    for (SegBoundary* b = seg.boundaries; b != nullptr;) {
        SegBoundary* next = b->next;
        SegBoundary** at = &sorted;
        // The sum is twice the box centre. Passing over equal sums as well keeps records with the
        // same centre in their former order.
        while (*at != nullptr && (*at)->left + (*at)->right <= b->left + b->right) {
            at = &(*at)->next;
        }
        b->next = *at;
        *at = b;
        b = next;
    }
    seg.boundaries = sorted;
    // A merge widens `a`, which may now overlap a neighbour it was clear of before, so passes
    // repeat until one merges nothing. Each merge shortens the list, so this ends. The list is not
    // sorted again after a merge.
    for (bool merged = true; merged;) {
        merged = false;
        for (SegBoundary* a = seg.boundaries; a != nullptr && a->next != nullptr;) {
            SegBoundary* b = a->next;
            if (BoundariesMergeTest(a, b) != 0) {
                BoundaryMerge(a, b);
                a->next = b->next;
                BoundaryFree(b);
                merged = true;
                // Stays on `a` to test it against its new successor.
                continue;
            }
            a = b;
        }
    }
}

void BoundariesSplitAtCut(int right_limit, const SegCut* cut) {
    SegmenterState& seg = SegmenterGet();
    SegBoundary* first = seg.boundaries;
    if (first == nullptr) {
        return;
    }
    // The first boundary is kept whatever its right edge; only later ones can fall to the limit.
    for (SegBoundary** at = &first->next; *at != nullptr;) {
        SegBoundary* b = *at;
        if (b->right > right_limit + 1) {
            *at = b->next;
            BoundaryFree(b);
        } else {
            at = &b->next;
        }
    }
    // One or two boundaries already are the sides of the cut.
    if (ListCount(first) < 3) {
        return;
    }
    // Looks for the neighbouring pair whose gap fits the cut best. For a cut from x 20 to 22, a
    // gap from 10 to 12 scores 10 + 10 = 20 and a gap from 19 to 23 scores 1 + 1 = 2, so the
    // second gap wins. On a tie the left one stays.
    const int x1 = std::min(CutTop(cut).x, CutBottom(cut).x);
    const int x2 = std::max(CutTop(cut).x, CutBottom(cut).x);
    SegBoundary* k = nullptr;
    int best = 2 * right_limit;
    for (SegBoundary* b = first; b->next != nullptr; b = b->next) {
        int sum = std::abs(b->right - x1) + std::abs(b->next->left - x2);
        if (sum < best) {
            best = sum;
            k = b;
        }
    }
    // If no gap scored below twice the limit there is no second side, and everything is merged
    // into the first boundary.
    SegBoundary* second = k != nullptr ? k->next : nullptr;
    // Everything up to K into the first, everything after it into K's successor.
    bool after_k = false;
    for (SegBoundary* b = first->next; b != nullptr;) {
        // Read first, because freeing `b` overwrites its link.
        SegBoundary* next = b->next;
        if (b == second) {
            after_k = true;
        } else {
            BoundaryMerge(after_k ? second : first, b);
            BoundaryFree(b);
        }
        b = next;
    }
    first->next = second;
    if (second != nullptr) {
        second->next = nullptr;
    }
}

void BoundaryClipLeft(SegBoundary* b, const uint8_t* left_rows) {
    for (int y = std::max<int>(b->top, 0); y < std::min<int>(b->bottom, b->row_count); ++y) {
        uint8_t* r = b->rows + 2 * y;
        const uint8_t* o = left_rows + 2 * y;
        if (RowEmpty(r)) {
            continue;
        }
        // A row is lost where the limiting boundary has no ink or where this row ends before that
        // ink starts; otherwise its start moves right to the limit.
        if (RowEmpty(o) || r[1] <= o[0]) {
            r[0] = r[1] = 0;
        } else {
            r[0] = std::max(r[0], o[0]);
        }
    }
    BoxFromRows(b);
}

void BoundaryClipRight(SegBoundary* b, const uint8_t* right_rows) {
    for (int y = std::max<int>(b->top, 0); y < std::min<int>(b->bottom, b->row_count); ++y) {
        uint8_t* r = b->rows + 2 * y;
        const uint8_t* o = right_rows + 2 * y;
        if (RowEmpty(r)) {
            continue;
        }
        // An empty limiting row has end 0, which every start reaches, so this one test also clears
        // rows without a limit.
        if (r[0] >= o[1]) {
            r[0] = r[1] = 0;
        } else {
            r[1] = std::min(r[1], o[1]);
        }
    }
    BoxFromRows(b);
}

SegBoundary* BoundaryClippedCopy(SegBoundary* b, const SegPath* path) {
    if (b == nullptr || path == nullptr || path->right_rows == nullptr) {
        return b;
    }
    // The clipping runs on a copy so that `b` keeps its full shape for other paths. The box is
    // copied too, since it bounds the rows that get clipped.
    SegBoundary* copy = BoundaryTake();
    copy->left = b->left;
    copy->top = b->top;
    copy->right = b->right;
    copy->bottom = b->bottom;
    std::memcpy(copy->rows, b->rows,
                static_cast<size_t>(std::min(copy->row_count, b->row_count)) * 2);
    BoundaryClipRight(copy, path->right_rows);
    BoundaryFree(copy);
    return copy;
}

SegPiece* PieceFromBoundary(const SegBoundary* b, const SegState* state) {
    SegmenterState& seg = SegmenterGet();
    const int left = std::max<int>(b->left, 0);
    // At least one column is assumed, so an empty box still gives a valid row size.
    const int right = std::max<int>(b->right, left + 1);
    const int top = std::max<int>(b->top, 0);
    const int bottom = std::min<int>(std::max<int>(b->bottom, top), state->height);
    // Columns keep their bit position within the byte, so rows are copied without shifting. A box
    // from 5 to 17 touches bytes 0 to 2 and needs 3 bytes per row.
    const int bytes_per_row = ((right - 1) >> 3) - (left >> 3) + 1;
    const int rows = bottom - top;
    uint32_t size = static_cast<uint32_t>(rows * bytes_per_row);
    // Rounds up to an even size: 15 bytes become 16.
    size += size & 1;
    auto* bitmap = SegPoolNew<uint8_t>(seg.side, std::max<uint32_t>(size, 2));
    const int first_byte = left >> 3;
    for (int y = top; y < bottom && y < b->row_count; ++y) {
        const uint8_t* range = b->rows + 2 * y;
        const uint8_t* src = state->bitmap + static_cast<size_t>(y) * state->bytes_per_row;
        uint8_t* dst = bitmap + static_cast<size_t>(y - top) * bytes_per_row;
        const int end = std::min<int>(range[1], state->bytes_per_row * 8);
        for (int x = range[0]; x < end; ++x) {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            const int col = (x >> 3) - first_byte;
            if ((src[x >> 3] & bit) != 0 && col >= 0 && col < bytes_per_row) {
                // Bits are only or-ed in, so this relies on the bitmap starting out as zeros.
                dst[col] |= bit;
            }
        }
    }
    SegPiece* piece = seg.piece_free;
    // Recycled pieces come first and are reset whole, so no old links or readings survive.
    if (piece != nullptr) {
        seg.piece_free = piece->next;
        *piece = SegPiece{};
    } else {
        piece = SegPoolNew<SegPiece>(seg.side);
    }
    piece->rect = QelRect{b->left, b->top, b->right, b->bottom};
    piece->flags = static_cast<uint8_t>(state->glyph_flags);
    piece->bytes_per_row = static_cast<uint8_t>(bytes_per_row);
    piece->bitmap = bitmap;
    return piece;
}

int PartsSeparate(const PartOutline* outlines, int count) {
    SegmenterState& seg = SegmenterGet();
    // The current list is set aside because the helpers below work only on that list; it is put
    // back before the answer is returned.
    SegBoundary* saved = seg.boundaries;
    seg.boundaries = nullptr;
    int n = 0;
    for (const PartOutline* o = outlines; o != nullptr && n < count; o = o->next, ++n) {
        SegBoundary* b = BoundaryTake();
        // Outline rows count from 1.
        b->left = o->left;
        b->top = static_cast<int16_t>(o->top - 1);
        b->right = o->right;
        b->bottom = static_cast<int16_t>(o->bottom - 1);
        ListPush(&seg.boundaries, b);
    }
    int answer = 0;
    if (seg.boundaries != nullptr) {
        BoundariesPrune();
        // Pruning may have removed every box, and sorting abandons on an empty list.
        if (seg.boundaries != nullptr) {
            BoundariesSortMerge();
        }
        answer = ListCount(seg.boundaries) >= 2 ? 1 : 0;
    }
    while (seg.boundaries != nullptr) {
        SegBoundary* b = seg.boundaries;
        seg.boundaries = b->next;
        BoundaryFree(b);
    }
    seg.boundaries = saved;
    return answer;
}

SegPiece* PartsAsPieces(SegState* state) {
    SegmenterState& seg = SegmenterGet();
    ChannelsTrace(state->run_rows);
    // Specks must go before the merge, or they could widen a neighbour's box.
    BoundariesPrune();
    BoundariesSortMerge();
    SegPiece* pieces = nullptr;
    for (SegBoundary* b = seg.boundaries; b != nullptr; b = b->next) {
        // The piece maker may decline a boundary, which then simply yields no piece.
        SegPiece* piece = SegPieceMake(b, state);
        if (piece == nullptr) {
            continue;
        }
        // Sorted left to right, so each new piece is the rightmost so far.
        piece->next = pieces;
        piece->prev = nullptr;
        if (pieces != nullptr) {
            pieces->prev = piece;
        }
        pieces = piece;
    }
    return pieces;
}

void StrokePartCut(SegState* state, PartOutline* outlines) {
    if (outlines == nullptr || outlines->next == nullptr || outlines->next->next != nullptr) {
        return;
    }
    auto width = [](const PartOutline* o) { return o->right - o->left; };
    auto height = [](const PartOutline* o) { return o->bottom - o->top; };
    PartOutline* stroke = nullptr;
    for (PartOutline* o = outlines; o != nullptr; o = o->next) {
        // At least twice as high as wide counts as a stroke; if both parts qualify, the first is
        // taken.
        if (height(o) >= 2 * width(o)) {
            stroke = o;
            break;
        }
    }
    if (stroke == nullptr) {
        return;
    }
    PartOutline* other = outlines == stroke ? outlines->next : outlines;
    // The stretches are traced on the widest part; the turns are read on the
    // other part's chain. Only when the two are one outline do the indices fit.
    if (other != state->widest) {
        return;
    }
    // The other part's middle row has to lie beside the stroke, not above or below it.
    const int middle = other->top + height(other) / 2;
    if (middle < stroke->top || middle >= stroke->bottom) {
        return;
    }
    // `a` is at least `b` when the other part's centre is not left of the stroke's. The smaller of
    // the two is the overlap of the boxes, which may be at most one and a half stroke widths.
    const int a = other->right - stroke->left;
    const int b = stroke->right - other->left;
    const int reach = 3 * width(stroke) / 2;
    int lo = 0;
    int hi = -1;
    if (a >= b) {
        if (reach < b) {
            return;
        }
        // The span is centred on the stroke's right edge. With the stroke from 10 to 14 and the
        // other part from 12 to 40, the overlap is 2 and the span runs from 13 to 15.
        lo = other->left + 1;
        hi = 2 * stroke->right - (other->left + 1);
    } else {
        if (reach < a) {
            return;
        }
        // The mirror case, centred on the stroke's left edge. With the stroke from 40 to 44 and
        // the other part from 10 to 43, the span runs from 39 to 41.
        lo = 2 * stroke->left - (other->right - 2);
        hi = other->right - 2;
    }
    // Boxes that do not overlap give a reversed span, so there is nothing to cut.
    if (lo > hi) {
        return;
    }
    OutlinePath* paths = ContourSpanTrace(state, lo, hi);
    if (paths == nullptr) {
        return;
    }
    SpanTurnsCompute(paths, other, state->height / 5);
    SpanBendsFind(paths);
    SegCut* cuts = CutsSortByCost(CutsFromBends(paths));
    if (cuts == nullptr) {
        return;
    }
    SegPiece* pieces = nullptr;
    {
        // The inner scope restores the white runs before the split is recorded. The pieces keep
        // their own bitmaps and do not depend on the carving.
        CarveGuard carved(CutCarve(cuts, state->run_rows));
        pieces = PartsAsPieces(state);
    }
    if (pieces != nullptr) {
        SegOnePieceSplitAdd(state, pieces);
    }
}

}  // namespace qel
