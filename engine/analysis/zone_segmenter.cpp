// Zone segmenter: the root zone, the split passes with their budgets, the
// splits across and side by side, the rule and separator marks they read,
// the merge of contained zones and the single-column mode.
#include "analysis/zone_segmenter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "analysis/alignment_columns.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/reading_order.h"
#include "analysis/split_paths.h"
#include "analysis/white_space.h"
#include "foundation/image.h"

namespace qel {
namespace {

constexpr int32_t kStrongSetting = 6;  // gap setting of the strong split across
constexpr int32_t kWeakSetting = 3;
constexpr int32_t kSingleColumnSetting = 5;
constexpr int32_t kGraphicRuleRows = 16;   // a rule this near a dense graphic may be its edge
constexpr int32_t kRuleMarginColumns = 5;  // a tying rule keeps this far from the zone's sides
constexpr int32_t kMinSplitWidth = 50;     // narrower zones are never split side by side
constexpr int32_t kLowZoneRows = 80;
constexpr int32_t kShortZoneRows = 160;
constexpr int32_t kTableRowsLeast = 3;  // rows a path must cross before it counts as inside a table
constexpr int32_t kTableOuterCellFactor = 2;  // a table's first or last column: up to two cells wide
constexpr int32_t kWordLinesLeast = 3;        // lines on one side of a cut that make a row of words
constexpr int32_t kRiverSpaceSlack = 1;       // a word space beside a channel as wide as it
constexpr int32_t kLargeGapUnit = 10;       // a most common gap beyond 10 units of 8 rows
constexpr int32_t kLargeGapThreshold = 80;  // gives this threshold
constexpr int32_t kGraphicSlackRows = 8;    // rows a graphic may overhang a zone
constexpr int32_t kLineNearStripColumns = 2;

// The strips of a path (or stream), top to bottom.
const Blob* PathFirstStrip(const LayoutNode* path) {
    return static_cast<const Blob*>(path->first_child);
}

LayoutNode* BlockLast(LayoutNode* first) {
    LayoutNode* b = first;
    while (b != nullptr && BlockNext(b) != nullptr) {
        b = BlockNext(b);
    }
    return b;
}

template <typename R>
void RectSet(Zone* z, const R* r) {
    z->left = r->left;
    z->top = r->top;
    z->right = r->right;
    z->bottom = r->bottom;
}

// The empty rectangle of a new zone (left > right), which grows by union.
void RectEmpty(const LayoutContext* c, Zone* z) {
    z->left = static_cast<int16_t>(c->area_right);
    z->top = c->area_bottom;
    z->right = static_cast<int16_t>(c->area_left);
    z->bottom = c->area_top;
}

// Union that starts from an empty rectangle.
template <typename R>
void RectGrow(Zone* z, const R* r) {
    if (z->left > z->right || z->top > z->bottom) {
        RectSet(z, r);
    } else {
        RectUnion(z, r);
    }
}

// A rule's or block's rows overlap the other's by two thirds of the smaller
// of their heights.
template <typename A, typename B>
bool RowsOverlapTwoThirds(const A* a, const B* b) {
    return 3 * OvV(a, b) >= 2 * std::min(RectHeight(a), RectHeight(b));
}

bool RuleIsFlat(const Blob* r) {
    return (BlobHeight(r) >> 3) < BlobWidth(r) / 16;
}

void SeparatorRuleAdd(LayoutContext* c, int32_t column, int32_t top, int32_t bottom) {
    Blob* box = LayoutNew<Blob>(c);
    box->left = static_cast<int16_t>(column);
    box->top = static_cast<int16_t>(top);
    box->right = static_cast<int16_t>(column);
    box->bottom = static_cast<int16_t>(bottom);
    LayoutNode* rule = NodeFromRect(c, column, top, column, bottom);
    rule->first_child = box;
    rule->last_child = box;
    rule->flags = kRuleFrameEdge;
    rule->next = c->vertical_rules;
    c->vertical_rules = rule;
}

// The gap of block b below the lowest bottom above it, as a multiple of 8
// (rounded towards minus infinity); a narrow last block counts half again.
int32_t BlockGapRounded(const Zone* current, const LayoutNode* b, int32_t max_bottom) {
    int32_t gap = (int32_t{b->top} - max_bottom) & ~int32_t{7};
    bool narrow_last = BlockNext(b) == nullptr && (int32_t{b->right} - b->left) * 2 + 2 <=
                                                      int32_t{current->right} - current->left + 1;
    return narrow_last ? gap * 3 / 2 : gap;
}

// Walks the blocks after the first and cuts the zone before each one that
// split_before accepts; the new zones take new_budget, and so does every
// zone that was cut when set_cut_budget holds. Answers the number of cuts.
template <typename SplitBefore>
int32_t BlocksSplitWalk(LayoutContext* c, Zone* z, uint16_t new_budget, bool set_cut_budget,
                        SplitBefore&& split_before) {
    LayoutNode* first = z->blocks;
    if (first == nullptr) {
        return 0;
    }
    Zone* current = z;
    RectSet(current, first);
    int32_t max_bottom = first->bottom;
    int32_t splits = 0;
    LayoutNode* prev = first;
    for (LayoutNode* b = BlockNext(first); b != nullptr; prev = b, b = BlockNext(b)) {
        int32_t gap = BlockGapRounded(current, b, max_bottom);
        if (split_before(current, b, gap)) {
            BlockNextSet(prev, nullptr);
            BlockPrevSet(b, nullptr);
            if (set_cut_budget) {
                ZoneBudgetSet(current, new_budget);
            }
            Zone* n = ZoneNew(c);
            ZoneListInsertAfter(c, current, n);
            n->blocks = b;
            ZoneBudgetSet(n, new_budget);
            RectSet(n, b);
            current = n;
            ++splits;
        }
        RectUnion(current, b);
        max_bottom = std::max<int32_t>(max_bottom, b->bottom);
    }
    return splits;
}

// --- the passes ---------------------------------------------------------------

Zone* RootZoneBuild(LayoutContext* c, uint16_t budget) {
    Zone* root = ZoneNew(c);
    ZoneBlocksBuild(c, root);
    ZoneBudgetSet(root, budget);
    c->zones = root;
    return root;
}

// While segmenting, the context's rule pieces give way to the page's white
// rectangles; they come back however the segmenter ends.
class RulePiecesAside {
  public:
    explicit RulePiecesAside(LayoutContext* c) : c_(c), saved_(c->rule_pieces) {}
    ~RulePiecesAside() { c_->rule_pieces = saved_; }
    RulePiecesAside(const RulePiecesAside&) = delete;
    RulePiecesAside& operator=(const RulePiecesAside&) = delete;

