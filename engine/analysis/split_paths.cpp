// The split path search of the zone segmenter.
#include "analysis/split_paths.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/white_space.h"

namespace qel {
namespace {

// Horizontal rule flag: it lies along a dense graphic and refuses no path.
constexpr uint16_t kRuleBesideDenseGraphic = 0x0200;
// Row limit for the second try at chain starts: one below the int16_t maximum, so the row of a
// stream's top no longer holds it back.
constexpr int32_t kNoLimit = 32766;
constexpr int32_t kSideMiddleColumns = 10;
constexpr int32_t kEdgeMassColumns = 3;
// Text must reach more than this many columns past a box to count as lying beside it.
constexpr int32_t kTextSideMargin = 2;

// A stream keeps its strips in first_child, linked by next from top to bottom; the cast relies on
// nothing but Blobs being stored there.
Blob* Strips(const LayoutNode* s) {
    return static_cast<Blob*>(s->first_child);
}

// Null for a stream without strips. The callers treat this strip as the one that ends at the
// stream's bottom.
Blob* LastStripOf(const LayoutNode* s) {
    Blob* t = Strips(s);
    while (t != nullptr && t->next != nullptr) {
        t = t->next;
    }
    return t;
}

// The callback cannot stop the walk: a return inside it ends the work on that line alone, so
// callers gather their answer in captured variables.
template <typename Fn>
void LinesEach(const LayoutNode* block, Fn&& fn) {
    for (LayoutNode* l = BlockFirstLine(block); l != nullptr; l = l->next) {
        fn(l);
    }
}

// 3 x overlap >= 2 x the smaller height.
template <typename A, typename B>
bool RowsTwoThirds(const A* a, const B* b) {
    // With heights 30 and 90, an overlap of 20 rows just passes: 60 >= 60.
    return 3 * OvV(a, b) >= 2 * std::min(RectHeight(a), RectHeight(b));
}

// Columns shared by the two at least the smaller width.
template <typename A, typename B>
bool ColumnsFull(const A* a, const B* b) {
    return OvH(a, b) >= std::min(RectWidth(a), RectWidth(b));
}

bool SpansZone(const Zone* z, const LayoutNode* s) {
    return s->top <= z->top && s->bottom >= z->bottom;
}

// Mean of the zone's small block gaps, 10 when that is 0.
int32_t GapUnit(const Zone* z) {
    // The substitute keeps the limits derived from this unit above zero: 25 rows in StreamEndsTrim
    // and 20 in StreamEndsAdjust.
    int32_t g = BlockGapSmallMean(z);
    return g == 0 ? 10 : g;
}

// The gap between a block and the one above: 1 when negative, else a
// multiple of 8.
int32_t BlockGapAbove(const LayoutNode* b, const LayoutNode* above) {
    // A gap of 29 gives 24, a gap of 7 gives 0 and an overlap gives 1.
    int32_t gap = int32_t{b->top} - above->bottom;
    return gap < 0 ? 1 : gap / 8 * 8;
}

// A rule 64 columns wide must be under 32 rows high. Below 16 columns the right side is 0, so such
// a short rule is not flat at any height.
bool ZoneFlatRule(const Blob* r) {
    return (RectHeight(r) >> 3) < RectWidth(r) / 16;
}

// Another zone claims the rule when it touches the rule's rows, is at least three quarters as wide
// and shares three quarters of the narrower width. For a rule of 40 columns a zone of 29 is passed
// over and one of 30 is looked at.
bool RuleOfOtherZone(const LayoutContext* c, const Zone* zone, const Blob* r) {
    const int32_t rw = RectWidth(r);
    for (const Zone* o = c->zones; o != nullptr; o = o->next) {
        if (o == zone || !TouchV(o, r)) {
            continue;
        }
        const int32_t ow = ZoneWidth(o);
        if (ow < rw && 3 * rw > 4 * ow) {
            continue;
        }
        if (4 * OvH(o, r) >= 3 * std::min(rw, ow)) {
            return true;
        }
    }
    return false;
}

// The rule r holds the box (a stream or one of its strips) in its middle
// three fifths, with a margin of m rows.
template <typename T>
bool RuleHolds(const Blob* r, const T* t, int32_t m) {
    // For a rule 100 columns wide the box must keep 20 columns away from either end of it.
    const int32_t fifth = RectWidth(r) / 5;
    return int32_t{t->top} + m <= r->top && int32_t{r->bottom} <= t->bottom - m &&
           t->left >= r->left + fifth && int32_t{t->right} <= r->right - fifth;
}

// A rule crosses when it passes through the middle of the stream as a whole and also through one
// single strip, each with the margin of a fortieth of the stream's height (10 rows for 400). A
// rule that runs along the seam between two strips is therefore no crossing. Zones with a budget
// below 3 are not tested.
bool RuleCrossesStream(const LayoutContext* c, const Zone* zone, const LayoutNode* s) {
    if (ZoneBudget(zone) < 3) {
        return false;
    }
    const int32_t m = RectHeight(s) / 40;
    for (const Blob* r = c->horizontal_rules; r != nullptr; r = r->next) {
        if (!ZoneFlatRule(r) || (r->flags & kRuleBesideDenseGraphic) != 0 || !RuleHolds(r, s, m) ||
            RuleOfOtherZone(c, zone, r)) {
            continue;
        }
        for (const Blob* t = Strips(s); t != nullptr; t = t->next) {
            if (RuleHolds(r, t, m)) {
                return true;
            }
        }
    }
    return false;
}

// With the box ending at column 50, a line over 51..52 does not count and one over 51..53 does.
bool LineRightOf(const LayoutNode* l, const Blob* k) {
    return l->left > k->right && int32_t{l->right} > k->right + kTextSideMargin;
}
bool LineLeftOf(const LayoutNode* l, const Blob* k) {
    return int32_t{l->left} < k->left - kTextSideMargin && l->right < k->left;
}

// Text is separated in one of two ways: a single block wider than the box has lines on both sides
// of it, or one block lies left and another right, each with at least a third of its height in the
// box's rows. The loop stops at the first block starting at or below the box's bottom, so it
// relies on blocks being linked in order of top.
bool BoxSeparatesText(const Zone* zone, const Blob* k) {
    bool left_block = false;
    bool right_block = false;
    for (const LayoutNode* b = zone->blocks; b != nullptr && b->top < k->bottom; b = BlockNext(b)) {
        if (OverlapV(b, k) && b->left < k->left && b->right > k->right) {
            bool right = false;
            bool left = false;
            LinesEach(b, [&](const LayoutNode* l) {
                right = right || LineRightOf(l, k);
                left = left || LineLeftOf(l, k);
            });
            if (right && left) {
                return true;
            }
        }
        if (3 * OvV(b, k) >= RectHeight(b)) {
            left_block =
                left_block || (b->right < k->left && int32_t{b->left} < k->left - kTextSideMargin);
            right_block = right_block ||
                          (b->left > k->right && int32_t{b->right} > k->right + kTextSideMargin);
        }
    }
    return left_block && right_block;
}

// True when a line of the zone lies in the columns of the two streams and in
// the rows they share.
bool TextBetweenStreams(const Zone* zone, const LayoutNode* a, const LayoutNode* b) {
    // The columns are those of the box round both streams. Without shared rows top exceeds bottom,
    // no line fits, and the answer is false.
    const int32_t left = std::min(a->left, b->left);
    const int32_t right = std::max(a->right, b->right);
    const int32_t top = std::max(a->top, b->top);
    const int32_t bottom = std::min(a->bottom, b->bottom);
    for (const LayoutNode* blk = zone->blocks; blk != nullptr; blk = BlockNext(blk)) {
        for (const LayoutNode* l = BlockFirstLine(blk); l != nullptr; l = l->next) {
            if (l->left >= left && l->right <= right && l->top >= top && l->bottom <= bottom) {
                return true;
            }
        }
    }
    return false;
}

// The search's working lists: the remaining streams (linked by next) and the
// chain heads (linked by link, in order of left edge; a chain by next).
struct PathSearch {
    LayoutContext* context;
    Zone* zone;
    // A stream is in this list or in a chain but not in both, since next links either one; it must
    // be unlinked here before it becomes a head or joins a chain.
    LayoutNode* streams;
    LayoutNode* heads;
};

LayoutNode* HeadNext(const LayoutNode* h) {
    return static_cast<LayoutNode*>(h->link);
}

// The stream becomes a chain of one, placed after heads with the same left edge. Its next is
// cleared, so the caller must have taken it out of the stream list first or the rest of that list
// is lost.
void HeadInsert(PathSearch* p, LayoutNode* s) {
    LayoutNode* prev = nullptr;
    LayoutNode* at = p->heads;
    while (at != nullptr && at->left <= s->left) {
        prev = at;
        at = HeadNext(at);
    }
    s->link = at;
    s->next = nullptr;
    if (prev == nullptr) {
        p->heads = s;
    } else {
        prev->link = s;
    }
}

// The walk goes through the address of each link, so the first head needs no special case. The
// chain hanging from next is left as it is.
bool HeadRemove(PathSearch* p, LayoutNode* s) {
    for (void** link = reinterpret_cast<void**>(&p->heads); *link != nullptr;
         link = &static_cast<LayoutNode*>(*link)->link) {
        if (*link == s) {
            *link = s->link;
            s->link = nullptr;
            return true;
        }
    }
    return false;
}

// Moves streams that can start a path from the stream list to the heads. The first one needs a top
// at or above limit and must separate text; a further one must also have a line of text between it
// and the rightmost head so far.
void ChainStartsFind(PathSearch* p, int32_t limit) {
    LayoutNode* rightmost = nullptr;
    LayoutNode** at = &p->streams;
    while (*at != nullptr) {
        LayoutNode* s = *at;
        bool head = s->top <= limit && RuleSeparatesText(p->zone, s) &&
                    (rightmost == nullptr || TextBetweenStreams(p->zone, s, rightmost));
        if (!head) {
            at = &s->next;
            continue;
        }
        *at = s->next;
        // The first head sets the limit for the others. With the zone's top at 100 and a first
        // head at 240, a later stream starting at 300 is refused and one at 180 may pass. This
        // must run before rightmost is set below.
        if (rightmost == nullptr) {
            limit = std::max(p->zone->top, s->top);
        }
        HeadInsert(p, s);
        if (rightmost == nullptr || s->left >= rightmost->left) {
            rightmost = s;
        }
    }
}

// The head must not be null; a head without followers is its own last stream.
LayoutNode* ChainLast(LayoutNode* h) {
    while (h->next != nullptr) {
        h = h->next;
    }
    return h;
}

// True when a stream of another head's chain touches n's rows and lies
// nearer to it than gap.
bool NearerInOtherChain(const PathSearch* p, const LayoutNode* own, const LayoutNode* n,
                        int32_t gap) {
    // The whole of each other chain is searched, not just its end. An equal gap does not count as
    // nearer, so a tie leaves the stream to the chain that asks.
    for (const LayoutNode* h = p->heads; h != nullptr; h = HeadNext(h)) {
        if (h == own) {
            continue;
        }
        for (const LayoutNode* s = h; s != nullptr; s = s->next) {
            if (TouchV(s, n) && HGap(s, n) < gap) {
                return true;
            }
        }
    }
    return false;
}

// Gives each chain at most one more stream and tells whether any was added. Every addition
// shortens the stream list, so repeating this until it returns false must end.
bool ChainsGrowOnce(PathSearch* p) {
    bool added = false;
    const int32_t width = int32_t{p->zone->right} - p->zone->left;
    for (LayoutNode* h = p->heads; h != nullptr; h = HeadNext(h)) {
        LayoutNode* e = ChainLast(h);
        LayoutNode** best = nullptr;
        int32_t best_gap = 0;
        for (LayoutNode** at = &p->streams; *at != nullptr; at = &(*at)->next) {
            LayoutNode* n = *at;
            // A follower has to touch the rows of the chain's end and reach further down, so a
            // chain always works its way towards the zone's bottom.
            if (!TouchV(n, e) || e->bottom >= n->bottom) {
                continue;
            }
            int32_t gap = HGap(n, e);
            if (gap >= width || (best != nullptr && gap >= best_gap) ||
                !RuleSeparatesText(p->zone, n)) {
                continue;
            }
            // The address of the link is kept, not the stream, so the chosen one can be unlinked
            // without a second search. The list does not change during this loop.
            best = at;
            best_gap = gap;
        }
        // When another chain lies nearer to the best candidate, this chain takes nothing in this
        // pass; the second best is not tried.
        if (best == nullptr || NearerInOtherChain(p, h, *best, best_gap)) {
            continue;
        }
        // The stream list is closed over n before n's next is cleared for its place at the chain's
        // end.
        LayoutNode* n = *best;
        *best = n->next;
        n->next = nullptr;
        e->next = n;
        added = true;
    }
    return added;
}

// The head takes the strips of the streams chained to it.
void StreamStripsMerge(LayoutContext* c, LayoutNode* h) {
    Blob* strips = Strips(h);
    for (LayoutNode* s = h->next; s != nullptr; s = s->next) {
        Blob* t = Strips(s);
        while (t != nullptr) {
            // The following strip is remembered first, because the strip is detached and then
            // relinked into the head's list.
            Blob* next = t->next;
            t->next = nullptr;
            StripInsert(c, &strips, t);
            t = next;
        }
        // The emptied stream gives up its pointers so that the strips belong to the head alone.
        s->first_child = s->last_child = nullptr;
        RectUnion(h, s);
    }
    h->next = nullptr;
    h->first_child = strips;
}

// --- completing a partial path ----------------------------------------------

// The first block overlapping the stream's rows by two thirds.
LayoutNode* FirstOverlapping(const Zone* z, const LayoutNode* s) {
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        if (RowsTwoThirds(b, s)) {
            return b;
        }
    }
    return nullptr;
}

// The block after the run of blocks overlapping the stream's rows, and the
// last block of that run.
LayoutNode* AfterOverlapping(const Zone* z, const LayoutNode* s, LayoutNode** last_in_run) {
    // The run ends at the first block that fails the overlap, even if a later one would pass.
    // Without any overlap both results are null; when the run reaches the zone's end only the
    // returned block is null.
    LayoutNode* b = FirstOverlapping(z, s);
    *last_in_run = nullptr;
    while (b != nullptr && RowsTwoThirds(b, s)) {
        *last_in_run = b;
        b = BlockNext(b);
    }
    return b;
}

// A line that ends within the strip's columns still counts as left of it, as long as it stops
// short of the strip's right edge.
bool LineLeftOfStrip(const LayoutNode* l, const Blob* f) {
    return l->left < f->left && l->right < f->right;
}

// In a block: the line after the last one lying left of the strip, when it
// was split from that one at an alignment column; *left gets that one.
LayoutNode* AlignSplitNeighbour(const LayoutNode* b, const Blob* f, LayoutNode** left) {
    LayoutNode* last_left = nullptr;
    LinesEach(b, [&](LayoutNode* l) {
        if (LineLeftOfStrip(l, f)) {
            last_left = l;
        }
    });
    *left = last_left;
    // The result is null without such a split, though the left line has been handed out by then;
    // callers test the result first.
    if (last_left == nullptr || last_left->next == nullptr ||
        (last_left->next->flags & kLineAlignSplit) == 0) {
        return nullptr;
    }
    return last_left->next;
}

// Undoes a split at an alignment column: left takes right's words.
void AlignSplitUndo(LayoutContext* c, LayoutNode* block, LayoutNode* left, LayoutNode* right) {
    // Right must directly follow left. It is taken out of the block's line list, and the block's
    // last line is corrected, before its words are joined to left.
    left->next = right->next;
    if (BlockLastLine(block) == right) {
        BlockLastLineSet(block, left);
    }
    right->next = nullptr;
    LinesJoin(c, left, right);
    // The joined line is no longer one side of a split, so the mark must not stay on it.
    left->flags &= static_cast<uint16_t>(~kLineAlignSplit);
}

// Moves the stream and its first strip together so that their tops agree. A refused row changes
// nothing and is not reported.
void StreamTopSet(LayoutNode* s, Blob* f, int32_t row) {
    if (row > f->bottom) {
        return;  // the strip would turn inside out
    }
    s->top = f->top = static_cast<int16_t>(row);
}

// The counterpart for the last strip: a row above that strip's top is ignored, a row equal to it
// leaves one row.
void StreamBottomSet(LayoutNode* s, Blob* l, int32_t row) {
    if (row < l->top) {
        return;
    }
    s->bottom = l->bottom = static_cast<int16_t>(row);
}

// Shortens a stream that reaches into a block lying close under (or, at the lower end, above) a
// block that covers the strip's columns. Where that block was split at the strip, the split is
// undone too. The lower end is handled second and finds its blocks with the new top.
void StreamEndsTrim(LayoutContext* c, const Zone* z, LayoutNode* s) {
    // Gaps come rounded down to multiples of 8, so with a unit of 10 the limit of 25 admits real
    // gaps up to 31 rows.
    const int32_t limit = 5 * GapUnit(z) / 2;
    Blob* f = Strips(s);
    if (s->top > z->top && f != nullptr) {
        LayoutNode* b = FirstOverlapping(z, s);
        LayoutNode* p = b != nullptr ? BlockPrev(b) : nullptr;
        if (p != nullptr && ColumnsFull(p, f) && BlockGapAbove(b, p) <= limit) {
            LayoutNode* left = nullptr;
            LayoutNode* right = AlignSplitNeighbour(b, f, &left);
            // The split is joined only when the stream's top can really move below the block;
            // otherwise the strip would still run through the joined line.
            if (right != nullptr && int32_t{b->bottom} + 1 <= f->bottom) {
                StreamTopSet(s, f, b->bottom + 1);
                AlignSplitUndo(c, b, left, right);
            }
            // When this block and the next lie on opposite sides of the strip, one below the
            // other, the stream starts beneath the upper one.
            const LayoutNode* n = BlockNext(b);
            if (n != nullptr && n->top > b->bottom &&
                ((n->left < f->left && f->right < b->left) ||
                 (f->right < n->left && b->left < f->left))) {
                StreamTopSet(s, f, b->bottom + 1);
            }
        }
    }
    Blob* l = LastStripOf(s);
    if (s->bottom < z->bottom && l != nullptr) {
        LayoutNode* last_in_run = nullptr;
        // This is the first block below the overlapped run. If the run goes on to the zone's end
        // there is none, and the bottom stays.
        LayoutNode* b = AfterOverlapping(z, s, &last_in_run);
        LayoutNode* above = b != nullptr ? BlockPrev(b) : nullptr;
        if (above != nullptr && ColumnsFull(b, l) && BlockGapAbove(b, above) <= limit) {
            LayoutNode* left = nullptr;
            LayoutNode* right = AlignSplitNeighbour(above, l, &left);
            if (right != nullptr && int32_t{above->top} - 1 >= l->top) {
                StreamBottomSet(s, l, above->top - 1);
                AlignSplitUndo(c, above, left, right);
            }
        }
    }
}

// Upper and lower ink frontiers over the zone's columns for a band of rows.
struct BandProfile {
    int32_t first;  // byte column of entry 0
    int32_t count;
    // For column first + i, upper[i] is the highest row of text and lower[i] the lowest. A column
    // without text keeps the starting values, upper at the band's bottom and lower at its top.
    int16_t* upper;
    int16_t* lower;
};

void ColumnFrontierAdd(BandProfile* p, const LayoutNode* l) {
    // Clipping to the profile keeps the index within the arrays. The whole line box counts as ink,
    // gaps between words included.
    const int32_t from = std::max<int32_t>(l->left, p->first);
    const int32_t to = std::min<int32_t>(l->right, p->first + p->count - 1);
    for (int32_t x = from; x <= to; ++x) {
        int16_t& up = p->upper[x - p->first];
        int16_t& low = p->lower[x - p->first];
        up = std::min(up, l->top);
        low = std::max(low, l->bottom);
    }
}

BandProfile BandProfileBuild(LayoutContext* c, const Zone* z, int32_t top, int32_t bottom) {
    BandProfile p{z->left, ZoneWidth(z), nullptr, nullptr};
    // At least one entry is taken, so a zone of no width still gives arrays that can be indexed.
    p.count = std::max(p.count, 1);
    p.upper = static_cast<int16_t*>(WhiteScratchTake(c, 2 * static_cast<uint32_t>(p.count)));
    // Each entry is an int16_t, hence two bytes per column.
    p.lower = static_cast<int16_t*>(WhiteScratchTake(c, 2 * static_cast<uint32_t>(p.count)));
    for (int32_t i = 0; i < p.count; ++i) {
        p.upper[i] = static_cast<int16_t>(bottom);
        p.lower[i] = static_cast<int16_t>(top);
    }
    bool added = false;
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        if (b->bottom < top || b->top > bottom) {
            continue;
        }
        LinesEach(b, [&](const LayoutNode* l) {
            const int32_t h = TypicalWordHeightGet(c, l);
            // Lines may stick out of the band by a third of their word height above and two thirds
            // below. For a band of rows 100..200 and a height of 30 that allows rows 90..220.
            if (l->top >= top - h / 3 && l->bottom <= bottom + 2 * h / 3) {
                ColumnFrontierAdd(&p, l);
                added = true;
            }
        });
    }
    // When no line fits the band that closely, the lines that merely touch it make the profile.
    if (!added) {
        for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            LinesEach(b, [&](const LayoutNode* l) {
                if (l->bottom >= top && l->top <= bottom) {
                    ColumnFrontierAdd(&p, l);
                }
            });
        }
    }
    return p;
}

