// Cutting blobs loose from the solid boxes they touch, and after zoning the
// underlines and the short rules that belong to text lines. While a box's
// blobs are cut its dense rows are erased and written back afterwards, so the
// page image is left as it was even when the pass is abandoned.
#include "analysis/underlines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/rule_pieces.h"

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

constexpr int32_t kAlikeColumns = 4;         // ends of alike rules lie this close
constexpr int32_t kUnderlineReachRows = 15;  // a rule this far below text still underlines it
constexpr int32_t kFrameMinRows = 21;        // alike rules closer than this are no frame
constexpr int32_t kFrameMaxRows = 300;       // nor are rules this far apart
constexpr int32_t kFrameMaxBlocks = 5;       // more blocks between: a ruled table, not a frame
constexpr int32_t kEndMatchColumns = 5;      // blocks reach a rule end this close
constexpr int32_t kShortRuleGap = 3;         // empty columns a short rule may leave to its line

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
// written back when the guard leaves scope (also on an abandoned phase). The
// rows stay locked from the save to the restore, so writing them back needs
// no lock that could fail. The box's rule pieces reach a column past it and
// erasing a piece clears a row and a column further, so the saved area is
// the box grown by a row and two columns.
class RuleArea {
  public:
    explicit RuleArea(LayoutContext* c) : c_(c) {}
    ~RuleArea() { Restore(); }
    RuleArea(const RuleArea&) = delete;
    RuleArea& operator=(const RuleArea&) = delete;

    bool saved() const { return bytes_ != nullptr; }

    void Save(const Blob* r) {
        left_ = std::max<int32_t>(r->left - 2, 0);
        right_ = std::min<int32_t>(r->right + 2, c_->width - 1);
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
        LayoutRowsLock(c_, top_, bottom_);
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
        const uint8_t* in = bytes_;
        for (int32_t y = top_; y <= bottom_; ++y, in += right_ - left_ + 1) {
            if (uint8_t* row = LayoutRow(c_, y)) {
                std::memcpy(row + left_, in, static_cast<size_t>(right_ - left_ + 1));
            }
        }
        LayoutRowsUnlock(c_, top_, bottom_);
        bytes_ = nullptr;
    }

  private:
    LayoutContext* c_;
    uint8_t* bytes_ = nullptr;
    int32_t left_ = 0, right_ = -1, top_ = 0, bottom_ = -1;
};

void PieceAppend(LayoutContext* c, const Blob& rect, Blob*** tail) {
    Blob* piece = LayoutNew<Blob>(c);
    *piece = rect;
    piece->next = nullptr;
    **tail = piece;
    *tail = &piece->next;
}

