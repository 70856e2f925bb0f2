// Alignment columns, the word gap and the line splits made before the zone
// segmenter cuts the root zone.
#include "analysis/alignment_columns.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/white_space.h"
#include "foundation/image.h"

namespace qel {
namespace {

constexpr int32_t kPeakTries = 5;
constexpr int32_t kPeakLeast = 11;  // a window sum below this is no peak
constexpr int32_t kBandRows = 8;
constexpr int32_t kBandsAbove = 3;  // the band compared with a word's
constexpr uint8_t kBandConflict = 0x80;
constexpr uint8_t kBandOffset = 0x7f;
constexpr int32_t kOffsetTolerance = 3;
constexpr int32_t kRunGapBands = 12;
constexpr int32_t kRunLeastFilled = 30;
constexpr int32_t kNarrowColumn = 7;
constexpr int32_t kColumnMargin = 10;
constexpr int32_t kLeaderGap = 9;
constexpr int32_t kSplitPartLeastWidth = 4;

template <typename Fn>
void ZoneLinesEach(const Zone* z, Fn&& fn) {
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        for (LayoutNode* l = BlockFirstLine(b); l != nullptr; l = l->next) {
            fn(b, l);
        }
    }
}

// Row overlap at least half the smaller height.
template <typename A, typename B>
bool SameBaseline(const A* a, const B* b) {
    return 2 * OvV(a, b) >= std::min(RectHeight(a), RectHeight(b));
}

LayoutNode* ColumnNew(LayoutContext* c, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    auto* k = static_cast<LayoutNode*>(WhiteScratchTake(c, sizeof(LayoutNode)));
    k->left = static_cast<int16_t>(left);
    k->top = static_cast<int16_t>(top);
    k->right = static_cast<int16_t>(right);
    k->bottom = static_cast<int16_t>(bottom);
    return k;
}

// Reads one entry on either side, so x must lie in 1..width - 2; this is why EdgePeaksFind
// searches only between lo and hi.
int32_t WindowSum(const uint8_t* h, int32_t x) {
    return int32_t{h[x - 1]} + h[x] + h[x + 1];
}

// One byte per 8 rows over the zone's rows: an edge offset in the low seven
// bits, 0x80 for a word that conflicts with the column.
struct Bands {
    uint8_t* marks;
    int32_t first;  // the zone's first and last band
    int32_t last;
};

// The marks must start at zero, since WordBandsMark only ORs into them and RunRead takes zero for
// an empty band. A height of 3300 gives 412 + 2 = 414 bands, and zone rows past the image are
// clamped to band 413.
Bands BandsClear(LayoutContext* c, const Zone* z) {
    const int32_t count = std::max<int32_t>(c->height, 0) / kBandRows + 2;
    auto* marks = static_cast<uint8_t*>(WhiteScratchTake(c, static_cast<uint32_t>(count)));
    Bands b{marks, std::clamp<int32_t>(z->top / kBandRows, 0, count - 1),
            std::clamp<int32_t>(z->bottom / kBandRows, 0, count - 1)};
    return b;
}

int32_t BandOf(const Bands& b, int32_t row) {
    return std::clamp<int32_t>(row / kBandRows, b.first, b.last);
}

void WordBandsMark(Bands* b, const LayoutNode* w, uint8_t value) {
    // Without this test the clamping in BandOf would charge a word wholly above or below the
    // zone's bands to the first or last of them.
    if (w->bottom < b->first * kBandRows || w->top > (b->last + 1) * kBandRows - 1) {
        return;
    }
    for (int32_t i = BandOf(*b, w->top); i <= BandOf(*b, w->bottom); ++i) {
        b->marks[i] = static_cast<uint8_t>(b->marks[i] | value);
    }
}

// The offset held by the band three above the word's first band.
int32_t OffsetAbove(const Bands& b, const LayoutNode* w, int32_t* band) {
    *band = std::max(w->top / kBandRows - kBandsAbove, b.first);
    *band = std::min(*band, b.last);
    return b.marks[*band] & kBandOffset;
}

// Marks the bands of one word for a candidate column: a word with its left
// (or right) edge inside the column records its offset from the column's
// base, or a conflict when it disagrees with the word three bands above; a
// word running across the column is a conflict.
void WordAgainstColumn(Bands* bands, const LayoutNode* k, const LayoutNode* prev,
                       const LayoutNode* w, bool right_edge) {
    // The base is one column left of the range, so an edge inside it has an offset of at least 1,
    // leaving 0 for an empty band: column 99..101 has base 98, and an edge at 100 gives 2.
    const int32_t base = int32_t{k->left} - 1;
    const int32_t edge = right_edge ? w->right : w->left;
    if (base < edge && edge <= k->right) {
        int32_t kb = 0;
        const int32_t o = OffsetAbove(*bands, w, &kb);
        // An offset of 0 means nothing was recorded above, so there is nothing to disagree with.
        // In a column three wide the offsets are 1 to 3 and differ by at most 2, so this test
        // finds a conflict only in wider ones.
        bool conflict = o >= 1 && std::abs(edge - base - o) >= kOffsetTolerance;
        // The previous word starts left of the column but reaches the edge position recorded
        // above, so it covers the place where the column's edge ran. With base 98 and o = 2, a
        // previous word ending at 100 or beyond conflicts.
        if (!right_edge && prev != nullptr && prev->left <= base && kb > bands->first && o >= 1 &&
            prev->right - base >= o) {
            conflict = true;
        }
        const LayoutNode* next = w->next;
        // The mirror case for right edges: the next word begins at or before the recorded edge
        // position, so it stands where the words above still ran.
        if (right_edge && next != nullptr && next->left > base && kb > bands->first && o >= 1 &&
            o >= next->left - base) {
            conflict = true;
        }
        WordBandsMark(bands, w, conflict ? kBandConflict : ((edge - base) & kBandOffset));
    } else if (w->left <= base && w->right >= k->right) {
        WordBandsMark(bands, w, kBandConflict);
    }
}

struct Run {
    int32_t first;  // first and last filled band
    int32_t last;
    int32_t filled;
};

// The run of bands from *at: over unmarked bands, ended by a marked band, by
// a filled band after 12 or more empty ones, or by the zone's last band.
Run RunRead(const Bands& b, int32_t* at) {
    Run r{-1, -1, 0};
    int32_t empty = 0;
    int32_t i = *at;
    for (; i <= b.last; ++i) {
        const uint8_t m = b.marks[i];
        if ((m & kBandConflict) != 0) {
            break;
        }
        if (m == 0) {
            ++empty;
            continue;
        }
        // The index stays on this filled band, so the next call begins a new run with it.
        if (r.filled > 0 && empty >= kRunGapBands) {
            break;
        }
        r.first = r.filled == 0 ? i : r.first;
        r.last = i;
        ++r.filled;
        empty = 0;
    }
    *at = i;
    return r;
}

// Wants more than 30 filled bands, a span above three times y120 and fewer empty bands than filled
// ones. Words ten rows high, every 16 rows from row 104, sixty in all, fill bands 13 to 132: 120
// filled, none empty, a span of 119 * 8 = 952 rows.
bool RunCounts(const LayoutContext* c, const Run& r) {
    if (r.filled <= kRunLeastFilled) {
        return false;
    }
    const int32_t empty = r.last - r.first + 1 - r.filled;
    return (r.last - r.first) * kBandRows > 3 * int32_t{c->thresholds.y120} && empty < r.filled;
}

// Finds the runs of rows over which the column holds; the column takes the
// first run's rows and copies of it placed after it take the others.
int32_t ColumnTest(LayoutContext* c, const Zone* z, LayoutNode* k, bool right_edge) {
    Bands bands = BandsClear(c, z);
    for (const LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        // Stopping at the first line or word beyond the column relies on both lists being ordered
        // by left edge.
        for (const LayoutNode* l = BlockFirstLine(b); l != nullptr && l->left <= k->right;
             l = l->next) {
            const LayoutNode* prev = nullptr;
            for (const LayoutNode* w = LineFirstWord(l); w != nullptr && w->left <= k->right;
                 w = w->next) {
                WordAgainstColumn(&bands, k, prev, w, right_edge);
                prev = w;
            }
        }
    }
    int32_t found = 0;
    LayoutNode* tail = k;
    int32_t at = bands.first;
    while (at <= bands.last) {
        // Conflict bands are skipped here, so RunRead starts on a band it can consume and the
        // outer loop advances even when the run is rejected.
        while (at <= bands.last && (bands.marks[at] & kBandConflict) != 0) {
            ++at;
        }
        if (at > bands.last) {
            break;
        }
        const Run r = RunRead(bands, &at);
        if (!RunCounts(c, r)) {
            continue;
        }
        // Bands turn back into rows by their top row, so bottom is the first row of the last
        // filled band: band 132 gives 1056, although a word there may end at 1057.
        const int32_t top = r.first * kBandRows;
        const int32_t bottom = r.last * kBandRows;
        if (found == 0) {
            k->top = static_cast<int16_t>(top);
            k->bottom = static_cast<int16_t>(bottom);
        } else {
            LayoutNode* copy = ColumnNew(c, k->left, top, k->right, bottom);
            copy->next = tail->next;
            tail->next = copy;
            tail = copy;
        }
        ++found;
    }
    return found;
}

// Keeps the candidates that hold over a long run of rows, with their copies.
LayoutNode* ColumnsVerify(LayoutContext* c, const Zone* z, LayoutNode* candidates,
                          bool right_edge) {
    LayoutNode* kept = nullptr;
    LayoutNode** tail = &kept;
    while (candidates != nullptr) {
        LayoutNode* k = candidates;
        candidates = candidates->next;
        // Cut loose before the test, because ColumnTest hangs the copies for further runs behind k
        // and the loop below walks to the end of that chain.
        k->next = nullptr;
        int32_t runs = ColumnTest(c, z, k, right_edge);
        if (runs == 0) {
            continue;
        }
        *tail = k;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
    }
    return kept;
}

// The flag set here keeps these lines out of the line-to-line gaps in WordGapEstimate, so this
// must run before WordGapScale. Leaving the block loop early relies on blocks being ordered by
// top.
void AlignedLinesMark(const Zone* z, const LayoutNode* columns) {
    for (const LayoutNode* k = columns; k != nullptr; k = k->next) {
        if (RectWidth(k) >= kNarrowColumn) {
            continue;
        }
        for (LayoutNode* b = z->blocks; b != nullptr && b->top < k->bottom; b = BlockNext(b)) {
            if (!OverlapV(b, k)) {
                continue;
            }
            for (LayoutNode* l = BlockFirstLine(b); l != nullptr && l->left <= k->right;
                 l = l->next) {
                const bool starts = l->left >= k->left && l->left <= k->right;
                const bool ends = l->right >= k->left && l->right <= k->right;
                if (starts || ends) {
                    l->flags |= kLineInNarrowColumn;
                }
            }
        }
    }
}

struct GapCounts {
    int64_t big_sum;
    int32_t big;
    int64_t small_sum;
    int32_t small;
    int32_t ones;
};

void GapCount(GapCounts* g, int32_t gap, int32_t big_least) {
    if (gap >= big_least) {
        g->big_sum += gap;
        ++g->big;
    } else {
        g->small_sum += gap;
        ++g->small;
        g->ones += gap == 1 ? 1 : 0;
    }
}

int32_t CeilDiv(int64_t a, int64_t b) {
    return static_cast<int32_t>((a + b - 1) / b);
}

// Besides returning a number this changes the zone: it splits and joins the lines at the scaled
// gap. When the estimate is x4 / 2 or 3 * x4 / 2 the lines stay as they are and x4 is returned,
// which lets AlignmentColumnsFind go on to split at columns.
int32_t WordGapScale(LayoutContext* c, Zone* z) {
    const int32_t x4 = c->thresholds.x4;
    const int32_t g0 = WordGapEstimate(c, z);
    if (g0 == x4 / 2 || g0 == 3 * x4 / 2) {
        return x4;
    }
    const int32_t dpi = LayoutDpiEffective(c->image != nullptr ? c->image->x_dpi : 0);
    // Both forms scale from 300 dpi and round up. With x4 / 2 = 2, an estimate of 5 gives 10 at
    // 300 dpi and 7 at 200 (2000 / 300 rounded up); an estimate of 1 gives 1 + 2 = 3 at 300 dpi.
    const int32_t g = g0 >= x4 / 2 ? (dpi * 2 * g0 + 299) / 300 : (dpi * (g0 + 2) + 299) / 300;
    LineGapsSplitJoin(c, z, g);
    return g;
}

// The first column of the first white run of at least g columns inside the
// line, or -1.
int32_t LineWideGapFind(const LayoutNode* line, int32_t g) {
    const LayoutNode* w = LineFirstWord(line);
    if (w == nullptr) {
        return -1;
    }
    // Holds the farthest right edge so far, since an earlier word may end beyond a later one. A
    // word ending at 40 and the next starting at 46 leave 5 white columns, and the result is 41.
    int32_t reach = w->right;
    for (w = w->next; w != nullptr; w = w->next) {
        if (w->left - reach - 1 >= g) {
            return reach + 1;
        }
        reach = std::max<int32_t>(reach, w->right);
    }
    return -1;
}

// Cuts the line's words after p into a new line (not yet in the block).
LayoutNode* LineCutAfter(LayoutContext* c, LayoutNode* line, LayoutNode* p) {
    LayoutNode* n = LayoutNew<LayoutNode>(c);
    // p must have a word after it, or the new line would be empty; both callers check that word
    // first.
    n->first_child = p->next;
    p->next = nullptr;
    LineRefresh(line);
    LineRefresh(n);
    return n;
}

void LineInsertAfter(LayoutNode* block, LayoutNode* line, LayoutNode* n) {
    n->next = line->next;
    line->next = n;
    if (BlockLastLine(block) == line) {
        BlockLastLineSet(block, n);
    }
}

// The word before the first one starting right of x (or at or right of x
// when at_or_right), and that word.
LayoutNode* WordBefore(const LayoutNode* line, int32_t x, bool at_or_right, LayoutNode** w) {
    LayoutNode* p = nullptr;
    LayoutNode* cur = LineFirstWord(line);
    while (cur != nullptr && (at_or_right ? cur->left < x : cur->left <= x)) {
        p = cur;
        cur = cur->next;
    }
    *w = cur;
    return p;
}

bool JoinsAtGap(const LayoutNode* l, const LayoutNode* m, int32_t g) {
    constexpr uint16_t kNoJoin = kNodePictureLine | kLinePicturePlaceholder;
    if (((l->flags | m->flags) & kNoJoin) != 0 || !SameBaseline(l, m)) {
        return false;
    }
    const int32_t gap = HGap(l, m);
    return gap >= 1 && gap <= g - 1;
}

// Cuts l at its first wide gap, then tries to join it to its neighbour. The right part of a cut
// becomes the next line, so its further gaps are found when the walk reaches it.
void BlockGapsSplitJoin(LayoutContext* c, LayoutNode* b, int32_t g) {
    LayoutNode* l = BlockFirstLine(b);
    while (l != nullptr) {
        if ((l->flags & kNodePictureLine) == 0) {
            const int32_t x = LineWideGapFind(l, g);
            LayoutNode* w = nullptr;
            LayoutNode* p = x >= 0 ? WordBefore(l, x, false, &w) : nullptr;
            if (p != nullptr && w != nullptr) {
                LineInsertAfter(b, l, LineCutAfter(c, l, p));
            }
        }
        LayoutNode* m = l->next;
        if (m != nullptr && JoinsAtGap(l, m, g)) {
            // Each join removes a line, so the line is examined again only
            // as often as the block has lines.
            l->next = m->next;
            if (BlockLastLine(b) == m) {
                BlockLastLineSet(b, l);
            }
            m->next = nullptr;
            LinesJoin(c, l, m);
            continue;
        }
        l = m;
    }
}

bool DashedPiece(const Blob* b) {
    return b != nullptr && (b->flags & kBlobDashPiece) != 0;
}

void LinesSplitAtColumns(LayoutContext* c, const Zone* z, const LayoutNode* columns) {
    for (const LayoutNode* k = columns; k != nullptr; k = k->next) {
        // A column within 10 columns of the zone's side is taken as the edge of the text itself,
        // with nothing to part; one with less than half its rows in the zone is passed over too.
        if (int32_t{k->left} < z->left + kColumnMargin ||
            int32_t{k->right} > z->right - kColumnMargin || 2 * OvV(k, z) < RectHeight(k)) {
            continue;
        }
        for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            if (OverlapV(b, k) && OverlapH(b, k)) {
                LineSplitAtSeparator(c, b, k, 1);
            }
        }
    }
}