// A one-column channel through a band at the top or the bottom of the zone,
// at the last column of the first run of columns free of text there.
Blob* BandChannelFind(LayoutContext* c, const Zone* z, int32_t top, int32_t bottom) {
    const bool at_top = top == z->top;
    const bool at_bottom = bottom == z->bottom;
    // Just one edge of the band may lie on the zone's edge, for that edge decides which frontier
    // is read below.
    if ((at_top && at_bottom) || (!at_top && !at_bottom) || top > bottom) {
        return nullptr;
    }
    BandProfile p = BandProfileBuild(c, z, top, bottom);
    // A column is free when its frontier still has the starting value, that is, when no text
    // extends into the band from the zone's edge.
    auto free = [&](int32_t i) { return at_top ? p.lower[i] == top : p.upper[i] == bottom; };
    int32_t i = 0;
    // The free margin on the left and then the first text are passed over. With text in columns
    // 5..20 and 30..60 the free run is 21..29, and the channel stands at 29, close to the text on
    // its right.
    while (i < p.count && free(i)) {
        ++i;
    }
    while (i < p.count && !free(i)) {
        ++i;
    }
    if (i >= p.count) {
        return nullptr;
    }
    while (i + 1 < p.count && free(i + 1)) {
        ++i;
    }
    const int32_t x = p.first + i;
    // A run that goes on to the zone's right edge is margin and not a gap between texts.
    if (x >= z->right) {
        return nullptr;
    }
    Blob* strip = StripNew(c, x, top, x, bottom);
    // The mark lets StreamSideChoose leave this strip out when it weighs the text on either side.
    strip->flags = kStripBandChannel;
    return strip;
}

