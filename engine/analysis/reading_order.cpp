// Reading order and zone refinement after the zone segmenter's splits.
#include "analysis/reading_order.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"

namespace qel {
namespace {

// The rows that a run of split pieces shares.
struct RowBand {
    int32_t top;
    int32_t bottom;
    RowBand* next;
};

bool BandOverlaps(const RowBand* band, const Zone* z) {
    return band->top <= z->bottom && z->top <= band->bottom;
}

// Bands stay sorted by top; a band that now reaches into its successor
// absorbs it.
void BandsMergeOverlapping(RowBand* bands) {
    for (RowBand* band = bands; band != nullptr; band = band->next) {
        while (band->next != nullptr && band->next->top < band->bottom) {
            band->bottom = std::max(band->bottom, band->next->bottom);
            band->next = band->next->next;
        }
    }
}

RowBand* BandsBuild(LayoutContext* c, Zone* first, const Zone* after) {
    RowBand* bands = nullptr;
    for (Zone* z = first; z != nullptr && z != after; z = z->next) {
        RowBand* band = bands;
        while (band != nullptr && !BandOverlaps(band, z)) {
            band = band->next;
        }
        if (band != nullptr) {
            band->top = std::min<int32_t>(band->top, z->top);
            band->bottom = std::max<int32_t>(band->bottom, z->bottom);
            BandsMergeOverlapping(bands);
            continue;
        }
        RowBand* fresh = LayoutNew<RowBand>(c);
        fresh->top = z->top;
        fresh->bottom = z->bottom;
        RowBand** at = &bands;
        while (*at != nullptr && (*at)->top < fresh->top) {
            at = &(*at)->next;
        }
        fresh->next = *at;
        *at = fresh;
    }
    return bands;
}

// Unlinks the zone at *link and appends it at *tail.
void ZoneMoveTo(Zone** link, Zone*** tail) {
    Zone* z = *link;
    *link = z->next;
    z->next = nullptr;
    **tail = z;
    *tail = &z->next;
}

int32_t BlockLineCount(const LayoutNode* b) {
    int32_t n = 0;
    for (const LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
        ++n;
    }
    return n;
}

bool LonePictureLine(const LayoutNode* b) {
    return BlockLineCount(b) == 1 && (BlockFirstLine(b)->flags & kNodePictureLine) != 0;
}

// Restores the previous links of a block chain from its next links.
void BlockChainRelink(LayoutNode* first) {
    LayoutNode* prev = nullptr;
    for (LayoutNode* b = first; b != nullptr; b = BlockNext(b)) {
        BlockPrevSet(b, prev);
        prev = b;
    }
}

int64_t AreaThreshold(const LayoutContext* c) {
    return int64_t{4} * c->thresholds.y300 * c->thresholds.x30;
}

// Rows and columns a zone of the list shares with z; 0 when they are apart.
int64_t OverlapArea(const Zone* z, const Zone* other) {
    if (!OverlapH(z, other) || !OverlapV(z, other)) {
        return 0;
    }
    return int64_t{OvV(z, other)} * OvH(z, other);
}

struct BlockGroup {
    int32_t left;
    int32_t right;
};

BlockGroup TopGroup(const Zone* z) {
    const LayoutNode* b = z->blocks;
    BlockGroup g = {b->left, b->right};
    int32_t limit = int32_t{z->top} + ZoneHeight(z) / 3;
    b = BlockNext(b);
    for (int taken = 0; b != nullptr && taken < 3 && b->top <= limit; ++taken, b = BlockNext(b)) {
        g.left = std::min<int32_t>(g.left, b->left);
        g.right = std::max<int32_t>(g.right, b->right);
    }
    return g;
}

BlockGroup BottomGroup(const Zone* z, const LayoutNode* last) {
    BlockGroup g = {last->left, last->right};
    int32_t limit = int32_t{z->bottom} - ZoneHeight(z) / 3;
    const LayoutNode* b = BlockPrev(last);
    for (int taken = 0; b != nullptr && taken < 3 && b->bottom >= limit;
         ++taken, b = BlockPrev(b)) {
        g.left = std::min<int32_t>(g.left, b->left);
        g.right = std::max<int32_t>(g.right, b->right);
    }
    return g;
}

struct CutChoice {
    int64_t cost;
    int32_t row;
};

// Walks down, the upper part growing block by block; the cost is the area of
// the upper part's columns plus the whole width below the gap.
CutChoice CheapestCutDownward(const Zone* z, CutChoice best) {
    const int32_t w = ZoneWidth(z);
    int32_t left = z->blocks->left;
    int32_t right = z->blocks->right;
    for (const LayoutNode* b = z->blocks; BlockNext(b) != nullptr; b = BlockNext(b)) {
        left = std::min<int32_t>(left, b->left);
        right = std::max<int32_t>(right, b->right);
        const LayoutNode* s = BlockNext(b);
        if (s->top <= b->bottom) {
            continue;
        }
        int64_t cost = int64_t{right - left} * (int32_t{b->bottom} - z->top) +
                       int64_t{int32_t{z->bottom} - s->top} * w;
        if (cost < best.cost) {
            best = {cost, int32_t{b->bottom} + 1};
        }
    }
    return best;
}

CutChoice CheapestCutUpward(const Zone* z, const LayoutNode* last, CutChoice best) {
    const int32_t w = ZoneWidth(z);
    int32_t left = last->left;
    int32_t right = last->right;
    for (const LayoutNode* b = last; b != nullptr && BlockPrev(b) != nullptr; b = BlockPrev(b)) {
        if (BlockFirstLine(b) == nullptr) {
            break;
        }
        left = std::min<int32_t>(left, b->left);
        right = std::max<int32_t>(right, b->right);
        const LayoutNode* p = BlockPrev(b);
        if (p->bottom >= b->top) {
            continue;
        }
        int64_t cost = int64_t{int32_t{p->bottom} - z->top} * w +
                       int64_t{right - left} * (int32_t{z->bottom} - b->top);
        if (cost < best.cost) {
            best = {cost, int32_t{b->top} - 1};
        }
    }
    return best;
}

void ZonesExchange(LayoutContext* c, Zone* a, Zone* b) {
    Zone** link_a = &c->zones;
    while (*link_a != a) {
        link_a = &(*link_a)->next;
    }
    if (a->next == b) {
        *link_a = b;
        a->next = b->next;
        b->next = a;
        return;
    }
    Zone** link_b = &a->next;
    while (*link_b != b) {
        link_b = &(*link_b)->next;
    }
    *link_a = b;
    *link_b = a;
    Zone* after_a = a->next;
    a->next = b->next;
    b->next = after_a;
}

}  // namespace

void ZonePiecesReorder(LayoutContext* c, Zone* prev, Zone* first, Zone* after) {
    if (first == nullptr || first == after) {
        return;
    }
    RowBand* bands = BandsBuild(c, first, after);
    if (bands == nullptr || bands->next == nullptr) {
        return;
    }
    // Detach the pieces; a missing `after` means they run to the list's end.
    Zone* pieces = first;
    Zone* last = first;
    while (last->next != nullptr && last->next != after) {
        last = last->next;
    }
    after = last->next;
    last->next = nullptr;

    Zone* ordered = nullptr;
    Zone** tail = &ordered;
    for (const RowBand* band = bands; band != nullptr; band = band->next) {
        for (Zone** link = &pieces; *link != nullptr;) {
            if (BandOverlaps(band, *link)) {
                ZoneMoveTo(link, &tail);
            } else {
                link = &(*link)->next;
            }
        }
    }
    *tail = pieces;  // every piece lies in a band; kept in case one does not
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = after;
    if (prev != nullptr) {
        prev->next = ordered;
    } else {
        c->zones = ordered;
    }
}

bool LineSizeChangeTest(const LayoutContext* c, const LayoutNode* a, const LayoutNode* b) {
    if (b->top <= a->bottom) {
        return false;
    }
    if (!LonePictureLine(b) && !LonePictureLine(a)) {
        return false;
    }
    int32_t ha = TypicalLineHeightGet(c, BlockFirstLine(a));
    int32_t hb = TypicalLineHeightGet(c, BlockFirstLine(b));
    return 3 * std::min(ha, hb) <= 2 * std::max(ha, hb);
}

void ZonesSplitAtSizeChange(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        if (z->blocks == nullptr) {
            continue;
        }
        Zone* current = z;
        LayoutNode* b = BlockNext(z->blocks);
        z->left = z->blocks->left;
        z->top = z->blocks->top;
        z->right = z->blocks->right;
        z->bottom = z->blocks->bottom;
        for (; b != nullptr; b = BlockNext(b)) {
            LayoutNode* a = BlockPrev(b);
            if (a != nullptr && LineSizeChangeTest(c, a, b)) {
                BlockNextSet(a, nullptr);
                BlockPrevSet(b, nullptr);
                Zone* n = ZoneNew(c);
                n->blocks = b;
                n->left = b->left;
                n->top = b->top;
                n->right = b->right;
                n->bottom = b->bottom;
                ZoneListInsertAfter(c, current, n);
                current = n;
                continue;
            }
            RectUnion(current, b);
        }
        z = current;
    }
}