void LinesSplitAtRules(LayoutContext* c, const Zone* z) {
    for (const LayoutNode* r = c->vertical_rules; r != nullptr; r = r->next) {
        for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
            // The rule must cover at least two thirds of the block's rows, so 20 rows of a block
            // 30 high.
            if (OverlapH(b, r) && 3 * OvV(b, r) >= 2 * RectHeight(b)) {
                LineSplitAtSeparator(c, b, r, 0);
            }
        }
    }
}

}  // namespace

// Takes the highest window sum, widens it both ways while the sums stay at 11 or more, clears that
// range and searches again. Counts of 6 at column 50 and 5 at 51 give sums of 11 at both but 6 and
// 5 beside them, hence the candidate 50..51.
LayoutNode* EdgePeaksFind(LayoutContext* c, uint8_t* h) {
    LayoutNode* candidates = nullptr;
    const int32_t lo = 1;
    const int32_t hi = int32_t{c->width} - 2;
    for (int32_t n = 0; n < kPeakTries; ++n) {
        int32_t best = -1;
        int32_t peak = -1;
        for (int32_t x = lo; x <= hi; ++x) {
            if (WindowSum(h, x) > best) {
                best = WindowSum(h, x);
                peak = x;
            }
        }
        if (peak < 0 || best < kPeakLeast) {
            break;
        }
        int32_t left = peak;
        while (left - 1 >= lo && WindowSum(h, left - 1) >= kPeakLeast) {
            --left;
        }
        int32_t right = peak;
        while (right + 1 <= hi && WindowSum(h, right + 1) >= kPeakLeast) {
            ++right;
        }
        // An entry at the array's edge counts in the window of the column
        // beside it but is in no candidate: cleared too, or the same peak
        // would be found again and again.
        left = left == lo ? lo - 1 : left;
        right = right == hi ? hi + 1 : right;
        std::fill(h + left, h + right + 1, uint8_t{0});
        // Back inside the searched range: a large count at column 0 alone gives the candidate
        // 1..1, though entries 0 and 1 were cleared.
        left = std::max(left, lo);
        right = std::min(right, hi);
        LayoutNode* k = ColumnNew(c, left, 0, right, 0);
        k->next = candidates;
        candidates = k;
    }
    return candidates;
}