// Mean of the lines' typical word heights, then of those not below it.
int32_t RobustWordHeight(const LayoutContext* c, const LayoutNode* first, const LayoutNode* last) {
    // Heights 10, 30 and 32 have the mean 24, and the result is the mean of 30 and 32, so a few
    // small lines do not pull it down. The line last is included; a null last means up to the end
    // of the list.
    int64_t sum = 0;
    int32_t n = 0;
    for (const LayoutNode* l = first; l != nullptr; l = l->next) {
        sum += TypicalWordHeightGet(c, l);
        ++n;
        if (l == last) {
            break;
        }
    }
    if (n == 0) {
        return 0;
    }
    const int64_t mean = sum / n;
    int64_t high = 0;
    int32_t m = 0;
    for (const LayoutNode* l = first; l != nullptr; l = l->next) {
        int32_t h = TypicalWordHeightGet(c, l);
        if (h >= mean) {
            high += h;
            ++m;
        }
        if (l == last) {
            break;
        }
    }
    return m == 0 ? 0 : static_cast<int32_t>(high / m);
}

struct SideMasses {
    // Sums of word heights, one per block and side. The edge sums repeat the share of blocks that
    // begin or end within kEdgeMassColumns of the zone's edge on that side.
    int64_t left;
    int64_t right;
    int64_t left_edge;
    int64_t right_edge;
};

