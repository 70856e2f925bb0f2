/*
 * Proposes places where a connected part could be cut in two, each a pair of points on the upper
 * and lower outline paths of a column window. ContourSpanTrace takes the paths from the widest
 * part; SpanTurnsCompute must fill in the turns before SpanBendsFind groups them for
 * CutsFromBends. A second source is the column profile, which ColumnProfileBuild stores in the
 * state for the valley and profile functions. Other functions move, merge, reprice and sort the
 * linked cuts, and CutChoicesCollect lists those inside a window. Records come from the
 * segmenter's pool on its current side.
 */
#include "passes/seg_cuts.h"

#include <algorithm>
#include <cstdlib>

#include "passes/seg_pools.h"

namespace qel {
namespace {

// Larger offsets are capped one axis at a time, which distorts the angle: (48, 24) is read as (24,
// 24) and gives 45 instead of 26. Points up to 24 chain moves apart never meet the cap.
constexpr int kAngleTableMax = 24;
// floor(atan2(dy, dx)) in whole degrees, [dy][dx].
constexpr int16_t kAngles[kAngleTableMax + 1][kAngleTableMax + 1] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {90, 45, 26, 18, 14, 11, 9, 8, 7, 6, 5, 5, 4, 4, 4, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2},
    {90, 63, 45, 33, 26, 21, 18, 15, 14, 12, 11, 10, 9, 8, 8, 7, 7, 6, 6, 6, 5, 5, 5, 4, 4},
    {90, 71, 56, 45, 36, 30, 26, 23, 20, 18, 16, 15, 14, 12, 12, 11, 10, 10, 9, 8, 8, 8, 7, 7, 7},
    {90, 75, 63, 53, 45, 38, 33, 29, 26, 23, 21, 19, 18,
     17, 15, 14, 14, 13, 12, 11, 11, 10, 10, 9,  9},
    {90, 78, 68, 59, 51, 45, 39, 35, 32, 29, 26, 24, 22,
     21, 19, 18, 17, 16, 15, 14, 14, 13, 12, 12, 11},
    {90, 80, 71, 63, 56, 50, 45, 40, 36, 33, 30, 28, 26,
     24, 23, 21, 20, 19, 18, 17, 16, 15, 15, 14, 14},
    {90, 81, 74, 66, 60, 54, 49, 45, 41, 37, 34, 32, 30,
     28, 26, 25, 23, 22, 21, 20, 19, 18, 17, 16, 16},
    {90, 82, 75, 69, 63, 57, 53, 48, 45, 41, 38, 36, 33,
     31, 29, 28, 26, 25, 23, 22, 21, 20, 19, 19, 18},
    {90, 83, 77, 71, 66, 60, 56, 52, 48, 45, 41, 39, 36,
     34, 32, 30, 29, 27, 26, 25, 24, 23, 22, 21, 20},
    {90, 84, 78, 73, 68, 63, 59, 55, 51, 48, 45, 42, 39,
     37, 35, 33, 32, 30, 29, 27, 26, 25, 24, 23, 22},
    {90, 84, 79, 74, 70, 65, 61, 57, 53, 50, 47, 45, 42,
     40, 38, 36, 34, 32, 31, 30, 28, 27, 26, 25, 24},
    {90, 85, 80, 75, 71, 67, 63, 59, 56, 53, 50, 47, 45,
     42, 40, 38, 36, 35, 33, 32, 30, 29, 28, 27, 26},
    {90, 85, 81, 77, 72, 68, 65, 61, 58, 55, 52, 49, 47,
     45, 42, 40, 39, 37, 35, 34, 33, 31, 30, 29, 28},
    {90, 85, 81, 77, 74, 70, 66, 63, 60, 57, 54, 51, 49,
     47, 45, 43, 41, 39, 37, 36, 34, 33, 32, 31, 30},
    {90, 86, 82, 78, 75, 71, 68, 64, 61, 59, 56, 53, 51,
     49, 46, 45, 43, 41, 39, 38, 36, 35, 34, 33, 32},
    {90, 86, 82, 79, 75, 72, 69, 66, 63, 60, 57, 55, 53,
     50, 48, 46, 45, 43, 41, 40, 38, 37, 36, 34, 33},
    {90, 86, 83, 79, 76, 73, 70, 67, 64, 62, 59, 57, 54,
     52, 50, 48, 46, 45, 43, 41, 40, 38, 37, 36, 35},
    {90, 86, 83, 80, 77, 74, 71, 68, 66, 63, 60, 58, 56,
     54, 52, 50, 48, 46, 45, 43, 41, 40, 39, 38, 36},
    {90, 86, 83, 81, 78, 75, 72, 69, 67, 64, 62, 59, 57,
     55, 53, 51, 49, 48, 46, 45, 43, 42, 40, 39, 38},
    {90, 87, 84, 81, 78, 75, 73, 70, 68, 65, 63, 61, 59,
     56, 55, 53, 51, 49, 48, 46, 45, 43, 42, 41, 39},
    {90, 87, 84, 81, 79, 76, 74, 71, 69, 66, 64, 62, 60,
     58, 56, 54, 52, 51, 49, 47, 46, 45, 43, 42, 41},
    {90, 87, 84, 82, 79, 77, 74, 72, 70, 67, 65, 63, 61,
     59, 57, 55, 53, 52, 50, 49, 47, 46, 45, 43, 42},
    {90, 87, 85, 82, 80, 77, 75, 73, 70, 68, 66, 64, 62,
     60, 58, 56, 55, 53, 51, 50, 48, 47, 46, 45, 43},
    {90, 87, 85, 82, 80, 78, 75, 73, 71, 69, 67, 65, 63,
     61, 59, 57, 56, 54, 53, 51, 50, 48, 47, 46, 45},
};

constexpr int kPlumbMatchUpright = 5;  // |d| below this pairs two bends
constexpr int kPlumbMatchItalic = 7;
constexpr int kBendSnap = 5;  // a bend's peak this close in x takes the end
constexpr int kBendTailPoints = 4;

// With no job set the text counts as upright, and the slant corrections drop out.
bool Italic() {
    const WordJob* job = SegmenterGet().job;
    return job != nullptr && (job->word_flags & kWordItalic) != 0;
}

bool Degraded() {
    return SegmenterGet().degraded != 0;
}

uint16_t Side() {
    return SegmenterGet().side;
}

// Costs can be doubled repeatedly, so they stop at 65535 instead of wrapping to a small,
// attractive value: 40000 doubled would otherwise become 14464.
uint16_t Saturate(int64_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, UINT16_MAX));
}

