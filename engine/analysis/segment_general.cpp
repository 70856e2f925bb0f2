// The general path of line segmentation: connected components found row by
// row in each part of a located line (only their last-row spans are kept),
// gathered into the text lines they sit on (segment_fragment.cpp), cut apart
// where an older line's descenders touch a newer line, grouped and copied
// out into glyphs; the parts' line records are then joined line by line
// across the located line and ordered from top to bottom.
#include "analysis/segment_general.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/segment_extract.h"
#include "analysis/segment_lines.h"
#include "foundation/image.h"

namespace qel {
namespace {

// Both limits must hold for a component to be dropped as it closes; one with 100 rows or more is
// kept however wide it is.
constexpr int32_t kFlatWidth = 1000;  // wider and lower than kFlatRows: a rule
constexpr int32_t kFlatRows = 100;
// Groups with this many rows or more give no glyphs, and two glyph bitmaps are not merged if the
// result would be this tall.
constexpr int32_t kGroupMaxRows = 320;
// A group of several members higher than this gets foreign ink hidden before its glyphs are
// copied.
constexpr int32_t kGroupMaskRows = 80;
constexpr int32_t kUnderlineReach = 25;
// Run lengths are summed until this many runs are counted. The row that crosses the limit is still
// counted in full.
constexpr int32_t kStrokeRunsCounted = 500;
// Stands for "no usable distance". It loses against any real candidate and also exceeds the limit
// of 3 rows applied to the winner.
constexpr int32_t kNoTarget = 32760;

// Saturates where a plain cast would wrap. A projected or shifted baseline can leave the 16-bit
// range, and a wrapped row would jump to the other side of the page.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

// Gives up the part from deep inside the scan. Control resumes at the ScratchCatch in
// LinePartComponentsFind, which gets this status, frees the records finished so far and restores
// the masked ink.
[[noreturn]] void PartAbandon(LineScan* s, Status st) {
    s->mark->jump->code = st;
    ScratchJumpTo(s->mark->jump);
}

// --- the work fields of a line record while lines are joined ---------------------

int32_t RecY0(const WordRecord* r) {
    // The field is unsigned, so the cast back through int16_t is what recovers a negative row: -5
    // is stored as 65531 and reads as -5 again.
    return static_cast<int16_t>(r->font_id);
}
int32_t RecY1(const WordRecord* r) {
    return static_cast<int16_t>(r->flags);
}
// Height of the tallest group in the record. Subtracted from a baseline end, it gives the row
// where the tallest glyphs start.
int32_t RecGreatest(const WordRecord* r) {
    return r->join_field;
}
// Borrows font_id for the left end of the baseline while lines are joined. LineSegmentGeneral sets
// the field to 0 before the records leave.
void RecY0Set(WordRecord* r, int32_t v) {
    r->font_id = static_cast<uint16_t>(Clamp16(v));
}
void RecY1Set(WordRecord* r, int32_t v) {
    r->flags = static_cast<uint16_t>(Clamp16(v));
}

// The last joined record rides in the previous link of the record's first
// glyph while the lines are joined; the links are rebuilt afterwards.
void LastJoinedSet(WordRecord* o, WordRecord* r) {
    // A record without glyphs has nowhere to keep the link; LineRecordLastJoined then answers with
    // the record itself.
    if (o->first_glyph != nullptr) {
        o->first_glyph->prev = reinterpret_cast<GlyphRecord*>(r);
    }
}

}  // namespace

// Gives the record joined to o most recently, or o itself when there is none. Such a record has
// lost its glyphs and is reachable only through this link, so whoever replaces or drops the link
// has to recycle it first.
WordRecord* LineRecordLastJoined(const WordRecord* o) {
    if (o->first_glyph == nullptr || o->first_glyph->prev == nullptr) {
        return const_cast<WordRecord*>(o);
    }
    return reinterpret_cast<WordRecord*>(o->first_glyph->prev);
}

// --- the row walk -------------------------------------------------------------------

RowComponent* OpenComponentsAdvance(LineScan* s, const uint16_t* runs, int32_t n, int32_t y) {
    // Walks two lists in step, both ordered from left to right: the runs of row y and the open
    // components. A run extends a component, starts one or joins several; a component passed by
    // without a run in this row is closed. Closed ones are put in front of the result, which
    // therefore runs from right to left.
    RowComponent* closed = nullptr;
    RowComponent* prev = s->open_head;
    RowComponent* c = prev->next;
    int32_t i = 0;
    for (;;) {
        int32_t rs = runs[2 * i];
        int32_t re = runs[2 * i + 1];
        // Equal ends count as contact, so a run starting at column 40 continues a component whose
        // span ended at 40.
        if (c != s->sentinel && c->span_end < rs) {
            // The component already got a run in this row, so it stays open. Until now span_end
            // still held the previous row's end, because later runs had to be compared with that
            // row: over a span of 10 to 50, the runs 10 to 20 and 40 to 50 both join. Now the new
            // end takes over.
            if (c->bottom == y) {
                c->span_end = c->row_end;
                prev = c;
                c = c->next;
                continue;
            }
            RowComponent* done = c;
            prev->next = c->next;
            c = c->next;
            int32_t rows = int32_t{done->bottom} - done->top + 1;
            // A component is kept if it is tall enough or narrow enough.
            if (rows >= kFlatRows || CompWidth(done) <= kFlatWidth) {
                // Open components count their last row as inclusive, closed ones as exclusive.
                // From here bottom - top is the height.
                done->bottom = static_cast<int16_t>(done->bottom + 1);
                // NewLineDetect later uses span_start as a mark on closed components, so a
                // leftover column would read as marked.
                done->span_start = 0;
                done->span_end = 0;
                done->row_end = 0;
                done->next = closed;
                closed = done;
            } else {
                RowComponentRecycle(s, done);  // a rule or an underline stretch
            }
            continue;
        }
        // The terminator run has already pushed out the components left of it that were not
        // continued, so nothing remains to be matched.
        if (i == n) {
            break;  // the terminator run
        }
        // No open component reaches this run, so it starts a new one in front of c, which keeps
        // the list ordered. This also handles a run behind the last component, provided the
        // sentinel's span starts beyond any run.
        if (c->span_start > re) {
            RowComponent* fresh = RowComponentNew(s);
            fresh->left = static_cast<int16_t>(rs);
            fresh->right = static_cast<int16_t>(re);
            fresh->top = fresh->bottom = static_cast<int16_t>(y);
            fresh->span_start = static_cast<uint16_t>(rs);
            fresh->span_end = static_cast<uint16_t>(re);
            fresh->row_end = static_cast<uint16_t>(re);
            fresh->next = c;
            prev->next = fresh;
            prev = fresh;
            ++i;
            continue;
        }
        // Later runs of the same row lie further right and can move only the right edge. The first
        // run of the row has already set the left edge, the span start and the last row.
        if (c->bottom == y) {
            c->right = std::max<int16_t>(c->right, static_cast<int16_t>(re));
        } else {
            c->left = std::min<int16_t>(c->left, static_cast<int16_t>(rs));
            c->right = std::max<int16_t>(c->right, static_cast<int16_t>(re));
            c->span_start = static_cast<uint16_t>(rs);
            c->bottom = static_cast<int16_t>(y);
        }
        c->row_end = static_cast<uint16_t>(re);
        // The run also touches the next component's span, as at the foot of a U, where two strokes
        // turn out to be one shape. The neighbour is absorbed and its record reused.
        while (c->next != s->sentinel && c->next->span_start <= re) {
            RowComponent* d = c->next;
            c->left = std::min(c->left, d->left);
            c->top = std::min(c->top, d->top);
            c->right = std::max(c->right, d->right);
            if (d->bottom == y) {
                c->row_end = std::max(c->row_end, d->row_end);
            }
            c->bottom = std::max(c->bottom, d->bottom);
            // Takes over the neighbour's old span end, so further runs under the neighbour still
            // find contact with the joined component.
            c->span_end = d->span_end;
            c->next = d->next;
            RowComponentRecycle(s, d);
        }
        ++i;
    }
    return closed;
}

// --- assigning components to lines ------------------------------------------------------

int32_t ComponentBelowLineScore(const LineFragment* f, const RowComponent* u, int32_t height,
                                int32_t b, int32_t t) {
    // Rates from 0 to 7 how strongly u speaks for a new line below f; b is the baseline under u
    // and t the typical height. A gap of more than a full typical height gives the highest value
    // without looking at the members.
    int32_t gap = u->top - b;
    if (gap > t) {
        return 7;
    }
    const RowComponent* m = f->tall;
    // With no tall member above there is nothing to compare with, and a near component is no
    // evidence.
    if (m == nullptr) {
        return 0;
    }
    auto overlap = [u](const RowComponent* c) {
        return std::min<int32_t>(u->right - c->left, c->right - u->left);
    };
    // Members run from left to right, so the walk goes on while the overlap with u grows and ends
    // at the member most directly above u. Overlaps may be negative for members that lie apart.
    while (m->next != nullptr && overlap(m->next) > overlap(m)) {
        m = m->next;
    }
    // A component that reaches up beside the member, or is at least twice its height, does not
    // count as sitting on a line below it.
    if (!(u->top > m->bottom && height < 2 * CompHeight(m))) {
        return 0;
    }
    int32_t o = overlap(m);
    // Little overlap, at most half of the narrower width, is weak evidence.
    if (std::min(CompWidth(u), CompWidth(m)) / 2 >= o) {
        return 1;
    }
    // The member above has close to full height and is more than half covered, so u stands right
    // under a letter. With t = 30 a member of 28 rows passes the test, and then a gap of 15 gives
    // 4 and a gap of 16 gives 7.
    if (4 * t / 5 < CompHeight(m) && CompWidth(m) / 2 < o) {
        return t / 2 >= gap ? 4 : 7;
    }
    return t / 2 >= gap ? 2 : 3;
}

namespace {

// Puts a whole list in front of the pending one and raises pending_count by its length. Several
// decisions compare that count with the members of a line, so it must match the list.
void PendingPrepend(LineScan* s, RowComponent* list) {
    if (list == nullptr) {
        return;
    }
    RowComponent* last = list;
    int32_t n = 1;
    while (last->next != nullptr) {
        last = last->next;
        ++n;
    }
    last->next = s->pending;
    s->pending = list;
    s->pending_count += n;
}

// Empties the pending list before its components are judged again, so that those turned down can
// be put back without being met twice.
RowComponent* PendingTake(LineScan* s) {
    RowComponent* list = s->pending;
    s->pending = nullptr;
    s->pending_count = 0;
    return list;
}

// Each component goes to the fragment that pick names; those it names none
// for come back, in order.
template <typename Pick>
RowComponent* ComponentsPlaceEach(LineScan* s, RowComponent* list, Pick pick) {
    // Components are placed one at a time and pick runs again for the next, so it sees a baseline
    // already moved by the ones before. Each is unlinked first, because LineAddComponents takes a
    // list.
    RowComponent* left = nullptr;
    RowComponent** tail = &left;
    while (list != nullptr) {
        RowComponent* u = list;
        list = u->next;
        u->next = nullptr;
        LineFragment* target = pick(u);
        if (target != nullptr) {
            LineAddComponents(s, target, u);
        } else {
            *tail = u;
            tail = &u->next;
        }
    }
    return left;
}

}  // namespace

// Decides whether the components below the current line are enough to start a new one. Listed and
// still open components vote together, and if the vote passes, the marked ones fill a new
// fragment. Returns what was not taken; without a current fragment the list comes back unchanged.
RowComponent* NewLineDetect(LineScan* s, RowComponent* list) {
    LineFragment* f = s->current;
    if (f == nullptr || list == nullptr) {
        return list;
    }
    int32_t t = TypicalComponentHeightGet(s, f, list, nullptr);
    int32_t score = 0;
    int32_t not_below = 0;
    int32_t depth = 0;
    for (RowComponent* u = list; u != nullptr; u = u->next) {
        // Low components such as dots vote neither way.
        if (CompHeight(u) <= t / 2) {
            continue;
        }
        int32_t b = FragmentBaselineAt(f, CompCentreX(u));
        if (u->top >= b) {
            int32_t k = ComponentBelowLineScore(f, u, CompHeight(u), b, t);
            if (k > 0) {
                // Marks the component for LineFragmentFill, which is told below to choose by this
                // mark.
                u->span_start = 1;
            }
            score += k;
            depth = std::max(depth, u->top - b);
        } else {
            ++not_below;
        }
    }
    // Open components are still growing, so they add to the vote without being moved. Their last
    // row is inclusive, hence the + 1 in the height.
    for (RowComponent* u = s->open_head->next; u != s->sentinel; u = u->next) {
        int32_t b = FragmentBaselineAt(f, CompCentreX(u));
        if (u->top >= b) {
            score += ComponentBelowLineScore(f, u, int32_t{u->bottom} - u->top + 1, b, t);
            depth = std::max(depth, u->top - b);
        } else {
            ++not_below;
        }
    }
    RowComponent* rest = list;
    // Two components worth 4 each against one not below the line give 8 > 7 and open a line. A
    // single component worth 7 is enough when nothing speaks against it.
    if (score > not_below + 6) {
        LineFragment* fresh = LineFragmentOpen(s);
        rest = LineFragmentFill(s, fresh, list, true);
        // Keeps the greatest distance from the old baseline to the top of a component below it.
        // ComponentsAssignToLines adds it to the older baseline to find the border between the two
        // lines.
        fresh->depth = Clamp16(depth);
        // Keeps the new fragment and the one before it, since later components may still belong to
        // either. Older ones are finished.
        LineFragmentsEmit(s, 2);
    }
    // Clears the marks on what is left, or a later vote would find them already chosen.
    for (RowComponent* u = rest; u != nullptr; u = u->next) {
        u->span_start = 0;
    }
    return rest;
}

// Sends closed components to the current line f or the older line g. Those that fit neither are
// tested as the start of a new line, and the rest wait in the pending list. The heights are added
// first, so the limits used here already reflect this list.
void ComponentsAssignToLines(LineScan* s, RowComponent* list) {
    if (list == nullptr) {
        return;
    }
    ComponentHeightsAccumulate(s, list);
    if (s->current == nullptr) {
        LineFragmentOpen(s);
        LineFragmentFill(s, s->current, list, false);
        return;
    }
    LineFragment* f = s->current;
    LineFragment* g = f->older;
    RowComponent* collected = ComponentsPlaceEach(s, list, [&](const RowComponent* u) -> LineFragment* {
        int32_t cx = CompCentreX(u);
        if (FragmentHasTall(f)) {
            // Asked anew for each component, because the ones placed before it can change both the
            // height and the baseline.
            int32_t t = TypicalComponentHeightGet(s, f, nullptr, nullptr);
            int32_t b = FragmentBaselineAt(f, cx);
            // With b = 100 and t = 30, a bottom from 86 to 115 belongs to f if the top is at row
            // 100 or above. Lower ones, or those starting under the baseline, are collected for
            // NewLineDetect.
            if (u->bottom > b - t / 2) {
                return u->top <= b && u->bottom <= b + t / 2 ? f : nullptr;
            }
            // The component ends well above f's baseline. The older baseline plus f's depth is the
            // border: ending below it means f, otherwise g.
            if (g != nullptr) {
                return FragmentBaselineAt(g, cx) + f->depth < u->bottom ? f : g;
            }
            return f;
        }
        // Without tall members f's own baseline is not used, and the border under the older line
        // decides alone.
        if (g != nullptr) {
            return FragmentBaselineAt(g, cx) + f->depth >= u->bottom ? g : f;
        }
        return f;
    });
    // Placing must be finished before this call, since a new line changes s->current while the
    // selection above works with the old f and g.
    PendingPrepend(s, NewLineDetect(s, collected));
}

void PendingRetry(LineScan* s) {
    ComponentsAssignToLines(s, PendingTake(s));
}

// Tells whether u can stand among the members of f without covering one. An overlap of more than a
// third of the narrower width fails: widths of 30 and 20 allow 6 columns but not 7. Members are
// ordered by left edge, so the search ends at the first one starting at or beyond u's right edge.
bool LineFragmentMemberOverlapOk(const LineFragment* f, const RowComponent* u) {
    const RowComponent* m = f->tall != nullptr ? f->tall : f->small;
    while (m != nullptr && m->right < u->left) {
        m = m->next;
    }
    for (; m != nullptr && m->left < u->right; m = m->next) {
        int32_t o = std::min(m->right, u->right) - std::max(m->left, u->left);
        if (3 * o > std::min(CompWidth(m), CompWidth(u))) {
            return false;
        }
    }
    return true;
}

// A looser placement for what is still pending at the end of a part. A component starting above
// the baseline joins f if it covers no member, else it returns to pending; one starting at or
// below it goes to f, or to g where g's baseline is not higher than f's. There must be a current
// fragment.
void PendingComponentsPlace(LineScan* s, RowComponent* list) {
    LineFragment* f = s->current;
    LineFragment* g = f->older;
    PendingPrepend(s, ComponentsPlaceEach(s, list, [&](const RowComponent* u) -> LineFragment* {
        int32_t cx = CompCentreX(u);
        int32_t b = FragmentBaselineAt(f, cx);
        if (b > u->top) {
            return LineFragmentMemberOverlapOk(f, u) ? f : nullptr;
        }
        return g != nullptr && FragmentBaselineAt(g, cx) >= b ? g : f;
    }));
}

// Gives a baseline to a line that has no tall member yet, and then lets the pending components try
// again.
void LineFragmentBaselineFromSmall(LineScan* s) {
    LineFragment* f = s->current;
    if (f->small == nullptr) {
        if (!FragmentHasTall(f)) {
            int32_t d = TypicalComponentHeightGet(s, nullptr, nullptr, nullptr);
            // There is nothing to measure, so the baseline moves down by one typical height to
            // where pending components may meet it.
            f->y0 = Clamp16(f->y0 + d);
            f->y1 = Clamp16(f->y1 + d);
            PendingRetry(s);
        }
        return;
    }
    int32_t mean = 0;
    int32_t t = TypicalComponentHeightGet(s, nullptr, f->small, &mean);
    // The mean height of the small members takes the place of one tall member, which turns an
    // undecided fragment into one that others can be compared with.
    f->height_sum = mean != 0 ? mean : t;
    f->tall_count = 1;
    if (f->older != nullptr) {
        // The new baseline is derived from the older one: with that at row 100, a height of 30 and
        // a depth of 12 it lands at row 142. A depth of 32767 counts as 0, as adding it would
        // throw the row to the end of the range.
        int32_t y = FragmentBaselineAt(f->older, (int32_t{f->x0} + f->x1) / 2) + f->height_sum +
                    (f->depth == 32767 ? 0 : f->depth);
        f->y0 = f->y1 = Clamp16(y);
    } else {
        int32_t d = s->height_count > 0 ? s->height_sum / s->height_count / 2 : 0;
        f->y0 = Clamp16(f->y0 + d);
        f->y1 = Clamp16(f->y1 + d);
    }
    // The running mean starts over from this line's estimate, so typical heights asked for later
    // agree with the new baseline.
    s->height_sum = f->height_sum;
    s->height_count = 1;
    // The members are taken off and their totals cleared before they are added again. They are
    // judged against the new baseline, and would count twice if the old totals stayed.
    RowComponent* members = f->small;
    f->small = nullptr;
    f->small_sum = 0;
    f->small_count = 0;
    LineAddComponents(s, f, members);
    PendingRetry(s);
}

void LineFragmentBaselineShift(LineScan* s) {
    // A retry comes first, so that the comparison below counts only components the present
    // baseline still turns away.
    PendingRetry(s);
    LineFragment* f = s->current;
    // The line moves only when the members off it and the pending ones together outnumber the
    // members on it.
    if (!FragmentHasTall(f) || s->pending == nullptr ||
        f->off_count + s->pending_count <= f->on_count) {
        return;
    }
    int32_t sum = 0;
    int32_t n = 0;
    int32_t left = 32767;
    int32_t right = -32768;
    for (const RowComponent* u = s->pending; u != nullptr; u = u->next) {
        sum += u->bottom;
        ++n;
        left = std::min<int32_t>(left, u->left);
        right = std::max<int32_t>(right, u->right);
    }
    // Compares the mean bottom of the pending components with the baseline at the middle of their
    // extent. Bottoms at 110 and 114 over a baseline at 100 give a shift of 12. Both ends move by
    // the same amount, so the slope is kept.
    int32_t d = sum / n - FragmentBaselineAt(f, (left + right) / 2);
    f->y0 = Clamp16(f->y0 + d);
    f->y1 = Clamp16(f->y1 + d);
    PendingRetry(s);
}

void PartSlopeEstimate(LineScan* s) {
    // The two slope values are row offsets at the part's left and right edge. The new ones average
    // the former estimate with one value per fragment, each taken on top of the smaller former
    // offset.
    int32_t v = std::min(s->slope_left, s->slope_right);
    int32_t left = s->slope_left;
    int32_t right = s->slope_right;
    int32_t n = 0;
    for (const LineFragment* f = s->current; f != nullptr; f = f->older) {
        ++n;
        int32_t tl = 0;
        int32_t tr = 0;
        if (!FragmentFlat(f)) {
            int32_t dx = int32_t{f->x1} - f->x0;
            // Extends the fragment's baseline to the edges of the part. Ends at (100, 100) and
            // (300, 104) in a part from 0 to 800 give 4 * -100 / 200 = -2 on the left and 4 * 700
            // / 200 = 14 on the right.
            tl = (int32_t{f->y1} - f->y0) * (s->left_px - f->x0) / dx;
            tr = (int32_t{f->y1} - f->y0) * (s->right_px - f->x0) / dx;
        }
        left += v + tl;
        right += v + tr;
    }
    // The former estimate counts as one value beside the n fragments, so the divisor is at least
    // 1.
    s->slope_left = left / (n + 1);
    s->slope_right = right / (n + 1);
}

// Last treatment of pending components, from careful to forced: placing by position, then a test
// for a new line, then the current line takes whatever is left so that nothing waits beyond the
// end of the part.
void PartPendingFinish(LineScan* s) {
    PendingComponentsPlace(s, PendingTake(s));
    RowComponent* rest = PendingTake(s);
    LineFragment* before = s->current;
    rest = NewLineDetect(s, rest);
    // A changed current fragment means that a new line was opened, so the remaining components
    // deserve another regular assignment.
    if (s->current != before) {
        ComponentsAssignToLines(s, rest);
    } else {
        PendingPrepend(s, rest);
    }
    RowComponent* left = PendingTake(s);
    if (left != nullptr && s->current != nullptr) {
        LineAddComponents(s, s->current, left);
    }
    LineFragmentsEmit(s, 0);
}

// Makes lines out of the small components that no emitted line took. PartScan calls it with no
// fragment left in the chain, so the first one starts a fragment and the others join a near one or
// start their own.
void SmallComponentsPlace(LineScan* s) {
    RowComponent* list = s->small_first;
    s->small_first = nullptr;
    // The tail pointed into the list just taken away and has to return to the empty head.
    s->small_tail = &s->small_first;
    while (list != nullptr) {
        RowComponent* u = list;
        list = u->next;
        u->next = nullptr;
        LineFragment* f = LineFragmentNearestByGap(s->current, u);
        if (f != nullptr) {
            // While fragments are built here, y0 and y1 are the top and bottom of all their
            // components, which is the extent the gap search works with.
            f->y0 = std::min(f->y0, u->top);
            f->y1 = std::max(f->y1, u->bottom);
            f->least_left = std::min(f->least_left, u->left);
            f->greatest_right = std::max(f->greatest_right, u->right);
            LineFragmentTallInsert(f, u);
            continue;
        }
        LineFragmentChainInsert(s, LineFragmentCreate(s, u));
    }
    // The record takes y0 and y1 as the ends of a baseline, so the top kept in y0 has to go before
    // emission.
    for (LineFragment* f = s->current; f != nullptr; f = f->older) {
        f->y0 = f->y1;  // a flat baseline at the bottom of its components
    }
    LineFragmentsEmit(s, 0);
}

// Turns fragments into line records, except for the newest ones given by keep. Neighbours that are
// pieces of one printed line are merged first, because a record already written is out of reach
// for that merge.
void LineFragmentsEmit(LineScan* s, int32_t keep) {
    if (s->current != nullptr && s->current->older != nullptr) {
        LineFragmentsMerge(s);
    }
    LineFragment* kept_oldest = nullptr;
    LineFragment* f = s->current;
    for (int32_t k = 0; k < keep && f != nullptr; ++k) {
        kept_oldest = f;
        f = f->older;
    }
    // The chain is no longer than the part to keep, so there is nothing to write.
    if (f == nullptr) {
        return;
    }
    LineFragment* oldest = f;
    while (oldest->older != nullptr) {
        oldest = oldest->older;
    }
    // Emitted oldest first; every fragment stays in the chain until all are
    // emitted, so the nearest-fragment choice of small components sees them.
    for (LineFragment* e = oldest;; e = e->next) {
        // LineFragmentToRecord reads the tall list alone, so small components near the line and
        // the fragment's own small members must be moved there first.
        LineFragmentTakeSmall(s, e);
        LineFragmentSmallToTall(e);
        Status st = LineFragmentToRecord(s, e);
        // A real failure does not return to the caller. The records written so far hang on
        // out_first, where LinePartComponentsFind frees them.
        if (st != kOk) {
            PartAbandon(s, st);
        }
        if (e == f) {
            break;
        }
    }
    // Cuts the finished fragments off behind the last one kept. If none is kept, the chain becomes
    // empty.
    if (kept_oldest != nullptr) {
        kept_oldest->older = nullptr;
    } else {
        s->current = nullptr;
    }
}

// Puts the members of the current line back on the open list, so that LineBoundaryCut can treat
// closed and still growing components alike. ReopenedMembersCollect has to follow before the next
// row is walked, or that row would close them a second time.
void LineFragmentReopen(LineScan* s) {
    LineFragment* f = s->current;
    RowComponent* c = f->tall;
    f->tall = nullptr;
    while (c != nullptr) {
        RowComponent* next = c->next;
        // Open components count the last row as inclusive, so the row added on closing is taken
        // off.
        c->bottom = static_cast<int16_t>(c->bottom - 1);
        c->span_start = 0;
        c->span_end = 0;
        // The search for the place restarts at the head for each member and keeps the open list
        // ordered by left edge, which the row walk depends on.
        RowComponent* prev = s->open_head;
        while (prev->next != s->sentinel && prev->next->left < c->left) {
            prev = prev->next;
        }
        c->next = prev->next;
        prev->next = c;
        c = next;
    }
}

namespace {

// Rows [u.top, r) of open component u become a closed component of g.
void OpenComponentTopCut(LineScan* s, LineFragment* g, RowComponent* u, int32_t r, bool ink_test) {
    // The piece ends at r, exclusive, and u goes on from row r, so no row belongs to both.
    RowComponent* piece = RowComponentNew(s);
    piece->left = u->left;
    piece->right = u->right;
    piece->top = u->top;
    piece->bottom = static_cast<int16_t>(r);
    // Narrows the piece to the columns that hold ink in its rows. If there is none, the piece is
    // dropped, but u still loses the rows.
    if (ink_test) {
        SegBox box{piece->left, piece->top, piece->right, piece->bottom};
        if (!ComponentColumnSpan(&box, s->mark)) {
            RowComponentRecycle(s, piece);
            u->top = static_cast<int16_t>(r);
            return;
        }
        piece->left = static_cast<int16_t>(box.left);
        piece->right = static_cast<int16_t>(box.right);
    }
    LineFragmentTallInsert(g, piece);
    u->top = static_cast<int16_t>(r);
}

}  // namespace

// Separates the older line g from the newer line where a descender or a touching letter has joined
// them. It works out how far g reaches below its baseline, then cuts the tops off open components
// that start above that border and gives the pieces to g.
void LineBoundaryCut(LineScan* s) {
    LineFragment* f = s->current;
    LineFragment* g = f != nullptr ? f->older : nullptr;
    RowComponent* first = s->open_head->next;
    if (g == nullptr || first == s->sentinel) {
        return;
    }
    int32_t members = 0;
    for (const RowComponent* m = g->tall; m != nullptr; m = m->next) {
        ++members;
    }
    // Fewer than three members say too little about how deep the line's descenders go.
    if (members < 3) {
        return;
    }
    int32_t floor = 2 * int32_t{s->min_h};
    int32_t t = floor;
    // The mean height is used once more than one component is counted. Before that, four times the
    // mean run length serves: 60 pixels in 10 runs give 24, against a floor of 20 for a minimum
    // height of 10.
    if (s->height_count > 1) {
        t = s->height_sum / s->height_count;
    } else if (s->stroke_count > 0) {
        t = std::max(static_cast<int32_t>(s->stroke_sum * 4 / static_cast<uint32_t>(s->stroke_count)),
                     floor);
    }
    // Half the height of the new line, measured from the typical top of its components to the
    // bottom of the first one, and at least half the typical height. The typical top is then asked
    // for again with this better value.
    int32_t half = std::max((first->bottom - OpenComponentsTypicalTop(s, t / 2)) / 2, t / 2);
    int32_t top0 = OpenComponentsTypicalTop(s, half);
    // Counted in columns per row, the inverse of the usual slope: 200 columns over 4 rows give 50.
    // A flat line gets a value so large that dividing a smaller column distance by it gives 0.
    int32_t slope = 32760;
    if (!FragmentFlat(g)) {
        slope = (int32_t{g->x1} - g->x0) / (int32_t{g->y1} - g->y0);
        // The value is a divisor below, so a very steep baseline must not leave it at 0.
        if (slope == 0) {
            slope = 1;
        }
    }
    int32_t sum = 0;
    int32_t n = 0;
    int32_t gh = 0;
    for (const RowComponent* m = g->tall; m != nullptr; m = m->next) {
        int32_t centre = CompCentreX(m);
        if (3 * centre <= 4 * half) {
            continue;
        }
        // Rows by which the member reaches below the baseline at its centre. With x0 = 100, y0 =
        // 100, slope 50, a centre at 200 and a bottom at 110 this is -2 - 100 + 110 = 8.
        int32_t descent = (g->x0 - centre) / slope - g->y0 + m->bottom;
        // A member reaching half a line or more below the baseline has probably run into the next
        // line, so it is no measure for a descender.
        if (descent < half) {
            g->descent = std::max<int16_t>(g->descent, Clamp16(descent));
        }
        sum += CompHeight(m);
        ++n;
        gh = std::max(gh, CompHeight(m));
    }
    // If no member was measured, twice the half height stands in for both the mean and the
    // greatest height.
    int32_t mh = n > 0 ? sum / n : 2 * half;
    if (n == 0) {
        gh = 2 * half;
    }
    int32_t above = 0;
    for (const RowComponent* u = first; u != s->sentinel; u = u->next) {
        if (u->top < FragmentBaselineAt(g, CompCentreX(u)) + g->descent) {
            ++above;
        }
    }
    // When more components than g has members start above the border, this is no matter of single
    // touching letters, and nothing is cut.
    if (above > members) {
        return;
    }
    for (RowComponent* u = first; u != s->sentinel; u = u->next) {
        int32_t line = FragmentBaselineAt(g, CompCentreX(u)) + g->descent;
        // The component starts a little above the border. With the border at row 110 and a mean
        // height of 30, tops from 100 to 107 qualify.
        if (u->top < line - 2 && u->top >= line - mh / 3 && mh >= 17) {
            // The new line's own tops beside u show where u should start, and the higher of the
            // two is used. Taking the minimum relies on kNoRow being greater than any real row.
            int32_t r = std::min(SlopedTopFindLeft(s, u, line, mh, slope),
                                 SlopedTopFindRight(s, u, line, mh, slope));
            if (r == kNoRow) {
                r = line;
            }
            // Pieces of one or two rows are not worth a cut. The bottom is inclusive here, so u
            // keeps at least one row.
            if (r - u->top >= 3 && r <= u->bottom) {
                OpenComponentTopCut(s, g, u, r, true);
            }
        } else if (u->top < line - mh / 3 && u->bottom > line + half / 2 && gh >= 17) {
            // Here the component starts far above the border and also reaches well below it, like
            // two letters grown together. The piece keeps its full width, without the ink test of
            // the first case.
            int32_t r = std::min(SlopedTopFindLeft(s, u, line, mh, slope),
                                 SlopedTopFindRight(s, u, line, mh, slope));
            if (r == kNoRow) {
                // If the sloped search finds nothing, tops near the typical top of the new line
                // are tried, as long as they are not higher than two rows above the border. If
                // that fails too, the component stays whole.
                r = std::min(OpenTopFindLeft(s, u, top0, half, line - 2),
                             OpenTopFindRight(s, u, top0, half, line - 2));
            }
            if (r != kNoRow && r - u->top >= 3 && r <= u->bottom) {
                OpenComponentTopCut(s, g, u, r, false);
            }
        }
    }
}

// --- a finished fragment into a line record ----------------------------------------

Status LineFragmentToRecord(LineScan* s, LineFragment* f) {
    if (FragmentHasTall(f)) {
        // From here on height_sum holds the mean height, which goes into the record's high_size.
        f->height_sum /= f->tall_count;
    }
    GlyphRecord* head = nullptr;
    GlyphRecord** tail = &head;
    int32_t greatest = 0;
    int32_t group_sum = 0;
    int32_t groups = 0;
    RowComponent* m = f->tall;
    f->tall = nullptr;
    while (m != nullptr) {
        RowComponent* first = m;
        SegBox box{m->left, m->top, m->right, m->bottom};
        int32_t count = 1;
        RowComponent* last = m;
        m = m->next;
        // Members whose columns overlap form one group, and the box grows as they join. The
        // columns 10 to 20, 18 to 30 and 28 to 40 become one group from 10 to 40, though the first
        // and the last do not touch.
        while (m != nullptr && m->left < box.right) {
            box.left = std::min<int32_t>(box.left, m->left);
            box.top = std::min<int32_t>(box.top, m->top);
            box.right = std::max<int32_t>(box.right, m->right);
            box.bottom = std::max<int32_t>(box.bottom, m->bottom);
            ++count;
            last = m;
            m = m->next;
        }
        // Cuts the group off the list, so the loops over its members below end with it.
        last->next = nullptr;
        int32_t h = box.bottom - box.top;
        // A group outside these limits gives no glyph, but its components are still recycled
        // below.
        if (h >= 2 && h < kGroupMaxRows) {
            bool masked = count > 1 && h > kGroupMaskRows;
            if (masked) {
                // A tall box of several members may also cover ink of other lines. The members'
                // boxes tell the mask which ink belongs to the group.
                auto* members = ScratchNew<SegMember>(s->mark, static_cast<uint32_t>(count));
                int32_t i = 0;
                for (const RowComponent* c = first; c != nullptr; c = c->next) {
                    members[i++] = {c->left, c->top, c->right, c->bottom};
                }
                GroupNeighbourInkMask(box, members, count);
            }
            GlyphRecord* glyphs = nullptr;
            Status st = ComponentGroupExtract(box, &glyphs);
            if (masked) {
                // Restored at once, because the next group may need the ink hidden for this one.
                MaskedInkRestore(SegStageGet().save[1]);
            }
            greatest = std::max(greatest, h);
            group_sum += h;
            ++groups;
            // A result that only means "nothing here" drops this group and goes on. Any other
            // failure frees the glyphs gathered so far and ends the record.
            if (st != kOk && !SegLineResult(st)) {
                GlyphsFree(head);
                return st;
            }
            if (st == kOk) {
                *tail = glyphs;
                // One group can yield several glyphs, so the tail moves to the end of what was
                // added.
                while (*tail != nullptr) {
                    tail = &(*tail)->next;
                }
            }
        }
        while (first != nullptr) {
            RowComponent* next = first->next;
            RowComponentRecycle(s, first);
            first = next;
        }
    }
    // A fragment without glyphs leaves no record and is not an error.
    if (head == nullptr) {
        return kOk;
    }
    Status st = kOk;
    WordRecord* r = LineRecordNew(&st);
    if (r == nullptr) {
        GlyphsFree(head);
        return st;
    }
    r->first_glyph = head;
    GlyphListBox(&r->rect, head);
    // A single glyph cannot show a slope, so its bottom becomes a flat baseline.
    if (head->next == nullptr) {
        f->y0 = f->y1 = r->rect.bottom;
    }
    RecY0Set(r, f->y0);
    RecY1Set(r, f->y1);
    r->join_field = static_cast<uint16_t>(greatest);
    // Both sizes are stored in 8 bits and are limited to 255 so that a tall group does not wrap to
    // a small number.
    r->low_size = static_cast<uint8_t>(std::min(groups > 0 ? group_sum / groups : 0, 255));
    r->high_size = static_cast<uint8_t>(std::clamp(f->height_sum, 0, 255));
    *s->out_tail = r;
    s->out_tail = &r->next;
    return kOk;
}

// --- one part --------------------------------------------------------------------------

namespace {

// Steps 5.4 to 5.7 of a row: closed components to the small list or to
// their lines, pending ones retried, the baseline moved to the evidence.
void ClosedComponentsTreat(LineScan* s, RowComponent* closed, bool retry_steps) {
    // Small components go to their own list first, so they do not influence the typical height or
    // the vote for a new line.
    RowComponent* tall = SmallComponentsSplit(s, closed);
    ComponentsAssignToLines(s, tall);
    if (!retry_steps) {
        return;
    }
    // A line was opened since the last boundary cut, so pending components get another try and the
    // slope is estimated again.
    if (s->opened > 0) {
        if (s->pending != nullptr) {
            PendingRetry(s);
        }
        if (FragmentHasTall(s->current)) {
            PartSlopeEstimate(s);
        }
    }
    LineFragment* f = s->current;
    if (f == nullptr) {
        return;
    }
    // Many components are waiting and the line has no tall member that could give it a baseline,
    // so one is derived from the small members.
    if (s->pending_count > 5 && !FragmentHasTall(f) &&
        (f->small_count > 10 || s->pending_count > 10)) {
        LineFragmentBaselineFromSmall(s);
    }
    // The retries above can open a new line, so the current fragment has to be read again.
    f = s->current;
    if (FragmentHasTall(f) && f->off_count + s->pending_count > f->on_count) {
        LineFragmentBaselineShift(s);
    }
}

void ReopenSteps(LineScan* s) {
    // The order matters: the members must be on the open list to be cut, and back in their
    // fragment before the next row is walked.
    LineFragmentReopen(s);
    LineBoundaryCut(s);
    ReopenedMembersCollect(s);
}

Status PartScan(LineScan* s, ScratchJump* jump, int32_t left, int32_t top, int32_t right,
                int32_t bottom, WordRecord** out) {
    ScratchFrame* mark = nullptr;
    if (ScratchMark(jump, &mark) != kOk) {
        return kSegNoMark;
    }
    // Releases the scratch memory on all returns below, so components and runs must not be used
    // after this function.
    ScratchMarkGuard guard(mark);
    LineScanPartStart(s, mark, left * 8, right * 8, top);
    int32_t cols = right - left + 1;
    // A row has at most 4 runs per byte, with two values each, which makes 8 per byte. The extra
    // room holds the terminator run.
    s->runs = ScratchNew<uint16_t>(mark, static_cast<uint32_t>(cols * 8 + 4));
    // Must lie beyond the last pixel of the part, as it is what drives the remaining open
    // components out at the end of a row.
    uint16_t terminator = static_cast<uint16_t>(s->right_px + 20);
    for (int32_t y = top; y <= bottom; ++y) {
        Status rs = kOk;
        const uint8_t* row = SegRow(y, &rs);
        if (row == nullptr) {
            return rs;
        }
        int32_t n = RowToRuns(s->runs, row, static_cast<uint16_t>(left), static_cast<int16_t>(cols));
        // The mean run length stands in for a height until components have been measured.
        if (s->stroke_count < kStrokeRunsCounted) {
            s->stroke_count += n;
            for (int32_t i = 0; i < n; ++i) {
                s->stroke_sum += static_cast<uint32_t>(s->runs[2 * i + 1] - s->runs[2 * i]);
            }
        }
        s->runs[2 * n] = terminator;
        s->runs[2 * n + 1] = terminator;
        ClosedComponentsTreat(s, OpenComponentsAdvance(s, s->runs, n, y), true);
        // The boundary cut runs once for a new line, as soon as that line has a tall member. Until
        // then opened stays set and the test is repeated on later rows.
        if (s->opened > 0 && FragmentHasTall(s->current)) {
            ReopenSteps(s);
            s->opened = 0;
        }
    }
    SegRowRelease();
    // An empty row below the part closes what is still open, because no component can have its
    // last row there.
    s->runs[0] = terminator;
    s->runs[1] = terminator;
    ClosedComponentsTreat(s, OpenComponentsAdvance(s, s->runs, 0, bottom + 1), true);
    if (s->opened > 0 && FragmentHasTall(s->current)) {
        ReopenSteps(s);
        // The cut can leave components open again, so a second empty row closes them. The retry
        // steps are left out this time.
        ClosedComponentsTreat(s, OpenComponentsAdvance(s, s->runs, 0, bottom + 1), false);
        if (FragmentHasTall(s->current)) {
            PartSlopeEstimate(s);
        }
    }
    LineFragment* f = s->current;
    if (f != nullptr && s->pending != nullptr && !FragmentHasTall(f)) {
        LineFragmentBaselineFromSmall(s);
    }
    f = s->current;
    if (FragmentHasTall(f) && f->off_count + s->pending_count > f->on_count) {
        LineFragmentBaselineShift(s);
    }
    // PartPendingFinish also emits the remaining lines, so the call after it matters for parts
    // that had nothing pending.
    if (s->pending != nullptr && s->current != nullptr) {
        PartPendingFinish(s);
    }
    if (s->current != nullptr) {
        LineFragmentsEmit(s, 0);
    }
    // By now the emitted lines have taken the small components near them; those still listed need
    // lines of their own.
    if (s->small_first != nullptr) {
        SmallComponentsPlace(s);
    }
    if (s->out_first == nullptr) {
        return kSegNothingLeft;
    }
    RulePiecesRemove(&s->out_first);
    if (s->out_first == nullptr) {
        return kSegNothingLeft;
    }
    *out = s->out_first;
    // The records now belong to the caller, so the scan lets go of them.
    s->out_first = nullptr;
    return kOk;
}

}  // namespace

// Removes narrow, tall glyphs that are pieces of a vertical rule. A lone glyph over 60 rows high
// and under 4 columns wide empties the whole result; otherwise pieces are marked first and removed
// afterwards, because a piece can be recognized through its neighbour in another line.
void RulePiecesRemove(WordRecord** records) {
    WordRecord* only = *records;
    if (only != nullptr && only->next == nullptr && only->first_glyph != nullptr &&
        only->first_glyph->next == nullptr && RectHeight(only->first_glyph->rect) > 60 &&
        RectWidth(only->first_glyph->rect) < 4) {
        LineRecordsFree(only);
        *records = nullptr;
        return;
    }
    for (WordRecord* r = *records; r != nullptr; r = r->next) {
        for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
            // The flag serves here as a private mark and must start out clear. LineSegmentGeneral
            // sets it afterwards for its own purpose.
            g->flags &= static_cast<uint8_t>(~kGlyphColumnMark);
        }
    }
    WordRecord* prev_r = nullptr;
    for (WordRecord* r = *records; r != nullptr; prev_r = r, r = r->next) {
        for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
            int32_t w = RectWidth(g->rect);
            if (w <= 4 && RectHeight(g->rect) > 60) {
                g->flags |= kGlyphColumnMark;
                continue;
            }
            if (w >= 6 || (g->flags & kGlyphColumnMark) != 0) {
                continue;
            }
            // Compares with the line below, or with the line above for the last record, so the
            // last one also has a partner.
            WordRecord* other = r->next != nullptr ? r->next : prev_r;
            bool below = r->next != nullptr;
            if (other == nullptr) {
                continue;
            }
            for (GlyphRecord* p = other->first_glyph; p != nullptr; p = p->next) {
                // Pieces of one rule cut at a line border meet exactly: the bottom of one is the
                // top of the other, with left edges at most one column apart. Then both are
                // marked, even if neither is 60 rows high.
                bool meets = below ? p->rect.top == g->rect.bottom : p->rect.bottom == g->rect.top;
                if (meets && RectWidth(p->rect) < 6 && std::abs(p->rect.left - g->rect.left) < 2) {
                    g->flags |= kGlyphColumnMark;
                    p->flags |= kGlyphColumnMark;
                }
            }
        }
    }
    WordRecord** link = records;
    while (*link != nullptr) {
        WordRecord* r = *link;
        GlyphRecord** glink = &r->first_glyph;
        while (*glink != nullptr) {
            GlyphRecord* g = *glink;
            if ((g->flags & kGlyphColumnMark) != 0) {
                *glink = g->next;
                g->next = nullptr;
                GlyphFree(g);
                continue;
            }
            glink = &g->next;
        }
        // A record that lost all its glyphs is taken out. The link stays where it is, because it
        // already points to the next record.
        if (r->first_glyph == nullptr) {
            *link = r->next;
            LineRecordRecycle(r);
            continue;
        }
        // The rectangle follows the glyphs; the work fields stay.
        GlyphListBox(&r->rect, r->first_glyph);
        r->glyph_count = GlyphCount(r->first_glyph);
        link = &r->next;
    }
}