bool StartsInRows(const LayoutNode* l, const Blob* t) {
    return l->top >= t->top && l->top <= t->bottom;
}

// A side counts when a line starting in the strip's rows lies on it, but the height is then taken
// from all lines of the block on that side. This relies on the lines being linked from left to
// right, since each side is one unbroken stretch of the list.
void BlockMassesAdd(const LayoutContext* c, const Zone* z, const LayoutNode* b, const Blob* t,
                    SideMasses* m) {
    bool left_text = false;
    bool right_text = false;
    const LayoutNode* last_left = nullptr;
    const LayoutNode* first_right = nullptr;
    LinesEach(b, [&](const LayoutNode* l) {
        left_text = left_text || (StartsInRows(l, t) && l->right <= t->right);
        right_text = right_text || (StartsInRows(l, t) && l->left >= t->left);
        if (l->right <= t->left) {
            last_left = l;
        }
        if (first_right == nullptr && l->right > t->left) {
            first_right = l;
        }
    });
    if (left_text && last_left != nullptr && last_left->left <= t->right) {
        int32_t h = RobustWordHeight(c, BlockFirstLine(b), last_left);
        m->left += h;
        if (int32_t{b->left} - z->left < kEdgeMassColumns) {
            m->left_edge += h;
        }
    }
    if (right_text && first_right != nullptr) {
        int32_t h = RobustWordHeight(c, first_right, nullptr);
        m->right += h;
        if (int32_t{z->right} - b->right < kEdgeMassColumns) {
            m->right_edge += h;
        }
    }
}