// Heading from -180 to 180 degrees with dy positive upward, so callers swap the image's y
// difference. The table covers one quadrant and the signs unfold it: (-1, 1) is 135 and (-1, -1)
// is -135.
int Angle(int dx, int dy) {
    int t = kAngles[std::min(std::abs(dy), kAngleTableMax)][std::min(std::abs(dx), kAngleTableMax)];
    if (dy >= 0) {
        return dx >= 0 ? t : 180 - t;
    }
    return dx >= 0 ? -t : t - 180;
}

// Applies one chain step: 0 right, 1 down, 2 left, 3 up, with y growing downward.
void Move(uint8_t move, int* x, int* y) {
    static const int kDx[4] = {1, 0, -1, 0};
    static const int kDy[4] = {0, 1, 0, -1};
    *x += kDx[move & 3];
    *y += kDy[move & 3];
}

// The upper path is the one ContourSpanTrace walked from left to right, marked by a positive
// direction. Callers must expect null.
OutlinePath* PathUpper(OutlinePath* paths) {
    for (OutlinePath* p = paths; p != nullptr; p = p->next) {
        if (p->direction > 0) {
            return p;
        }
    }
    return nullptr;
}

OutlinePath* PathLower(OutlinePath* paths) {
    for (OutlinePath* p = paths; p != nullptr; p = p->next) {
        if (p->direction < 0) {
            return p;
        }
    }
    return nullptr;
}

// Ends are stored as indices, so a path's points must not be reordered while a cut refers to them.
// The supported mark is only a starting value, which ValleyCutsAdd clears and assigns again.
SegCut* CutNew(OutlinePath* upper, int ui, OutlinePath* lower, int li, uint16_t kind,
               uint16_t cost) {
    auto* c = SegPoolNew<SegCut>(Side());
    c->supported = 1;
    c->kind = kind;
    c->cost = cost;
    c->upper = upper;
    c->upper_index = static_cast<uint16_t>(ui);
    c->lower = lower;
    c->lower_index = static_cast<uint16_t>(li);
    return c;
}

// Ends, kind and cost carry over. The links are cleared, since a copy that kept next would drag
// the rest of the old list along.
SegCut* CutCopy(const SegCut* from) {
    auto* c = SegPoolNew<SegCut>(Side());
    *c = *from;
    c->next = nullptr;
    c->first_boundary = nullptr;
    c->second_boundary = nullptr;
    c->continuing = nullptr;
    return c;
}

// Index of the point of `path` that makes the cheapest cut with `fixed`
// (fixed_is_top: fixed is the top end); -1 when every pair costs 300.
int CheapestPartner(const OutlinePath* path, const SpanPoint& fixed, bool fixed_is_top, bool italic,
                    uint16_t* cost) {
    int best = -1;
    uint16_t best_cost = kCutCostNone;
    for (int j = 0; j < path->count; ++j) {
        uint16_t c = fixed_is_top ? CutCost(fixed, path->points[j], italic)
                                  : CutCost(path->points[j], fixed, italic);
        // The strict comparison keeps the first of equally cheap partners.
        if (c < best_cost) {
            best_cost = c;
            best = j;
        }
    }
    *cost = best_cost;
    return best;
}

// Walks from point `at` by `step` (+1 or -1) until the spread of y reaches
// `spread` or the path ends; answers the x of the point next to where the walk
// stopped (toward `at`) minus the x of `at`, 0 when there was no room to walk.
int FlatReach(const OutlinePath* path, int at, int step, int spread) {
    const int last = path->count - 1;
    int lo = path->points[at].y;
    int hi = lo;
    int i = at;
    while ((step < 0 && i > 0) || (step > 0 && i < last)) {
        i += step;
        lo = std::min<int>(lo, path->points[i].y);
        hi = std::max<int>(hi, path->points[i].y);
        if (hi - lo >= spread) {
            break;
        }
    }
    if (i == at) {
        return 0;
    }
    // With y values 10, 10, 11, 12 and spread 2 the walk stops at the fourth point and the reach
    // is measured to the third. It is negative where the path runs left.
    return path->points[i - step].x - path->points[at].x;
}