Status LinePartComponentsFind(LineScan* line, const LayoutNode* part, WordRecord** out) {
    *out = nullptr;
    SegStage& s = SegStageGet();
    // The part's sides are byte columns and its top and bottom are rows, all inclusive, hence the
    // limits of size - 1. A part lying outside the image ends up with crossed sides and counts as
    // empty.
    int32_t left = std::max<int32_t>(part->left, 0);
    int32_t right = std::min<int32_t>(part->right, int32_t{s.image->bytes_per_row} - 1);
    int32_t top = std::max<int32_t>(part->top, 0);
    int32_t bottom = std::min<int32_t>(part->bottom, int32_t{s.image->height} - 1);
    if (right < left || bottom < top) {
        return kSegNothingLeft;
    }
    SegRowsHold hold(top, bottom);
    if (hold.status() != kOk) {
        return hold.status();
    }
    line->min_h = s.min_char_height;
    // Must be empty before the scan, since the cleanup below frees whatever hangs here.
    line->out_first = nullptr;
    NeighbourInkMask(part);
    ScratchJump jump{kSegTooLarge};
    // A jump out of the scan ends here as an ordinary status, so the cleanup and the ink restoring
    // below run for failures too.
    Status st = ScratchCatch(&jump, [&]() -> Status {
        return PartScan(line, &jump, left, top, right, bottom, out);
    });
    if (st != kOk) {
        LineRecordsFree(line->out_first);
        line->out_first = nullptr;
        *out = nullptr;
    }
    MaskedInkRestore(s.save[0]);
    // Usually restored already by LineFragmentToRecord, but a jump may have skipped that step.
    MaskedInkRestore(s.save[1]);
    return st;
}