  private:
    LayoutContext* c_;
    Blob* saved_;
};

void ZonesBudgetClear(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        ZoneBudgetSet(z, 0);
    }
}

// The strong splits of z: across at setting 6, then side by side along paths
// spanning a whole zone. True when the zone list changed.
bool ZoneStrongSplit(LayoutContext* c, Zone* z, const Zone* s) {
    const int32_t before = ZoneListCount(c);
    if (ZoneBudget(z) > 0) {
        ZoneHorizontalSplit(c, z, kStrongSetting);
    }
    for (Zone* p = z; p != nullptr && p != s;) {
        Zone* next = p->next;
        if (ZoneBudget(p) > 0) {
            ZoneVerticalSplit(c, p, 1);
        }
        p = next;
    }
    return ZoneListCount(c) != before;
}

// The weak side-by-side split of one zone; its pieces are ordered band by
// band, and a zone that did not split loses most of its budget.
void ZoneWeakVerticalSplit(LayoutContext* c, Zone* p) {
    Zone* after = p->next;
    int32_t splits = ZoneVerticalSplit(c, p, 0);
    if (p->next != after) {
        ZonePiecesReorder(c, ZoneListPrev(c, p), p, after);
    }
    if (splits == 0) {
        ZoneBudgetSet(p, ZoneBudget(p) > 2 ? 2 : 0);
    }
}

// One pass over the zone list; false when a strong split changed the list
// and the pass must start again from the first zone.
bool SegmentPass(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr;) {
        Zone* s = z->next;
        RuledBlocksMark(c, z);
        SeparatorLinesMark(c, z);
        if (ZoneStrongSplit(c, z, s)) {
            return false;
        }
        if (ZoneHorizontalSplit(c, z, kWeakSetting) == 0 && ZoneBudget(z) > 0) {
            ZoneBudgetSet(z, static_cast<uint16_t>(ZoneBudget(z) - 1));
        }
        for (Zone* p = z; p != nullptr && p != s;) {
            Zone* next = p->next;
            ZoneWeakVerticalSplit(c, p);
            // the pieces of p now lie between p's old neighbours
            p = next;
        }
        z = s;
    }
    return true;
}

// Merges z2 into z1: z1's blocks become z2's followed by its own.
void ZoneMergeInto(LayoutContext* c, Zone* z1, Zone* z2) {
    ZoneListRemove(c, z2);
    LayoutNode* last = BlockLast(z2->blocks);
    if (last != nullptr) {
        BlockNextSet(last, z1->blocks);
        if (z1->blocks != nullptr) {
            BlockPrevSet(z1->blocks, last);
        }
        z1->blocks = z2->blocks;
    }
    z2->blocks = nullptr;
    ZoneRebuild(c, z1);
}

// inner lies in outer's columns and, with a tolerance of tol rows at both
// ends, in its rows.
bool ZoneInside(const Zone* inner, const Zone* outer, int32_t tol) {
    return outer->left <= inner->left && inner->right <= outer->right &&
           int32_t{outer->top} - tol <= inner->top && inner->bottom <= int32_t{outer->bottom} + tol;
}

