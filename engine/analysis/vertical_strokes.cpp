// Vertical strokes: joining one-column pieces into strokes as the scan
// reports them, and merging and thinning the strokes at the end of the page.
#include "analysis/vertical_strokes.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/layout_memory.h"

namespace qel {
namespace {

constexpr int32_t kStrokeEndReach = 100;  // rows a piece's ends may differ from the stroke's

bool StrokeContinuedBy(const LayoutNode* s, int32_t x, int32_t y1, int32_t y2) {
    bool beside = s->left == x + 1 || s->right == x - 1;
    bool rows = y2 >= s->top && y1 <= s->bottom;
    return beside && rows && std::abs(s->top - y1) < kStrokeEndReach &&
           std::abs(s->bottom - y2) < kStrokeEndReach;
}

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
    if (head != nullptr && StrokeContinuedBy(head, x, y1, y2)) {
        StrokeTakePiece(head, piece);
        return;
    }
    for (LayoutNode* s = head == nullptr ? nullptr : head->next; s != nullptr; s = s->next) {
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
    if (head != nullptr && head->left <= x + 1) {
        while (*link != nullptr && (*link)->left < x) {
            link = &(*link)->next;
        }
    }
    stroke->next = *link;
    *link = stroke;
}

}  // namespace qel