// Counts left and right word edges per byte column, then takes the peaks of each histogram and
// verifies them against the words. An edge outside the image is not counted, but its word still
// takes part in ColumnTest.
LayoutNode* AlignmentColumnsDetect(LayoutContext* c, const Zone* z) {
    const uint32_t width = static_cast<uint32_t>(std::max<int32_t>(c->width, 1));
    auto* lefts = static_cast<uint8_t*>(WhiteScratchTake(c, width));
    auto* rights = static_cast<uint8_t*>(WhiteScratchTake(c, width));
    ZoneLinesEach(z, [&](const LayoutNode*, const LayoutNode* l) {
        for (const LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
            // Counts wrap at 256 like the byte histograms they are.
            if (w->left >= 0 && static_cast<uint32_t>(w->left) < width) {
                lefts[w->left] = static_cast<uint8_t>(lefts[w->left] + 1);
            }
            if (w->right >= 0 && static_cast<uint32_t>(w->right) < width) {
                rights[w->right] = static_cast<uint8_t>(rights[w->right] + 1);
            }
        }
    });
    if (width < 3) {
        return nullptr;
    }
    LayoutNode* right_columns = ColumnsVerify(c, z, EdgePeaksFind(c, rights), true);
    LayoutNode* left_columns = ColumnsVerify(c, z, EdgePeaksFind(c, lefts), false);
    LayoutNode** tail = &right_columns;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = left_columns;
    return right_columns;
}