bool ZonesContainedMergeOnce(LayoutContext* c) {
    bool merged = false;
    for (Zone* z1 = c->zones; z1 != nullptr; z1 = z1->next) {
        for (Zone* z2 = z1->next; z2 != nullptr;) {
            Zone* next = z2->next;
            const int32_t h1 = ZoneHeight(z1);
            const int32_t w1 = ZoneWidth(z1);
            const int32_t h2 = ZoneHeight(z2);
            const int32_t w2 = ZoneWidth(z2);
            bool small = (h2 <= h1 / 4 || w2 <= w1 / 4) && ZoneInside(z2, z1, h2 / 8);
            bool large = (h2 / 4 >= h1 || w2 / 4 >= w1) && ZoneInside(z1, z2, h1 / 8);
            if (small || large) {
                ZoneMergeInto(c, z1, z2);
                merged = true;
            }
            z2 = next;
        }
    }
    return merged;
}

// --- split along a path -----------------------------------------------------------

// Whether line L stays left of the path: strip s covers its rows, nx is the
// cut column of the strip below.
bool LineStaysLeft(const LayoutNode* line, const Blob* s, int32_t nx) {
    const int32_t h = NodeHeight(line);
    bool upper_ok = line->bottom <= s->bottom || line->left + kLineNearStripColumns < nx;
    bool lower_ok =
        s->bottom < line->bottom - 2 * (h / 5) || line->left + kLineNearStripColumns <= s->right;
    return upper_ok && lower_ok;
}

void BlockRectFromLines(LayoutNode* b) {
    LayoutNode* line = BlockFirstLine(b);
    b->left = line->left;
    b->top = line->top;
    b->right = line->right;
    b->bottom = line->bottom;
    LayoutNode* last = line;
    for (; line != nullptr; line = line->next) {
        RectUnion(b, line);
        last = line;
    }
    BlockLastLineSet(b, last);
}

struct BlockChain {
    LayoutNode* head = nullptr;
    LayoutNode* last = nullptr;
    void Append(LayoutNode* b) {
        BlockNextSet(b, nullptr);
        BlockPrevSet(b, last);
        if (last != nullptr) {
            BlockNextSet(last, b);
        } else {
            head = b;
        }
        last = b;
    }
};

// Cuts block b at the path: null when all of it stays, b when all of it goes,
// else a new block holding the lines that go (b keeps the others).
LayoutNode* BlockCutAtStrip(LayoutContext* c, LayoutNode* b, const Blob* s) {
    const int32_t nx = s->next != nullptr ? s->next->right : s->right;
    LayoutNode* before = nullptr;
    LayoutNode* line = BlockFirstLine(b);
    while (line != nullptr && LineStaysLeft(line, s, nx)) {
        before = line;
        line = line->next;
    }
    if (line == nullptr) {
        return nullptr;
    }
    if (before == nullptr) {
        return b;
    }
    before->next = nullptr;
    LayoutNode* right = NodeFromRect(c, line->left, line->top, line->right, line->bottom);
    BlockFirstLineSet(right, line);
    BlockRectFromLines(right);
    BlockRectFromLines(b);
    return right;
}

}  // namespace

// --- separators from graphics -------------------------------------------------------

void FrameSeparatorsAdd(LayoutContext* c) {
    for (const LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
        if ((g->flags & kNodeInsideFrame) == 0) {
            continue;
        }
        SeparatorRuleAdd(c, g->left, g->top, g->bottom);
        SeparatorRuleAdd(c, g->right, g->top, g->bottom);
    }
}

void GraphicRulesMark(LayoutContext* c) {
    for (const LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
        if ((g->flags & kNodeDense) == 0) {
            continue;
        }
        const int32_t gw = NodeWidth(g);
        for (Blob* r = c->horizontal_rules; r != nullptr; r = r->next) {
            const int32_t rw = BlobWidth(r);
            int32_t vgap =
                std::max(int32_t{r->top} - g->bottom - 1, int32_t{g->top} - r->bottom - 1);
            if (vgap > kGraphicRuleRows || (rw > gw && 3 * rw > 4 * gw)) {
                continue;
            }
            int32_t ov = std::min(int32_t{g->right} - r->left + 1, int32_t{r->right} - g->left + 1);
            if (4 * ov >= 3 * std::min(rw, gw)) {
                r->flags |= kRuleAlongGraphic;
            }
        }
    }
}

// --- the segmenter ------------------------------------------------------------------

int32_t ZonesBudgetCount(const LayoutContext* c) {
    int32_t n = 0;
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        if (ZoneBudget(z) > 0) {
            ++n;
        }
    }
    return n;
}

void ZonesSegment(LayoutContext* c) {
    if (c->finished_lines == nullptr) {
        return;
    }
    const int32_t lines = NodeListCount(c->finished_lines);
    Zone* root = RootZoneBuild(c, kZoneBudgetFull);
    AlignmentColumnsFind(c, root);
    RulePiecesAside aside(c);
    c->rule_pieces = PageWhiteRectsFind(c, root);
    // Every split adds a zone holding text and every pass without one lowers
    // a budget, so the passes end; the cap only guards against a split that
    // would leave a zone without text.
    int32_t passes_left = 16 * (lines + 2);
    while (ZonesBudgetCount(c) > 0) {
        if (--passes_left < 0) {
            ZonesBudgetClear(c);
            break;
        }
        SegmentPass(c);
    }
    ZonesSplitAtSizeChange(c);
    LargeZonesOverlapSplit(c);
    ContainedZonesMerge(c);
}