// Appends `tail` to the list.
void ListAppend(SegCut* list, SegCut* tail) {
    while (list->next != nullptr) {
        list = list->next;
    }
    list->next = tail;
}

// Insertion sort that relinks the nodes, so callers must go on with the returned head. A cut is
// placed behind those it is not less than, which keeps ties in order; time grows with the square
// of the length.
template <typename Less>
SegCut* StableSort(SegCut* cuts, Less less) {
    SegCut* sorted = nullptr;
    while (cuts != nullptr) {
        SegCut* c = cuts;
        cuts = cuts->next;
        SegCut** at = &sorted;
        while (*at != nullptr && !less(c, *at)) {
            at = &(*at)->next;
        }
        c->next = *at;
        *at = c;
    }
    return sorted;
}

}  // namespace

uint16_t CostDouble(uint16_t cost) {
    return Saturate(int64_t{cost} * 2);
}

// Twice the sideways offset plus the height: (10, 5) to (13, 25) costs 2 * 3 + 20 = 26. A bottom
// end above the top one gets kCutCostNone.
uint16_t CutCost(const SpanPoint& top, const SpanPoint& bottom, bool italic) {
    if (bottom.y < top.y) {
        return kCutCostNone;
    }
    int d = top.x - bottom.x;
    // An italic cut may lean one column left for every four rows down at no charge: (15, 0) to
    // (10, 20) has offset 5 - 5 = 0 and costs 20.
    if (italic) {
        d += (top.y - bottom.y) / 4;
    }
    return Saturate(int64_t{2} * std::abs(d) + (bottom.y - top.y));
}

const SpanPoint& CutTop(const SegCut* cut) {
    return cut->upper->points[cut->upper_index];
}

const SpanPoint& CutBottom(const SegCut* cut) {
    return cut->lower->points[cut->lower_index];
}