const Blob* UnflaggedFrom(const Blob* t) {
    while (t != nullptr && (t->flags & kStripBandChannel) != 0) {
        t = t->next;
    }
    return t;
}

// -1: the part left of the stream is cut out (the path runs on along the
// zone's left edge), 1: the right part, 0: neither.
int StreamSideChoose(const LayoutContext* c, const Zone* z, const LayoutNode* s) {
    SideMasses m{};
    const Blob* t = UnflaggedFrom(Strips(s));
    for (const LayoutNode* b = z->blocks; b != nullptr && t != nullptr; b = BlockNext(b)) {
        // Blocks and strips are walked downwards together: strips that end above the block are
        // dropped, and the block is weighed against the next one. Both lists must therefore be in
        // order from top to bottom.
        while (t != nullptr && t->bottom <= b->top) {
            t = UnflaggedFrom(t->next);
        }
        if (t != nullptr && OverlapV(b, t)) {
            BlockMassesAdd(c, z, b, t, &m);
        }
    }
    // The path stays where it is when its strips, marked ones included, stand near the zone's
    // middle, neither side weighs more than twice the other, and at least half of each side comes
    // from blocks reaching the zone's edge.
    const int32_t middle = (int32_t{z->left} + z->right) / 2;
    bool near_middle = true;
    for (const Blob* k = Strips(s); k != nullptr; k = k->next) {
        near_middle = near_middle && k->left >= middle - kSideMiddleColumns &&
                      k->right <= middle + kSideMiddleColumns;
    }
    if (near_middle && m.right <= 2 * m.left && m.left <= 2 * m.right &&
        m.left <= 2 * m.left_edge && m.right <= 2 * m.right_edge) {
        return 0;
    }
    const int64_t h = RectHeight(s);
    // Neither side counts for more than the stream's height. For a stream of 100 rows, weights of
    // 300 and 120 both become 100 and no side is lighter.
    const int64_t left = std::min(m.left, h);
    const int64_t right = std::min(m.right, h);
    // The lighter side is cut out when it has at most two thirds of the other's weight: 90 left
    // and 60 right give 1. Two empty sides also end here.
    if (3 * right <= 2 * left) {
        return 1;
    }
    if (3 * left <= 2 * right) {
        return -1;
    }
    // A stream that reaches neither end of the zone is decided by position, and the outer third it
    // lies in is cut out.
    if (s->top > z->top && s->bottom < z->bottom) {
        const int32_t w = ZoneWidth(z);
        if (s->right < z->left + w / 3) {
            return -1;
        }
        if (s->left > z->right - w / 3) {
            return 1;
        }
    }
    return 0;
}