// --- splitting across ---------------------------------------------------------------

int32_t ZoneHorizontalSplit(LayoutContext* c, Zone* z, int32_t setting) {
    if (ZoneBudget(z) == 0 || z->blocks == nullptr) {
        return 0;
    }
    if (ZoneBudget(z) > 2 && ZoneGutterTest(c, z)) {
        return 0;
    }
    const int32_t g = ZoneSplitThreshold(c, z, setting);
    RuleBlocksMark(c, z);
    const Zone whole = *z;
    return BlocksSplitWalk(c, z, kZoneBudgetFull, true,
                           [&](const Zone* current, const LayoutNode* b, int32_t gap) {
                               if ((b->flags & kBlockTied) != 0) {
                                   return false;
                               }
                               if ((b->flags & kBlockRuled) == 0 && !(g >= 1 && gap > g)) {
                                   return false;
                               }
                               // the veto looks at the columns of the whole zone and the blocks
                               // still chained to b
                               Zone view = whole;
                               view.blocks = current->blocks;
                               return !SplitRuleVeto(c, &view, b);
                           });
}

int32_t ZoneSplitThreshold(LayoutContext* c, const Zone* z, int32_t setting) {
    const LayoutNode* first = z->blocks;
    if (first == nullptr || BlockNext(first) == nullptr) {
        return 0;
    }
    const int32_t dpi = LayoutDpiEffective(c->image->y_dpi);
    const int32_t n = std::max<int32_t>(1, (dpi * setting + 299) / 300);
    // the units (8 rows) of each gap below the lowest bottom above
    int32_t top_unit = 0;
    int32_t max_bottom = first->bottom;
    for (const LayoutNode* b = BlockNext(first); b != nullptr; b = BlockNext(b)) {
        top_unit = std::max(top_unit, std::max(0, int32_t{b->top} - max_bottom) >> 3);
        max_bottom = std::max<int32_t>(max_bottom, b->bottom);
    }
    const uint32_t units = static_cast<uint32_t>(top_unit) + 1;
    auto* hist = static_cast<int32_t*>(LayoutScratchTake(c, units * sizeof(int32_t)));
    std::memset(hist, 0, units * sizeof(int32_t));
    int32_t m = 0;
    int32_t best = 0;
    max_bottom = first->bottom;
    for (const LayoutNode* b = BlockNext(first); b != nullptr; b = BlockNext(b)) {
        int32_t d = std::max(0, int32_t{b->top} - max_bottom) >> 3;
        if (++hist[d] > best) {
            best = hist[d];
            m = d;
        }
        max_bottom = std::max<int32_t>(max_bottom, b->bottom);
    }
    if (m > kLargeGapUnit) {
        return kLargeGapThreshold;
    }
    const int32_t top = top_unit;
    int32_t u = top + 1;
    int32_t empty = 0;
    bool empty_run = false;
    for (int32_t x = m + 1; x <= top; ++x) {
        if (x >= m + (3 * n + 1) / 2) {
            u = x;
            break;
        }
        empty = hist[x] == 0 ? empty + 1 : 0;
        if (empty >= n) {
            u = x;
            empty_run = true;
            break;
        }
    }
    if (empty_run || u >= m + 3 * n / 2) {
        return 8 * u;
    }
    if (top - m >= n) {
        return 8 * (m + 3 * (top - m) / 4);
    }
    return 0;
}

bool ZoneGutterTest(LayoutContext* c, const Zone* z) {
    const int32_t width = ZoneWidth(z);
    if (z->blocks == nullptr || width <= 0) {
        return false;
    }
    int32_t gap = 0;
    for (const LayoutNode* a = z->blocks; BlockNext(a) != nullptr; a = BlockNext(a)) {
        gap = std::max(gap, int32_t{BlockNext(a)->top} - a->bottom);
    }
    const int32_t w = std::max(gap / 8, int32_t{c->thresholds.x10});
    auto* covered = static_cast<uint8_t*>(LayoutScratchTake(c, static_cast<uint32_t>(width)));
    std::memset(covered, 0, static_cast<size_t>(width));
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        for (const LayoutNode* line = BlockFirstLine(b); line != nullptr; line = line->next) {
            int32_t from = std::max<int32_t>(line->left, z->left);
            int32_t to = std::min<int32_t>(line->right, z->right);
            for (int32_t x = from; x <= to; ++x) {
                covered[x - z->left] = 1;
            }
        }
    }
    int32_t x = z->left;
    while (x <= z->right) {
        if (covered[x - z->left] != 0) {
            ++x;
            continue;
        }
        const int32_t x0 = x;
        while (x <= z->right && covered[x - z->left] == 0) {
            ++x;
        }
        const int32_t x1 = x;  // first covered column, or one past the right edge
        const int32_t r = z->right - x1;
        const int32_t l = x0 - z->left;
        if (x1 - x0 > w && r <= 2 * l && 2 * r >= l) {
            return true;
        }
    }
    return false;
}

