// Labelling the runs of a glyph bitmap into components.
#include "analysis/segment_label.h"

#include <algorithm>
#include <cstring>

#include "analysis/segment_extract.h"

namespace qel {
namespace {

// kNoLabel stands in a run's label, kDropped in a parent entry. Real labels cannot reach either
// value: at 5120 runs the label limit is 1280, so the highest label is 1278.
constexpr uint16_t kNoLabel = 0xFFFF;
constexpr uint16_t kDropped = 0xFFFF;
constexpr int32_t kMaxRuns = 5120;
// A row with this many runs is already refused, so 199 is the most a row may have; kMaxRuns, by
// contrast, is itself still accepted.
constexpr int32_t kMaxRowRuns = 200;
constexpr int32_t kMaxComponents = 8190;
constexpr uint32_t kFallbackHeap = 32500;

// Columns count from the first pixel of the bitmap's first byte, not from the glyph's left edge,
// and end is exclusive. The label indexes parent and boxes.
struct Run {
    uint16_t start;
    uint16_t end;
    uint16_t label;
};

struct Box {
    int32_t left;
    int32_t right;  // exclusive
    int32_t top;
    int32_t bottom;  // exclusive
    // The row in which the left edge was first reached; right_row is the same for the right edge.
    // The baseline rules use both to allow for slanted strokes.
    int32_t left_row;
    int32_t right_row;
};

// Work memory of one call: the scratch mark, or the fallback's sub-heap.
struct LabelMemory {
    ScratchFrame* mark = nullptr;
    MemHeapId heap = 0;
    // Hands out zeroed memory, or null when the source is exhausted. Blocks are not freed one by
    // one: they go when the mark is released or the sub-heap destroyed, so nothing that outlives
    // the call may be taken from here.
    void* Take(uint32_t bytes) {
        if (bytes == 0) {
            bytes = 1;
        }
        void* p = nullptr;
        if (heap != 0) {
            if (MemHeapAlloc(heap, bytes, &p) != kOk) {
                return nullptr;
            }
        } else {
            // Scratch sizes are 16 bits wide. A larger request has to fail here, since the cast
            // would cut it down to a block that is too small.
            if (bytes > 0xFFFF || ScratchAlloc(mark, static_cast<uint16_t>(bytes), &p) != kOk) {
                return nullptr;
            }
        }
        std::memset(p, 0, bytes);
        return p;
    }
};

struct LabelContext {
    const GlyphRecord* g;
    int32_t h;
    int32_t bpr;
    bool baseline;  // corner contacts join; merge rules take their join-all variants
    bool fallback;
    LabelMemory mem;
    Run* runs;
    int32_t* row_first;  // per row: index of its first run
    int32_t* row_count;
    int32_t run_count;
    int32_t limit;  // L
    int32_t labels;
    // The meaning changes with the steps: a union-find link while runs are labelled, the root
    // after LabelsFlatten, kDropped for thin components, and the new component number after
    // LabelsRenumber.
    uint16_t* parent;
    Box* boxes;
    int32_t components;
    // Component numbers from left to right by box centre. order_n shrinks with each join, while
    // components keeps the count from before the joins.
    uint16_t* order;
    int32_t order_n;
};

// Reads the bitmap twice: the first pass counts the runs so that the array can be allocated to
// size, the second stores them. The label tables are sized from the same total.
Status GlyphRowsToRuns(LabelContext* c) {
    c->row_first = static_cast<int32_t*>(c->mem.Take(static_cast<uint32_t>(c->h) * 4));
    c->row_count = static_cast<int32_t*>(c->mem.Take(static_cast<uint32_t>(c->h) * 4));
    // A row of bpr bytes holds at most 4 * bpr runs, because runs need a gap between them, and a
    // run takes 4 bytes. For bpr = 3 that is 12 runs or 48 bytes, plus 8 bytes of room at the end.
    auto* tmp = static_cast<uint16_t*>(c->mem.Take(static_cast<uint32_t>(c->bpr) * 16 + 8));
    if (c->row_first == nullptr || c->row_count == nullptr || tmp == nullptr) {
        return kLabelNoMemory;
    }
    int32_t total = 0;
    for (int32_t y = 0; y < c->h; ++y) {
        const uint8_t* row = c->g->bitmap + static_cast<uint32_t>(y) * c->bpr;
        int32_t n = RowToRuns(tmp, row, 0, static_cast<int16_t>(c->bpr));
        if (n >= kMaxRowRuns) {
            return kLabelTooManyRuns;
        }
        total += n;
        if (total > kMaxRuns) {
            return kLabelTooManyRuns;
        }
    }
    if (total == 0) {
        return kLabelNothing;
    }
    c->runs = static_cast<Run*>(c->mem.Take(static_cast<uint32_t>(total) * sizeof(Run)));
    if (c->runs == nullptr) {
        return kLabelNoMemory;
    }
    int32_t k = 0;
    for (int32_t y = 0; y < c->h; ++y) {
        const uint8_t* row = c->g->bitmap + static_cast<uint32_t>(y) * c->bpr;
        int32_t n = RowToRuns(tmp, row, 0, static_cast<int16_t>(c->bpr));
        // An empty row gets the index of the next run and a count of 0, so row_first may point
        // past the array for empty rows at the bottom. Check row_count before using it.
        c->row_first[y] = k;
        c->row_count[y] = n;
        for (int32_t i = 0; i < n; ++i) {
            c->runs[k++] = {tmp[2 * i], tmp[2 * i + 1], kNoLabel};
        }
    }
    c->run_count = total;
    // A quarter of the runs, but at least 200: 600 runs give 200 and 1000 give 250.
    c->limit = total / 4 > 200 ? total / 4 : 200;
    c->parent = static_cast<uint16_t*>(c->mem.Take(static_cast<uint32_t>(c->limit) * 2));
    c->boxes = static_cast<Box*>(c->mem.Take(static_cast<uint32_t>(c->limit) * sizeof(Box)));
    if (c->parent == nullptr || c->boxes == nullptr) {
        return kLabelNoMemory;
    }
    return kOk;
}

Run* RowRun(LabelContext* c, int32_t y, int32_t i) {
    return &c->runs[c->row_first[y] + i];
}

// A new label for the run at row y; false at the label limit.
bool LabelNew(LabelContext* c, Run* r, int32_t y) {
    if (c->labels >= c->limit - 1) {
        return false;
    }
    auto l = static_cast<uint16_t>(c->labels++);
    c->parent[l] = l;
    c->boxes[l] = {r->start, r->end, y, y + 1, y, y};
    r->label = l;
    return true;
}

// Ends because links lead from a larger label to a smaller one. Not to be used once
// ComponentsDropThin has run, when an entry may hold kDropped, which is no index.
uint16_t Root(const LabelContext* c, uint16_t l) {
    while (c->parent[l] != l) {
        l = c->parent[l];
    }
    return l;
}

// The top needs no update, since rows arrive from top to bottom and the label's first run has set
// it. The strict comparisons keep left_row and right_row at the first row that reached the edge.
void BoxTake(Box* b, const Run* r, int32_t y) {
    if (r->start < b->left) {
        b->left = r->start;
        b->left_row = y;
    }
    if (r->end > b->right) {
        b->right = r->end;
        b->right_row = y;
    }
    b->bottom = std::max(b->bottom, y + 1);
}

// b joins a's label (or the two labels unite); a's label's box takes b in.
void LabelsUnion(LabelContext* c, const Run* a, Run* b, int32_t y) {
    if (b->label == kNoLabel) {
        b->label = a->label;
    } else {
        uint16_t ra = Root(c, a->label);
        uint16_t rb = Root(c, b->label);
        if (ra != rb) {
            // The smaller root wins: uniting 3 and 5 sets parent[5] = 3. A root is thus the
            // smallest label of its set, which LabelsFlatten and LabelsRenumber count on.
            if (ra > rb) {
                c->parent[ra] = rb;
            } else {
                c->parent[rb] = ra;
            }
        }
    }
    BoxTake(&c->boxes[a->label], b, y);
}

// With exclusive ends, >= also accepts contact at a corner: 10-12 and 12-14 touch, 10-12 and 13-15
// do not.
bool Touches(const Run& a, const Run& b) {
    return std::min(a.end, b.end) >= std::max(a.start, b.start);
}

// prev (row y - 1, index i) ends where cur (row y, index j) starts.
bool CornerJoinRight(LabelContext* c, int32_t y, int32_t i, int32_t j) {
    if (c->baseline) {
        return true;
    }
    const Run& prev = *RowRun(c, y - 1, i);
    const Run& cur = *RowRun(c, y, j);
    if (y < 2 || c->row_count[y - 2] == 0) {
        if (j == 0) {
            return false;
        }
        const Run& before = *RowRun(c, y, j - 1);
        if (prev.start >= before.end) {
            return false;
        }
        // Wide gaps on both sides speak for one stroke. With before ending at 12 and cur starting
        // at 15 the first gap is 3: with no further run on the upper row 3 + 8 = 11 joins, with
        // one 2 columns on 3 + 2 = 5 does not. A missing neighbour counts as 8.
        int32_t gap_prev = i + 1 < c->row_count[y - 1] ? RowRun(c, y - 1, i + 1)->start - prev.end : 8;
        return (cur.start - before.end) + gap_prev >= 6;
    }
    for (int32_t k = 0; k < c->row_count[y - 2]; ++k) {
        const Run& r2 = *RowRun(c, y - 2, k);
        if (Touches(r2, prev)) {
            // Compares doubled centres to avoid halves. With 10-12 above 12-14, 26 >= 22 says that
            // the stroke is moving right, so it may go on into cur.
            return prev.start + prev.end >= r2.start + r2.end;
        }
    }
    return false;
}

// cur (row y, index j) ends where prev (row y - 1, index i) starts.
bool CornerJoinLeft(LabelContext* c, int32_t y, int32_t i, int32_t j) {
    if (c->baseline) {
        return true;
    }
    const Run& prev = *RowRun(c, y - 1, i);
    const Run& cur = *RowRun(c, y, j);
    if (cur.label != kNoLabel && prev.label != kNoLabel && Root(c, cur.label) == Root(c, prev.label)) {
        return true;
    }
    if (y >= 2 && c->row_count[y - 2] > 0) {
        for (int32_t k = c->row_count[y - 2] - 1; k >= 0; --k) {
            const Run& r2 = *RowRun(c, y - 2, k);
            if (Touches(r2, prev)) {
                return prev.start + prev.end <= r2.start + r2.end;
            }
        }
        return false;
    }
    if (j + 1 >= c->row_count[y]) {
        return false;
    }
    const Run& right = *RowRun(c, y, j + 1);
    int32_t l = i == 0 ? 8 : prev.start - RowRun(c, y - 1, i - 1)->end;
    int32_t cgap = right.start - cur.end;
    int32_t nq = c->row_count[y - 1];
    // q becomes the first run after prev that carries another label, or the row's last run if
    // there is none. The labels are compared as stored, not by root.
    int32_t q = nq - 1;
    for (int32_t k = i + 1; k < nq; ++k) {
        const Run& rk = *RowRun(c, y - 1, k);
        if (rk.label != prev.label) {
            q = k;
            break;
        }
    }
    if (RowRun(c, y - 1, q)->end > right.start) {
        return l + cgap >= 6;
    }
    if (prev.end != right.start) {
        return false;
    }
    int32_t rgap = i + 1 < nq ? RowRun(c, y - 1, i + 1)->start - prev.end : 8;
    // Here prev exactly fills the gap between cur and right, touching both at corners. With prev 3
    // wide and gaps of 1 on either side the sum is 5 and they stay apart; without neighbours it is
    // 8 + 8 + 3 = 19 and they join.
    return l + rgap + cgap >= 6;
}

// Sweeps each row against the one above with two indices, i above and j in the row. Whichever run
// ends first is left behind, so a run that spans several others meets each of them. A U shows it:
// its stems get labels 0 and 1, the bottom run takes 0 from the left stem, and meeting the right
// stem sets parent[1] = 0.
Status RunsLabel(LabelContext* c) {
    int32_t y0 = 0;
    while (y0 < c->h && c->row_count[y0] == 0) {
        ++y0;
    }
    if (y0 >= c->h) {
        return kLabelNothing;
    }
    if (c->row_count[y0] >= c->limit) {
        return kLabelTooMany;
    }
    for (int32_t j = 0; j < c->row_count[y0]; ++j) {
        if (!LabelNew(c, RowRun(c, y0, j), y0)) {
            return kLabelTooMany;
        }
    }
    for (int32_t y = y0 + 1; y < c->h; ++y) {
        int32_t ncur = c->row_count[y];
        int32_t nprev = c->row_count[y - 1];
        int32_t i = 0;
        int32_t j = 0;
        while (j < ncur) {
            Run* cur = RowRun(c, y, j);
            // Strictly less, so that a run above which ends exactly where cur starts is kept for
            // the corner test.
            while (i < nprev && RowRun(c, y - 1, i)->end < cur->start) {
                ++i;
            }
            // Nothing above reaches the rest of this row, so its runs start components of their
            // own. The current run may already have a label from a run above that was passed
            // earlier, hence the check. After an empty row the whole row goes this way.
            if (i >= nprev) {
                for (; j < ncur; ++j) {
                    Run* r = RowRun(c, y, j);
                    if (r->label == kNoLabel && !LabelNew(c, r, y)) {
                        return kLabelTooMany;
                    }
                }
                break;
            }
            Run* prev = RowRun(c, y - 1, i);
            // cur starts first and ends no further right than prev: it is clear of prev, touches
            // its corner or overlaps it. Either way no later run above can reach cur, so j moves
            // on and prev stays for the next run.
            if (cur->start < prev->start && prev->end >= cur->end) {
                if (cur->end < prev->start ||
                    (cur->end == prev->start && !CornerJoinLeft(c, y, i, j))) {
                    if (cur->label == kNoLabel && !LabelNew(c, cur, y)) {
                        return kLabelTooMany;
                    }
                } else {
                    LabelsUnion(c, prev, cur, y);
                }
                ++j;
            } else if (cur->start < prev->start) {
                LabelsUnion(c, prev, cur, y);
                // cur reaches past prev on both sides and may touch the next run above as well, so
                // only i moves; the next union then ties the two labels together.
                ++i;
            } else if (cur->end > prev->end) {
                if (prev->end == cur->start && !CornerJoinRight(c, y, i, j)) {
                    if (cur->label == kNoLabel && !LabelNew(c, cur, y)) {
                        return kLabelTooMany;
                    }
                } else {
                    LabelsUnion(c, prev, cur, y);
                }
                ++i;
            } else {
                LabelsUnion(c, prev, cur, y);
                // cur lies within prev's columns, so prev may also touch the next run of this row
                // and is kept.
                ++j;
            }
        }
    }
    return kOk;
}

// Points each label straight at its root and folds its box into the root's. A single root answers
// kLabelNothing, as there is nothing to take apart, but the tables are complete even then;
// ComponentSpecksClean relies on that.
Status LabelsFlatten(LabelContext* c) {
    int32_t roots = 0;
    for (int32_t l = 0; l < c->labels; ++l) {
        uint16_t r = Root(c, static_cast<uint16_t>(l));
        c->parent[l] = r;
        if (r == l) {
            ++roots;
            continue;
        }
        Box& rb = c->boxes[r];
        const Box& b = c->boxes[l];
        rb.left = std::min(rb.left, b.left);
        rb.top = std::min(rb.top, b.top);
        rb.bottom = std::max(rb.bottom, b.bottom);
        if (b.right > rb.right) {
            rb.right = b.right;
            rb.right_row = b.right_row;
        }
    }
    c->components = roots;
    return roots == 1 ? kLabelNothing : kOk;
}

Status ComponentsDropThin(LabelContext* c) {
    int32_t kept = 0;
    for (int32_t l = 0; l < c->labels; ++l) {
        if (c->parent[l] != l) {
            continue;
        }
        const Box& b = c->boxes[l];
        int32_t w = b.right - b.left;
        int32_t ht = b.bottom - b.top;
        // Drops what is under 2 pixels in either direction, and flat pieces low in the glyph. At h
        // = 40 a piece 44 wide and 4 high goes if its bottom is at 30 (120 >= 120) and stays if it
        // is at 29.
        if (ht < 2 || w < 2 || (w > 10 * ht && 4 * b.bottom >= 3 * c->h)) {
            c->parent[l] = kDropped;
            continue;
        }
        ++kept;
    }
    for (int32_t l = 0; l < c->labels; ++l) {
        uint16_t p = c->parent[l];
        // Carries the decision from dropped roots to the labels under them. kDropped is tested
        // first because it must not be used as an index.
        if (p != kDropped && p != l && c->parent[p] == kDropped) {
            c->parent[l] = kDropped;
        }
    }
    // With nothing kept the answer is kLabelTooMany, which LabelSteps turns into the all_thin
    // flag.
    return kept == 0 ? kLabelTooMany : kOk;
}

// Gives the surviving roots the numbers 0, 1, 2 and so on, and packs their boxes. next never runs
// ahead of l, so no box is overwritten before it has been moved.
void LabelsRenumber(LabelContext* c) {
    uint16_t next = 0;
    for (int32_t l = 0; l < c->labels; ++l) {
        if (c->parent[l] == l) {
            c->boxes[next] = c->boxes[l];
            // The high bit tells new numbers from old root labels. With roots 0 and 5, label 5
            // becomes 1 with the mark; without it the next loop would read that 1 as old label 1
            // and look it up again.
            c->parent[l] = next | 0x8000;  // new number, marked until all are moved
            ++next;
        }
    }
    for (int32_t l = 0; l < c->labels; ++l) {
        uint16_t p = c->parent[l];
        // Must come before the mark test, since kDropped has the high bit set as well.
        if (p == kDropped) {
            continue;
        }
        if ((p & 0x8000) == 0) {
            p = c->parent[p];  // the root's new number
        }
        c->parent[l] = p;
    }
    for (int32_t l = 0; l < c->labels; ++l) {
        if (c->parent[l] != kDropped) {
            c->parent[l] &= 0x7FFF;
        }
    }
    c->components = next;
}

// Twice the centre, so that odd sums keep their half pixel.
int32_t Centre2(const Box& b) {
    return b.left + b.right;
}

Status ComponentsSortByCentre(LabelContext* c) {
    if (c->components > kMaxComponents) {
        return kLabelTooMany;
    }
    c->order = static_cast<uint16_t*>(c->mem.Take(static_cast<uint32_t>(c->components) * 2 + 2));
    if (c->order == nullptr) {
        return kLabelNoMemory;
    }
    int32_t n = c->components;
    for (int32_t i = 0; i < n; ++i) {
        c->order[i] = static_cast<uint16_t>(i);
    }
    // A Shell sort. The last gap of 1 makes the order complete whatever the earlier gaps did;
    // components with equal centres may end up either way round.
    for (int32_t gap : {9, 5, 3, 2, 1}) {
        for (int32_t i = gap; i < n; ++i) {
            uint16_t v = c->order[i];
            int32_t j = i;
            while (j >= gap && Centre2(c->boxes[c->order[j - gap]]) > Centre2(c->boxes[v])) {
                c->order[j] = c->order[j - gap];
                j -= gap;
            }
            c->order[j] = v;
        }
    }
    c->order_n = n;
    return kOk;
}

// Joins the components at order positions p and q.
void ComponentsJoin(LabelContext* c, int32_t p, int32_t q) {
    uint16_t a = c->order[p];
    uint16_t b = c->order[q];
    uint16_t keep = std::min(a, b);
    uint16_t gone = std::max(a, b);
    Box& k = c->boxes[keep];
    const Box& o = c->boxes[gone];
    Box u = k;
    if (o.left < u.left) {
        u.left = o.left;
        u.left_row = o.left_row;
    }
    if (o.right > u.right) {
        u.right = o.right;
        u.right_row = o.right_row;
    }
    u.top = std::min(k.top, o.top);
    u.bottom = std::max(k.bottom, o.bottom);
    k = u;
    // Labels of the lost component are redirected, so that ComponentsOutput draws their runs into
    // the survivor's bitmap.
    for (int32_t l = 0; l < c->labels; ++l) {
        if (c->parent[l] == gone) {
            c->parent[l] = keep;
        }
    }
    c->order[p] = keep;
    for (int32_t i = q; i + 1 < c->order_n; ++i) {
        c->order[i] = c->order[i + 1];
    }
    --c->order_n;
}

// Expects a before b in centre order. Without shared columns the answer is no; otherwise the
// overlap o is weighed against the widths, the rows and the glyph height.
bool PairJoinable(const LabelContext* c, const Box& a, const Box& b) {
    int32_t h = c->h;
    if (a.right <= b.left) {
        return false;
    }
    int32_t o = a.right - b.left;
    int32_t ha = a.bottom - a.top;
    int32_t hb = b.bottom - b.top;
    int32_t wa = a.right - a.left;
    int32_t wb = b.right - b.left;
    if (!c->fallback) {
        // Keeps apart a piece in the upper half and one in the lower half that are far from each
        // other. At h = 60, with a in rows 0-20, b in rows 45-55, b 12 wide and o = 6, the gap of
        // 25 exceeds 12 and they stay separate.
        if (3 * o < 2 * ha && 2 * a.bottom < h && 2 * b.top > h &&
            b.top - a.bottom > std::max(wb, o)) {
            return false;
        }
        if (c->baseline && std::min(ha, hb) > std::max(10, std::max(ha, hb) / 2)) {
            int32_t big = std::max(a.bottom, b.bottom);
            // Measures the overlap along a slant of one column per three rows. With big = 40, a's
            // right edge in row 4, b's left edge in row 38 and 8 shared columns, it is 0 - 12 + 8
            // = -4: the boxes overlap but the strokes do not.
            o = std::min(o, (big - b.left_row) / 3 + (a.right_row - big) / 3 + (a.right - b.left));
        }
    }
    if (o < 1) {
        return false;
    }
    int32_t narrow = std::min(wa, wb);
    if (4 * o >= 3 * narrow) {
        return true;
    }
    // One lies wholly above the other, as a dot above its stem; any shared column is then enough.
    if (a.top >= b.bottom || b.top >= a.bottom) {
        return true;
    }
    // Integer division: a width of 10 with an overlap of 4 gives 2 and stays apart, an overlap of
    // 6 gives 1 and goes on to the height test.
    if (narrow / o >= 2) {
        return false;
    }
    int32_t m = std::min(ha, hb);
    // Of the pairs that reach this point, those whose lower member is between one and two thirds
    // of the glyph height join: at h = 60, from 21 to 39 rows.
    if (3 * m <= h) {
        return false;
    }
    return 3 * m < 2 * h;
}

// Works in two stages: small squarish pieces go to the nearer neighbour first, then overlapping
// neighbours are joined until nothing changes. The fallback skips the first stage. Fewer than two
// components at the end means that the glyph need not be split.
Status ComponentsMerge(LabelContext* c) {
    int32_t h = c->h;
    if (c->order_n == 0) {
        return kLabelNothing;
    }
    if (!c->fallback && c->order_n > 2) {
        int32_t i = 1;
        // The first and last positions are left out because the rules need a neighbour on each
        // side. After a join i stays, so whatever now stands at that position is examined in turn.
        while (i <= c->order_n - 2) {
            const Box& prev = c->boxes[c->order[i - 1]];
            const Box& cur = c->boxes[c->order[i]];
            const Box& next = c->boxes[c->order[i + 1]];
            int32_t ch = cur.bottom - cur.top;
            int32_t cw = cur.right - cur.left;
            // The sides may differ by less than a factor of 2 under the baseline flag and of 1.5
            // otherwise: a piece 6 wide and 4 high passes the first test (8 > 6) but not the
            // second (12 > 12).
            bool square = c->baseline ? (2 * ch > cw && 2 * cw > ch) : (3 * ch > 2 * cw && 3 * cw > 2 * ch);
            int join = 0;  // -1 prev, 1 next
            if (3 * ch <= h && square) {
                int32_t centre = (cur.left + cur.right) / 2;
                if (c->baseline) {
                    // Distances to both neighbours, corrected for the same slant of one column per
                    // three rows as in PairJoinable. On a tie the piece goes to prev.
                    int32_t a = (cur.bottom - prev.right_row - 2) / 3 + (centre - prev.right);
                    int32_t b = (next.left_row - cur.bottom + 2) / 3 + (next.left - centre);
                    join = a > b ? 1 : -1;
                } else if (next.left >= cur.left) {
                    bool prev_tall = prev.bottom - prev.top > prev.right - prev.left;
                    bool next_tall = next.bottom - next.top > next.right - next.left;
                    int32_t next_centre = (next.left + next.right) / 2;
                    int32_t prev_centre = (prev.left + prev.right) / 2;
                    if (2 * cur.bottom < h && prev_tall) {
                        if (prev.top < cur.bottom) {
                            // Compares the free columns on both sides: a piece at 20-24 between a
                            // right edge at 12 and a left edge at 30 has 8 and 6, so it goes to
                            // next.
                            join = next.left - cur.right <= cur.left - prev.right ? 1 : -1;
                        } else {
                            join = next_centre - centre <= centre - prev.right ? 1 : -1;
                        }
                    } else if (2 * cur.top > h && prev.bottom <= cur.top && next_tall) {
                        join = centre - prev_centre >= next.left - centre ? 1 : -1;
                    }
                }
            }
            if (join == 1) {
                ComponentsJoin(c, i, i + 1);
            } else if (join == -1) {
                ComponentsJoin(c, i - 1, i);
            } else {
                ++i;
            }
        }
    }
    bool joined = true;
    // A joined box is larger and may now overlap the neighbour before it, which this pass has
    // already gone by, so another pass follows. Each join removes an entry, so the loop ends.
    while (joined) {
        joined = false;
        int32_t a = 0;
        while (a + 1 < c->order_n) {
            if (PairJoinable(c, c->boxes[c->order[a]], c->boxes[c->order[a + 1]])) {
                ComponentsJoin(c, a, a + 1);
                joined = true;
            } else {
                ++a;
            }
        }
    }
    return c->order_n < 2 ? kLabelNothing : kOk;
}

// Allocates all pieces first, then links them, then draws the runs. On a failed allocation
// everything made so far is returned to the heaps and out stays null.
Status ComponentsOutput(LabelContext* c, MemHeapId record_heap, MemHeapId bitmap_heap,
                        GlyphRecord** out) {
    *out = nullptr;
    int32_t n = c->order_n;
    auto* glyphs = static_cast<GlyphRecord**>(c->mem.Take(static_cast<uint32_t>(n) * sizeof(void*)));
    // Maps a component number to its place in the output. Sized by components and not by order_n,
    // because the numbers keep their gaps after joins.
    auto* slot = static_cast<int32_t*>(c->mem.Take(static_cast<uint32_t>(c->components) * 4 + 4));
    if (glyphs == nullptr || slot == nullptr) {
        return kLabelNoMemory;
    }
    // The page column of the bitmap's first bit: a left edge of 21 gives 16, so a run starting at
    // 5 lies at page column 21.
    int32_t base = c->g->rect.left / 8 * 8;
    Status st = kOk;
    auto undo = [&](int32_t made) {
        for (int32_t k = 0; k < made; ++k) {
            // The bitmap goes before its record, since its size is worked out from the record. A
            // size of 0 counts as 1, matching the allocation.
            MemHeapFree(bitmap_heap, glyphs[k]->bitmap, GlyphBitmapBytes(glyphs[k]) == 0 ? 1 : GlyphBitmapBytes(glyphs[k]));
            MemHeapFree(record_heap, glyphs[k], sizeof(GlyphRecord));
        }
    };
    for (int32_t k = 0; k < n; ++k) {
        const Box& b = c->boxes[c->order[k]];
        slot[c->order[k]] = k;
        int32_t left = base + b.left;
        int32_t right = base + b.right;
        uint32_t bpr = BytesPerRow(left, right);
        auto rows = static_cast<uint32_t>(b.bottom - b.top);
        void* bits = nullptr;
        void* rec = nullptr;
        st = MemHeapAlloc(bitmap_heap, bpr * rows == 0 ? 1 : bpr * rows, &bits);
        if (st == kOk) {
            st = MemHeapAlloc(record_heap, sizeof(GlyphRecord), &rec);
            if (st != kOk) {
                // undo(k) covers the pieces before this one, so this bitmap has to be returned
                // here.
                MemHeapFree(bitmap_heap, bits, bpr * rows == 0 ? 1 : bpr * rows);
            }
        }
        if (st != kOk) {
            undo(k);
            return st;
        }
        std::memset(bits, 0, bpr * rows);
        std::memset(rec, 0, sizeof(GlyphRecord));
        auto* g = static_cast<GlyphRecord*>(rec);
        g->rect = {static_cast<int16_t>(left), static_cast<int16_t>(c->g->rect.top + b.top),
                   static_cast<int16_t>(right), static_cast<int16_t>(c->g->rect.top + b.bottom)};
        g->bitmap = static_cast<uint8_t*>(bits);
        g->bytes_per_row = static_cast<uint8_t>(bpr);
        g->flags = c->g->flags;
        glyphs[k] = g;
    }
    for (int32_t k = 0; k < n; ++k) {
        glyphs[k]->prev = k > 0 ? glyphs[k - 1] : nullptr;
        glyphs[k]->next = k + 1 < n ? glyphs[k + 1] : nullptr;
        // Set on all pieces but the last, so the flag says that another piece of the same glyph
        // follows.
        if (k + 1 < n) {
            glyphs[k]->flags |= kGlyphPiece;
        }
    }
    for (int32_t y = 0; y < c->h; ++y) {
        for (int32_t i = 0; i < c->row_count[y]; ++i) {
            const Run& r = *RowRun(c, y, i);
            uint16_t comp = r.label == kNoLabel ? kDropped : c->parent[r.label];
            if (comp == kDropped) {
                continue;
            }
            GlyphRecord* g = glyphs[slot[comp]];
            const Box& b = c->boxes[comp];
            uint8_t* row = g->bitmap + static_cast<uint32_t>(y - b.top) * g->bytes_per_row;
            // The piece's bitmap also starts at a byte boundary. With b.left = 13, x0 is 8, and
            // pixel 13 lands in byte 0 under the mask 0x80 >> 5 = 0x04.
            int32_t x0 = b.left / 8 * 8;
            for (int32_t x = r.start; x < r.end; ++x) {
                row[(x - x0) >> 3] |= static_cast<uint8_t>(0x80 >> ((x - x0) & 7));
            }
        }
    }
    *out = glyphs[0];
    return kOk;
}

// Runs the steps in their fixed order and stops at the first status other than kOk. g->code
// receives the component count from before the thin ones are dropped, and only if there is more
// than one.
Status LabelSteps(LabelContext* c, MemHeapId record_heap, MemHeapId bitmap_heap, GlyphRecord** out,
                  GlyphRecord* g, bool* all_thin) {
    Status st = GlyphRowsToRuns(c);
    if (st == kOk) {
        st = RunsLabel(c);
    }
    if (st == kOk) {
        st = LabelsFlatten(c);
        if (st == kOk) {
            g->code = static_cast<uint16_t>(c->components);
        }
    }
    if (st == kOk) {
        st = ComponentsDropThin(c);
        *all_thin = st == kLabelTooMany;
    }
    if (st == kOk) {
        LabelsRenumber(c);
        st = ComponentsSortByCentre(c);
    }
    if (st == kOk) {
        st = ComponentsMerge(c);
    }
    if (st == kOk) {
        st = ComponentsOutput(c, record_heap, bitmap_heap, out);
    }
    return st;
}

}  // namespace

// Tries scratch memory first and a private sub-heap second. On each return path out, all_thin and
// g->code have been reset or set anew, so the caller need not prepare them.
Status RegionLabelComponentsEx(GlyphRecord* g, MemHeapId record_heap, MemHeapId bitmap_heap,
                               GlyphRecord** out, bool* all_thin) {
    *out = nullptr;
    *all_thin = false;
    g->code = 0;
    int32_t h = RectHeight(g->rect);
    if (h <= 0 || g->bitmap == nullptr) {
        return kLabelNothing;
    }
    LabelContext c{};
    c.g = g;
    c.h = h;
    c.bpr = g->bytes_per_row;
    c.baseline = SegStageGet().baseline_flag != 0;
    Status st = ScratchMark(nullptr, &c.mem.mark);
    if (st != kOk) {
        return kLabelNoMark;
    }
    st = LabelSteps(&c, record_heap, bitmap_heap, out, g, all_thin);
    // Released before the fallback begins. The pieces in out live in the caller's heaps and are
    // not affected.
    ScratchRelease(c.mem.mark);
    if (st != kLabelNoMemory) {
        return st;
    }
    // Without scratch memory: a private sub-heap, the plain rules.
    LabelContext f{};
    f.g = g;
    f.h = h;
    f.bpr = g->bytes_per_row;
    f.fallback = true;
    if (MemHeapCreate(kHeapZeroFill, kFallbackHeap, kFallbackHeap, &f.mem.heap) != kOk) {
        return kLabelNoMark;
    }
    st = LabelSteps(&f, record_heap, bitmap_heap, out, g, all_thin);
    MemHeapDestroy(f.mem.heap);
    return st;
}

Status RegionLabelComponents(GlyphRecord* g, MemHeapId record_heap, MemHeapId bitmap_heap,
                             GlyphRecord** out) {
    bool all_thin = false;
    return RegionLabelComponentsEx(g, record_heap, bitmap_heap, out, &all_thin);
}

// Erases thin components from the glyph's own bitmap and then cuts empty rows off its top and
// bottom. If the memory or label limits are hit, the glyph is left as it was.
void ComponentSpecksClean(GlyphRecord* g, MemHeapId /*bitmap_heap*/) {
    int32_t h = RectHeight(g->rect);
    if (h <= 0 || h >= 300 || g->bitmap == nullptr) {
        return;
    }
    LabelContext c{};
    c.g = g;
    c.h = h;
    c.bpr = g->bytes_per_row;
    c.baseline = SegStageGet().baseline_flag != 0;
    if (ScratchMark(nullptr, &c.mem.mark) != kOk) {
        return;
    }
    ScratchMarkGuard guard(c.mem.mark);
    if (GlyphRowsToRuns(&c) != kOk || RunsLabel(&c) != kOk) {
        return;
    }
    // Both statuses are ignored on purpose: a single component is still tested for thinness, and
    // if all are thin, all are erased.
    LabelsFlatten(&c);
    ComponentsDropThin(&c);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = g->bitmap + static_cast<uint32_t>(y) * c.bpr;
        for (int32_t i = 0; i < c.row_count[y]; ++i) {
            const Run& r = *RowRun(&c, y, i);
            if (r.label != kNoLabel && c.parent[r.label] != kDropped) {
                continue;
            }
            for (int32_t x = r.start; x < r.end; ++x) {
                row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
            }
        }
    }
    int32_t top = 0;
    int32_t bottom = h;
    CellRowsTrim(g->bitmap, c.bpr, &top, &bottom);
    if (top > 0 && bottom > top) {
        // memmove, because the source and target rows overlap whenever fewer rows are cut than
        // remain.
        std::memmove(g->bitmap, g->bitmap + static_cast<uint32_t>(top) * c.bpr,
                     static_cast<uint32_t>(bottom - top) * c.bpr);
    }
    g->rect.top = static_cast<int16_t>(g->rect.top + top);
    // Uses the top just updated: with rect.top 100, top 2 and bottom 30 the glyph becomes 102 to
    // 130. The max keeps the height from going negative when no ink is left.
    g->rect.bottom = static_cast<int16_t>(g->rect.top + std::max(bottom - top, 0));
}

}  // namespace qel