// --- joining the parts' records -------------------------------------------------------

int32_t LineRecordsTypicalHeight(const WordRecord* records, int32_t min_h) {
    // Records that share more than their own height in columns with a neighbour count twice. The
    // neighbours in the list are also neighbours on the page, because the records are ordered by
    // left edge.
    auto weight = [](const WordRecord* prev, const WordRecord* r) {
        int32_t h = RectHeight(r->rect);
        bool overlaps = (prev != nullptr && prev->rect.right - r->rect.left > h) ||
                        (r->next != nullptr && r->rect.right - r->next->rect.left > h);
        return overlaps ? 2 : 1;
    };
    int32_t sum = 0;
    int32_t n = 0;
    const WordRecord* prev = nullptr;
    for (const WordRecord* r = records; r != nullptr; prev = r, r = r->next) {
        int32_t h = RectHeight(r->rect);
        if (h >= min_h) {
            int32_t w = weight(prev, r);
            sum += w * h;
            n += w;
        }
    }
    if (n == 0) {
        return min_h;
    }
    // Twice the mean is the limit for a second pass, which keeps a few huge records from raising
    // the result. Heights of 20, 20, 20 and 200 give a limit of 130 and then a typical height of
    // 20.
    int32_t m1 = 2 * sum / n;
    sum = 0;
    n = 0;
    prev = nullptr;
    for (const WordRecord* r = records; r != nullptr; prev = r, r = r->next) {
        int32_t h = RectHeight(r->rect);
        if (h >= min_h && h < m1) {
            int32_t w = weight(prev, r);
            sum += w * h;
            n += w;
        }
    }
    return n > 0 ? sum / n : min_h;
}