// Pieces of one band: the maximal runs of inked byte columns, appended to the
// list right to left. Without a column buffer (the scratch arena had no room)
// the band is kept whole as one piece.
void BandColumnRunsSplit(LayoutContext* c, const Blob* band, uint8_t* columns, Blob*** tail) {
    int32_t left = std::max<int32_t>(band->left, 0);
    int32_t right = std::min<int32_t>(band->right, c->width - 1);
    if (right < left) {
        return;
    }
    if (columns == nullptr) {
        PieceAppend(c, *band, tail);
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
        PieceAppend(c,
                    Blob{static_cast<int16_t>(x + 1), band->top, static_cast<int16_t>(run_right),
                         band->bottom, nullptr, band->flags},
                    tail);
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
    void* space = nullptr;
    if (LayoutScratchAlloc(&c->scratch, static_cast<uint32_t>(right - left + 1), &space) != kOk) {
        space = nullptr;  // each band then stays one piece
    }
    auto* columns = static_cast<uint8_t*>(space);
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

namespace {

// Under the text of the block or word: the rule starts below its top and
// less than 15 rows below its bottom.
template <typename T>
bool RuleBelowText(const T* t, const Blob* r) {
    return t->top < r->top && r->top < int32_t{t->bottom} + kUnderlineReachRows;
}

// More than touching: the union's span is less than the two spans together.
bool SpanOverlaps(int32_t a_lo, int32_t a_hi, int32_t b_lo, int32_t b_hi) {
    return std::max(a_hi, b_hi) - std::min(a_lo, b_lo) < (a_hi - a_lo) + (b_hi - b_lo);
}

// The alike rule nearest to r in rows (the first met among equals), or null.
const Blob* FramePartner(const LayoutContext* c, const Blob* r) {
    const Blob* best = nullptr;
    int32_t best_distance = 0;
    for (const Blob* x = c->solid_boxes; x != nullptr; x = x->next) {
        if (x == r || !ExtentsAlike(x, r->left, r->right)) {
            continue;
        }
        int32_t d = std::abs(int32_t{x->top} - r->top);
        if (best == nullptr || d < best_distance) {
            best = x;
            best_distance = d;
        }
    }
    return best;
}

bool EndMatches(int32_t edge, int32_t end, int32_t tol) {
    int32_t d = std::abs(edge - end);
    return d < kEndMatchColumns || d <= tol;
}

// Where the rule lies inside the block's columns, only the words on it are
// underlined. A rule spanning the block within the alike tolerance counts
// too: it lies under the words of the block's start to its end.
bool RuleWithinBlock(const Blob* r, const LayoutNode* b) {
    return (std::abs(int32_t{r->left} - b->left) < kEndMatchColumns && r->right < b->right) ||
           (std::abs(int32_t{r->right} - b->right) < kEndMatchColumns && b->left < r->left) ||
           (b->left < r->left && r->right < b->right) || ExtentsAlike(r, b->left, b->right);
}

void BlockWordsUnderRuleMark(LayoutContext* c, LayoutNode* b, const Blob* r) {
    int32_t x4 = c->thresholds.x4;
    for (LayoutNode* line = BlockFirstLine(b); line != nullptr; line = line->next) {
        for (LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
            if (OverlapH(w, r) && RuleBelowText(w, r) &&
                int32_t{w->bottom} - kUnderlineReachRows < r->bottom &&
                w->left >= int32_t{r->left} - x4 && w->right <= int32_t{r->right} + x4) {
                w->flags |= kNodeUnderlined;
            }
        }
    }
}

// Overlapping within `near` columns and in rows.
template <typename T>
bool NearRule(const T* t, const Blob* r, int32_t near) {
    return int32_t{t->right} + near >= r->left && t->left <= int32_t{r->right} + near &&
           t->bottom >= r->top && t->top <= r->bottom;
}

// The line of the block a short rule continues, or null.
LayoutNode* ShortRuleTargetLine(const LayoutNode* b, const Blob* r) {
    LayoutNode* first = BlockFirstLine(b);
    LayoutNode* last_passed = nullptr;
    for (LayoutNode* line = first; line != nullptr && line->left <= r->right; line = line->next) {
        last_passed = line;
    }
    if (last_passed == nullptr) {
        return first;
    }
    if (last_passed->right < r->left && int32_t{r->left} - last_passed->right - 1 < kShortRuleGap) {
        return last_passed;
    }
    LayoutNode* after = last_passed->next;
    if (after != nullptr && int32_t{after->left} - r->right - 1 < kShortRuleGap) {
        return after;
    }
    return nullptr;
}

// Turns the rule (already off the solid-box list) into a word of the line.
void ShortRuleJoin(LayoutContext* c, Blob* r, LayoutNode* line, LayoutNode* block, Zone* zone) {
    LayoutNode* word = WordFromBlob(c, r);
    LineWordAppend(line, word);
    RectUnion(block, word);
    RectUnion(zone, word);
}

// Finds the zone, block and line a short rule joins; false when none.
bool ShortRuleTargetFind(LayoutContext* c, const Blob* r, Zone** zone, LayoutNode** block,
                         LayoutNode** line) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        if (!NearRule(z, r, kShortRuleGap)) {
            continue;
        }
        for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            if (!NearRule(b, r, kShortRuleGap)) {
                continue;
            }
            if (LayoutNode* t = ShortRuleTargetLine(b, r)) {
                *zone = z;
                *block = b;
                *line = t;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool ExtentsAlike(const Blob* x, int32_t left, int32_t right) {
    return std::abs(int32_t{x->left} - left) <= kAlikeColumns &&
           std::abs(int32_t{x->right} - right) <= kAlikeColumns;
}

int FrameRuleTest(LayoutContext* c, const Blob* r) {
    const Blob* partner = FramePartner(c, r);
    if (partner == nullptr) {
        return 0;
    }
    int32_t distance = std::abs(int32_t{partner->top} - r->top);
    if (distance < kFrameMinRows || distance >= kFrameMaxRows) {
        return 0;
    }
    Blob box = *r;
    RectUnion(&box, partner);
    int32_t blocks = 0;
    int32_t left = 0;
    int32_t right = 0;
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        if (!SpanOverlaps(z->left, z->right, box.left, box.right) ||
            !SpanOverlaps(z->top, z->bottom, box.top, box.bottom)) {
            continue;
        }
        for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            bool bottom_in = b->bottom > box.top && b->bottom <= box.bottom;
            bool top_in = b->top >= box.top && b->top < box.bottom;
            if (!bottom_in && !top_in) {
                continue;
            }
            left = blocks == 0 ? b->left : std::min<int32_t>(left, b->left);
            right = blocks == 0 ? b->right : std::max<int32_t>(right, b->right);
            ++blocks;
        }
    }
    if (blocks == 0) {
        return 1;
    }
    if (blocks > kFrameMaxBlocks) {
        return 0;
    }
    int32_t tol = (int32_t{r->right} - r->left) / 10;
    bool left_ok = EndMatches(left, r->left, tol) || left < r->left;
    bool right_ok = EndMatches(right, r->right, tol) || right > r->right;
    return left_ok && right_ok ? 0 : 1;
}

void BlockUnderline(LayoutNode* block) {
    for (LayoutNode* line = BlockFirstLine(block); line != nullptr; line = line->next) {
        for (LayoutNode* w = LineFirstWord(line); w != nullptr; w = w->next) {
            w->flags |= kNodeUnderlined;
        }
    }
}

void UnderlineWordsMark(LayoutContext* c, Zone* zone, const Blob* r) {
    for (LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        if (!OverlapH(b, r) || !RuleBelowText(b, r)) {
            continue;
        }
        if (ExtentsAlike(r, b->left, b->right) &&
            r->bottom > int32_t{b->bottom} - kUnderlineReachRows) {
            BlockUnderline(b);
        } else if (RuleWithinBlock(r, b)) {
            BlockWordsUnderRuleMark(c, b, r);
        }
    }
}

void UnderlinesMark(LayoutContext* c) {
    for (const Blob* r = c->solid_boxes; r != nullptr; r = r->next) {
        if ((r->flags & kBlobCut) != 0) {
            continue;
        }
        int frame = -1;  // tested once, when a zone first lies above the rule
        for (Zone* z = c->zones; z != nullptr; z = z->next) {
            if (!OverlapH(z, r) || !RuleBelowText(z, r)) {
                continue;
            }
            if (frame < 0) {
                frame = FrameRuleTest(c, r);
            }
            if (frame == 0) {
                UnderlineWordsMark(c, z, r);
            }
        }
    }
}

void FirstPassRulesMerge(LayoutContext* c) {
    for (const Blob* r = c->horizontal_rules; r != nullptr; r = r->next) {
        if (BlobWidth(r) >= c->thresholds.y20) {
            continue;
        }
        Blob* x = c->solid_boxes;
        while (x != nullptr && !TouchAll(x, r)) {
            x = x->next;
        }
        if (x != nullptr) {
            x->left = r->left;
            x->top = r->top;
            x->right = r->right;
            x->bottom = r->bottom;
            continue;
        }
        Blob* copy = LayoutNew<Blob>(c);
        *copy = Blob{r->left, r->top, r->right, r->bottom, c->solid_boxes, 0};
        c->solid_boxes = copy;
    }
}

void LineWordAppend(LayoutNode* line, LayoutNode* word) {
    if (word->right < line->left || LineFirstWord(line) == nullptr) {
        word->next = LineFirstWord(line);
        line->first_child = word;
    } else {
        LayoutNode* w = LineFirstWord(line);
        while (w->next != nullptr) {
            w = w->next;
        }
        word->next = nullptr;
        w->next = word;
    }
    LineRefresh(line);
}

void ShortRulesIntoLines(LayoutContext* c) {
    for (Blob** link = &c->solid_boxes; *link != nullptr;) {
        Blob* r = *link;
        Zone* zone = nullptr;
        LayoutNode* block = nullptr;
        LayoutNode* line = nullptr;
        if (BlobWidth(r) >= c->thresholds.y20 || (r->flags & kBoxKeptRule) != 0 ||
            !ShortRuleTargetFind(c, r, &zone, &block, &line)) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        ShortRuleJoin(c, r, line, block, zone);
    }
}

}  // namespace qel