void RuleBlocksMark(const LayoutContext* c, Zone* z) {
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        b->flags &= static_cast<uint16_t>(~kBlockTied);
    }
    for (const LayoutNode* r = c->vertical_rules; r != nullptr; r = r->next) {
        if (!(r->left - kRuleMarginColumns > z->left && r->right + kRuleMarginColumns < z->right)) {
            continue;
        }
        if (3 * OvV(r, z) < 2 * NodeHeight(r) || !RuleSeparatesText(z, r)) {
            continue;
        }
        bool started = false;
        for (LayoutNode* b = z->blocks; b != nullptr && b->top < r->bottom; b = BlockNext(b)) {
            started = started || b->bottom > r->top;
            const LayoutNode* prev = BlockPrev(b);
            if (started && prev != nullptr && RowsOverlapTwoThirds(prev, r)) {
                b->flags |= kBlockTied;
            }
        }
    }
}

bool SplitRuleVeto(const LayoutContext* c, const Zone* z, const LayoutNode* b) {
    const LayoutNode* prev = BlockPrev(b);
    if (prev == nullptr) {
        return false;
    }
    for (const LayoutNode* r = c->vertical_rules; r != nullptr; r = r->next) {
        if (OverlapH(r, z) && RowsOverlapTwoThirds(r, b) && RowsOverlapTwoThirds(r, prev) &&
            RuleSeparatesText(z, r)) {
            return true;
        }
    }
    return false;
}

void RuledBlocksMark(const LayoutContext* c, Zone* z) {
    const int32_t zw = ZoneWidth(z);
    for (const Blob* r = c->horizontal_rules; r != nullptr; r = r->next) {
        const int32_t rw = BlobWidth(r);
        if (!OverlapV(r, z) || (rw < zw && 3 * zw > 4 * rw) || 3 * rw > 4 * zw) {
            continue;
        }
        if (4 * OvH(r, z) < 3 * zw || !RuleIsFlat(r)) {
            continue;
        }
        const int32_t middle = (int32_t{r->top} + r->bottom) / 2;
        LayoutNode* b = z->blocks;
        while (b != nullptr && b->top < middle) {
            b = BlockNext(b);
        }
        if (b == nullptr) {
            continue;
        }
        for (LayoutNode* line = BlockFirstLine(b); line != nullptr; line = line->next) {
            line->flags |= kLineUnderRule;
        }
    }
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        bool all = true;
        for (const LayoutNode* line = BlockFirstLine(b); line != nullptr; line = line->next) {
            all = all && (line->flags & kLineUnderRule) != 0;
        }
        if (all) {
            b->flags |= kBlockRuled;
        }
    }
}

void SeparatorLinesMark(const LayoutContext* c, Zone* z) {
    for (const LayoutNode* r = c->vertical_rules; r != nullptr; r = r->next) {
        for (LayoutNode* b = z->blocks; b != nullptr && b->top < r->bottom; b = BlockNext(b)) {
            if (!OverlapV(b, r)) {
                continue;
            }
            LayoutNode* line = BlockFirstLine(b);
            while (line != nullptr && line->left < r->left) {
                line = line->next;
            }
            if (line != nullptr) {
                line->flags |= kLineAfterSeparator;
            }
        }
    }
    for (const LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
        bool within = g->left + 1 >= z->left && g->right - 1 <= z->right &&
                      z->top <= g->top + kGraphicSlackRows &&
                      z->bottom >= g->bottom - kGraphicSlackRows;
        if (!within) {
            continue;
        }
        for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            if (!OverlapV(b, g)) {
                continue;
            }
            LayoutNode* line = BlockFirstLine(b);
            while (line != nullptr && line->left < g->left) {
                line = line->next;
            }
            if (line == nullptr) {
                continue;
            }
            bool inside = line->left + 1 >= g->left && line->right - 1 <= g->right &&
                          line->top + kGraphicSlackRows >= g->top &&
                          line->bottom - kGraphicSlackRows <= g->bottom;
            if (!inside) {
                line->flags |= kLineAfterSeparator;
            }
        }
    }
}

// --- splitting side by side -------------------------------------------------------------

int32_t ZoneVerticalSplit(LayoutContext* c, Zone* z, int32_t mode) {
    if (ZoneBudget(z) == 0 || ZoneWidth(z) < kMinSplitWidth || z->blocks == nullptr) {
        return 0;
    }
    LayoutScratchRewinder rewind(c);
    Blob* map = ZoneWhiteMap(c, z);
    Zone* target = z;
    LayoutNode* paths = SplitPathsFind(c, z, map, &target, mode);
    if (paths == nullptr || target == nullptr) {
        return 0;
    }
    const int32_t blocks = ZoneBlockCount(target);
    const int32_t height = ZoneHeight(target);
    if (blocks < 2 && height < kLowZoneRows) {
        paths = SplitPathsFilter(target, paths, 4 * int32_t{c->thresholds.x4});
    } else if (blocks < 3 && height < kShortZoneRows) {
        paths = SplitPathsFilter(target, paths, 2 * int32_t{c->thresholds.x4});
    }
    paths = TableColumnPathsDrop(c, target, paths, c->thresholds.x30);
    paths = WordSpacePathsDrop(c, target, paths, c->thresholds.x30);
    int32_t splits = 0;
    for (LayoutNode* p = paths; p != nullptr;) {
        LayoutNode* next = p->next;
        splits += ZoneSplitAlongPath(c, target, p);
        p = next;
    }
    return splits;
}