int32_t LineRecordsBaselineGap(const WordRecord* a, const WordRecord* b) {
    // Measures the rows between two records where they face each other, the right end of the left
    // one against the left end of the right one. Negative means that they share rows: a baseline
    // of 100 with height 30 beside one of 102 with height 28 gives max(70 - 102, 74 - 100) = -26.
    const WordRecord* l = a->rect.left <= b->rect.left ? a : b;
    const WordRecord* r = l == a ? b : a;
    return std::max((RecY1(l) - RecGreatest(l)) - RecY0(r), (RecY0(r) - RecGreatest(r)) - RecY1(l));
}

void LineRecordSplitByHeight(WordRecord* r, int32_t h) {
    GlyphRecord* g = r->first_glyph;
    if (g == nullptr || g->next == nullptr) {
        return;
    }
    // With h = 20, a glyph of more than 30 rows counts as tall.
    auto tall = [h](const GlyphRecord* x) { return 2 * RectHeight(x->rect) > 3 * h; };
    bool cut = false;
    for (GlyphRecord* x = g; x->next != nullptr; x = x->next) {
        cut = cut || tall(x) != tall(x->next);
    }
    if (!cut) {
        return;
    }
    // The first run of glyphs stays in r, and each further run gets its own record linked right
    // behind. The joining loop then meets these records next and judges them by their own height.
    WordRecord* rec = r;
    while (g != nullptr) {
        GlyphRecord* last = g;
        int32_t greatest = RectHeight(g->rect);
        while (last->next != nullptr && tall(last->next) == tall(g)) {
            last = last->next;
            greatest = std::max(greatest, RectHeight(last->rect));
        }
        GlyphRecord* rest = last->next;
        last->next = nullptr;
        rec->first_glyph = g;
        GlyphListBox(&rec->rect, g);
        rec->join_field = static_cast<uint16_t>(greatest);
        // The old baseline belonged to the mixed record, so each run takes its ends from the
        // bottoms of its first and last glyph.
        RecY0Set(rec, g->rect.bottom);
        RecY1Set(rec, last->rect.bottom);
        if (rest == nullptr) {
            break;
        }
        WordRecord* fresh = WordRecordNewLike(rec);
        if (fresh == nullptr) {
            last->next = rest;  // memory is short: the rest stays with this run
            GlyphListBox(&rec->rect, g);
            break;
        }
        fresh->next = rec->next;
        rec->next = fresh;
        rec = fresh;
        g = rest;
    }
}