// The lines of a block on the chosen side of strip f: their rows.
bool SideLinesRows(const LayoutNode* b, const Blob* f, int side, int32_t* top, int32_t* bottom) {
    // For a negative side these are the lines left of the strip, for a positive one all the
    // others. The row results are not written when there are none, so callers must test the return
    // value.
    bool any = false;
    LinesEach(b, [&](const LayoutNode* l) {
        if (LineLeftOfStrip(l, f) != (side < 0)) {
            return;
        }
        *top = any ? std::min<int32_t>(*top, l->top) : l->top;
        *bottom = any ? std::max<int32_t>(*bottom, l->bottom) : l->bottom;
        any = true;
    });
    return any;
}

bool ReachesBeyond(const LayoutNode* b, const Blob* f, int side) {
    return side < 0 ? b->left < f->left : b->right > f->right;
}

bool PictureLineAbove(const LayoutNode* p, const Blob* f) {
    bool found = false;
    LinesEach(p, [&](const LayoutNode* l) {
        found = found || (ColumnsFull(l, f) && (l->flags & kNodePictureLine) != 0);
    });
    return found;
}

constexpr int32_t kEndAdjustBlocks = 3;
// Gaps are rounded down to a multiple of this before they are compared. With a limit of 20 a gap
// of 31 counts as 16 and fails, while 32 passes.
constexpr int32_t kEndAdjustUnit = 16;

// Moves the top of the stream to the middle of the widest white gap on the
// chosen side among the first blocks beside it.
void StreamTopAdjust(const Zone* z, LayoutNode* s, int side, int32_t two_g) {
    Blob* f = Strips(s);
    LayoutNode* b = FirstOverlapping(z, s);
    // The top stays where it is when a picture line in the block above covers the strip's columns.
    if (b == nullptr || (BlockPrev(b) != nullptr && PictureLineAbove(BlockPrev(b), f))) {
        return;
    }
    int32_t prev = s->top;
    int32_t largest = 0;
    // A block that fails the overlap test still uses up one of the three turns.
    for (int32_t i = 0; i < kEndAdjustBlocks && b != nullptr; ++i, b = BlockNext(b)) {
        if (!RowsTwoThirds(b, f)) {
            continue;
        }
        int32_t top = 0;
        int32_t bottom = 0;
        // With no text on the chosen side of this block there is nothing to pass, so the stream
        // begins at the block's middle and the search ends.
        if (!SideLinesRows(b, f, side, &top, &bottom)) {
            StreamTopSet(s, f, (int32_t{b->top} + b->bottom) / 2);
            return;
        }
        bool beyond = false;
        // A later block that starts above this text, shares rows with the block and reaches out
        // past the strip on the same side would fill the gap, so the gap does not count as white.
        for (const LayoutNode* n = BlockNext(b); n != nullptr && n->top < top; n = BlockNext(n)) {
            beyond = beyond || (n->top < b->bottom && ReachesBeyond(n, f, side));
        }
        if (top - prev > largest && !beyond) {
            largest = top - prev;
            if (largest / kEndAdjustUnit * kEndAdjustUnit >= two_g) {
                // From 100 to 140 the gap of 40 counts as 32 and, with a limit of 20, the top
                // moves to 121. A wider gap further on replaces this choice.
                StreamTopSet(s, f, (top + prev) / 2 + 1);
            }
        }
        prev = bottom;
    }
}

// Works like StreamTopAdjust but upwards, from the block below the overlapped run, or from the
// run's last block when nothing follows. There is no picture line test here.
void StreamBottomAdjust(const Zone* z, LayoutNode* s, int side, int32_t two_g) {
    Blob* l = LastStripOf(s);
    LayoutNode* last_in_run = nullptr;
    LayoutNode* b = AfterOverlapping(z, s, &last_in_run);
    if (b == nullptr) {
        b = last_in_run;
    }
    int32_t prev = s->bottom;
    int32_t largest = 0;
    for (int32_t i = 0; i < kEndAdjustBlocks && b != nullptr; ++i, b = BlockPrev(b)) {
        if (!RowsTwoThirds(b, l)) {
            continue;
        }
        int32_t top = 0;
        int32_t bottom = 0;
        if (!SideLinesRows(b, l, side, &top, &bottom)) {
            StreamBottomSet(s, l, (int32_t{b->top} + b->bottom) / 2);
            return;
        }
        bool beyond = false;
        for (const LayoutNode* n = BlockPrev(b); n != nullptr && n->bottom > bottom;
             n = BlockPrev(n)) {
            beyond = beyond || (n->bottom > b->top && ReachesBeyond(n, l, side));
        }
        if (prev - bottom > largest && !beyond) {
            largest = prev - bottom;
            if (largest / kEndAdjustUnit * kEndAdjustUnit >= two_g) {
                StreamBottomSet(s, l, (prev + bottom) / 2 + 1);
            }
        }
        prev = top;
    }
}

// An end that already reaches the zone's edge is left alone. The top goes first, and the search
// for the bottom uses the rows it leaves.
void StreamEndsAdjust(const Zone* z, LayoutNode* s, int side) {
    const int32_t two_g = 2 * GapUnit(z);
    if (s->top > z->top) {
        StreamTopAdjust(z, s, side, two_g);
    }
    if (s->bottom < z->bottom) {
        StreamBottomAdjust(z, s, side, two_g);
    }
}

