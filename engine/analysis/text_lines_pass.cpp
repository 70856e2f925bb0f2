// The clean-up of the finished text lines before zoning: bars cut lines,
// overlapping lines join, small lines find a home or go, solid flat lines
// become rules and tall lines are judged text or picture.
#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/run_stats.h"
#include "analysis/text_lines.h"

namespace qel {
namespace {

// Widths count byte columns of eight pixels and heights count pixel rows, so 80 marks a shape more
// than ten times as tall as wide: one column wide and 81 rows tall is upright, 80 rows is not.
constexpr int32_t kUprightFactor = 80;
// Stands for "no neighbour found". It is larger than the distances it is compared with, so a plain
// less-than test on a gap also fails when there is no candidate.
constexpr int32_t kNoGap = 32760;
constexpr int32_t kHomeTolerance = 2;
constexpr int32_t kSideGapJoin = 3;
constexpr int32_t kSecondChoiceSlack = 4;
constexpr int32_t kAboveJoinGap = 4;
constexpr int32_t kEdgeCheckGap = 11;
constexpr int32_t kTinyLineColumns = 3;
constexpr int32_t kTinyLineHeight = 9;
constexpr int32_t kSolidMinColumns = 20;
constexpr int32_t kSolidRun = 6;
constexpr int32_t kSolidWideBlob = 100;
constexpr int32_t kMarkReachHeights = 3;

// Re-places a line whose top may have moved, so the list stays sorted.
void FinishedLineResort(LayoutContext* c, LayoutNode* line) {
    // Only a line that was found in the list is put back, so a line held elsewhere is not added by
    // accident.
    if (NodeListRemove(&c->finished_lines, line)) {
        FinishedLineInsert(c, line);
    }
}

// Every finished line is merged as far as its words go before small lines
// are attached (LinesMergeOverlapping ends that way), and stays so after each
// join, so a join only needs to test the pairs it changed.
void JoinInto(LayoutContext* c, LayoutNode* target, LayoutNode* s) {
    // The joined line must leave the list before its words pass to the target. The target is
    // re-sorted last because taking in a higher line can raise its top, and the walks that stop
    // early rely on the order by top.
    NodeListRemove(&c->finished_lines, s);
    LinesJoinSettled(c, target, s);
    FinishedLineResort(c, target);
}

}  // namespace

// Splits each line a vertical rule crosses at the first word that does not start left of the rule.
// With words starting at 10, 20 and 40 and a rule at 30, the line keeps the first two and a new
// line gets the third. A word that starts left of the rule and runs across it stays whole in the
// left part.
void BarsCutLines(LayoutContext* c) {
    for (const LayoutNode* v = c->vertical_rules; v != nullptr; v = v->next) {
        LayoutNode* cut = nullptr;
        for (LayoutNode* l = c->finished_lines; l != nullptr && l->top < v->bottom; l = l->next) {
            if (!(v->top < l->bottom && OverlapH(l, v))) {
                continue;
            }
            LayoutNode* before = nullptr;
            LayoutNode* w = LineFirstWord(l);
            while (w != nullptr && w->left < v->left) {
                before = w;
                w = w->next;
            }
            // All the words start on one side of the rule, so a cut would leave one part empty.
            if (w == nullptr || before == nullptr) {
                continue;
            }
            // Ending the chain here is what parts the two lines. The new node starts with an empty
            // rectangle and the old one still has the box of all its words, so both need a refresh
            // before their bounds are used.
            before->next = nullptr;
            LayoutNode* part = NodeFromRect(c, 0, 0, 0, 0);
            part->first_child = w;
            LineRefresh(part);
            LineRefresh(l);
            part->next = cut;
            cut = part;
        }
        // The cut parts wait in their own list until the walk for this rule is over, so that the
        // walk does not meet them. The next rule does see them and may cut them again.
        while (cut != nullptr) {
            LayoutNode* next = cut->next;
            FinishedLineInsert(c, cut);
            cut = next;
        }
    }
}

namespace {

// True when a blob of b starts no lower than the bottom of a blob of a and their column gap is
// smaller than the rows between that top and that bottom. With a bottom at 120 and a top at 110, a
// gap of 9 columns interlocks and 10 does not. Blobs that share columns have a negative gap, so
// even a single common row is enough.
bool LinesInterlock(const LayoutNode* a, const LayoutNode* b) {
    for (const LayoutNode* wa = LineFirstWord(a); wa != nullptr; wa = wa->next) {
        for (const Blob* b1 = WordFirstBlob(wa); b1 != nullptr; b1 = b1->next) {
            for (const LayoutNode* wb = LineFirstWord(b); wb != nullptr; wb = wb->next) {
                for (const Blob* b2 = WordFirstBlob(wb); b2 != nullptr; b2 = b2->next) {
                    if (b2->top > b1->bottom) {
                        continue;
                    }
                    int32_t apart = std::max(b1->left - b2->right - 1, b2->left - b1->right - 1);
                    if (apart < b1->bottom - b2->top) {
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace

// Walks the list again until a full round joins nothing, because a grown line may now interlock
// with one that was already passed over. Each join takes a line out of the list, so the rounds
// come to an end.
void LinesMergeOverlapping(LayoutContext* c) {
    bool joined = true;
    while (joined) {
        joined = false;
        for (LayoutNode* a = c->finished_lines; a != nullptr; a = a->next) {
            LayoutNode** link = &a->next;
            // The bottom of a is read afresh at each step, so a join that deepens the line also
            // extends the search to lines further down.
            while (*link != nullptr && (*link)->top <= a->bottom) {
                LayoutNode* b = *link;
                if (OverlapH(a, b) && LinesInterlock(a, b)) {
                    *link = b->next;
                    // The link already points at the line after b, so it must not advance here or
                    // that line would be skipped.
                    b->next = nullptr;
                    LinesJoin(c, a, b);
                    joined = true;
                } else {
                    link = &b->next;
                }
            }
        }
    }
    for (LayoutNode* l = c->finished_lines; l != nullptr; l = l->next) {
        LineWordsMerge(c, l);
    }
}

namespace {

// A line counts as small when it is upright, has no words, has a typical height of at most y15, or
// has no single word taller than y15. One taller word is enough to keep a line that passes the
// first tests.
bool LineIsSmall(const LayoutContext* c, const LayoutNode* s) {
    int32_t h = TypicalWordHeightGet(c, s);
    if (kUprightFactor * RectWidth(s) < h || h <= c->thresholds.y15 ||
        LineFirstWord(s) == nullptr) {
        return true;
    }
    for (const LayoutNode* w = LineFirstWord(s); w != nullptr; w = w->next) {
        if (RectHeight(w) > c->thresholds.y15) {
            return false;
        }
    }
    return true;
}

// The nearest neighbours of a small line, above or below and beside it, are kept apart because
// they are judged by different limits. A gap stays at kNoGap as long as its pointer is null.
struct Home {
    LayoutNode* first = nullptr;
    LayoutNode* vertical = nullptr;
    int32_t dmin = kNoGap;
    LayoutNode* side = nullptr;
    int32_t side_gap = kNoGap;
};

// Columns count as near with up to two byte columns of slack on either side: a line ending at 18
// is near one starting at 20, a line ending at 17 is not.
bool NearColumns(const LayoutNode* a, const LayoutNode* s) {
    return a->right + kHomeTolerance >= s->left && a->left <= s->right + kHomeTolerance;
}

// The smallest vertical gap between the line's nearby words and s.
int32_t WordsVGap(const LayoutNode* l, const LayoutNode* s) {
    // Measured word by word, since the line's box can span columns where it has no word near s. In
    // that case the result is kNoGap.
    int32_t best = kNoGap;
    for (const LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
        if (NearColumns(w, s)) {
            best = std::min(best, VGap(w, s));
        }
    }
    return best;
}

// The order by top lets the walk stop at the first line too far down. Bottoms are not in order, so
// lines too far up are only passed over. The visitor must not relink the list, as the walk goes on
// from the visited line.
template <typename Visit>
void NeighboursWalk(LayoutContext* c, const LayoutNode* s, Visit&& visit) {
    int32_t reach = c->thresholds.y30;
    for (LayoutNode* l = c->finished_lines; l != nullptr && l->top <= s->bottom + reach;
         l = l->next) {
        if (l != s && l->bottom >= s->top - reach) {
            visit(l);
        }
    }
}

// Both choices use strict comparisons, so of two equally near lines the one earlier in the list
// wins.
Home SmallLineHome(LayoutContext* c, const LayoutNode* s) {
    Home h;
    int32_t hs = RectHeight(s);
    NeighboursWalk(c, s, [&](LayoutNode* l) {
        if (h.first == nullptr) {
            h.first = l;
        }
        if (NearColumns(l, s)) {
            int32_t d = WordsVGap(l, s);
            if (d < h.dmin) {
                h.dmin = d;
                h.vertical = l;
            }
        }
        // The line and then the word itself must share at least half of the small line's rows,
        // because a tall line box may cover rows that the nearest word does not reach.
        if (2 * OvV(l, s) >= hs) {
            for (const LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
                if (2 * OvV(w, s) >= hs && HGap(w, s) < h.side_gap) {
                    h.side_gap = HGap(w, s);
                    h.side = l;
                }
            }
        }
    });
    return h;
}

// Counts the white bytes in the middle column of s, going from its edge towards the other line.
// The scan covers y15 + 1 rows and does not stop at the other line, so counts for two directions
// can be compared. With y15 at 12 and a bottom at 100, it reads rows 101 to 113, fewer at the edge
// of the area.
int32_t WhiteRowsBetween(LayoutContext* c, const LayoutNode* s, const LayoutNode* other) {
    int32_t x = (s->left + s->right) / 2;
    bool down = other->top + other->bottom > s->top + s->bottom;
    int32_t limit = c->thresholds.y15 + 1;
    int32_t from = down ? s->bottom + 1 : s->top - 1;
    int32_t step = down ? 1 : -1;
    int32_t to = from + step * (limit - 1);
    to = std::clamp<int32_t>(to, c->area_top, c->area_bottom);
    // When s touches the edge of the area there is no row to scan, and the guard below would be
    // asked for a row outside it.
    if ((down && from > c->area_bottom) || (!down && from < c->area_top)) {
        return 0;
    }
    LayoutRowsGuard rows(c, std::min(from, to), std::max(from, to));
    int32_t white = 0;
    for (int32_t y = from; down ? y <= to : y >= to; y += step) {
        white += LayoutByteAt(c, y, x) == 0 ? 1 : 0;
    }
    return white;
}

// Needs a vertical neighbour in h, which the caller checks. The runner-up replaces it only when it
// is less than four rows further away and has fewer white rows on its side: against a nearest gap
// of 5, a gap of 8 can win and 9 cannot.
bool SmallLineSecondChoice(LayoutContext* c, LayoutNode* s, const Home& h) {
    LayoutNode* target = h.vertical;
    int32_t gap = h.dmin;
    LayoutNode* second = nullptr;
    int32_t second_gap = kNoGap;
    NeighboursWalk(c, s, [&](LayoutNode* l) {
        if (l == h.vertical || !NearColumns(l, s)) {
            return;
        }
        int32_t d = WordsVGap(l, s);
        if (d < second_gap) {
            second_gap = d;
            second = l;
        }
    });
    if (second != nullptr && second_gap < h.dmin + kSecondChoiceSlack &&
        WhiteRowsBetween(c, s, second) < WhiteRowsBetween(c, s, h.vertical)) {
        target = second;
        gap = second_gap;
    }
    // A line below may be up to y15 away, but a line above must be closer than four rows. Doubled
    // centres are compared, which avoids rounding.
    bool below = target->top + target->bottom > s->top + s->bottom;
    if ((below && gap < c->thresholds.y15) || (!below && gap < kAboveJoinGap)) {
        JoinInto(c, target, s);
        return true;
    }
    return false;
}

// Dropped lines leave the finished list; a line over a dense graphic gives
// its blobs to it.
void SmallLineEdgeCheck(LayoutContext* c, LayoutNode* s) {
    for (LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
        if ((g->flags & kNodeDense) == 0 || !OverlapH(g, s) || !OverlapV(g, s)) {
            continue;
        }
        for (LayoutNode* w = LineFirstWord(s); w != nullptr; w = w->next) {
            Blob* b = WordFirstBlob(w);
            while (b != nullptr) {
                Blob* next = b->next;
                WordBlobAdd(g, b);
                b = next;
            }
            // The words let go of their blobs, which now hang from the graphic alone.
            w->first_child = w->last_child = nullptr;
        }
        NodeListRemove(&c->finished_lines, s);
        return;
    }
    const LayoutThresholds& t = c->thresholds;
    // A small line away from the edges and clear of dense graphics stays in the list as a line of
    // its own.
    bool at_edge = s->left - c->area_left < t.x5 || c->area_right - s->right < t.x5 ||
                   s->top - c->area_top < t.y40 || c->area_bottom - s->bottom < t.y40;
    if (at_edge) {
        NodeListRemove(&c->finished_lines, s);
    }
}

// The line a mark before its words starts: a mark (a grave, a point; no
// speck) left of the words beside it, within their rows and no further from
// them than a few of their heights (a word space or two; the gap counts
// byte columns), belongs to their line. Left alone it would stay a line of
// its own and be dropped as noise. Null when there is no such line.
LayoutNode* MarkLineBeside(const LayoutContext* c, const LayoutNode* s, const Home& h) {
    if (h.side == nullptr || 2 * RectHeight(s) < c->thresholds.y10 || LineIsSmall(c, h.side) ||
        s->right >= h.side->left || s->top < h.side->top || s->bottom > h.side->bottom) {
        return nullptr;
    }
    return 8 * h.side_gap <= kMarkReachHeights * RectHeight(h.side) ? h.side : nullptr;
}

// Tries the strongest tie first: shared rows with a line in the same columns, then a close word at
// the side, then a near line above or below. Only a line that none of these takes is checked for a
// mark or dropped.
void SmallLinePlace(LayoutContext* c, LayoutNode* s) {
    Home h = SmallLineHome(c, s);
    if (h.vertical != nullptr && h.dmin < 0) {
        JoinInto(c, h.vertical, s);
        return;
    }
    // A mark a word space from its neighbour (a grave accent before a
    // point) is no speck: it joins where a speck would be dropped.
    const bool mark = 2 * RectHeight(s) >= c->thresholds.y10;
    if (h.side != nullptr &&
        (h.side_gap < kSideGapJoin || (mark && h.side_gap <= c->thresholds.x4))) {
        JoinInto(c, h.side, s);
        return;
    }
    int32_t hs = TypicalWordHeightGet(c, s);
    if (h.vertical != nullptr && hs < c->thresholds.y15 && h.dmin < c->thresholds.y15 &&
        SmallLineSecondChoice(c, s, h)) {
        return;
    }
    // An upright line with no neighbour within 11 rows is dropped without further checks. A
    // missing neighbour leaves dmin at kNoGap and so counts as far away.
    if (kUprightFactor * RectWidth(s) >= hs || h.dmin < kEdgeCheckGap) {
        if (LayoutNode* beside = MarkLineBeside(c, s, h); beside != nullptr) {
            JoinInto(c, beside, s);
            return;
        }
        SmallLineEdgeCheck(c, s);
    } else {
        NodeListRemove(&c->finished_lines, s);
    }
}

}  // namespace

void SmallLinesAttach(LayoutContext* c) {
    LayoutNode* s = c->finished_lines;
    while (s != nullptr) {
        // Read before placing, which may take s out of the list. The next line itself stays
        // listed, though a join may move it.
        LayoutNode* next = s->next;
        if (LineIsSmall(c, s)) {
            SmallLinePlace(c, s);
        }
        s = next;
    }
    // Runs after all the joins, so that tiny pieces have had their chance to become part of a
    // larger line.
    for (LayoutNode** link = &c->finished_lines; *link != nullptr;) {
        LayoutNode* l = *link;
        if (RectWidth(l) < kTinyLineColumns && TypicalWordHeightGet(c, l) < kTinyLineHeight) {
            *link = l->next;
        } else {
            link = &l->next;
        }
    }
}

namespace {

bool BlobIsSolid(LayoutContext* c, const Blob* b) {
    int32_t left = std::max<int32_t>(b->left, 0);
    int32_t right = std::min<int32_t>(b->right, c->width - 1);
    int64_t total = 0;
    LayoutRowsGuard rows(c, b->top, b->bottom);
    for (int32_t y = b->top; y <= b->bottom; ++y) {
        const uint8_t* r = LayoutRow(c, y);
        if (r == nullptr) {
            continue;
        }
        int32_t count = 0;
        for (int32_t x = left; x <= right; ++x) {
            if (r[x] == 0xFF) {
                ++count;
            } else if (count > kSolidRun) {
                total += count;
                count = 0;
            }
        }
        if (count > kSolidRun) {
            total += count;
        }
    }
    int64_t w = RectWidth(b);
    int64_t h = RectHeight(b);
    // The thirds are rounded down before multiplying. A blob 120 columns wide and 10 rows high
    // needs more than 360 counted bytes, and so does one of 60 columns, where two thirds of the
    // rows are asked for. Rows that cannot be read add nothing but still count in the height.
    int64_t need = w >= kSolidWideBlob ? w * (h / 3) : w * ((2 * h) / 3);
    return total > need;
}

}  // namespace

void SolidLinesToRules(LayoutContext* c) {
    for (LayoutNode** link = &c->finished_lines; *link != nullptr;) {
        LayoutNode* l = *link;
        LayoutNode* w = LineFirstWord(l);
        bool one_word = w != nullptr && w->next == nullptr;
        if (one_word && RectWidth(l) > kSolidMinColumns &&
            TypicalWordHeightGet(c, l) * 3 < RectWidth(l) * 4 && BlobIsSolid(c, WordFirstBlob(w))) {
            *link = l->next;
            // The blob itself becomes the rule, so the word must move on to the following blob
            // before the rule's next pointer is overwritten.
            Blob* rule = WordFirstBlob(w);
            w->first_child = rule->next;
            rule->next = c->horizontal_rules;
            c->horizontal_rules = rule;
            continue;
        }
        link = &l->next;
    }
}

// Sorts lines of at least y48 typical height three ways: text stays, pictures become picture
// candidates, and the words of the rest go to the speck area. Shorter lines stay untested.
void TallLinesClassify(LayoutContext* c) {
    for (LayoutNode** link = &c->finished_lines; *link != nullptr;) {
        LayoutNode* l = *link;
        if (TypicalWordHeightGet(c, l) < c->thresholds.y48) {
            link = &l->next;
            continue;
        }
        int kind = LineTextTest(c, l, 1);
        if (kind == kRunsText) {
            link = &l->next;
            continue;
        }
        *link = l->next;
        if (kind == kRunsPicture) {
            LineTouchingWordsMerge(l);
            l->next = c->picture_candidates;
            c->picture_candidates = l;
            continue;
        }
        // Each word is pushed at the head of a doubly linked list, with link as the back pointer,
        // so the words end up in reverse order. The next word must be read first because the push
        // overwrites that pointer.
        LayoutNode* w = LineFirstWord(l);
        while (w != nullptr) {
            LayoutNode* next = w->next;
            w->next = c->speck_area;
            w->link = nullptr;
            if (c->speck_area != nullptr) {
                c->speck_area->link = w;
            }
            c->speck_area = w;
            w = next;
        }
        // The words now belong to the speck area, so the unlinked line must not keep pointing at
        // them.
        l->first_child = l->last_child = nullptr;
    }
}

}  // namespace qel