void LineRecordInsertByCentre(WordRecord** result, WordRecord* r) {
    // Starts a line whose last joined record is itself, so the first comparison uses its own
    // baseline.
    LastJoinedSet(r, r);
    // Twice the centre, which avoids halves. The result list stays ordered from top to bottom by
    // this value.
    int32_t centre = r->rect.top + r->rect.bottom;
    WordRecord** link = result;
    while (*link != nullptr && (*link)->rect.top + (*link)->rect.bottom < centre) {
        link = &(*link)->next;
    }
    r->next = *link;
    *link = r;
}

WordRecord* LineRecordFindForTall(WordRecord* result, WordRecord* r, const WordRecord* following,
                                  int32_t h) {
    struct Pick {
        WordRecord* o = nullptr;
        int32_t d = kNoTarget;
    };
    // The two closest lines are kept, because the closest by rows may end far to the left while
    // the second ends right beside r.
    Pick best;
    Pick second;
    for (WordRecord* o = result; o != nullptr && o->rect.top < r->rect.bottom; o = o->next) {
        // Sharing more columns than the line is high means that r lies above or below that line,
        // so it cannot continue it. Otherwise the record joined last is compared, which follows a
        // baseline that drifts along the line.
        int32_t x = std::min(r->rect.right - o->rect.left, o->rect.right - r->rect.left);
        int32_t d = x <= RectHeight(o->rect) ? LineRecordsBaselineGap(LineRecordLastJoined(o), r)
                                             : kNoTarget;
        if (best.o == nullptr || d < best.d) {
            second = best;
            best = {o, d};
        } else if (second.o == nullptr || d < second.d) {
            second = {o, d};
        }
    }
    // More than 3 rows between r and the closest line means that r starts a line of its own.
    if (best.o == nullptr || best.d > 3) {
        return nullptr;
    }
    int32_t hr = RectHeight(r->rect);
    // Records still waiting to the right of r may have a better claim to the same line. The walk
    // can stop at the first one starting too far right, since they are ordered by left edge.
    for (const WordRecord* s = following; s != nullptr && s->rect.left < r->rect.right - hr;
         s = s->next) {
        int32_t hs = RectHeight(s->rect);
        if (hs <= h / 2) {
            continue;
        }
        int32_t e = LineRecordsBaselineGap(s, LineRecordLastJoined(best.o));
        // Both share more than half their height with the line. The higher one goes first, so r
        // steps back if the other one starts above it.
        if (hr / 2 < -best.d && hs / 2 < -e) {
            if (s->rect.top < r->rect.top) {
                return nullptr;
            }
            continue;
        }
        if (best.d > e) {
            return nullptr;
        }
    }
    // The second line matters only if r shares rows with it and it is less than one typical height
    // worse.
    if (second.o == nullptr || second.d >= 0 || second.d - best.d >= h) {
        return best.o;
    }
    // With h = 20, the closest line wins unless it ends more than 200 columns before r; then the
    // second one wins if it ends less than 40 columns before r.
    if (r->rect.left - best.o->rect.right <= 10 * h) {
        return best.o;
    }
    if (r->rect.left - second.o->rect.right < 2 * h) {
        return second.o;
    }
    return best.o;
}