void StripAdd(LayoutContext* c, LayoutNode* s, Blob* t) {
    Blob* strips = Strips(s);
    StripInsert(c, &strips, t);
    // The insertion may change the head of the list, so it is stored back. The stream's rows are
    // extended here, its left and right are not.
    s->first_child = strips;
    s->top = std::min(s->top, t->top);
    s->bottom = std::max(s->bottom, t->bottom);
}

// Extends a stream that falls short of the zone. Its ends are trimmed first, since the distances
// tested next depend on them; short remainders are bridged by a free channel, and what is still
// open is led along one side of the zone. When no side is chosen the stream may stay short, and
// the caller cuts the zone to its rows.
void StreamComplete(LayoutContext* c, const Zone* z, LayoutNode* s) {
    StreamEndsTrim(c, z, s);
    const int32_t y270 = c->thresholds.y270;
    if (s->top > z->top && s->top - z->top < y270) {
        if (Blob* t = BandChannelFind(c, z, z->top, s->top)) {
            StripAdd(c, s, t);
        }
    }
    if (s->bottom < z->bottom && z->bottom - s->bottom < y270) {
        if (Blob* t = BandChannelFind(c, z, s->bottom, z->bottom)) {
            StripAdd(c, s, t);
        }
    }
    const int side = StreamSideChoose(c, z, s);
    if (side != 0) {
        StreamEndsAdjust(z, s, side);
        // The added strips stand one column outside the zone, so for columns 50..200 they lie at
        // 49 or 201 and the text on the chosen side falls on the far side of the path.
        const int32_t x = side < 0 ? int32_t{z->left} - 1 : int32_t{z->right} + 1;
        // Both ends are read before the strips are added, because StripAdd moves them.
        const int32_t top = s->top;
        const int32_t bottom = s->bottom;
        if (top > z->top) {
            StripAdd(c, s, StripNew(c, x, z->top, x, top));
        }
        if (bottom < z->bottom) {
            StripAdd(c, s, StripNew(c, x, bottom, x, z->bottom));
        }
    }
    s->next = nullptr;
    StreamNormalise(z, s);
}

// Stricter than RuleSeparatesText for a block that spans the strip: one with lines on both sides
// is enough only if the gap there is wider than twice x4, otherwise two are needed. Blocks
// standing left and right also suffice. The counts start afresh for each strip, so weak signs from
// several strips do not add up.
bool StreamSeparatesText(const LayoutContext* c, const Zone* z, const Blob* strips) {
    const int32_t wide = 2 * int32_t{c->thresholds.x4};
    for (const Blob* t = strips; t != nullptr; t = t->next) {
        int32_t spanning = 0;
        const LayoutNode* spanning_block = nullptr;
        bool left_block = false;
        bool right_block = false;
        for (const LayoutNode* b = z->blocks; b != nullptr && b->top < t->bottom;
             b = BlockNext(b)) {
            if (OverlapV(b, t) && b->left < t->left && b->right > t->right) {
                bool right = false;
                bool left = false;
                LinesEach(b, [&](const LayoutNode* l) {
                    right = right || l->left > t->right;
                    left = left || l->right < t->left;
                });
                if (right && left) {
                    ++spanning;
                    spanning_block = b;
                }
            }
            if (3 * OvV(b, t) >= RectHeight(b)) {
                left_block = left_block || b->right < t->left;
                right_block = right_block || b->left > t->right;
            }
        }
        if (spanning >= 2 || (left_block && right_block)) {
            return true;
        }
        if (spanning == 1) {
            const LayoutNode* last = nullptr;
            // The last line starting at or before the strip's right edge and the line after it
            // enclose the gap that is measured.
            LinesEach(spanning_block, [&](const LayoutNode* l) {
                if (l->left <= t->right) {
                    last = l;
                }
            });
            if (last != nullptr && last->next != nullptr &&
                int32_t{last->next->left} - last->right > wide) {
                return true;
            }
        }
    }
    return false;
}

// --- cutting the zone round a partial path ----------------------------------

// Moves the blocks from `first` on into a new zone after the zone.
Zone* ZoneTailMove(LayoutContext* c, Zone* z, LayoutNode* first) {
    // Nothing is cut when there is no tail or when the tail would be the whole zone, so neither
    // part is left without blocks.
    if (first == nullptr || first == z->blocks) {
        return nullptr;
    }
    LayoutNode* last_kept = BlockPrev(first);
    // The list is severed in both directions before the bounds are taken, so that each zone
    // measures its own blocks only.
    BlockNextSet(last_kept, nullptr);
    BlockPrevSet(first, nullptr);
    Zone* tail = ZoneNew(c);
    tail->blocks = first;
    ZoneBoundsFromBlocks(tail);
    ZoneBoundsFromBlocks(z);
    ZoneBudgetSet(tail, kZoneBudgetFull);
    ZoneBudgetSet(z, kZoneBudgetFull);
    ZoneListInsertAfter(c, z, tail);
    return tail;
}

// The zone keeps the blocks before the first one starting at or below row, and the returned zone
// has the rest. Null means nothing was cut, either because no block starts above the row or
// because all do.
Zone* ZoneCutAbove(LayoutContext* c, Zone* z, int32_t row) {
    LayoutNode* b = z->blocks;
    if (b == nullptr || b->top >= row) {
        return nullptr;
    }
    while (b != nullptr && b->top < row) {
        b = BlockNext(b);
    }
    return ZoneTailMove(c, z, b);
}