bool LargeZoneOverlapTest(const LayoutContext* c, const Zone* z) {
    const int64_t t = AreaThreshold(c);
    if (ZoneWidth(z) < 3 * int32_t{c->thresholds.x30}) {
        return false;
    }
    if (int64_t{ZoneHeight(z)} * ZoneWidth(z) < 2 * t) {
        return false;
    }
    int64_t covered = 0;
    for (const Zone* other = c->zones; other != nullptr; other = other->next) {
        if (other != z) {
            covered += OverlapArea(z, other);
        }
    }
    return covered >= t;
}

Zone* LargeZoneSplit(LayoutContext* c, Zone* z) {
    if (z->blocks == nullptr) {
        return nullptr;
    }
    const LayoutNode* last = z->blocks;
    while (BlockNext(last) != nullptr) {
        last = BlockNext(last);
    }
    const int32_t h = ZoneHeight(z);
    const int32_t w = ZoneWidth(z);
    BlockGroup top = TopGroup(z);
    BlockGroup bottom = BottomGroup(z, last);
    bool starts_left = std::max(top.left, bottom.left) - z->left < w / 3;
    bool ends_right = z->right - std::min(top.right, bottom.right) < w / 3;
    if (starts_left && ends_right) {
        return nullptr;
    }
    const int64_t whole = int64_t{h} * w;
    CutChoice best = {whole, 0};
    if (top.right - top.left <= bottom.right - bottom.left) {
        best = CheapestCutDownward(z, best);
    } else {
        best = CheapestCutUpward(z, last, best);
    }
    if (whole - best.cost < AreaThreshold(c)) {
        return nullptr;
    }
    Zone* n = ZoneSplitAtRow(c, z, best.row);
    if (n != nullptr) {
        ZoneListRemove(c, n);
    }
    return n;
}