LayoutNode* SplitPathsFilter(const Zone* z, LayoutNode* paths, int32_t tolerance) {
    LayoutNode* kept = nullptr;
    LayoutNode** tail = &kept;
    for (LayoutNode* p = paths; p != nullptr;) {
        LayoutNode* next = p->next;
        const int32_t x = p->right;
        bool any_left = false;
        bool any_right = false;
        int32_t left_edge = 0;   // largest right of the lines left of x
        int32_t right_edge = 0;  // smallest left of the lines at or right of x
        for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
                if (l->left < x) {
                    left_edge = any_left ? std::max<int32_t>(left_edge, l->right) : l->right;
                    any_left = true;
                } else {
                    right_edge = any_right ? std::min<int32_t>(right_edge, l->left) : l->left;
                    any_right = true;
                }
            }
        }
        if (!(any_left && any_right && right_edge - left_edge <= tolerance)) {
            p->next = nullptr;
            *tail = p;
            tail = &p->next;
        }
        p = next;
    }
    return kept;
}

// A white path between the columns of a table has table cells on both sides
// of it in nearly every row it crosses; cutting there reads the table's last
// columns apart from its rows, so such a path is no split between columns of
// text. Columns of text put wide lines against their gutter. A table's outer
// columns (item names first, sums last) may be wider than its cells, so a row
// also counts when the wider of the two is its row's outermost line on that
// side, no wider than two cells, beside a narrow one: text running into a
// gutter is wider, and the narrow side keeps a column of text out.
bool CutBetweenCells(const LayoutNode* block, const LayoutNode* left, const LayoutNode* right,
                     int32_t narrow) {
    const int32_t wl = RectWidth(left);
    const int32_t wr = RectWidth(right);
    if (wl <= narrow && wr <= narrow) {
        return true;
    }
    const int32_t outer = kTableOuterCellFactor * narrow;
    const bool first = left == BlockFirstLine(block) && wl <= outer;
    const bool last = right->next == nullptr && wr <= outer;
    return (first && wr <= narrow) || (last && wl <= narrow);
}

// Calls fn (block, left, right) for every block the path crosses with lines
// on both sides of the cut: left the last line ending at or left of the cut
// column, right the first line starting right of it.
template <typename Fn>
void PathCrossedRowsEach(const Zone* z, const LayoutNode* path, Fn&& fn) {
    const Blob* s = PathFirstStrip(path);
    for (const LayoutNode* b = z->blocks; b != nullptr && s != nullptr; b = BlockNext(b)) {
        while (s != nullptr && s->bottom <= b->top) {
            s = s->next;
        }
        if (s == nullptr || s->top > b->bottom) {
            continue;
        }
        const LayoutNode* left = nullptr;
        const LayoutNode* right = nullptr;
        for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
            if (l->right <= s->right) {
                left = l;
            } else if (l->left > s->right && right == nullptr) {
                right = l;
            }
        }
        if (left != nullptr && right != nullptr) {
            fn(b, left, right);
        }
    }
}

// Calls fn (line) for every line of a crossed row on one side of the cut:
// left of it the lines up to `left`, right of it those from `right` on.
template <typename Fn>
void RowSideLinesEach(const LayoutNode* block, const LayoutNode* left, const LayoutNode* right,
                      bool left_side, Fn&& fn) {
    const LayoutNode* l = left_side ? BlockFirstLine(block) : right;
    const LayoutNode* end = left_side ? left->next : nullptr;
    for (; l != end && l != nullptr; l = l->next) {
        fn(l);
    }
}