Zone* ZoneCutBelow(LayoutContext* c, Zone* z, int32_t row) {
    LayoutNode* b = z->blocks;
    if (b == nullptr) {
        return nullptr;
    }
    // The first block stays in any case. A block that reaches past row goes to the new zone whole,
    // with those after it.
    b = BlockNext(b);
    while (b != nullptr && b->bottom <= row) {
        b = BlockNext(b);
    }
    return ZoneTailMove(c, z, b);
}

// The tallest candidate more than y270 high that separates text, the first
// of equally tall ones; null when none.
template <typename Next>
LayoutNode* TallestSeparating(const PathSearch* p, LayoutNode* first, Next&& next) {
    LayoutNode* chosen = nullptr;
    int32_t bound = p->context->thresholds.y270;
    for (LayoutNode* s = first; s != nullptr; s = next(s)) {
        // The height is compared first, so the walk over the text is made only for a stream that
        // could win.
        if (RectHeight(s) > bound && RuleSeparatesText(p->zone, s)) {
            chosen = s;
            bound = RectHeight(s);
        }
    }
    return chosen;
}

// Heads left over from the chaining are preferred to single streams, even taller ones. The chosen
// stream leaves its list, so the caller cannot be given it twice and its loop comes to an end.
LayoutNode* PartialPathChoose(PathSearch* p) {
    LayoutNode* s = TallestSeparating(p, p->heads, HeadNext);
    if (s != nullptr) {
        HeadRemove(p, s);
        s->next = nullptr;
        return s;
    }
    s = TallestSeparating(p, p->streams, [](const LayoutNode* n) { return n->next; });
    if (s != nullptr) {
        NodeListRemove(&p->streams, s);
    }
    return s;
}

LayoutNode* PartialPathFind(PathSearch* p, Zone** target) {
    for (;;) {
        LayoutNode* s = PartialPathChoose(p);
        if (s == nullptr) {
            return nullptr;
        }
        StreamComplete(p->context, p->zone, s);
        // The tests follow the completion because it changes the strips. A stream that fails is
        // dropped, but split lines joined while completing it stay joined.
        if (Strips(s) == nullptr || RuleCrossesStream(p->context, p->zone, s) ||
            !StreamSeparatesText(p->context, p->zone, Strips(s))) {
            continue;
        }
        // After the upper cut the stream's rows belong to the new zone if there is one, so the
        // lower cut and the target must use that and not the original zone.
        Zone* part = ZoneCutAbove(p->context, p->zone, s->top);
        Zone* cut = part != nullptr ? part : p->zone;
        ZoneCutBelow(p->context, cut, s->bottom);
        ZoneBudgetSet(p->zone, kZoneBudgetFull);
        *target = cut;
        return s;
    }
}

// Streams spanning the zone that no rule crosses leave the list as paths.
LayoutNode* SpanningPathsTake(const LayoutContext* c, const Zone* z, LayoutNode** list) {
    // Each path is put in front of the last one, so the result is in reverse order of the list.
    LayoutNode* paths = nullptr;
    LayoutNode** at = list;
    while (*at != nullptr) {
        LayoutNode* s = *at;
        if (SpansZone(z, s) && !RuleCrossesStream(c, z, s)) {
            *at = s->next;
            s->next = paths;
            paths = s;
        } else {
            at = &s->next;
        }
    }
    return paths;
}

// Starts from streams at the zone's top, or from any height if there are none, and grows the
// chains until none gets longer. Chains that span the zone come back as paths; the others stay in
// the heads, already merged, for PartialPathFind to use.
LayoutNode* ChainedPathsFind(PathSearch* p) {
    ChainStartsFind(p, p->zone->top);
    if (p->heads == nullptr) {
        ChainStartsFind(p, kNoLimit);
    }
    while (ChainsGrowOnce(p)) {
    }
    LayoutNode* paths = nullptr;
    for (LayoutNode* h = p->heads; h != nullptr;) {
        // The following head is read first, because HeadRemove clears the link.
        LayoutNode* next = HeadNext(h);
        StreamStripsMerge(p->context, h);
        StreamNormalise(p->zone, h);
        if (SpansZone(p->zone, h) && !RuleCrossesStream(p->context, p->zone, h)) {
            HeadRemove(p, h);
            h->next = paths;
            paths = h;
        }
        h = next;
    }
    return paths;
}

}  // namespace

// One box that separates text is enough. The search calls this for its streams as well, whose
// strips sit in first_child like the boxes of a rule.
bool RuleSeparatesText(const Zone* zone, const LayoutNode* rule) {
    for (const Blob* k = static_cast<const Blob*>(rule->first_child); k != nullptr; k = k->next) {
        if (BoxSeparatesText(zone, k)) {
            return true;
        }
    }
    return false;
}

// Tries three kinds of path in turn and returns the first that gives a result: streams that span
// the zone by themselves, chains of streams that do so together, and last a single stream
// completed to a path. The first two return a list linked by next, the third one stream. Mode 1
// stops after the first kind. Null means no path was found.
LayoutNode* SplitPathsFind(LayoutContext* c, Zone* zone, Blob* map, Zone** target, int mode) {
    Zone* unused = nullptr;
    // The target is set before any return and stays the given zone unless the partial path search
    // cuts it; then it is the part holding the path's rows.
    Zone** out = target != nullptr ? target : &unused;
    *out = zone;
    PathSearch p{c, zone, StreamsBuild(c, map), nullptr};
    StreamNormalise(zone, p.streams);
    if (LayoutNode* paths = SpanningPathsTake(c, zone, &p.streams)) {
        return paths;
    }
    if (mode == 1) {
        return nullptr;
    }
    if (LayoutNode* paths = ChainedPathsFind(&p)) {
        return paths;
    }
    return PartialPathFind(&p, out);
}

}  // namespace qel