Zone* ZoneSplitAtRow(LayoutContext* c, Zone* z, int32_t row) {
    if (row <= z->top || row >= z->bottom) {
        return nullptr;
    }
    LayoutNode* upper = nullptr;
    LayoutNode* lower = nullptr;
    LayoutNode* upper_last = nullptr;
    LayoutNode* lower_last = nullptr;
    for (LayoutNode* b = z->blocks; b != nullptr;) {
        LayoutNode* next = BlockNext(b);
        BlockNextSet(b, nullptr);
        LayoutNode*& head = b->top < row ? upper : lower;
        LayoutNode*& last = b->top < row ? upper_last : lower_last;
        if (last != nullptr) {
            BlockNextSet(last, b);
        } else {
            head = b;
        }
        last = b;
        b = next;
    }
    if (upper == nullptr || lower == nullptr) {
        // put the chain back as it was (one side holds all blocks, in order)
        z->blocks = upper != nullptr ? upper : lower;
        return nullptr;
    }
    BlockChainRelink(upper);
    BlockChainRelink(lower);
    z->blocks = upper;
    ZoneBoundsFromBlocks(z);
    Zone* n = ZoneNew(c);
    n->blocks = lower;
    ZoneBoundsFromBlocks(n);
    ZoneBudgetSet(n, ZoneBudget(z));
    ZoneListInsertAfter(c, z, n);
    return n;
}

void ZoneInsertInOrder(LayoutContext* c, Zone* z, Zone* n) {
    Zone* at = z;
    for (Zone* m = z->next; m != nullptr; m = m->next) {
        bool above = m->bottom < n->top && n->right >= m->left && m->right >= n->left;
        bool left = m->right < n->left && m->top <= n->bottom && m->bottom >= n->top;
        if (!above && !left) {
            break;
        }
        at = m;
    }
    ZoneListInsertAfter(c, at, n);
}

void LargeZonesOverlapSplit(LayoutContext* c) {
    Zone* z = c->zones;
    while (z != nullptr) {
        if (LargeZoneOverlapTest(c, z)) {
            // Every split takes blocks away from z, so z is retested only as
            // often as it has blocks.
            Zone* n = LargeZoneSplit(c, z);
            if (n != nullptr) {
                ZoneInsertInOrder(c, z, n);
                continue;
            }
        }
        z = z->next;
    }
}