// True when the rows on one side of the cut are lines of words rather than
// rows of table cells. Widely spaced text (justified type of fixed pitch in
// narrow columns) falls apart into one line per word, each narrow like a
// cell. A table's cells stand in columns, so the white between them runs
// down through its rows; the words of running text fill their column, and
// every column of it is inked in most rows. So: at least half the crossed
// rows hold several lines on that side, and no column between the side's
// outer edges is left white by three quarters of the rows or more (a heading
// or a spanning cell may cross a table's channel).
bool PathSideHoldsWordLines(LayoutContext* c, const Zone* z, const LayoutNode* path,
                            bool left_side) {
    int32_t crossed = 0;
    int32_t wordy = 0;  // crossed rows of several lines on the side
    int32_t lo = INT32_MAX;
    int32_t hi = INT32_MIN;
    PathCrossedRowsEach(z, path,
                        [&](const LayoutNode* b, const LayoutNode* left, const LayoutNode* right) {
                            ++crossed;
                            int32_t n = 0;
                            RowSideLinesEach(b, left, right, left_side, [&](const LayoutNode* l) {
                                ++n;
                                lo = std::min<int32_t>(lo, l->left);
                                hi = std::max<int32_t>(hi, l->right);
                            });
                            wordy += n >= kWordLinesLeast ? 1 : 0;
                        });
    if (crossed < kTableRowsLeast || 2 * wordy < crossed || hi < lo) {
        return false;
    }
    // The rows inking each column from lo to hi, each row counted once (its
    // lines may overlap): one walk over the side's lines, however many.
    const auto width = static_cast<uint32_t>(hi - lo + 1);
    auto* inking = static_cast<uint32_t*>(LayoutScratchTake(c, 2 * width * sizeof(uint32_t)));
    uint32_t* row_of = inking + width;  // the last row that inked the column, from 1
    std::memset(inking, 0, 2 * width * sizeof(uint32_t));
    uint32_t row = 0;
    PathCrossedRowsEach(z, path,
                        [&](const LayoutNode* b, const LayoutNode* left, const LayoutNode* right) {
                            ++row;
                            RowSideLinesEach(b, left, right, left_side, [&](const LayoutNode* l) {
                                for (int32_t x = l->left; x <= l->right; ++x) {
                                    if (row_of[x - lo] != row) {
                                        row_of[x - lo] = row;
                                        ++inking[x - lo];
                                    }
                                }
                            });
                        });
    // How many rows ink a column changes only at line edges, so the columns
    // just outside each line's edges are the ones to test.
    bool channel = false;
    PathCrossedRowsEach(z, path,
                        [&](const LayoutNode* b, const LayoutNode* left, const LayoutNode* right) {
                            RowSideLinesEach(b, left, right, left_side, [&](const LayoutNode* l) {
                                for (int32_t x : {int32_t{l->left} - 1, int32_t{l->right} + 1}) {
                                    if (x > lo && x < hi && 4 * int64_t{inking[x - lo]} <= crossed) {
                                        channel = true;
                                    }
                                }
                            });
                        });
    return !channel;
}

// The white between the line next to the cut on one side of a crossed row
// and its neighbour away from the cut, when both are no wider than `narrow`
// (words standing alone); -1 when there is no such pair.
int32_t RowSideSpaceBesideCut(const LayoutNode* block, const LayoutNode* left,
                              const LayoutNode* right, bool left_side, int32_t narrow) {
    const LayoutNode* near = left_side ? left : right;
    const LayoutNode* far = nullptr;
    if (left_side) {
        for (const LayoutNode* l = BlockFirstLine(block); l != nullptr && l != left; l = l->next) {
            far = l;
        }
    } else {
        far = right->next;
    }
    if (far == nullptr || RectWidth(far) > narrow || RectWidth(near) > narrow) {
        return -1;
    }
    return left_side ? int32_t{near->left} - far->right - 1 : int32_t{far->left} - near->right - 1;
}

bool PathSplitsTableRows(LayoutContext* c, const Zone* z, const LayoutNode* path, int32_t narrow) {
    int32_t crossed = 0;  // blocks with lines on both sides of the cut
    int32_t cells = 0;    // of those, blocks whose neighbours at the cut are table cells
    PathCrossedRowsEach(z, path, [&](const LayoutNode* b, const LayoutNode* left,
                                     const LayoutNode* right) {
        ++crossed;
        if (CutBetweenCells(b, left, right, narrow)) {
            ++cells;
        }
    });
    if (crossed < kTableRowsLeast || 4 * cells < 3 * crossed) {
        return false;
    }
    return !PathSideHoldsWordLines(c, z, path, true) && !PathSideHoldsWordLines(c, z, path, false);
}

// The widest white run between the words of a line (0 for a single word).
int32_t LineWidestWordGap(const LayoutNode* line) {
    const LayoutNode* w = LineFirstWord(line);
    if (w == nullptr) {
        return 0;
    }
    int32_t widest = 0;
    int32_t reach = w->right;
    for (w = w->next; w != nullptr; w = w->next) {
        widest = std::max(widest, int32_t{w->left} - reach - 1);
        reach = std::max<int32_t>(reach, w->right);
    }
    return widest;
}

// A white path whose channel, in most rows it crosses, is no wider than the
// spaces between the words of the lines on either side of it is a river of
// word spaces lined up in justified text, not a gutter between columns: the
// lines run on across it. A gutter is wider than the word spaces beside it.
// On a side whose lines are single words (PathSideHoldsWordLines), the
// channel is a word space when it is as wide (within a column) as the space
// between the line next to it and that line's neighbour: justified type
// spaces a line's words alike, while a gutter's width has nothing to do with
// the spaces of the columns beside it.
bool PathRunsThroughWordSpaces(LayoutContext* c, const Zone* z, const LayoutNode* path,
                               int32_t narrow) {
    const bool words_left = PathSideHoldsWordLines(c, z, path, true);
    const bool words_right = PathSideHoldsWordLines(c, z, path, false);
    int32_t crossed = 0;  // blocks with lines on both sides of the cut
    int32_t spaces = 0;   // of those, blocks where the cut is no wider than a word space
    PathCrossedRowsEach(
        z, path, [&](const LayoutNode* b, const LayoutNode* left, const LayoutNode* right) {
            ++crossed;
            const int32_t gap = int32_t{right->left} - left->right - 1;
            const int32_t space = std::max(LineWidestWordGap(left), LineWidestWordGap(right));
            // Justified type spaces the words of a line alike: a channel
            // through a line of words standing alone is one of its spaces
            // when it is as wide as the space beside it.
            bool alike = false;
            for (bool side : {true, false}) {
                if (side ? words_left : words_right) {
                    const int32_t beside = RowSideSpaceBesideCut(b, left, right, side, narrow);
                    alike = alike || (beside >= 0 && std::abs(gap - beside) <= kRiverSpaceSlack);
                }
            }
            if (gap <= space || alike) {
                ++spaces;
            }
        });
    return crossed >= kTableRowsLeast && 2 * spaces >= crossed;
}