WordRecord* LineRecordFindForSmall(WordRecord* result, WordRecord* r, int32_t h) {
    struct Pick {
        WordRecord* o = nullptr;
        int32_t d = 0;
    };
    Pick best;
    Pick second;
    for (WordRecord* o = result; o != nullptr && o->rect.top < r->rect.bottom; o = o->next) {
        const GlyphRecord* near = nullptr;
        int32_t near_d = 0;
        for (const GlyphRecord* g = o->first_glyph; g != nullptr; g = g->next) {
            int32_t d = std::max(g->rect.left - r->rect.right, r->rect.left - g->rect.right);
            // Low glyphs get the width of the whole line added to their distance, so a small mark
            // is compared with a letter of full height where the line has one.
            if (RectHeight(g->rect) <= h / 2 + 1) {
                d += RectWidth(o->rect);
            }
            if (near == nullptr || d < near_d) {
                near = g;
                near_d = d;
            }
        }
        if (near == nullptr) {
            continue;
        }
        // Distance between the centres of r and the nearest glyph, in rows.
        int32_t d = std::abs((near->rect.top - r->rect.top) + (near->rect.bottom - r->rect.bottom)) / 2;
        if (best.o == nullptr || d < best.d) {
            second = best;
            best = {o, d};
        } else if (second.o == nullptr || d < second.d) {
            second = {o, d};
        }
    }
    if (best.o == nullptr || best.d > h) {
        return nullptr;
    }
    // The two lines are nearly as close, differing by less than h / 4. A mark above the centre of
    // the closest line stays with it; one below it goes to the second.
    if (second.o == nullptr || second.d - best.d >= h / 4 ||
        r->rect.top + r->rect.bottom <= best.o->rect.top + best.o->rect.bottom) {
        return best.o;
    }
    return second.o;
}

