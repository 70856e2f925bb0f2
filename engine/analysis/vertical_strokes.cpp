// Vertical strokes: joining one-column pieces into strokes as the scan
// reports them, and merging and thinning the strokes at the end of the page.
#include "analysis/vertical_strokes.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"

namespace qel {
namespace {

// The test is strict, so ends may lie up to 99 rows from the stroke's, measured against the whole
// stroke and not its nearest piece.
constexpr int32_t kStrokeEndReach = 100;  // rows a piece's ends may differ from the stroke's
constexpr int32_t kCrowdedWidth = 4;
constexpr int32_t kCrowdedPieces = 20;
constexpr int32_t kCrowdedOverlaps = 4;

// Column x must lie directly outside the stroke: columns 10 to 12 take x = 9 or x = 13, but not
// another piece in column 12. The rows must also share at least one row, and both ends must be
// close enough.
bool StrokeContinuedBy(const LayoutNode* s, int32_t x, int32_t y1, int32_t y2) {
    bool beside = s->left == x + 1 || s->right == x - 1;
    bool rows = y2 >= s->top && y1 <= s->bottom;
    return beside && rows && std::abs(s->top - y1) < kStrokeEndReach &&
           std::abs(s->bottom - y2) < kStrokeEndReach;
}

// Putting the piece at the front leaves last_child correct, since the oldest piece stays at the
// end.
void StrokeTakePiece(LayoutNode* s, Blob* piece) {
    piece->next = WordFirstBlob(s);
    s->first_child = piece;
    s->left = std::min(s->left, piece->left);
    s->right = std::max(s->right, piece->right);
    s->top = std::min(s->top, piece->top);
    s->bottom = std::max(s->bottom, piece->bottom);
}

}  // namespace

void VerticalPieceAdd(LayoutContext* c, int32_t x, int32_t y1, int32_t y2) {
    Blob* piece = LayoutNew<Blob>(c);
    piece->left = piece->right = static_cast<int16_t>(x);
    piece->top = static_cast<int16_t>(y1);
    piece->bottom = static_cast<int16_t>(y2);
    LayoutNode* head = c->vertical_strokes;
    // The head is tried without the column limits of the scan below, which therefore starts at its
    // successor.
    if (head != nullptr && StrokeContinuedBy(head, x, y1, y2)) {
        StrokeTakePiece(head, piece);
        return;
    }
    for (LayoutNode* s = head == nullptr ? nullptr : head->next; s != nullptr; s = s->next) {
        // This stroke ends too far left, but a later one may still reach x, so the scan goes on.
        // The stop further down relies on left edges growing along the list.
        if (s->right < x - 1) {
            continue;
        }
        if (s->left > x + 1) {
            break;
        }
        if (StrokeContinuedBy(s, x, y1, y2)) {
            StrokeTakePiece(s, piece);
            return;
        }
    }
    LayoutNode* stroke = LayoutNew<LayoutNode>(c);
    stroke->left = stroke->right = static_cast<int16_t>(x);
    stroke->top = static_cast<int16_t>(y1);
    stroke->bottom = static_cast<int16_t>(y2);
    stroke->first_child = stroke->last_child = piece;
    LayoutNode** link = &c->vertical_strokes;
    // A new stroke goes before the first one whose left is not less than x, which keeps the left
    // edges growing. A head further right than x + 1 leaves it at the front.
    if (head != nullptr && head->left <= x + 1) {
        while (*link != nullptr && (*link)->left < x) {
            link = &(*link)->next;
        }
    }
    stroke->next = *link;
    *link = stroke;
}

// Strokes whose rectangles meet may still have no pieces that meet, so pieces are compared pair by
// pair until one pair touches.
bool StrokesTouch(const LayoutNode* a, const LayoutNode* b) {
    for (const Blob* p = WordFirstBlob(a); p != nullptr; p = p->next) {
        for (const Blob* q = WordFirstBlob(b); q != nullptr; q = q->next) {
            if (TouchAll(p, q)) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// More than four other pieces overlap the piece's rows, each overlap
// narrowing the compared rows to the shared ones.
bool PieceOverlapped(const LayoutNode* stroke, const Blob* piece) {
    int32_t top = piece->top;
    int32_t bottom = piece->bottom;
    int32_t count = 0;
    for (const Blob* q = WordFirstBlob(stroke); q != nullptr; q = q->next) {
        if (q == piece || q->bottom < top || q->top > bottom) {
            continue;
        }
        // Rows shrink as pieces are counted, so the counted ones share a common row. For a piece
        // on rows 0 to 100, a first overlap of 0 to 50 means that another on 60 to 100 no longer
        // counts.
        top = std::max<int32_t>(top, q->top);
        bottom = std::min<int32_t>(bottom, q->bottom);
        if (++count > kCrowdedOverlaps) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool StrokeIsCrowded(const LayoutNode* s) {
    // Strokes up to four columns wide pass at once. Beyond that, 20 pieces are enough, or one
    // piece with five counted overlaps.
    if (s->right - s->left < kCrowdedWidth) {
        return false;
    }
    int32_t pieces = 0;
    for (const Blob* p = WordFirstBlob(s); p != nullptr; p = p->next) {
        ++pieces;
    }
    if (pieces >= kCrowdedPieces) {
        return true;
    }
    for (const Blob* p = WordFirstBlob(s); p != nullptr; p = p->next) {
        if (PieceOverlapped(s, p)) {
            return true;
        }
    }
    return false;
}

namespace {

void PiecesAppend(LayoutNode* a, LayoutNode* b) {
    Blob* head = WordFirstBlob(a);
    Blob** tail = &head;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = WordFirstBlob(b);
    a->first_child = head;
    RectUnion(a, b);
    b->first_child = b->last_child = nullptr;
}

}  // namespace

void VerticalStrokesMerge(LayoutContext* c) {
    for (LayoutNode* a = c->vertical_strokes; a != nullptr; a = a->next) {
        LayoutNode** link = &a->next;
        // The limit is read again after a merge, because a->right may have grown and brought
        // further strokes into reach.
        while (*link != nullptr && (*link)->left <= a->right + 1) {
            LayoutNode* b = *link;
            if (TouchV(a, b) && StrokesTouch(a, b)) {
                PiecesAppend(a, b);
                *link = b->next;
            } else {
                link = &b->next;
            }
        }
    }
    // Crowding is judged after the merging, on the final piece lists. The link stays put after a
    // removal so that the next stroke is tested too.
    for (LayoutNode** link = &c->vertical_strokes; *link != nullptr;) {
        if (StrokeIsCrowded(*link)) {
            *link = (*link)->next;
        } else {
            link = &(*link)->next;
        }
    }
}

}  // namespace qel