bool ZonePrecedes(const Zone* a, const Zone* b) {
    // Every exchange must move a zone with a smaller top forward, or the sort
    // could cycle; zones with a malformed rectangle (top below bottom) would
    // otherwise slip through the tests below.
    if (b->top >= a->top) {
        return false;
    }
    const int32_t ov = std::min(int32_t{a->right} - b->left + 1, int32_t{b->right} - a->left + 1);
    const int32_t narrower = std::min(ZoneWidth(a), ZoneWidth(b));
    if (a->top <= b->bottom) {
        return b->bottom < (int32_t{a->top} + a->bottom) / 2 && ov >= narrower;
    }
    if (3 * narrower <= 4 * ov) {
        return true;
    }
    return TouchH(a, b) && int32_t{a->top} - b->bottom < 16 * ov;
}

void ZonesReadingOrderSort(LayoutContext* c) {
    // The first pair in list order is exchanged each time. An exchange only
    // reorders the zones from *from on, so a zone before it, which had no
    // later zone to give way to, still has none: the search resumes at *from.
    Zone** from = &c->zones;
    while (*from != nullptr) {
        Zone* a = *from;
        Zone* b = a->next;
        while (b != nullptr && !ZonePrecedes(a, b)) {
            b = b->next;
        }
        if (b == nullptr) {
            from = &a->next;
            continue;
        }
        ZonesExchange(c, a, b);  // b now stands at *from
    }
}

namespace {

// p and a stand side by side as the two columns of a wide pair: p wholly left
// of a, overlapping its rows, both at least as wide as a text column.
bool ColumnPair(const LayoutContext* c, const Zone* p, const Zone* a) {
    const int32_t wide = 3 * int32_t{c->thresholds.x30};
    return p->right < a->left && p->top <= a->bottom && p->bottom >= a->top &&
           ZoneWidth(p) >= wide && ZoneWidth(a) >= wide;
}

// b continues p's column below it: b starts below p's end and below a's top,
// lies left of a, and three quarters of it stand in p's columns.
bool ContinuesColumn(const Zone* p, const Zone* a, const Zone* b) {
    if (!(b->right < a->left && b->top > p->bottom && b->top > a->top)) {
        return false;
    }
    const int32_t ov = std::min(int32_t{p->right}, int32_t{b->right}) -
                       std::max(int32_t{p->left}, int32_t{b->left}) + 1;
    return 4 * ov >= 3 * ZoneWidth(b);
}

// A zone reaching across the gutter between p and a in the rows from p's end
// to b's start ends p's column there. It must stand in both columns: a zone
// of the left column a byte column wider than p does not end it.
bool GutterCrossedBetween(const LayoutContext* c, const Zone* p, const Zone* a, const Zone* b) {
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        if (q == p || q == a || q == b) {
            continue;
        }
        if (q->left <= p->right && q->right >= a->left && q->bottom > p->bottom &&
            q->top < b->top) {
            return true;
        }
    }
    return false;
}

// The first zone after a, in list order, that must be read before it; *left
// is the zone of the left column it continues.
Zone* ColumnContinuationFind(const LayoutContext* c, Zone* a, const Zone** left) {
    for (Zone* b = a->next; b != nullptr; b = b->next) {
        for (const Zone* p = c->zones; p != a; p = p->next) {
            if (ColumnPair(c, p, a) && ContinuesColumn(p, a, b) && !GutterCrossedBetween(c, p, a, b)) {
                *left = p;
                return b;
            }
        }
    }
    return nullptr;
}

// The zone before which a continuation of p's column goes: a, or the first of
// the zones just before a in the list that head a's column above it beside p
// (a heading over the right column, too narrow to pair with p itself).
Zone* RightColumnHead(const LayoutContext* c, const Zone* p, Zone* a) {
    Zone* at = a;
    for (;;) {
        Zone* h = ZoneListPrev(c, at);
        if (h == nullptr || h == p || h->left <= p->right || h->bottom >= a->top ||
            h->top > p->bottom || h->bottom < p->top || h->right < a->left ||
            h->left > a->right) {
            return at;
        }
        at = h;
    }
}

}  // namespace

void ColumnContinuationsGather(LayoutContext* c) {
    // Each move takes a zone from after a to just before it; the bound keeps
    // a pathological layout from moving zones back and forth for ever.
    int32_t moves = 4 * ZoneListCount(c);
    for (Zone* a = c->zones; a != nullptr && moves > 0;) {
        const Zone* p = nullptr;
        Zone* b = ColumnContinuationFind(c, a, &p);
        if (b == nullptr) {
            a = a->next;
            continue;
        }
        ZoneListRemove(c, b);
        ZoneListInsertAfter(c, ZoneListPrev(c, RightColumnHead(c, p, a)), b);
        --moves;
    }
}

}  // namespace qel