// Walks the widest part's closed outline once and keeps the stretches that enter columns lo to hi
// on one side and leave on the other. Exactly two make a usable window, one for each edge of the
// part; otherwise the answer is null.
OutlinePath* ContourSpanTrace(SegState* state, int lo, int hi) {
    const PartOutline* o = state->widest;
    if (o == nullptr || o->length == 0 || lo > hi) {
        return nullptr;
    }
    const int n = o->length;
    // A walk visits n points, so this one array holds all paths, one behind the other.
    auto* buffer = SegPoolNew<SpanPoint>(Side(), static_cast<uint32_t>(n));
    // A starting index outside the window.
    int x = o->start_x;
    int y = o->start_y;
    int start = 0;
    // Starting inside would break one stretch into a head and a tail, so the walk first moves to a
    // point outside. From then on start is added to each chain index.
    if (x >= lo && x <= hi) {
        while (start < n && x >= lo && x <= hi) {
            Move(o->chain[start], &x, &y);
            ++start;
        }
        if (start == n) {
            return nullptr;  // the whole outline lies inside the window
        }
    } else {
        x = o->start_x;
        y = o->start_y;
    }
    OutlinePath* paths = nullptr;
    int kept = 0;
    int used = 0;
    int prev_x = x;
    for (int step = 0; step < n;) {
        if (x < lo || x > hi) {
            prev_x = x;
            Move(o->chain[(start + step) % n], &x, &y);
            ++step;
            continue;
        }
        // Entered the window: record the points while x stays inside.
        const int entry_x = prev_x;
        const int first = (start + step) % n;
        int count = 0;
        while (x >= lo && x <= hi && step < n) {
            buffer[used + count] = SpanPoint{static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
            ++count;
            prev_x = x;
            Move(o->chain[(start + step) % n], &x, &y);
            ++step;
        }
        const bool crosses = (entry_x < lo && x > hi) || (entry_x > hi && x < lo);
        // A stretch that turns back, such as one entering window 10 to 14 from x 9 and leaving to
        // 9, is dropped. As used does not advance, the next stretch overwrites its points.
        if (!crosses) {
            continue;
        }
        auto* path = SegPoolNew<OutlinePath>(Side());
        path->start = static_cast<uint16_t>(first);
        path->direction = static_cast<int16_t>((entry_x < x ? 1 : -1) * (kept / 2 + 1));
        path->count = static_cast<uint16_t>(count);
        path->points = buffer + used;
        path->next = paths;
        paths = path;
        used += count;
        ++kept;
    }
    return kept == 2 ? paths : nullptr;
}

// Gives each path point the change of heading between the k moves before it and the k moves after
// it, then smooths. A left turn is positive. Because the two paths run opposite ways, a notch into
// the ink is positive on both: a dip in the upper edge, an arch in the lower one.
void SpanTurnsCompute(OutlinePath* paths, const PartOutline* outline, int k) {
    const int n = outline->length;
    if (n == 0) {
        return;
    }
    // Every outline point, so the points k moves away can be read.
    SegCursorGuard give_back(Side());
    auto* all = SegPoolNew<SpanPoint>(Side(), static_cast<uint32_t>(n));
    int x = outline->start_x;
    int y = outline->start_y;
    for (int i = 0; i < n; ++i) {
        all[i] = SpanPoint{static_cast<int16_t>(x), static_cast<int16_t>(y), 0};
        Move(outline->chain[i], &x, &y);
    }
    // Brings any k, negative too, into 0 to n - 1, so that c - shift + n below cannot be negative.
    const int shift = ((k % n) + n) % n;
    for (OutlinePath* path = paths; path != nullptr; path = path->next) {
        for (int i = 0; i < path->count; ++i) {
            const int c = (path->start + i) % n;
            const SpanPoint& p = all[c];
            const SpanPoint& b = all[(c - shift + n) % n];
            const SpanPoint& f = all[(c + shift) % n];
            int a1 = Angle(p.x - b.x, b.y - p.y);
            int a2 = Angle(f.x - p.x, p.y - f.y);
            int turn = a2 - a1;
            // Headings jump between 180 and -180: from 135 to -135 the raw difference is -270,
            // really a left turn of 90.
            if (turn > 180) {
                turn -= 360;
            } else if (turn < -180) {
                turn += 360;
            }
            path->points[i].turn = static_cast<int16_t>(turn);
        }
        // Smoothing; the first point and the last two keep their raw turns.
        int before = path->count > 0 ? path->points[0].turn : 0;
        // Weights 1, 2, 1 over raw turns: 0, 40, 0 gives 20 in the middle. The array is
        // overwritten on the way, so before carries the raw turn of the point just replaced.
        for (int i = 1; i <= path->count - 3; ++i) {
            int raw = path->points[i].turn;
            path->points[i].turn =
                static_cast<int16_t>((before + 2 * raw + path->points[i + 1].turn) / 4);
            before = raw;
        }
    }
}

// Splits each path into runs of positive turn and keeps those whose peak reaches kBendTurnMin. The
// old bend list is dropped first; end is one past a bend's last point.
void SpanBendsFind(OutlinePath* paths) {
    for (OutlinePath* path = paths; path != nullptr; path = path->next) {
        OutlineBend** tail = &path->bends;
        *tail = nullptr;
        const SpanPoint* pt = path->points;
        const int count = path->count;
        int i = 0;
        while (i < count) {
            if (pt[i].turn <= 0) {
                ++i;
                continue;
            }
            const int first = i;
            int peak = i;
            bool past_peak = false;
            int j = i + 1;
            for (; j < count && pt[j].turn > 0; ++j) {
                if (pt[j].turn >= pt[peak].turn) {
                    peak = j;
                    past_peak = false;
                    continue;
                }
                if (j - peak > kBendTailPoints) {
                    past_peak = true;
                }
                // One run can hold two notches. With the peak at point 10, point 15 is the first
                // more than 4 away; if point 16 turns more than 15, this bend ends at 15 and the
                // next starts there.
                if (past_peak && j + 1 < count && pt[j + 1].turn > pt[j].turn) {
                    break;
                }
            }
            if (pt[peak].turn >= kBendTurnMin) {
                auto* bend = SegPoolNew<OutlineBend>(Side());
                bend->first = static_cast<uint16_t>(first);
                bend->end = static_cast<uint16_t>(j);
                bend->peak = static_cast<uint16_t>(peak);
                bend->peak_turn = pt[peak].turn;
                bend->unmatched = 1;
                *tail = bend;
                tail = &bend->next;
            }
            i = j;
        }
    }
}

// Pairs each upper bend with every lower bend about plumb below it. An upper bend without one
// takes the cheapest point of the lower path, and lower bends still unmatched then do the same on
// the upper path. The unmatched marks are used up, so the bends must come fresh from
// SpanBendsFind.
SegCut* CutsFromBends(OutlinePath* paths) {
    OutlinePath* upper = PathUpper(paths);
    OutlinePath* lower = PathLower(paths);
    if (upper == nullptr || lower == nullptr) {
        return nullptr;
    }
    const bool italic = Italic();
    const int match = italic ? kPlumbMatchItalic : kPlumbMatchUpright;
    SegCut* cuts = nullptr;
    auto push = [&cuts](SegCut* c) {
        c->next = cuts;
        cuts = c;
    };
    for (OutlineBend* a = upper->bends; a != nullptr; a = a->next) {
        const SpanPoint& top = upper->points[a->peak];
        bool partner = false;
        for (OutlineBend* b = lower->bends; b != nullptr; b = b->next) {
            const SpanPoint& bottom = lower->points[b->peak];
            if (bottom.y < top.y) {
                continue;
            }
            int d = top.x - bottom.x;
            if (italic) {
                d += (top.y - bottom.y) / 4;
            }
            if (std::abs(d) >= match) {
                continue;
            }
            push(CutNew(upper, a->peak, lower, b->peak, kCutBendToBend,
                        CutCost(top, bottom, italic)));
            a->unmatched = 0;
            b->unmatched = 0;
            partner = true;
        }
        if (partner) {
            continue;
        }
        uint16_t cost = 0;
        int j = CheapestPartner(lower, top, true, italic, &cost);
        if (j < 0) {
            continue;
        }
        for (OutlineBend* b = lower->bends; b != nullptr; b = b->next) {
            const SpanPoint& peak = lower->points[b->peak];
            // A bend beside the cheapest point is preferred to it even at a higher cost. Marking
            // it matched keeps the second loop from proposing it again.
            if (std::abs(peak.x - lower->points[j].x) < kBendSnap && peak.y >= top.y) {
                j = b->peak;
                cost = CutCost(top, peak, italic);
                b->unmatched = 0;
                break;
            }
        }
        push(CutNew(upper, a->peak, lower, j, kCutUpperBend, cost));
    }
    for (OutlineBend* b = lower->bends; b != nullptr; b = b->next) {
        if (b->unmatched == 0) {
            continue;
        }
        const SpanPoint& bottom = lower->points[b->peak];
        uint16_t cost = 0;
        int j = CheapestPartner(upper, bottom, false, italic, &cost);
        if (j < 0) {
            continue;
        }
        for (OutlineBend* a = upper->bends; a != nullptr; a = a->next) {
            const SpanPoint& peak = upper->points[a->peak];
            if (std::abs(peak.x - upper->points[j].x) < kBendSnap && peak.y <= bottom.y) {
                j = a->peak;
                cost = CutCost(peak, bottom, italic);
                break;
            }
        }
        push(CutNew(upper, j, lower, b->peak, kCutLowerBend, cost));
    }
    return cuts;
}

// Gives a cut that is wider than high up to two straight companions, one from its top end and one
// from its bottom end, as its kind allows. (10, 5) to (20, 9) spans 10 columns but 4 rows, so a
// lower point at x 10 and an upper one at x 20 are sought. Companions follow their cut in the list
// and, not being wider than high, get none themselves.
void CutsAddPlumb(SegCut* cuts) {
    const bool italic = Italic();
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        const SpanPoint top = CutTop(c);
        const SpanPoint bottom = CutBottom(c);
        if (bottom.y - top.y >= std::abs(bottom.x - top.x)) {
            continue;
        }
        if (c->kind == kCutBendToBend || c->kind == kCutUpperBend) {
            int best = -1;
            int best_cost = 0;
            for (int j = 0; j < c->lower->count; ++j) {
                const SpanPoint& p = c->lower->points[j];
                int x = italic ? p.x + (p.y - top.y) / 4 : p.x;
                if (p.y >= top.y && x == top.x && (best < 0 || p.y - top.y < best_cost)) {
                    best = j;
                    best_cost = p.y - top.y;
                }
            }
            if (best >= 0) {
                SegCut* copy = CutCopy(c);
                copy->lower_index = static_cast<uint16_t>(best);
                copy->cost = Saturate(best_cost);
                copy->next = c->next;
                c->next = copy;
            }
        }
        if (c->kind == kCutBendToBend || c->kind == kCutLowerBend) {
            int best = -1;
            int best_cost = 0;
            for (int j = 0; j < c->upper->count; ++j) {
                const SpanPoint& p = c->upper->points[j];
                int x = italic ? bottom.x + (bottom.y - p.y) / 4 : bottom.x;
                if (p.y <= bottom.y && p.x == x && (best < 0 || bottom.y - p.y < best_cost)) {
                    best = j;
                    best_cost = bottom.y - p.y;
                }
            }
            if (best >= 0) {
                SegCut* copy = CutCopy(c);
                copy->upper_index = static_cast<uint16_t>(best);
                copy->cost = Saturate(best_cost);
                copy->next = c->next;
                c->next = copy;
            }
        }
    }
}