// Sorts the gaps into big ones (above x4 / 2) and small ones and returns the mean of the more
// numerous group, or of both when they tie. With x4 / 2 = 2, gaps 5, 5, 1 give 10 / 2 = 5, and
// gaps 5, 2 give 7 / 2 rounded up to 4.
int32_t WordGapEstimate(const LayoutContext* c, const Zone* z) {
    const int32_t x4 = c->thresholds.x4;
    const int32_t big_least = x4 / 2 + 1;
    GapCounts g{};
    ZoneLinesEach(z, [&](const LayoutNode*, const LayoutNode* l) {
        if ((l->flags & kNodePictureLine) == 0) {
            for (const LayoutNode* w = LineFirstWord(l); w != nullptr && w->next != nullptr;
                 w = w->next) {
                const LayoutNode* n = w->next;
                if (!SameBaseline(w, n)) {
                    continue;
                }
                const int32_t gap = HGap(w, n);
                const bool wide = RectWidth(w) >= x4 && RectWidth(n) >= x4;
                if (gap >= (wide ? 1 : 2)) {
                    GapCount(&g, gap, big_least);
                }
            }
        }
        const LayoutNode* m = l->next;
        constexpr uint16_t kSkip = kNodePictureLine | kLineInNarrowColumn;
        if (m != nullptr && ((l->flags | m->flags) & kSkip) == 0 && SameBaseline(l, m)) {
            const int32_t gap = HGap(l, m);
            // Within this range a gap between neighbouring lines goes to the big group whatever
            // its size.
            if (gap >= 1 && gap <= 3 * x4 / 2) {
                g.big_sum += gap;
                ++g.big;
            }
        }
    });
    if (g.big + g.small == 0) {
        return x4 / 2;
    }
    if (g.big > g.small) {
        return static_cast<int32_t>(g.big_sum / g.big);
    }
    if (g.big == g.small) {
        return CeilDiv(g.big_sum + g.small_sum, g.big + g.small);
    }
    // Rounds up when ones make up less than two thirds of the small gaps, else down: 2, 2, 1 gives
    // 5 / 3 up to 2, while 2, 1, 1 gives 4 / 3 down to 1.
    if (2 * g.small > 3 * g.ones) {
        return CeilDiv(g.small_sum, g.small);
    }
    return static_cast<int32_t>(g.small_sum / g.small);
}