WordRecord* LineRecordFindForRest(WordRecord* result, WordRecord* r) {
    // Counts the glyphs of the line that share columns with some glyph of r, and stops at three,
    // which is all the caller asks about.
    auto glyph_overlaps = [r](const WordRecord* o) {
        int32_t n = 0;
        for (const GlyphRecord* g = o->first_glyph; g != nullptr && n < 3; g = g->next) {
            for (const GlyphRecord* q = r->first_glyph; q != nullptr; q = q->next) {
                if (g->rect.left < q->rect.right && q->rect.left < g->rect.right) {
                    ++n;
                    break;
                }
            }
        }
        return n;
    };
    WordRecord* best = nullptr;
    int32_t best_d = kNoTarget;
    for (WordRecord* o = result; o != nullptr && o->rect.top < r->rect.bottom; o = o->next) {
        int32_t x = std::min(o->rect.right - r->rect.left, r->rect.right - o->rect.left);
        int32_t d = kNoTarget;
        // A line stays a candidate if the columns hardly overlap or fewer than three glyphs
        // collide; otherwise r is another line over the same columns.
        if (RectHeight(o->rect) >= x || glyph_overlaps(o) < 3) {
            d = std::max(r->rect.top - o->rect.bottom, o->rect.top - r->rect.bottom);
        }
        // Sharing more than half of the line's height settles the matter without looking at the
        // others.
        if (d < -RectHeight(o->rect) / 2) {
            return o;
        }
        if (best == nullptr || d < best_d) {
            best = o;
            best_d = d;
        }
    }
    return best != nullptr && best_d <= 3 ? best : nullptr;
}

namespace {

// A copy of a record's measures, taken before its glyphs are moved away and the record is
// recycled.
struct RecordGeometry {
    QelRect rect;
    int32_t y0;
    int32_t y1;
    int32_t high;
    int32_t low;
    int32_t greatest;
};

RecordGeometry GeometryOf(const WordRecord* r) {
    return {r->rect, RecY0(r), RecY1(r), r->high_size, r->low_size, RecGreatest(r)};
}

void RectUnion(QelRect* a, const QelRect& b) {
    a->left = std::min(a->left, b.left);
    a->top = std::min(a->top, b.top);
    a->right = std::max(a->right, b.right);
    a->bottom = std::max(a->bottom, b.bottom);
}

void GeometryCombine(WordRecord* o, const RecordGeometry& r, bool measures) {
    RectUnion(&o->rect, r.rect);
    // Small marks and leftovers widen the rectangle but must not pull the baseline or the sizes
    // that later records are compared with.
    if (!measures) {
        return;
    }
    // The rectangle is already joined here, so equality means that r now forms the left end of the
    // line and supplies its left baseline row. Otherwise it supplies the right one.
    if (r.rect.left <= o->rect.left) {
        RecY0Set(o, r.y0);
    } else {
        RecY1Set(o, r.y1);
    }
    o->high_size = static_cast<uint8_t>((o->high_size + r.high) / 2);
    o->low_size = static_cast<uint8_t>((o->low_size + r.low) / 2);
    o->join_field = static_cast<uint16_t>(std::max(RecGreatest(o), r.greatest));
}

}  // namespace

void GlyphsInsertMerging(WordRecord* o, WordRecord* r) {
    GlyphRecord* g = r->first_glyph;
    r->first_glyph = nullptr;
    while (g != nullptr) {
        GlyphRecord* next = g->next;
        g->next = nullptr;
        GlyphInsertMerging(o, g);
        g = next;
    }
}

void GlyphInsertMerging(WordRecord* o, GlyphRecord* g) {
    // Finds the last glyph at the front of the list that starts left of g's right edge; g is
    // merged with it or put behind it.
    GlyphRecord* p = nullptr;
    for (GlyphRecord* q = o->first_glyph; q != nullptr && q->rect.left < g->rect.right; q = q->next) {
        p = q;
    }
    if (p == nullptr) {
        // The new first glyph has to take over the link to the last joined record, or that record
        // would be lost.
        g->prev = o->first_glyph != nullptr ? o->first_glyph->prev : nullptr;
        g->next = o->first_glyph;
        o->first_glyph = g;
        return;
    }
    // Overlapping glyphs become one bitmap unless it would get too tall. If the merge does not
    // work out, g is kept as a glyph of its own.
    if (g->rect.left < p->rect.right &&
        std::max(p->rect.bottom, g->rect.bottom) - std::min(p->rect.top, g->rect.top) < kGroupMaxRows &&
        GlyphBitmapsMerge(p, g)) {
        SegRecordFree(g, sizeof(GlyphRecord));
        return;
    }
    g->next = p->next;
    p->next = g;
}

// Full join: glyphs, rectangle, baseline ends and sizes. The record r is recycled and does not
// become the last joined one.
void LineRecordMerge(WordRecord* o, WordRecord* r) {
    RecordGeometry geo = GeometryOf(r);
    GlyphsInsertMerging(o, r);
    GeometryCombine(o, geo, true);
    LineRecordRecycle(r);
}