// Moves the top end, then the bottom end, along its path while the cost falls, the bottom against
// the top already moved. It stops at the first step that does not help, so it finds a nearby low,
// not the best of the path.
void CutSlide(SegCut* cut) {
    const bool italic = Italic();
    uint16_t best = cut->cost;
    auto slide = [&](uint16_t* index, int count, bool moving_top) {
        for (int step : {1, -1}) {
            while (true) {
                int next = *index + step;
                if (next < 0 || next >= count) {
                    break;
                }
                uint16_t c = moving_top ? CutCost(cut->upper->points[next], CutBottom(cut), italic)
                                        : CutCost(CutTop(cut), cut->lower->points[next], italic);
                if (c >= best) {
                    break;
                }
                best = c;
                *index = static_cast<uint16_t>(next);
            }
        }
    };
    slide(&cut->upper_index, cut->upper->count, true);
    slide(&cut->lower_index, cut->lower->count, false);
    cut->cost = best;
}

// Measures how far both edges stay nearly level beside the cut. For height 30, flat is 12: if both
// edges reach that far on the same side, no variant is made. A cut at most 10 high with both
// reaches at least 6 gets a version moved into the level stretch, and its own cost doubles.
SegCut* CutFlatVariant(SegCut* cut, int height) {
    const OutlinePath* up = cut->upper;
    const OutlinePath* lo = cut->lower;
    const int a = cut->upper_index;
    const int b = cut->lower_index;
    const int upper_left = -FlatReach(up, a, -1, 2);
    const int upper_right = FlatReach(up, a, +1, 3);
    // The lower path runs right to left.
    const int lower_right = FlatReach(lo, b, -1, 2);
    const int lower_left = -FlatReach(lo, b, +1, 3);
    const int flat = 2 * height / 5;
    if ((upper_left >= flat && lower_left >= flat) ||
        (upper_right >= flat && lower_right >= flat)) {
        return nullptr;
    }
    const bool short_cut = CutBottom(cut).y - CutTop(cut).y <= height / 3;
    SegCut* variant = nullptr;
    if (short_cut && upper_left >= flat / 2 && lower_left >= flat / 2) {
        // Half the shorter reach, used as a number of points: reaches 8 and 10 move both ends by
        // 4. The paths run opposite ways, so going left lowers the upper index and raises the
        // lower one.
        int m = std::min(upper_left, lower_left) / 2;
        // Copied before the doubling below, so the moved version carries the lower cost.
        variant = CutCopy(cut);
        variant->upper_index = static_cast<uint16_t>(std::max(a - m, 0));
        variant->lower_index = static_cast<uint16_t>(std::min(b + m, lo->count - 1));
        cut->cost = CostDouble(cut->cost);
    }
    if (short_cut && upper_right >= flat / 2 && lower_right >= flat / 2) {
        int m = std::min(upper_right, lower_right) / 2;
        variant = CutCopy(cut);
        variant->upper_index = static_cast<uint16_t>(std::min(a + m, up->count - 1));
        variant->lower_index = static_cast<uint16_t>(std::max(b - m, 0));
        cut->cost = CostDouble(cut->cost);
    }
    return variant;
}

