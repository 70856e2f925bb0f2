// Cutting blobs loose from the solid boxes they touch. The box's dense rows
// are erased while its blobs are cut and written back afterwards, so the page
// image is left as it was even when the pass is abandoned.
#include "analysis/underlines.h"

#include <algorithm>
#include <cstring>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/rule_pieces.h"
#include "foundation/image_lock.h"

namespace qel {
namespace {

constexpr int32_t kStrokeMaxColumns = 20;  // narrower boxes may be strokes
constexpr int32_t kStrokeReachRows = 20;   // the object reaches this far below
constexpr int32_t kStubMaxColumns = 10;    // stubs of tall objects
constexpr int32_t kStubObjectRows = 60;    // are this tall
constexpr int32_t kMinOverlapColumns = 3;
constexpr int32_t kRejoinMaxColumns = 4;  // small pieces below a rule row
constexpr int32_t kRejoinMaxRows = 8;
constexpr int32_t kRulePieceBelowRows = 2;  // the piece starts 2 rows below a rule row

bool BlobOverlapsRule(const Blob* b, const Blob* r) {
    return b->right >= r->left && b->left <= r->right && b->bottom >= r->top && b->top <= r->bottom;
}

int32_t ColumnOverlap(const Blob* b, const Blob* r) {
    return std::min(int32_t{b->right} - r->left + 1, int32_t{r->right} - b->left + 1);
}

bool IsStrokeOf(const Blob* r, const Blob* b) {
    int32_t ov = ColumnOverlap(b, r);
    if (ov < kMinOverlapColumns) {
        return false;
    }
    return (int32_t{b->bottom} - kStrokeReachRows > r->bottom && b->top <= r->top) ||
           (BlobWidth(r) <= kStubMaxColumns && BlobHeight(b) > kStubObjectRows);
}

// The image bytes round one box, saved before its rows are erased and
// written back when the guard leaves scope (also on an abandoned phase).
class RuleArea {
  public:
    explicit RuleArea(LayoutContext* c) : c_(c) {}
    ~RuleArea() { Restore(); }
    RuleArea(const RuleArea&) = delete;
    RuleArea& operator=(const RuleArea&) = delete;

    bool saved() const { return bytes_ != nullptr; }

    void Save(const Blob* r) {
        left_ = std::max<int32_t>(r->left - 1, 0);
        right_ = std::min<int32_t>(r->right + 1, c_->width - 1);
        top_ = std::max<int32_t>(r->top - 1, 0);
        bottom_ = std::min<int32_t>(r->bottom + 1, c_->height - 1);
        if (right_ < left_ || bottom_ < top_) {
            return;
        }
        uint32_t n = static_cast<uint32_t>((right_ - left_ + 1) * (bottom_ - top_ + 1));
        void* space = nullptr;
        // Without scratch room the copy goes into the context's heap; when
        // that fails too the phase is abandoned before anything was erased.
        if (LayoutScratchAlloc(&c_->scratch, n, &space) != kOk) {
            space = LayoutAlloc(c_, n);
        }
        LayoutRowsGuard rows(c_, top_, bottom_);
        auto* out = static_cast<uint8_t*>(space);
        for (int32_t y = top_; y <= bottom_; ++y, out += right_ - left_ + 1) {
            const uint8_t* row = LayoutRow(c_, y);
            if (row != nullptr) {
                std::memcpy(out, row + left_, static_cast<size_t>(right_ - left_ + 1));
            }
        }
        bytes_ = static_cast<uint8_t*>(space);
    }

    void Restore() {
        if (bytes_ == nullptr) {
            return;
        }
        ImageRect rect{static_cast<int16_t>(8 * left_), static_cast<int16_t>(top_),
                       static_cast<int16_t>(8 * (right_ + 1)), static_cast<int16_t>(bottom_ + 1)};
        if (ImageRectLock(c_->image, &rect) == kOk) {
            const uint8_t* in = bytes_;
            for (int32_t y = top_; y <= bottom_; ++y, in += right_ - left_ + 1) {
                if (uint8_t* row = LayoutRow(c_, y)) {
                    std::memcpy(row + left_, in, static_cast<size_t>(right_ - left_ + 1));
                }
            }
            ImageRectUnlock(c_->image, &rect);
        }
        bytes_ = nullptr;
    }