// Takes in r's glyphs and rectangle but leaves the line's baseline and sizes untouched.
void LineRecordAbsorb(WordRecord* o, WordRecord* r) {
    RecordGeometry geo = GeometryOf(r);
    GlyphsInsertMerging(o, r);
    GeometryCombine(o, geo, false);
    LineRecordRecycle(r);
}

void LineRecordJoin(WordRecord* o, WordRecord* r, int32_t h, int32_t min_h) {
    // With shared columns the glyphs have to be woven together and may merge. Records lying side
    // by side need only their lists linked.
    if (o->rect.left < r->rect.right && r->rect.left < o->rect.right) {
        LineRecordMerge(o, r);
        return;
    }
    GlyphRecord* last = o->first_glyph;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    GlyphRecord* g = r->first_glyph;
    r->first_glyph = nullptr;
    if (last != nullptr && g != nullptr && g->rect.left >= last->rect.left) {
        last->next = g;
    } else {
        // Glyphs stay ordered by left edge when r lies left of o's last glyph.
        while (g != nullptr) {
            GlyphRecord* next = g->next;
            GlyphRecord** link = &o->first_glyph;
            while (*link != nullptr && (*link)->rect.left <= g->rect.left) {
                link = &(*link)->next;
            }
            if (link == &o->first_glyph && *link != nullptr) {
                g->prev = (*link)->prev;  // the first glyph carries the last joined record
            }
            g->next = *link;
            *link = g;
            g = next;
        }
    }
    // Read before the link changes, since that link is the only way to the former record.
    WordRecord* before = LineRecordLastJoined(o);
    GeometryCombine(o, GeometryOf(r), true);
    // A low record, such as a comma or a hyphen, would give a poor baseline for the next
    // comparison, so the former last joined record stays.
    if (RectHeight(r->rect) <= std::max(h / 2, min_h + 5)) {
        LineRecordRecycle(r);
        return;
    }
    // The record r lives on without glyphs, just for its baseline and height. The one it replaces
    // is recycled, unless that is the line itself.
    LastJoinedSet(o, r);
    if (before != o) {
        LineRecordRecycle(before);
    }
}

void LineRecordsJoinTall(WordRecord** collected, WordRecord** result, int32_t h, int32_t min_h) {
    WordRecord** link = collected;
    while (*link != nullptr) {
        WordRecord* r = *link;
        // Records over twice the typical height often mix normal and tall glyphs. After the split
        // r is shorter or unchanged, so its height is measured again.
        if (RectHeight(r->rect) > 2 * h) {
            LineRecordSplitByHeight(r, h);
        }
        int32_t hr = RectHeight(r->rect);
        // With h = 20 this covers heights from 11 to 40. These records set up the lines; lower and
        // higher ones stay in the list for the two later passes.
        if (h / 2 < hr && hr <= 2 * h) {
            *link = r->next;
            r->next = nullptr;
            WordRecord* target = LineRecordFindForTall(*result, r, *link, h);
            if (target != nullptr) {
                LineRecordJoin(target, r, h, min_h);
            } else {
                LineRecordInsertByCentre(result, r);
            }
            continue;
        }
        link = &r->next;
    }
}

// Runs after the normal records, so that small marks find finished lines to attach to. A mark near
// no line starts its own.
void LineRecordsJoinSmall(WordRecord** collected, WordRecord** result, int32_t h) {
    WordRecord** link = collected;
    while (*link != nullptr) {
        WordRecord* r = *link;
        if (RectHeight(r->rect) > h / 2) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        r->next = nullptr;
        WordRecord* target = LineRecordFindForSmall(*result, r, h);
        if (target != nullptr) {
            LineRecordAbsorb(target, r);
        } else {
            LineRecordInsertByCentre(result, r);
        }
    }
}

// Takes everything left over, which is mainly records more than twice the typical height, and
// empties the collected list.
void LineRecordsJoinRest(WordRecord** collected, WordRecord** result) {
    while (*collected != nullptr) {
        WordRecord* r = *collected;
        *collected = r->next;
        r->next = nullptr;
        WordRecord* target = LineRecordFindForRest(*result, r);
        if (target != nullptr) {
            LineRecordAbsorb(target, r);
        } else {
            LineRecordInsertByCentre(result, r);
        }
    }
}

void LineRecordsJoinNeighbours(WordRecord* result) {
    auto qualify = [](const WordRecord* a, const WordRecord* b) {
        bool apart = a->rect.right <= b->rect.left || b->rect.right <= a->rect.left;
        bool level = a->rect.top < b->rect.bottom && b->rect.top < a->rect.bottom;
        if (!apart || !level) {
            return false;
        }
        int32_t gap = std::max(a->rect.left - b->rect.right, b->rect.left - a->rect.right);
        int32_t overlap = std::min(a->rect.bottom - b->rect.top, b->rect.bottom - a->rect.top);
        // Pieces sharing 10 rows may lie up to 80 columns apart.
        return gap <= 8 * overlap;
    };
    WordRecord* a = result;
    while (a != nullptr && a->next != nullptr) {
        WordRecord* b = a->next;
        if (!qualify(a, b)) {
            a = b;
            continue;
        }
        // If b would also fit the record after it, the choice is unclear, so none of the three is
        // joined and the walk goes on from that record.
        if (b->next != nullptr && qualify(b, b->next)) {
            a = b->next;
            continue;
        }
        // The joined record stays the current one and is tried against its new neighbour.
        a->next = b->next;
        LineRecordMerge(a, b);
    }
}

// Segments one located line. Each part yields its own records, which are collected by left edge,
// joined into printed lines around a typical height and returned from top to bottom. The caller
// owns the result; on failure nothing is handed out and the collected records are freed.
Status LineSegmentGeneral(const LayoutNode* line, WordRecord** out) {
    *out = nullptr;
    SegStage& stage = SegStageGet();
    Status st = SegLineRowsLock(line->top, line->bottom);
    if (st != kOk) {
        return st;
    }
    LineScan scan{};
    scan.min_h = stage.min_char_height;
    WordRecord* collected = nullptr;
    for (const LayoutNode* part = LineFirstWord(line); part != nullptr; part = part->next) {
        WordRecord* records = nullptr;
        st = LinePartComponentsFind(&scan, part, &records);
        if (st != kOk) {
            // A part without text is normal and does not end the line.
            if (SegLineResult(st)) {
                continue;
            }
            SegLineRowsUnlock();
            LineRecordsFree(collected);
            return st;
        }
        while (records != nullptr) {
            WordRecord* r = records;
            records = r->next;
            r->next = nullptr;
            if ((part->flags & kPartUnderlined) != 0) {
                for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                    // With the part's last row at 200, glyphs whose bottom is at row 177 or below
                    // are marked as underlined.
                    if (part->bottom + 1 - g->rect.bottom < kUnderlineReach) {
                        g->flags |= kGlyphUnderline;
                    }
                }
            }
            if ((part->flags & kPartAfterStroke) != 0) {
                r->first_glyph->flags |= kGlyphColumnMark;
            }
            if ((part->flags & kPartCallerMarked) != 0) {
                for (GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                    g->flags |= kGlyphCallerMark;
                }
            }
            WordRecord** link = &collected;
            // The order by left edge is needed later: the typical height looks at list neighbours,
            // and the joining treats the records after r as lying to its right.
            while (*link != nullptr && (*link)->rect.left < r->rect.left) {
                link = &(*link)->next;
            }
            r->next = *link;
            *link = r;
        }
    }
    SegLineRowsUnlock();
    if (collected == nullptr) {
        return kSegNothingLeft;
    }
    int32_t min_h = stage.min_char_height;
    int32_t h = LineRecordsTypicalHeight(collected, min_h);
    WordRecord* result = nullptr;
    // Normal records first build the lines, small ones then attach to them, and oversized ones
    // come last, when the lines are known best.
    LineRecordsJoinTall(&collected, &result, h, min_h);
    LineRecordsJoinSmall(&collected, &result, h);
    LineRecordsJoinRest(&collected, &result);
    LineRecordsJoinNeighbours(result);
    for (WordRecord* r = result; r != nullptr; r = r->next) {
        // The last joined record must be released before the bounds are rebuilt, because it is
        // reachable only through a glyph link.
        WordRecord* joined = LineRecordLastJoined(r);
        if (joined != r) {
            LineRecordRecycle(joined);
        }
        WordBoundsFromGlyphs(r);
        // These fields held baseline ends and heights during the joining. Left as they are, they
        // would be read as a font, flags and sizes.
        r->font_id = 0;
        r->flags = 0;
        r->high_size = 0;
        r->low_size = 0;
        r->join_field = 0;
    }
    *out = result;
    return kOk;
}

}  // namespace qel