// All cuts slide to rest first, because variants are measured from there. Variants are collected
// apart and joined at the end; linked in earlier, they would be given variants themselves.
void CutsRefine(SegCut* cuts, int height) {
    if (cuts == nullptr) {
        return;
    }
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        CutSlide(c);
    }
    SegCut* variants = nullptr;
    SegCut** tail = &variants;
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        if (SegCut* v = CutFlatVariant(c, height)) {
            *tail = v;
            tail = &v->next;
        }
    }
    ListAppend(cuts, variants);
}

// Counts the ink in each column and scores how far it dips between its neighbours. The counters
// are never cleared here, which relies on zeroed pool memory. The width is that of whole bytes,
// padding included.
void ColumnProfileBuild(SegState* state) {
    const int width = state->bytes_per_row * 8;
    auto* counts = SegPoolNew<uint16_t>(Side(), static_cast<uint32_t>(width));
    auto* valleys = SegPoolNew<uint8_t>(Side(), static_cast<uint32_t>(width));
    state->column_counts = counts;
    state->valleys = valleys;
    for (int y = 0; y < state->height; ++y) {
        const uint8_t* row = state->bitmap + size_t{static_cast<size_t>(y)} * state->bytes_per_row;
        for (int x = 0; x < width; ++x) {
            if (row[x >> 3] & (0x80 >> (x & 7))) {
                ++counts[x];
            }
        }
    }
    int most = 0;
    for (int x = 0; x < width; ++x) {
        most = std::max<int>(most, counts[x]);
    }
    const int limit = Degraded() ? 2 * most / 3 : 4 * most / 5;
    for (int i = 1; i + 1 < width; ++i) {
        // A dip counts only while the column and both neighbours stay under a share of the fullest
        // column.
        if (counts[i - 1] >= limit || counts[i] >= limit || counts[i + 1] >= limit) {
            continue;
        }
        // With 20 as the fullest column, counts 10, 4, 12 score 10 - 12 + 12 + 20 = 30, while a
        // level 10, 10, 10 scores 10. The cap makes the score fit a byte.
        int v = std::min(counts[i - 1] - 3 * counts[i] + counts[i + 1] + most, 255);
        if (v > 0) {
            valleys[i] = static_cast<uint8_t>(v);
        }
    }
}

