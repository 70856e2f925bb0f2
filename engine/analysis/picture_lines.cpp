// Picture candidates among the lines: candidates that text flows around are
// given back, candidates absorb the lines, bars and graphics that belong to
// them, and lines enclosed in frames go to the graphics.
#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/run_stats.h"
#include "analysis/text_lines.h"

namespace qel {
namespace {

// Moves nodes between the context's lists of finished lines, picture candidates, graphics and
// vertical rules until each stands where its size and neighbours put it. TextLinesPass sets the
// order: candidates are rechecked, then merging and absorbing alternate until a round moves
// nothing, and framed lines are dropped last. Absorbed nodes are not joined on the spot but become
// candidates of their own, which the next merge may join. The lists are singly linked and edited
// through a pointer to the link, so a removal needs no previous node. PictureCandidatesToLines
// later empties the candidates into the finished lines.
constexpr int32_t kNarrowColumns = 7;  // narrower than this is narrow
constexpr int32_t kWideWordColumns = 6;
constexpr int32_t kGraphicMaxColumns = 21;
// With byte columns of eight pixels, one column and eight rows are the same slack in pixels.
constexpr int32_t kFrameSlackColumns = 1;
constexpr int32_t kFrameSlackRows = 8;
constexpr int kAllSides = 15;

// Cross-multiplying keeps the ratio exact in integers: heights 20 and 30 pass (60 <= 60), 20 and
// 31 fail (62 > 60).
bool HeightsWithin3To2(int32_t a, int32_t b) {
    return 2 * a <= 3 * b && 2 * b <= 3 * a;
}

// Rounds hi / y48 to the nearest whole number and allows that many x4. If y48 were 48, a hi of 22
// would allow 0, 23 to 70 one x4 and 71 two. The clamp to 1 keeps the division valid when the
// threshold is zero.
int32_t Allow(const LayoutContext* c, int32_t hi) {
    int32_t y48 = std::max<int32_t>(c->thresholds.y48, 1);
    return ((y48 / 2 + hi + 1) / y48) * c->thresholds.x4;
}

// Overwrites n->next, so a caller walking a list must read the next node before the call.
void ToGraphicsHead(LayoutContext* c, LayoutNode* n) {
    n->next = c->graphics;
    c->graphics = n;
}

}  // namespace

void PictureCandidatesRecheck(LayoutContext* c) {
    for (LayoutNode** link = &c->picture_candidates; *link != nullptr;) {
        LayoutNode* p = *link;
        int right = 0;
        int left = 0;
        // Stopping at the first line that starts at or below the candidate's bottom relies on
        // finished_lines being ordered by top.
        for (const LayoutNode* t = c->finished_lines; t != nullptr && t->top < p->bottom;
             t = t->next) {
            int32_t gap = HGap(p, t);
            // A neighbour counts when it overlaps the candidate by two thirds of the lower height,
            // lies within x4 and is at most half as high: the shape of text running beside a
            // picture.
            if (t->bottom > p->top && RectWidth(t) >= RectHeight(t) / 2 &&
                3 * OvV(p, t) >= 2 * std::min(RectHeight(p), RectHeight(t)) && gap >= 0 &&
                gap <= c->thresholds.x4 && 2 * RectHeight(t) <= RectHeight(p)) {
                (t->left > p->left ? right : left) += 1;
            }
        }
        // Neighbour counts of 1 and 1 leave the candidate alone, 2 and 0 or 5 and 2 make it a
        // finished line, and 3 and 3 break it up into graphics.
        if (right < 2 && left < 2) {
            link = &p->next;
            continue;
        }
        *link = p->next;
        if (right >= 3 && left >= 3) {
            LayoutNode* w = LineFirstWord(p);
            while (w != nullptr) {
                LayoutNode* next = w->next;
                ToGraphicsHead(c, w);
                w = next;
            }
            // The words now hang in the graphics list, so the emptied line must not keep pointing
            // at them.
            p->first_child = p->last_child = nullptr;
        } else {
            FinishedLineInsert(c, p);
        }
    }
}

namespace {

// Accepts a pair when a narrow member starts higher than the other, or when they overlap by a
// third of the lower height. With equal tops only the overlap can decide.
bool NarrowTest(const LayoutNode* a, const LayoutNode* b) {
    return (RectWidth(a) < kNarrowColumns && b->top > a->top) ||
           (RectWidth(b) < kNarrowColumns && b->top < a->top) ||
           3 * OvV(a, b) >= std::min(RectHeight(a), RectHeight(b));
}

bool CandidatesJoin(const LayoutContext* c, const LayoutNode* a, const LayoutNode* b) {
    int32_t ha = TypicalWordHeightGet(c, a);
    int32_t hb = TypicalWordHeightGet(c, b);
    // Both heights are raised to at least 1, so that hi / lo below cannot divide by zero.
    int32_t hi = std::max(std::max(ha, hb), 1);
    int32_t lo = std::max(std::min(ha, hb), 1);
    int32_t ov = LinesFacingOverlap(a, b);
    int32_t gap = HGap(a, b);
    int32_t allow = Allow(c, hi);
    int32_t x4 = c->thresholds.x4;
    bool both_wide = RectWidth(a) > kWideWordColumns && RectWidth(b) > kWideWordColumns;
    // The ratio is an integer division: heights 30 and 16 give 1, 32 and 16 give 2, and 64 and 16
    // give 4, which leaves this branch.
    if (ov != 0 && hi / lo < 4) {
        if (hi / lo >= 2) {
            if (2 * ov >= lo && gap <= x4) {
                return true;
            }
            if (both_wide || !TouchV(a, b)) {
                return false;
            }
            return NarrowTest(a, b);
        }
        return 2 * ov >= lo && gap <= allow;
    }
    // Facing overlap gets here only with a height ratio of 4 or more. The overlap needed depends
    // on where the small one lies: with lo at 20 it is 10 inside the tall one, 15 when it starts
    // inside but ends below, and 7 otherwise.
    if (ov != 0) {
        const LayoutNode* tall = ha >= hb ? a : b;
        const LayoutNode* small = tall == a ? b : a;
        if (small->top >= tall->top && small->bottom <= tall->bottom) {
            return 2 * ov >= lo && gap <= allow;
        }
        if (small->top >= tall->top && small->top <= tall->bottom) {
            return 4 * ov >= 3 * lo && gap <= allow;
        }
        return 3 * ov >= lo && gap <= allow;
    }
    // Without facing overlap the two must be close in both directions, and at least one must be no
    // wider than kWideWordColumns.
    if (both_wide || VGap(a, b) > hi / 3 || gap > x4) {
        return false;
    }
    return NarrowTest(a, b);
}

}  // namespace

int PictureCandidatesMerge(LayoutContext* c) {
    int joins = 0;
    bool joined = true;
    // A line that has grown may now fit one that was turned down earlier, so passes repeat until
    // one makes no join. Each join removes a candidate, which ends the loop.
    while (joined) {
        joined = false;
        for (LayoutNode* a = c->picture_candidates; a != nullptr; a = a->next) {
            for (LayoutNode** link = &a->next; *link != nullptr;) {
                LayoutNode* b = *link;
                if (CandidatesJoin(c, a, b)) {
                    *link = b->next;
                    b->next = nullptr;
                    // b is already out of the list and a keeps its place; link stays put, so the
                    // next candidate is tested against the enlarged a.
                    LinesJoin(c, a, b);
                    LineTouchingWordsMerge(a);
                    joined = true;
                    ++joins;
                } else {
                    link = &b->next;
                }
            }
        }
    }
    return joins;
}

int GraphicsToPictures(LayoutContext* c) {
    int moved = 0;
    for (LayoutNode* p = c->picture_candidates; p != nullptr; p = p->next) {
        for (LayoutNode** link = &c->graphics; *link != nullptr;) {
            LayoutNode* g = *link;
            int32_t hp = RectHeight(p);
            int32_t hg = RectHeight(g);
            int32_t hi = std::max(TypicalWordHeightGet(c, p), hg);
            // Takes a narrow graphic that overlaps by four fifths of the lower height and has a
            // similar height; the allowed gap grows with the larger of the two heights.
            if (5 * OvV(p, g) >= 4 * std::min(hp, hg) && HeightsWithin3To2(hp, hg) &&
                RectWidth(g) < kGraphicMaxColumns && HGap(g, p) <= Allow(c, hi)) {
                *link = g->next;
                g->next = nullptr;
                LayoutNode* line = LineFromWord(c, g);
                // Prepending keeps the new candidate out of the running outer loop, which only
                // goes forward; the next round of TextLinesPass looks at it.
                line->next = c->picture_candidates;
                c->picture_candidates = line;
                ++moved;
            } else {
                link = &g->next;
            }
        }
    }
    return moved;
}

namespace {

// Tries three cases in turn: t enclosed by p belongs at once; when TouchH holds, the run test
// alone decides; otherwise t must be near, face p by a third of the smaller word height and be
// more than twice as high as wide.
bool BelongsToPicture(LayoutContext* c, const LayoutNode* p, const LayoutNode* t) {
    bool within_h =
        OvH(p, t) >= std::min(RectWidth(p), RectWidth(t)) && RectWidth(t) <= RectWidth(p);
    bool within_v =
        OvV(p, t) >= std::min(RectHeight(p), RectHeight(t)) && RectHeight(t) <= RectHeight(p);
    if (within_h && within_v) {
        return true;
    }
    if (TouchH(p, t)) {
        return LineTextTest(c, t, 1) == kRunsPicture;
    }
    int32_t lo = std::min(TypicalWordHeightGet(c, p), TypicalWordHeightGet(c, t));
    if (HGap(p, t) > 2 * c->thresholds.x4 || 3 * LinesFacingOverlap(p, t) < lo) {
        return false;
    }
    return RectHeight(t) > 2 * RectWidth(t);
}

}  // namespace

int BarsToPictures(LayoutContext* c) {
    int moved = 0;
    for (LayoutNode* p = c->picture_candidates; p != nullptr; p = p->next) {
        for (LayoutNode** link = &c->vertical_rules; *link != nullptr;) {
            LayoutNode* v = *link;
            int32_t hp = RectHeight(p);
            int32_t hv = RectHeight(v);
            if (3 * OvV(p, v) >= 2 * std::min(hp, hv) && HeightsWithin3To2(hp, hv)) {
                LayoutNode* rest = v->next;
                v->next = nullptr;
                v->link = nullptr;
                // BelongsToPicture judges lines, so the rule is wrapped before the test. The rule
                // is still linked in at this point, and only its own next has been cleared.
                LayoutNode* line = LineFromWord(c, v);
                if (BelongsToPicture(c, p, line)) {
                    *link = rest;
                    line->next = c->picture_candidates;
                    c->picture_candidates = line;
                    ++moved;
                    continue;
                }
                // The rule was turned down and *link still points at it, so restoring next mends
                // the list.
                v->next = rest;
            }
            link = &v->next;
        }
    }
    return moved;
}

int LinesToPictures(LayoutContext* c) {
    int moved = 0;
    for (LayoutNode* p = c->picture_candidates; p != nullptr; p = p->next) {
        int32_t h = TypicalWordHeightGet(c, p);
        for (LayoutNode** link = &c->finished_lines;
             *link != nullptr && (*link)->top < p->bottom;) {
            LayoutNode* t = *link;
            if (VGap(p, t) <= h / 3 && BelongsToPicture(c, p, t)) {
                *link = t->next;
                t->next = c->picture_candidates;
                c->picture_candidates = t;
                ++moved;
            } else {
                link = &t->next;
            }
        }
    }
    return moved;
}

namespace {

// The slack lets a line stick out a little: a frame with its top at 100 still contains a line that
// starts at 92, but not one at 91.
bool FrameContains(const LayoutNode* g, const LayoutNode* l) {
    return g->left <= l->left + kFrameSlackColumns && l->right - kFrameSlackColumns <= g->right &&
           g->top <= l->top + kFrameSlackRows && g->bottom >= l->bottom - kFrameSlackRows;
}

// Each blob lying wholly to one side of the line sets that side's bit: 8 above, 4 below, 2 right,
// 1 left. A blob reaching into the line sets none.
int SideBits(const LayoutNode* g, const LayoutNode* l) {
    int bits = 0;
    for (const Blob* b = WordFirstBlob(g); b != nullptr; b = b->next) {
        if (b->bottom < l->top && TouchH(b, l)) {
            bits |= 8;
        } else if (b->top > l->bottom && TouchH(b, l)) {
            bits |= 4;
        } else if (b->left > l->right && TouchV(b, l)) {
            bits |= 2;
        } else if (b->right < l->left && TouchV(b, l)) {
            bits |= 1;
        }
    }
    return bits;
}

}  // namespace

void LinesInFramesDrop(LayoutContext* c) {
    for (LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
        // The flag is set on each graphic beforehand and taken away by the first line that
        // overlaps it without being contained.
        g->flags |= kNodeInsideFrame;
    }
    for (LayoutNode** link = &c->finished_lines; *link != nullptr;) {
        LayoutNode* l = *link;
        // Bits are collected over all graphics, so the four sides may come from different ones.
        int sides = 0;
        for (LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
            bool contains = FrameContains(g, l);
            if (OverlapH(g, l) && OverlapV(g, l) && !contains) {
                g->flags &= static_cast<uint16_t>(~kNodeInsideFrame);
            }
            if (contains) {
                l->flags |= kNodeInsideFrame;
            }
            if (RectWidth(g) > RectWidth(l) && (g->flags & kNodeDense) != 0 &&
                3 * OvH(g, l) >= RectWidth(l) && 3 * OvV(g, l) >= RectHeight(l)) {
                sides |= SideBits(g, l);
            }
        }
        if (sides != kAllSides) {
            link = &l->next;
            continue;
        }
        *link = l->next;
        LayoutNode* w = LineFirstWord(l);
        while (w != nullptr) {
            LayoutNode* next = w->next;
            // The next line's scan starts from the new head of the graphics and meets these words;
            // without kNodeDense they cannot count as sides of a frame.
            w->flags &= static_cast<uint16_t>(~kNodeDense);
            ToGraphicsHead(c, w);
            w = next;
        }
        l->first_child = l->last_child = nullptr;
    }
}

void PictureCandidatesToLines(LayoutContext* c) {
    LayoutNode* p = c->picture_candidates;
    c->picture_candidates = nullptr;
    while (p != nullptr) {
        // Read before the insertion, which links the node into another list.
        LayoutNode* next = p->next;
        p->flags |= kNodePictureLine;
        FinishedLineInsert(c, p);
        p = next;
    }
}

void TextLinesPass(LayoutContext* c) {
    BarsCutLines(c);
    LinesMergeOverlapping(c);
    SmallLinesAttach(c);
    LinesMergeOverlapping(c);
    SolidLinesToRules(c);
    TallLinesClassify(c);
    // Runs before any merging, so each candidate is judged by its own rectangle and not by a
    // joined one.
    PictureCandidatesRecheck(c);
    for (;;) {
        PictureCandidatesMerge(c);
        // Adding the counts makes all three run in every round. Each move takes a node out of
        // graphics, vertical rules or finished lines, and the new candidates get another merge
        // before the loop can end.
        int moved = GraphicsToPictures(c) + BarsToPictures(c) + LinesToPictures(c);
        if (moved == 0) {
            break;
        }
    }
    // Comes after the loop, so the words it sends to the graphics are not picked up again by
    // GraphicsToPictures.
    LinesInFramesDrop(c);
}

}  // namespace qel