void LineGapsSplitJoin(LayoutContext* c, Zone* z, int32_t g) {
    // With g at 0 LineWideGapFind would report a gap between words that merely touch.
    g = std::max(g, 1);
    for (LayoutNode* b = z->blocks; b != nullptr; b = BlockNext(b)) {
        BlockGapsSplitJoin(c, b, g);
    }
}

void LineSplitAtSeparator(LayoutContext* c, LayoutNode* block, const LayoutNode* s, int is_column) {
    for (LayoutNode* l = BlockFirstLine(block); l != nullptr && l->left < s->left; l = l->next) {
        if (!OverlapV(l, s) || l->right <= s->left) {
            continue;
        }
        LayoutNode* w = nullptr;
        LayoutNode* p = WordBefore(l, s->left, true, &w);
        // There must be a word on each side of the cut. The left one may end inside the separator
        // but not beyond it, and the right one must share at least half the smaller height with
        // the separator.
        if (p == nullptr || w == nullptr || !SameBaseline(w, s) || p->right > s->right) {
            continue;
        }
        // A dash piece beside the gap is treated as a dotted leader and stays with its number
        // while the gap is under 9: a leader ending at 95 keeps a number at 100 (gap 4) but not
        // one at 105 (gap 9).
        if ((DashedPiece(WordFirstBlob(w)) || DashedPiece(WordLastBlob(p))) &&
            HGap(p, w) < kLeaderGap) {
            continue;
        }
        LayoutNode* n = LineCutAfter(c, l, p);
        if (is_column != 0) {
            l->flags |= kLineAlignSplit;
            n->flags |= kLineAlignSplit;
            // The typical heights can only be compared once the line is cut, so a picture line is
            // cut on trial. The cut stands when one height is more than twice the other and both
            // parts are wider than 4.
            if ((l->flags & kNodePictureLine) != 0) {
                const int32_t a = TypicalWordHeightGet(c, l);
                const int32_t b = TypicalWordHeightGet(c, n);
                const bool stands = 2 * std::min(a, b) < std::max(a, b) &&
                                    RectWidth(l) > kSplitPartLeastWidth &&
                                    RectWidth(n) > kSplitPartLeastWidth;
                if (!stands) {
                    // Undoes LineCutAfter by linking the words again and refreshing the line. The
                    // new line was not yet in the block, so it can simply be dropped.
                    p->next = w;
                    LineRefresh(l);
                    l->flags &= static_cast<uint16_t>(~kLineAlignSplit);
                    continue;
                }
            }
        }
        LineInsertAfter(block, l, n);
    }
}

// The order matters: marking needs the columns, the gap estimate needs the marks, and column
// splits work on lines already split and joined at the word gap. A scaled gap above x4 skips the
// column splits, while rules split in either case.
void AlignmentColumnsFind(LayoutContext* c, Zone* root) {
    if (root == nullptr || root->blocks == nullptr) {
        return;
    }
    LayoutNode* columns = AlignmentColumnsDetect(c, root);
    AlignedLinesMark(root, columns);
    if (WordGapScale(c, root) <= c->thresholds.x4) {
        LinesSplitAtColumns(c, root, columns);
    }
    LinesSplitAtRules(c, root);
}

}  // namespace qel