// Thins the valley scores in place. A lone run of 40, 30, 10 loses 10 from its later values and
// becomes 40, 20, 0; the mean of the rest is then 30, so the 20 goes as well.
void ValleysSuppress(SegState* state, int lo, int hi) {
    const int width = state->bytes_per_row * 8;
    uint8_t* v = state->valleys;
    if (v == nullptr || width == 0) {
        return;
    }
    lo = std::max(lo, 0);
    hi = std::min(hi, width - 1);
    // Runs: the values after a run's first column lose half their mean.
    for (int x = lo; x < hi; ++x) {
        if (v[x] == 0) {
            continue;
        }
        int e = x;
        while (e + 1 <= hi && v[e + 1] != 0) {
            ++e;
        }
        if (e > x) {
            int sum = 0;
            for (int i = x + 1; i <= e; ++i) {
                sum += v[i];
            }
            int half = sum / (e - x) / 2;
            for (int i = x + 1; i <= e; ++i) {
                v[i] = static_cast<uint8_t>(std::max(v[i] - half, 0));
            }
        }
        x = e;
    }
    // Values below the window's mean of non-zero values go.
    const int from = std::max(lo - 1, 0);
    int sum = 0;
    int count = 0;
    for (int i = from; i <= hi - 1; ++i) {
        if (v[i] != 0) {
            sum += v[i];
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    // Rounded down and compared strictly, so the highest score survives.
    const int mean = sum / count;
    for (int i = from; i <= hi - 1; ++i) {
        if (v[i] < mean) {
            v[i] = 0;
        }
    }
}

// Makes the straight cut at column x between the lowest point of the upper path and the highest
// usable one of the lower path. Its cost is the column's ink count, not CutCost. Callers must
// expect null, as either path may have no point at x.
SegCut* ColumnCutMake(OutlinePath* paths, int x, SegState* state) {
    OutlinePath* upper = PathUpper(paths);
    OutlinePath* lower = PathLower(paths);
    if (upper == nullptr || lower == nullptr || x < 0 || x >= state->bytes_per_row * 8) {
        return nullptr;
    }
    int ui = -1;
    for (int j = 0; j < upper->count; ++j) {
        if (upper->points[j].x == x && (ui < 0 || upper->points[j].y > upper->points[ui].y)) {
            ui = j;
        }
    }
    int li = -1;
    for (int j = 0; j < lower->count; ++j) {
        const SpanPoint& p = lower->points[j];
        if (p.x == x && p.y < state->height + 3 && (li < 0 || p.y < lower->points[li].y)) {
            li = j;
        }
    }
    if (ui < 0 || li < 0) {
        return nullptr;
    }
    uint16_t cost = state->column_counts != nullptr ? state->column_counts[x] : 0;
    return CutNew(upper, ui, lower, li, kCutColumn, cost);
}

// Checks the cuts against the valley runs and adds column cuts at dips that have none. A cut is
// supported when both its ends lie inside the same run; the others pay double at the end, which is
// all of them when no scores were built. New cuts go in front, so the returned head must be used.
SegCut* ValleyCutsAdd(SegCut* cuts, SegState* state, OutlinePath* paths, int lo, int hi) {
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        c->supported = 0;
    }
    const uint8_t* v = state->valleys;
    const int width = state->bytes_per_row * 8;
    lo = std::max(lo, 0);
    hi = std::min(hi, width - 1);
    for (int s = lo; v != nullptr && s <= hi; ++s) {
        if (v[s] == 0) {
            continue;
        }
        int e = s;
        while (e + 1 <= hi && v[e + 1] != 0) {
            ++e;
        }
        int peak = s;
        for (int i = s; i <= e; ++i) {
            if (v[i] > v[peak]) {
                peak = i;
            }
        }
        // One run may hide two dips. The second is the highest score away from the run's ends and
        // more than one column from the peak.
        int second = -1;
        for (int i = s + 1; i <= e - 1; ++i) {
            if (std::abs(i - peak) > 1 && (second < 0 || v[i] > v[second])) {
                second = i;
            }
        }
        if (second >= 0 && v[second] == 0) {
            second = -1;
        }
        bool peak_covered = false;
        bool second_covered = false;
        for (SegCut* c = cuts; c != nullptr; c = c->next) {
            const int xa = CutTop(c).x;
            const int xb = CutBottom(c).x;
            if (xa < s || xa > e || xb < s || xb > e) {
                continue;
            }
            c->supported = 1;
            peak_covered |= std::abs(xa - peak) <= 1 && std::abs(xb - peak) <= 1;
            second_covered |=
                second >= 0 && std::abs(xa - second) <= 1 && std::abs(xb - second) <= 1;
        }
        for (int column : {peak, second}) {
            bool covered = column == peak ? peak_covered : second_covered;
            if (column < 0 || covered) {
                continue;
            }
            if (SegCut* c = ColumnCutMake(paths, column, state)) {
                c->supported = 1;
                c->next = cuts;
                cuts = c;
            }
        }
        s = e;
    }
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        if (c->supported == 0) {
            c->cost = CostDouble(c->cost);
        }
    }
    return cuts;
}

// Looks for heavy stretches instead of dips and cuts through their middle. A stretch starts above
// half the highest count; its core runs from the first inner column above 3/4 of its peak to the
// next one below that.
SegCut* ProfileMassCuts(SegCut* cuts, SegState* state, OutlinePath* paths, int lo, int hi) {
    const uint16_t* p = state->column_counts;
    const int width = state->bytes_per_row * 8;
    lo = std::max(lo, 0);
    hi = std::min(hi, width - 1);
    if (p == nullptr || lo >= hi) {
        return cuts;
    }
    int most = 0;
    for (int x = lo; x < hi; ++x) {
        most = std::max<int>(most, p[x]);
    }
    for (int f = lo; f < hi; ++f) {
        if (p[f] <= most / 2) {
            continue;
        }
        int l = f;
        while (l + 1 <= hi && p[l + 1] >= most / 2) {
            ++l;
        }
        int peak = 0;
        for (int i = f; i <= l; ++i) {
            peak = std::max<int>(peak, p[i]);
        }
        const int q = 3 * peak / 4;
        int s = l;
        for (int i = f + 1; i < l; ++i) {
            if (p[i] > q) {
                s = i;
                break;
            }
        }
        int e = s < l ? l : l + 1;
        for (int i = s + 1; i < l; ++i) {
            if (p[i] < q) {
                e = i;
                break;
            }
        }
        // Counts 14, 20, 20, 20, 20, 12 in columns 5 to 10 give s = 6, e = 10, w = 4. The core
        // must be neither too thin nor too wide for its peak: 4 * 4 + 4 reaches 20 and 5 is below
        // 40, so the cut goes to column 8.
        const int w = e - s;
        if (4 * w + 4 >= peak && w + 1 < 2 * peak) {
            if (SegCut* c = ColumnCutMake(paths, (s + e) / 2, state)) {
                c->next = cuts;
                cuts = c;
            }
        }
        f = l;
    }
    return cuts;
}

// For each two successive valley columns, cuts at the least inked column from the left one up to,
// but not including, the right one.
SegCut* ProfileMinimumCuts(SegCut* cuts, SegState* state, OutlinePath* paths, int lo, int hi) {
    uint16_t* p = state->column_counts;
    const uint8_t* v = state->valleys;
    const int width = state->bytes_per_row * 8;
    lo = std::max(lo, 0);
    hi = std::min(hi, width - 1);
    if (p == nullptr || v == nullptr) {
        return cuts;
    }
    int u = -1;
    for (int x = lo; x <= hi; ++x) {
        if (v[x] == 0) {
            continue;
        }
        if (u < 0) {
            u = x;
            continue;
        }
        const int w = x;
        if (w >= hi) {
            break;
        }
        int m = u;
        for (int i = u; i < w; ++i) {
            if (p[i] < p[m]) {
                m = i;
            }
        }
        const int least = p[m];
        int equal_after = 0;
        for (int i = m + 1; i < w; ++i) {
            equal_after += p[i] == least;
        }
        // Moves to the middle of a level floor: counts 5, 3, 3, 3, 6 find the second column, see
        // two equal ones after it and move on by 1.
        m += equal_after / 2;
        // An empty column already parts the ink and needs no cut. The right valley was left out of
        // the search, so it is compared here.
        if (least != 0 && p[w] >= least) {
            if (p[m] > 1) {
                // ColumnCutMake takes the cost from this count, so the cut becomes one cheaper.
                // The profile stays changed, and a second call would see other numbers.
                --p[m];
            }
            if (SegCut* c = ColumnCutMake(paths, m, state)) {
                c->next = cuts;
                cuts = c;
            }
        }
        u = w;
    }
    return cuts;
}