  private:
    LayoutContext* c_;
    uint8_t* bytes_ = nullptr;
    int32_t left_ = 0, right_ = -1, top_ = 0, bottom_ = -1;
};

// Pieces of one band: the maximal runs of inked byte columns, right to left,
// pushed at the front of *out in that order (so the list reads right to left).
void BandColumnRunsSplit(LayoutContext* c, const Blob* band, uint8_t* columns, Blob*** tail) {
    int32_t left = std::max<int32_t>(band->left, 0);
    int32_t right = std::min<int32_t>(band->right, c->width - 1);
    if (right < left) {
        return;
    }
    std::memset(columns, 0, static_cast<size_t>(right - left + 1));
    for (int32_t y = band->top; y <= band->bottom; ++y) {
        const uint8_t* row = LayoutRow(c, y);
        for (int32_t x = left; row != nullptr && x <= right; ++x) {
            columns[x - left] = static_cast<uint8_t>(columns[x - left] | row[x]);
        }
    }
    for (int32_t x = right; x >= left;) {
        if (columns[x - left] == 0) {
            --x;
            continue;
        }
        int32_t run_right = x;
        while (x >= left && columns[x - left] != 0) {
            --x;
        }
        Blob* piece = LayoutNew<Blob>(c);
        *piece = Blob{static_cast<int16_t>(x + 1),
                      band->top,
                      static_cast<int16_t>(run_right),
                      band->bottom,
                      nullptr,
                      band->flags};
        **tail = piece;
        *tail = &piece->next;
    }
}

bool RowInked(LayoutContext* c, int32_t y, int32_t left, int32_t right) {
    const uint8_t* row = LayoutRow(c, y);
    for (int32_t x = left; row != nullptr && x <= right; ++x) {
        if (row[x] != 0) {
            return true;
        }
    }
    return false;
}

// A small piece just below a rule row joins the piece above it.
Blob* PiecesRejoin(Blob* pieces, const Blob* rule_pieces) {
    for (Blob** link = &pieces; *link != nullptr;) {
        Blob* p = *link;
        bool small = BlobWidth(p) < kRejoinMaxColumns && BlobHeight(p) < kRejoinMaxRows;
        Blob* target = nullptr;
        if (small && RulePieceAt(rule_pieces, p->top - kRulePieceBelowRows, p->left, p->right)) {
            for (Blob* q = pieces; q != nullptr && target == nullptr; q = q->next) {
                if (q == p || !TouchH(q, p)) {
                    continue;
                }
                bool above =
                    p->top > q->bottom && p->top - q->bottom < kRejoinMaxRows &&
                    RulePieceAt(rule_pieces, q->bottom + kRulePieceBelowRows, q->left, q->right);
                if (TouchV(q, p) || above) {
                    target = q;
                }
            }
        }
        if (target != nullptr) {
            RectUnion(target, p);
            *link = p->next;
        } else {
            link = &p->next;
        }
    }
    for (Blob** link = &pieces; *link != nullptr;) {
        if ((*link)->top == (*link)->bottom) {
            *link = (*link)->next;
        } else {
            link = &(*link)->next;
        }
    }
    return pieces;
}

// Cuts the blobs that touch box r; pieces go into the blob list marked.
void RuleBlobsCut(LayoutContext* c, const Blob* r, Blob*** all_pieces) {
    RuleArea area(c);
    Blob* rule_pieces = nullptr;
    for (Blob** link = &c->blobs; *link != nullptr && (*link)->left <= r->right;) {
        Blob* b = *link;
        if (!BlobOverlapsRule(b, r)) {
            link = &b->next;
            continue;
        }
        if ((b->flags & kBlobCut) != 0) {
            b->flags = static_cast<uint16_t>(b->flags & ~kBlobCut);
            link = &b->next;
            continue;
        }
        if (!area.saved()) {
            area.Save(r);
            rule_pieces = RulePiecesFind(c, r);
            **all_pieces = rule_pieces;
            while (**all_pieces != nullptr) {
                *all_pieces = &(**all_pieces)->next;
            }
        }
        Blob* pieces = BlobCutAtRule(c, b, rule_pieces);
        *link = b->next;
        while (pieces != nullptr) {
            Blob* p = pieces;
            pieces = pieces->next;
            p->flags |= kBlobCut;
            Blob** at = link;
            while (*at != nullptr && (*at)->left < p->left) {
                at = &(*at)->next;
            }
            p->next = *at;
            *at = p;
        }
    }
}

}  // namespace

bool RulePieceAt(const Blob* rule_pieces, int32_t row, int32_t left, int32_t right) {
    for (const Blob* p = rule_pieces; p != nullptr; p = p->next) {
        if (p->top == row && p->right >= left && right >= p->left) {
            return true;
        }
    }
    return false;
}

Blob* BlobCutAtRule(LayoutContext* c, const Blob* blob, const Blob* rule_pieces) {
    int32_t left = std::max<int32_t>(blob->left, 0);
    int32_t right = std::min<int32_t>(blob->right, c->width - 1);
    if (right < left) {
        return nullptr;
    }
    LayoutRowsGuard rows(c, blob->top, blob->bottom);
    auto* columns =
        static_cast<uint8_t*>(LayoutScratchTake(c, static_cast<uint32_t>(right - left + 1)));
    Blob* pieces = nullptr;
    Blob** tail = &pieces;
    int32_t y = blob->top;
    while (y <= blob->bottom) {
        if (!RowInked(c, y, left, right)) {
            ++y;
            continue;
        }
        int32_t top = y;
        while (y <= blob->bottom && RowInked(c, y, left, right)) {
            ++y;
        }
        Blob band{blob->left,  static_cast<int16_t>(top),
                  blob->right, static_cast<int16_t>(y - 1),
                  nullptr,     blob->flags};
        if (band.bottom > band.top) {
            BandColumnRunsSplit(c, &band, columns, &tail);
        }
    }
    return rule_pieces != nullptr ? PiecesRejoin(pieces, rule_pieces) : pieces;
}

void StrokeRulesDrop(LayoutContext* c) {
    for (Blob** link = &c->solid_boxes; *link != nullptr;) {
        Blob* r = *link;
        bool stroke = false;
        if (BlobWidth(r) < kStrokeMaxColumns) {
            for (const Blob* b = c->blobs; b != nullptr && b->left <= r->right && !stroke;
                 b = b->next) {
                stroke = BlobOverlapsRule(b, r) && IsStrokeOf(r, b);
            }
        }
        if (stroke) {
            *link = r->next;
        } else {
            link = &r->next;
        }
    }
}

void RuleTouchingBlobsCut(LayoutContext* c) {
    StrokeRulesDrop(c);
    if (c->solid_boxes == nullptr) {
        c->new_blobs->next = nullptr;
        return;
    }
    Blob* all = nullptr;
    Blob** tail = &all;
    for (const Blob* r = c->solid_boxes; r != nullptr; r = r->next) {
        LayoutScratchRewinder rewind(c);
        RuleBlobsCut(c, r, &tail);
    }
    c->new_blobs->next = all;
}

}  // namespace qel