// The paths for which drop answers false, in their order.
template <typename Drop>
LayoutNode* PathsKeep(LayoutNode* paths, Drop&& drop) {
    LayoutNode* kept = nullptr;
    LayoutNode** tail = &kept;
    for (LayoutNode* p = paths; p != nullptr;) {
        LayoutNode* next = p->next;
        if (!drop(p)) {
            p->next = nullptr;
            *tail = p;
            tail = &p->next;
        }
        p = next;
    }
    return kept;
}

LayoutNode* WordSpacePathsDrop(LayoutContext* c, const Zone* z, LayoutNode* paths,
                               int32_t narrow) {
    return PathsKeep(paths,
                     [&](const LayoutNode* p) { return PathRunsThroughWordSpaces(c, z, p, narrow); });
}

LayoutNode* TableColumnPathsDrop(LayoutContext* c, const Zone* z, LayoutNode* paths,
                                 int32_t narrow) {
    return PathsKeep(paths,
                     [&](const LayoutNode* p) { return PathSplitsTableRows(c, z, p, narrow); });
}

int32_t ZoneSplitAlongPath(LayoutContext* c, Zone* z, const LayoutNode* path) {
    const Blob* s = PathFirstStrip(path);
    if (z->blocks == nullptr || s == nullptr) {
        return 0;
    }
    Zone* n = ZoneNew(c);
    ZoneListInsertAfter(c, z, n);
    RectEmpty(c, z);
    BlockChain stay;
    BlockChain go;
    for (LayoutNode* b = z->blocks; b != nullptr;) {
        LayoutNode* next = BlockNext(b);
        // strips that end at or above the block's top have been passed
        while (s != nullptr && s->bottom <= b->top) {
            s = s->next;
        }
        if (s == nullptr) {
            for (; b != nullptr; b = next) {
                next = BlockNext(b);
                stay.Append(b);
                RectGrow(z, b);
            }
            break;
        }
        LayoutNode* right = BlockCutAtStrip(c, b, s);
        if (right != b) {
            stay.Append(b);
            RectGrow(z, b);
        }
        if (right != nullptr) {
            go.Append(right);
            RectGrow(n, right);
        }
        b = next;
    }
    if (go.head == nullptr) {
        ZoneListRemove(c, n);
        z->blocks = stay.head;
        ZoneRebuild(c, z);
        return 0;
    }
    if (stay.head == nullptr) {
        ZoneListRemove(c, n);
        z->blocks = go.head;
        z->left = n->left;
        z->top = n->top;
        z->right = n->right;
        z->bottom = n->bottom;
        return 0;
    }
    z->blocks = stay.head;
    n->blocks = go.head;
    ZoneBudgetSet(z, kZoneBudgetFull);
    ZoneBudgetSet(n, kZoneBudgetFull);
    ZoneRebuild(c, z);
    ZoneRebuild(c, n);
    return 1;
}

void ContainedZonesMerge(LayoutContext* c) {
    while (ZonesContainedMergeOnce(c)) {
    }
}

// --- single-column mode -----------------------------------------------------------------

namespace {

void PictureBlocksMark(const LayoutContext* c, Zone* z) {
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        b->flags &= static_cast<uint16_t>(~kBlockTied);
    }
    for (const PictureRegion* pr = c->picture_regions; pr != nullptr; pr = pr->next) {
        LayoutNode* b = z->blocks;
        while (b != nullptr && b->bottom <= pr->top) {
            b = BlockNext(b);
        }
        if (b == nullptr) {
            continue;
        }
        for (b = BlockNext(b); b != nullptr && b->top < pr->bottom; b = BlockNext(b)) {
            b->flags |= kBlockTied;
        }
    }
}

int32_t ZoneGapSplit(LayoutContext* c, Zone* z) {
    const int32_t g = ZoneSplitThreshold(c, z, kSingleColumnSetting);
    if (g < 1) {
        return 0;
    }
    return BlocksSplitWalk(c, z, 0, false, [&](const Zone*, const LayoutNode* b, int32_t gap) {
        return (b->flags & kBlockTied) == 0 && gap > g;
    });
}

}  // namespace

void ZonesSingleColumn(LayoutContext* c) {
    if (c->finished_lines != nullptr) {
        Zone* root = RootZoneBuild(c, 0);
        PictureBlocksMark(c, root);
        ZoneGapSplit(c, root);
    }
    c->blobs = nullptr;
}

}  // namespace qel