// Compares every two cuts by their distance in path points. With d = 6, cuts under 3 apart at both
// ends fuse and keep the cheaper one's ends; up to 6 apart, the costlier pays double. So (40, 52)
// and (42, 50) fuse, while (40, 52) and (45, 50) stay two.
void CutsMergeClose(SegCut* cuts, int height) {
    int d = 6;
    if (Degraded()) {
        d = height <= 30 ? 2 : height <= 40 ? 4 : 6;
    }
    for (SegCut* x = cuts; x != nullptr; x = x->next) {
        SegCut* before = x;
        for (SegCut* y = x->next; y != nullptr;) {
            const int du = std::abs(x->upper_index - y->upper_index);
            const int dl = std::abs(x->lower_index - y->lower_index);
            if (du < d / 2 && dl < d / 2) {
                if (y->cost < x->cost) {
                    x->cost = y->cost;
                    x->upper_index = y->upper_index;
                    x->lower_index = y->lower_index;
                }
                before->next = y->next;
                y = y->next;
                continue;
            }
            if (du <= d && dl <= d) {
                SegCut* worse = y->cost >= x->cost ? y : x;
                worse->cost = CostDouble(worse->cost);
            }
            before = y;
            y = y->next;
        }
    }
}

// Adds a cut halfway between list neighbours, so n cuts become 2n - 1 and the list should run in
// order along the part. A midpoint copies the cost of the cut before it. Its averaged indices fit
// only if both neighbours use the same two paths.
void CutsInsertMidpoints(SegCut* cuts) {
    for (SegCut* a = cuts; a != nullptr && a->next != nullptr;) {
        SegCut* b = a->next;
        SegCut* mid = CutCopy(a);
        mid->upper_index = static_cast<uint16_t>((a->upper_index + b->upper_index) / 2);
        mid->lower_index = static_cast<uint16_t>((a->lower_index + b->lower_index) / 2);
        mid->next = b;
        a->next = mid;
        // Going on from b skips the new cut; stopping at it would halve the same gap for ever.
        a = b;
    }
}

SegCut* CutsSortByX(SegCut* cuts) {
    return StableSort(cuts,
                      [](const SegCut* a, const SegCut* b) { return CutTop(a).x < CutTop(b).x; });
}

SegCut* CutsSortByCost(SegCut* cuts) {
    return StableSort(cuts, [](const SegCut* a, const SegCut* b) {
        if (a->cost != b->cost) {
            return a->cost < b->cost;
        }
        return CutTop(a).x < CutTop(b).x;
    });
}

// Favours low cuts. At height 40, both ends past row 30 halve the cost, so 20 becomes 10;
// otherwise both past row 6 add 4. A cut with an end higher up keeps its cost.
void CutsCostByHeight(SegCut* cuts, const SegState* state) {
    const int h = state->rect.bottom - state->rect.top;
    for (SegCut* c = cuts; c != nullptr; c = c->next) {
        const int ya = CutTop(c).y;
        const int yb = CutBottom(c).y;
        if (ya > 3 * h / 4 && yb > 3 * h / 4) {
            if (c->cost >= 4) {
                c->cost = static_cast<uint16_t>(c->cost / 2);
            }
        } else if (ya > h / 6 && yb > h / 6) {
            c->cost = Saturate(int64_t{c->cost} + 4);
        }
    }
}

// Lists the cuts with both ends in columns lo to hi, cheapest first, then by top x. The list lives
// in the state's window and each call replaces the one before. A choice points to its cut, so
// repricing a cut later does not re-sort the list.
SegCutChoice* CutChoicesCollect(SegState* state, int lo, int hi) {
    if (state->window == nullptr) {
        state->window = SegPoolNew<SegPath>(Side());
    }
    SegCutChoice** head = &state->window->choices;
    *head = nullptr;
    for (SegCut* c = state->cuts; c != nullptr; c = c->next) {
        const int xa = CutTop(c).x;
        const int xb = CutBottom(c).x;
        if (xa < lo || xa > hi || xb < lo || xb > hi) {
            continue;
        }
        auto* choice = SegPoolNew<SegCutChoice>(Side());
        choice->state = kChoiceOpen;
        choice->cut = c;
        SegCutChoice** at = head;
        while (*at != nullptr && ((*at)->cut->cost < c->cost ||
                                  ((*at)->cut->cost == c->cost && CutTop((*at)->cut).x < xa))) {
            at = &(*at)->next;
        }
        choice->next = *at;
        *at = choice;
    }
    return *head;
}

}  // namespace qel
