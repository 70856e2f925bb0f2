// Text lines under construction on the general path: members, the baseline
// model, nearest fragments, merging of fragments of one printed line and the
// row lookups used to cut components between two lines.
#include "analysis/segment_fragment.h"

#include <algorithm>
#include <cstdlib>

namespace qel {
namespace {

// Gathers connected components into text lines under construction. LineScan holds a chain of
// LineFragment records that runs from the newest (current) through older, and each fragment
// carries two member lists, height sums and a baseline through two end points. Components change
// owner by relinking their single next pointer, so a component must leave one list before it
// enters another. The typical height drawn from the shared sums sets the thresholds for filling,
// adding and splitting, and the baselines then decide nearest line, merging and division between
// two lines. LineScanPartStart has to run first, because records come from the mark it stores. The
// row lookups at the end only read the open list.
int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

int32_t MeanTall(const LineFragment* f) {
    return f->tall_count > 0 ? f->height_sum / f->tall_count : 0;
}
int32_t MeanSmall(const LineFragment* f) {
    return f->small_count > 0 ? f->small_sum / f->small_count : 0;
}

// The line's mean component height, else the mean run length x 4 (at least
// twice the minimum character height), else twice that height.
int32_t LineReferenceHeight(const LineScan* s) {
    int32_t floor = 2 * int32_t{s->min_h};
    if (s->height_count > 0) {
        return s->height_sum / s->height_count;
    }
    if (s->stroke_count > 0) {
        return std::max(static_cast<int32_t>(s->stroke_sum * 4 / static_cast<uint32_t>(s->stroke_count)),
                        floor);
    }
    return floor;
}

void ExtentTakeIn(LineFragment* f, const RowComponent* c) {
    f->least_left = std::min(f->least_left, c->left);
    f->greatest_right = std::max(f->greatest_right, c->right);
}

void ListInsertByLeft(RowComponent** head, RowComponent* c) {
    RowComponent** link = head;
    // The strict comparison puts a component in front of members with the same left edge. The walk
    // relies on the list already being in order.
    while (*link != nullptr && (*link)->left < c->left) {
        link = &(*link)->next;
    }
    c->next = *link;
    *link = c;
}

int32_t HorizontalOverlap(const RowComponent* a, const RowComponent* b) {
    // Negative when a gap separates the two, which the test of a third in MemberListsApart then
    // treats as no overlap.
    return std::min(a->right, b->right) - std::max(a->left, b->left);
}

// True when no member of one list overlaps a member of the other by more
// than a third of the narrower width (both lists ordered by left edge).
bool MemberListsApart(const RowComponent* a, const RowComponent* b) {
    for (; a != nullptr; a = a->next) {
        // Stopping at the first member that starts at or beyond a's right edge is valid only
        // because the list is ordered by left edge.
        for (const RowComponent* m = b; m != nullptr && m->left < a->right; m = m->next) {
            if (m->right <= a->left) {
                continue;
            }
            // Multiplying by 3 avoids a rounded division. With widths 12 and 30, an overlap of 4
            // still counts as apart (12 > 12 fails), while 5 does not.
            if (3 * HorizontalOverlap(a, m) > std::min(CompWidth(a), CompWidth(m))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int32_t FragmentBaselineAt(const LineFragment* f, int32_t x) {
    // This test also keeps the division below from dividing by zero when both ends share one x.
    if (FragmentFlat(f)) {
        return f->y0;
    }
    // Positions outside x0..x1 are extrapolated along the same line. For ends (0, 100) and (200,
    // 110), x = 50 gives 100 + 10 * 50 / 200 = 102.
    return f->y0 + (int32_t{f->y1} - f->y0) * (x - f->x0) / (int32_t{f->x1} - f->x0);
}

void LineScanPartStart(LineScan* s, ScratchFrame* mark, int32_t left_px, int32_t right_px,
                       int32_t top) {
    s->mark = mark;
    // Recycled records came from the mark in use when they were allocated, so none may be carried
    // over to the new mark.
    s->free_comps = nullptr;
    s->open_head = ScratchNew<RowComponent>(mark);
    s->sentinel = ScratchNew<RowComponent>(mark);
    s->sentinel->span_start = static_cast<uint16_t>(right_px + 20);
    s->sentinel->span_end = 0xFFFF;
    s->sentinel->left = 32767;
    s->sentinel->top = 32767;
    // An empty open list is the head followed directly by the sentinel. Loops over it therefore
    // end at the sentinel and not at null.
    s->open_head->next = s->sentinel;
    s->small_first = nullptr;
    // The tail holds the address of the link to write next, so the first append fills small_first
    // without a special case.
    s->small_tail = &s->small_first;
    s->pending = nullptr;
    s->pending_count = 0;
    s->current = nullptr;
    s->opened = 0;
    s->stroke_sum = 0;
    s->stroke_count = 0;
    s->left_px = left_px;
    s->right_px = right_px;
    s->slope_left = top;
    s->slope_right = top;
    s->out_first = nullptr;
    s->out_tail = &s->out_first;
}

RowComponent* RowComponentNew(LineScan* s) {
    if (s->free_comps != nullptr) {
        RowComponent* c = s->free_comps;
        // The free list is threaded through next, so the link must be read before the record is
        // zeroed.
        s->free_comps = c->next;
        *c = RowComponent{};
        return c;
    }
    return ScratchNew<RowComponent>(s->mark);
}

void RowComponentRecycle(LineScan* s, RowComponent* c) {
    // This overwrites the component's link, so the caller must already have taken it out of its
    // list.
    c->next = s->free_comps;
    s->free_comps = c;
}

// --- statistics ---------------------------------------------------------------

int32_t TypicalComponentHeightGet(const LineScan* s, const LineFragment* f,
                                  const RowComponent* list, int32_t* mean) {
    // The base height comes from the first source that has data: the fragment's tall members, its
    // run lengths, the line's component heights, the part's run lengths, and last twice the
    // minimum character height.
    int32_t t = 0;
    int32_t floor = 2 * int32_t{s->min_h};
    if (FragmentHasTall(f)) {
        t = f->height_sum / f->tall_count;
    } else if (f != nullptr && f->stroke_count > 0) {
        t = static_cast<int32_t>(f->stroke_sum / static_cast<uint32_t>(f->stroke_count));
    } else if (s->height_count != 0) {
        t = s->height_sum / s->height_count;
    } else if (s->stroke_count > 0) {
        // A mean run of 6 gives 6 * 5 - 7 = 23. Large results are scaled down after the floor is
        // applied: a mean of 15 gives 68 and then 34, a mean of 25 gives 118 and then 29.
        t = static_cast<int32_t>(s->stroke_sum * 5 / static_cast<uint32_t>(s->stroke_count)) - 7;
        t = std::max(t, floor);
        if (t > 100) {
            t /= 4;
        } else if (t > 50) {
            t /= 2;
        }
    } else {
        t = floor;
    }
    int32_t sum = 0;
    int32_t n = 0;
    for (const RowComponent* c = list; c != nullptr; c = c->next) {
        // Components of half the base height or less are left out, so dots and specks do not pull
        // the mean down.
        if (CompHeight(c) > t / 2) {
            sum += CompHeight(c);
            ++n;
        }
    }
    int32_t m = n > 0 ? sum / n : 0;
    if (mean != nullptr) {
        *mean = m;
    }
    // A fragment with tall members keeps its own mean, and without a usable listed component the
    // base is all there is. Otherwise the base served only as the cutoff above: the line's mean
    // height is answered, or the list's own mean while the line has none.
    if (FragmentHasTall(f) || m == 0) {
        return t;
    }
    if (s->height_count == 0) {
        return m;
    }
    return s->height_sum / s->height_count;
}

void ComponentHeightsAccumulate(LineScan* s, const RowComponent* list) {
    // The threshold is fixed before the loop, so the sums growing below do not shift it. With a
    // typical height of 20, h is 10: a component of 24 adds 16, one of 14 adds 14, and one of 9 is
    // not counted.
    int32_t h = TypicalComponentHeightGet(s, nullptr, list, nullptr) / 2;
    for (const RowComponent* c = list; c != nullptr; c = c->next) {
        int32_t d = CompHeight(c);
        if (2 * d > 3 * h) {
            s->height_sum += 2 * d / 3;
            ++s->height_count;
        } else if (d > h) {
            s->height_sum += d;
            ++s->height_count;
        }
    }
}

RowComponent* SmallComponentsSplit(LineScan* s, RowComponent* list) {
    RowComponent* kept = nullptr;
    while (list != nullptr) {
        RowComponent* c = list;
        list = c->next;
        c->next = nullptr;
        if (CompHeight(c) < s->min_h) {
            *s->small_tail = c;
            // The tail now points into this component. Whoever unlinks the last small component
            // must reset small_tail, as LineFragmentTakeSmall does.
            s->small_tail = &c->next;
            continue;
        }
        c->next = kept;
        kept = c;
    }
    return kept;
}

// --- members and fragments -----------------------------------------------------

void LineFragmentTallInsert(LineFragment* f, RowComponent* c) {
    ListInsertByLeft(&f->tall, c);
}

void LineFragmentSmallInsert(LineFragment* f, RowComponent* c) {
    ListInsertByLeft(&f->small, c);
}

namespace {

LineFragment* FragmentNew(LineScan* s) {
    LineFragment* f = ScratchNew<LineFragment>(s->mark);
    // The left extremes start at the largest 16-bit value so that the first min() against a member
    // sets them.
    f->x0 = 32767;
    f->depth = 32767;
    f->least_left = 32767;
    return f;
}

}  // namespace

LineFragment* LineFragmentOpen(LineScan* s) {
    LineFragment* f = FragmentNew(s);
    if (s->current != nullptr) {
        // The first fragment of a part has no predecessor and is therefore not counted.
        ++s->opened;
        // The runs gathered so far belong to the line being left. They are handed over before the
        // counters restart for the new one.
        s->current->stroke_sum = s->stroke_sum;
        s->current->stroke_count = s->stroke_count;
        s->stroke_sum = 0;
        s->stroke_count = 0;
        s->current->next = f;
        f->older = s->current;
    }
    s->current = f;
    return f;
}

RowComponent* LineFragmentFill(LineScan* s, LineFragment* f, RowComponent* list, bool only_marked) {
    int32_t t = TypicalComponentHeightGet(s, f, list, nullptr);
    RowComponent* rest = nullptr;
    RowComponent** rest_tail = &rest;
    bool took = false;
    while (list != nullptr) {
        RowComponent* c = list;
        list = c->next;
        c->next = nullptr;
        // Components without the mark are appended through rest_tail, so the caller gets them back
        // in their original order.
        if (only_marked && c->span_start != 1) {
            *rest_tail = c;
            rest_tail = &c->next;
            continue;
        }
        c->span_start = 0;
        int32_t h = CompHeight(c);
        if (h < t / 2) {
            ++f->small_count;
            f->small_sum += h;
            LineFragmentSmallInsert(f, c);
        } else {
            f->height_sum += h;
            ++f->tall_count;
            ++f->on_count;
            LineFragmentTallInsert(f, c);
        }
        // Both ends are overwritten by each component taken, so the last one in list order decides
        // the baseline row, while x0 and x1 widen over all of them.
        f->y0 = f->y1 = c->bottom;
        f->x0 = std::min(f->x0, c->left);
        f->x1 = std::max(f->x1, c->right);
        ExtentTakeIn(f, c);
        took = true;
    }
    // Tilts the flat baseline about its middle by the part's slope. With a part 800 pixels wide, a
    // rise of 8, ends at x 100 and 500 and row 200, y0 becomes 198 and y1 202. Nothing taken
    // leaves x0 at its start value, so the step is skipped.
    if (took && f->x0 < f->x1) {
        int32_t w = s->right_px != s->left_px ? s->right_px - s->left_px : 10;
        int32_t mx = (int32_t{f->x0} + f->x1) / 2;
        int32_t my = (int32_t{f->y0} + f->y1) / 2;
        int32_t rise = s->slope_right - s->slope_left;
        f->y0 = Clamp16(my + rise * (f->x0 - mx) / w);
        f->y1 = Clamp16(my + rise * (f->x1 - mx) / w);
    }
    return rest;
}

void LineAddComponents(LineScan* s, LineFragment* f, RowComponent* list) {
    // At least 1, because component widths are divided by t below. The limits derived from it stay
    // fixed for the whole list, although the fragment's sums change as members are added.
    int32_t t = std::max(TypicalComponentHeightGet(s, f, list, nullptr), 1);
    int32_t tall_limit = 2 * t / 3;
    int32_t q = t / 4;
    const LineFragment* g = f->older;
    while (list != nullptr) {
        RowComponent* u = list;
        list = u->next;
        u->next = nullptr;
        int32_t cx = CompCentreX(u);
        int32_t h = CompHeight(u);
        int32_t b = u->bottom;
        bool first_member = false;
        if (h <= tall_limit) {
            ++f->small_count;
            f->small_sum += h;
            LineFragmentSmallInsert(f, u);
            // Until a tall member arrives, each small one resets the baseline to its own bottom.
            // The first tall member then resets it once more.
            first_member = !FragmentHasTall(f);
        } else {
            // With an older line above, only the reach below that line's baseline counts, so a
            // component that touches the upper line does not inflate the mean. A component 40 high
            // with its bottom at 140 and the older baseline at 115 counts 25.
            int32_t counted = g != nullptr ? b - FragmentBaselineAt(g, cx) : h;
            // The lower bound is the minimum character height but never more than h, since
            // std::clamp needs its bounds in order.
            counted = std::clamp(counted, std::min<int32_t>(s->min_h, h), h);
            // Has to be read before tall_count is raised.
            first_member = !FragmentHasTall(f);
            f->height_sum += counted;
            ++f->tall_count;
            LineFragmentTallInsert(f, u);
            if (!first_member) {
                ExtentTakeIn(f, u);
                int32_t base = FragmentBaselineAt(f, cx);  // before an end moves
                // Oversized members are poor evidence for the baseline. For t = 24, a height above
                // 32 moves an end only from more than 240 pixels beyond it, and a height above 36
                // moves none. A member that does move an end must have its bottom within 5 rows of
                // that end.
                bool big = h > t + tall_limit / 2;
                bool very_big = 2 * h > 3 * t;
                if (!very_big) {
                    bool left_far = big ? cx < f->x0 - 10 * t : cx < f->x0;
                    if (left_far && std::abs(b - f->y0) < q) {
                        f->x0 = Clamp16(cx);
                        f->y0 = Clamp16(b);
                    }
                    bool right_far = big ? cx > f->x1 + 10 * t : cx > f->x1;
                    if (right_far && std::abs(b - f->y1) < q) {
                        f->x1 = Clamp16(cx);
                        f->y1 = Clamp16(b);
                    }
                }
                // A wide component probably joins several characters, so it votes by its width in
                // typical heights. With t = 24 and a width of 100, k is 4, which adds 4 votes on
                // the baseline or 2 off it.
                int32_t k = CompWidth(u) > t ? CompWidth(u) / t : 1;
                if (std::abs(b - base) < q) {
                    f->on_count += k;
                } else {
                    f->off_count += k / 2 >= 2 ? k / 2 : 1;
                }
                // Once the votes against the baseline outnumber those for it, the line is laid
                // flat at this member's bottom and the opposing votes become its support.
                if (f->on_count < f->off_count) {
                    f->on_count = f->off_count;
                    f->off_count = 0;
                    f->y0 = f->y1 = Clamp16(b);
                }
                if (f->on_count > f->tall_count) {
                    f->y0 = f->y1 = Clamp16(b);
                    // Scales the sum with the count so that the mean survives: a sum of 50 over 2
                    // members with 5 votes becomes 125 over 5. From here on tall_count is a weight
                    // and may exceed the length of the tall list.
                    f->height_sum = f->height_sum / f->tall_count * f->on_count;
                    f->tall_count = f->on_count;
                }
                continue;
            }
        }
        // Reached by small members and the first tall one. A small member that follows a tall one
        // changes neither the baseline nor the extents.
        if (first_member) {
            f->y0 = f->y1 = Clamp16(b);
            f->x0 = std::min(f->x0, u->left);
            f->x1 = std::max(f->x1, u->right);
            ExtentTakeIn(f, u);
        }
    }
}

LineFragment* LineFragmentCreate(LineScan* s, RowComponent* c) {
    LineFragment* f = ScratchNew<LineFragment>(s->mark);
    // Cuts the component's link, so it must already be out of its former list. The new fragment is
    // not in the chain until LineFragmentChainInsert places it.
    c->next = nullptr;
    f->tall = c;
    f->height_sum = CompHeight(c);
    f->tall_count = 1;
    f->on_count = 1;
    f->x0 = c->left;
    f->x1 = Clamp16(c->right + 10);
    // The end rows hold the component's top and bottom here, not a baseline.
    // LineFragmentNearestByGap measures its distance against this vertical range.
    f->y0 = c->top;
    f->y1 = c->bottom;
    f->depth = 32767;
    f->least_left = c->left;
    f->greatest_right = c->right;
    return f;
}

void LineFragmentChainInsert(LineScan* s, LineFragment* f) {
    LineFragment* cur = s->current;
    // The chain is kept ordered by y1, with the lowest line as current. On a tie the new fragment
    // goes behind the current one.
    if (cur == nullptr || f->y1 > cur->y1) {
        f->older = cur;
        f->next = nullptr;
        if (cur != nullptr) {
            cur->next = f;
        }
        s->current = f;
        return;
    }
    LineFragment* newer = cur;
    LineFragment* at = cur->older;
    while (at != nullptr && at->y1 > f->y1) {
        newer = at;
        at = at->older;
    }
    f->next = newer;
    f->older = at;
    newer->older = f;
    if (at != nullptr) {
        at->next = f;
    }
}

LineFragment* LineFragmentNearestByGap(LineFragment* chain, const RowComponent* c) {
    LineFragment* best = nullptr;
    int32_t best_gap = 0;
    for (LineFragment* f = chain; f != nullptr; f = f->older) {
        // The gap is negative when the rows overlap. For a fragment over rows 100 to 130, a
        // component at 136 to 150 gives 6 and one at 110 to 120 gives -20. Ties keep the fragment
        // met first.
        int32_t gap = std::max<int32_t>(c->top - f->y1, f->y0 - c->bottom);
        if (best == nullptr || gap < best_gap) {
            best = f;
            best_gap = gap;
        }
    }
    return best != nullptr && best_gap <= 10 ? best : nullptr;
}

namespace {

struct NearestPick {
    LineFragment* f = nullptr;
    int32_t d = 0;
    int32_t h = 0;
};

bool FragmentSpans(const LineFragment* f, const RowComponent* c) {
    // Count and list are tested separately because LineFragmentTallInsert adds to the list without
    // counting.
    if (!FragmentHasTall(f) || f->tall == nullptr) {
        return false;
    }
    int32_t top = 32767;
    int32_t bottom = -32768;
    for (const RowComponent* m = f->tall; m != nullptr; m = m->next) {
        top = std::min<int32_t>(top, m->top);
        bottom = std::max<int32_t>(bottom, m->bottom);
    }
    return c->top < bottom && top < c->bottom;
}

}  // namespace

LineFragment* LineFragmentNearest(LineScan* s, const RowComponent* c) {
    int32_t t_ref = LineReferenceHeight(s);
    int32_t cx = CompCentreX(c);
    int32_t cy = c->top + CompHeight(c) / 2;
    auto measure = [&](LineFragment* f) {
        // The lookup changes the fragment here: a baseline of zero length is given 30 pixels, so
        // its end rows define a slope from then on.
        if (f->x1 == f->x0) {
            f->x1 = Clamp16(f->x0 + 30);
        }
        int32_t yb = FragmentBaselineAt(f, cx);
        if (FragmentHasTall(f)) {
            yb -= MeanTall(f) / 2;
        }
        NearestPick p;
        p.f = f;
        // Compares the component's middle row with the middle of the line's characters. A baseline
        // at 200 with mean height 30 puts the target at 187, so a centre at 180 is 7 away.
        p.d = std::abs(cy - (yb + 2));
        if (FragmentHasTall(f)) {
            p.h = MeanTall(f);
        } else if (f->stroke_count > 0) {
            p.h = static_cast<int32_t>(f->stroke_sum / static_cast<uint32_t>(f->stroke_count));
        } else if (f->small_count > 0) {
            p.h = MeanSmall(f);
        } else {
            p.h = t_ref;
        }
        return p;
    };
    NearestPick first;
    for (LineFragment* f = s->current; f != nullptr; f = f->older) {
        NearestPick p = measure(f);
        if (first.f == nullptr || p.d < first.d) {
            first = p;
        }
    }
    // Even the best line is refused beyond one and a half times its height: a height of 30 accepts
    // distances up to 45.
    if (first.f == nullptr || 3 * first.h < 2 * first.d) {
        return nullptr;
    }
    NearestPick second;
    for (LineFragment* f = s->current; f != nullptr; f = f->older) {
        if (f == first.f) {
            continue;
        }
        NearestPick p = measure(f);
        if (second.f == nullptr || p.d < second.d) {
            second = p;
        }
    }
    // The nearest wins outright when the runner-up is farther by at least half the mean height of
    // the two. Heights of 30 and 26 give a margin of 14; below that the choice goes on to the
    // tests that follow.
    if (second.f == nullptr || (first.h + second.h) / 4 <= std::abs(second.d - first.d)) {
        return first.f;
    }
    // In a close call, a line whose tall members share rows with the component wins if the other's
    // do not. Failing that, the line with the lower left end is taken.
    bool span1 = FragmentSpans(first.f, c);
    bool span2 = FragmentSpans(second.f, c);
    if (span1 != span2) {
        return span1 ? first.f : second.f;
    }
    return second.f->y0 > first.f->y0 ? second.f : first.f;
}

void LineFragmentTakeSmall(LineScan* s, LineFragment* f) {
    bool flat = FragmentFlat(f);
    int32_t slope = 1;
    int32_t ref = 0;
    int32_t greatest_bottom = -32768;
    if (!flat) {
        // This slope is in pixels per row, so x distances are divided by it. Ends 400 pixels and 4
        // rows apart give 100, and a component 200 pixels along lies 2 rows down. A steep line
        // truncates to 0 and is set to 1 to keep the division valid.
        slope = (int32_t{f->x1} - f->x0) / (int32_t{f->y1} - f->y0);
        if (slope == 0) {
            slope = 1;
        }
        ref = std::min(f->y0, f->y1) + f->descent / 2;
    } else {
        for (const RowComponent* m = f->tall; m != nullptr; m = m->next) {
            greatest_bottom = std::max<int32_t>(greatest_bottom, m->bottom);
        }
    }
    RowComponent** link = &s->small_first;
    RowComponent* last_kept = nullptr;
    while (*link != nullptr) {
        RowComponent* c = *link;
        bool stays = false;
        if (!flat) {
            int32_t centre = c->top + CompHeight(c) / 2;
            int32_t line = f->y0 + (CompCentreX(c) - f->x0) / slope + f->descent / 2;
            stays = c->top > ref && line < centre;
        } else {
            // Without tall members the greatest bottom stays at its start value, so practically
            // everything stays in the small list.
            stays = c->top > greatest_bottom;
        }
        // LineFragmentNearest searches the chain from current, so a fragment outside the chain
        // takes nothing.
        if (!stays && LineFragmentNearest(s, c) == f) {
            *link = c->next;
            c->next = nullptr;
            LineFragmentTallInsert(f, c);
            continue;
        }
        last_kept = c;
        link = &c->next;
    }
    // The component the tail pointed into may have been taken, so the tail is rebuilt from the
    // last one kept.
    s->small_tail = last_kept != nullptr ? &last_kept->next : &s->small_first;
}

void LineFragmentSmallToTall(LineFragment* f) {
    RowComponent* c = f->small;
    f->small = nullptr;
    while (c != nullptr) {
        RowComponent* next = c->next;
        // Only the lists change. The small and tall counts and sums stay as they were.
        LineFragmentTallInsert(f, c);
        c = next;
    }
}

void LineFragmentAbsorb(LineScan* s, LineFragment* a, LineFragment* b) {
    RowComponent* tall = b->tall;
    b->tall = nullptr;
    // Re-adding the tall members lets them move a's baseline and be classed again, so some may end
    // up small. This call updates a's counts for them; the sums below cover only b's former small
    // members.
    LineAddComponents(s, a, tall);
    RowComponent* c = b->small;
    b->small = nullptr;
    while (c != nullptr) {
        RowComponent* next = c->next;
        LineFragmentSmallInsert(a, c);
        c = next;
    }
    a->small_sum += b->small_sum;
    a->small_count += b->small_count;
    a->stroke_sum += b->stroke_sum;
    a->stroke_count += b->stroke_count;
    a->least_left = std::min(a->least_left, b->least_left);
    a->greatest_right = std::max(a->greatest_right, b->greatest_right);
    // b leaves the chain; a takes its place as the newer neighbour's older.
    if (b->older == a) {
        a->next = b->next;
    } else if (b->older != nullptr) {
        b->older->next = b->next;
    }
    if (b->next != nullptr) {
        b->next->older = b->older;
    }
    // Removing the newest fragment must move current back, or later walks would start from an
    // absorbed record.
    if (s->current == b) {
        s->current = b->older;
    }
}

bool LineFragmentsMerge(LineScan* s) {
    LineFragment* a = s->current;
    while (a != nullptr && a->older != nullptr) {
        a = a->older;
    }
    for (; a != nullptr && a->next != nullptr; a = a->next) {
        LineFragment* b = a->next;
        // A fragment without members ends the whole search, not just this pair.
        if (b->tall == nullptr && b->small == nullptr) {
            return false;
        }
        if (a->least_left > b->greatest_right || b->least_left > a->greatest_right) {
            continue;
        }
        int32_t ha = FragmentHasTall(a) ? MeanTall(a) : MeanSmall(a);
        int32_t hb = FragmentHasTall(b) ? MeanTall(b) : MeanSmall(b);
        int32_t m = std::min(ha, hb);
        auto overlap_at = [&](int32_t x, int32_t* ya, int32_t* yb) {
            *ya = FragmentBaselineAt(a, x);
            *yb = FragmentBaselineAt(b, x);
            // Each line covers the rows from its baseline minus its height down to its baseline.
            // With a at 100 and 30 high and b at 110 and 20 high, the result is min(40, 10) = 10
            // shared rows.
            return std::min(*yb - *ya + ha, *ya - *yb + hb);
        };
        auto lower_line = [&](int32_t ya, int32_t yb) { return ya - ha / 2 > yb - hb && yb > ya; };
        // The pair is compared at both ends of the x range they share. Sharing more than half the
        // smaller height at both ends gives kind 3; b lying lower but reaching above a's middle at
        // a tested end gives kind 2.
        int32_t x = std::max(a->least_left, b->least_left);
        int32_t x2 = std::min(a->greatest_right, b->greatest_right);
        int32_t ya = 0;
        int32_t yb = 0;
        int32_t kind = 0;
        int32_t o = overlap_at(x, &ya, &yb);
        if (o <= m / 2) {
            kind = lower_line(ya, yb) ? 2 : 0;
        } else {
            int32_t o2 = overlap_at(x2, &ya, &yb);
            kind = o2 > m / 2 ? 3 : 0;
        }
        if (kind == 0) {
            overlap_at(x2, &ya, &yb);
            kind = lower_line(ya, yb) ? 2 : 0;
        }
        if (kind == 0) {
            continue;
        }
        // Kind 2 is the weaker evidence, so it also requires that the members do not stand above
        // one another. Kind 3 merges without this check.
        if (kind == 2) {
            const RowComponent* la = a->tall != nullptr ? a->tall : a->small;
            const RowComponent* lb = b->tall != nullptr ? b->tall : b->small;
            if (!MemberListsApart(la, lb)) {
                continue;
            }
        }
        LineFragmentAbsorb(s, a, b);
        // One merge per call, because absorbing rewrites the links and a's statistics that the
        // walk depends on.
        return true;
    }
    return false;
}

void PendingSplitBetweenLines(LineScan* s) {
    LineFragment* f = s->current;
    RowComponent* list = s->pending;
    s->pending = nullptr;
    s->pending_count = 0;
    if (f == nullptr) {
        s->pending = list;
        return;
    }
    LineFragment* g = f->older;
    if (g == nullptr) {
        LineAddComponents(s, f, list);
        return;
    }
    int32_t tf = TypicalComponentHeightGet(s, f, nullptr, nullptr);
    int32_t tg = TypicalComponentHeightGet(s, g, nullptr, nullptr);
    while (list != nullptr) {
        RowComponent* u = list;
        list = u->next;
        u->next = nullptr;
        int32_t cx = CompCentreX(u);
        // The baselines are read again for each component, since adding the previous one may have
        // moved them. The typical heights were fixed before the loop.
        int32_t yf = FragmentBaselineAt(f, cx);
        int32_t yg = FragmentBaselineAt(g, cx);
        LineFragment* to = nullptr;
        if (yg > u->bottom) {
            to = g;
        } else if (u->top > yg) {
            to = f;
        } else {
            // The component crosses the upper baseline. With yg 100, tg 20, yf 140 and tf 24 the
            // border is 128: a bottom at 130 goes to the lower line. Short of that the nearer
            // reference row decides, so 122 goes down (18 < 22) and 115 goes up (25 against 15).
            int32_t a = std::max(yf - tf / 2, yg + tg / 2);
            if (a < u->bottom) {
                to = f;
            } else {
                to = std::max(yg + tg / 2, yf) - u->bottom < u->bottom - yg ? f : g;
            }
        }
        LineAddComponents(s, to, u);
    }
}

void ReopenedMembersCollect(LineScan* s) {
    RowComponent* prev = s->open_head;
    RowComponent* c = prev->next;
    while (c != s->sentinel) {
        RowComponent* next = c->next;
        if (c->span_start == 0 && c->span_end == 0) {
            prev->next = next;
            c->next = nullptr;
            // An open component's bottom is the last row it reached, a closed one's is exclusive,
            // hence the extra row on leaving the open list.
            c->bottom = static_cast<int16_t>(c->bottom + 1);
            if (s->current != nullptr) {
                LineFragmentTallInsert(s->current, c);
            } else {
                RowComponentRecycle(s, c);
            }
        } else {
            // prev advances only past components that stay, so the next removal links from a
            // record still in the list.
            prev = c;
        }
        c = next;
    }
}

// --- row lookups ------------------------------------------------------------------

int32_t OpenComponentsTypicalTop(const LineScan* s, int32_t d) {
    const RowComponent* first = s->open_head->next;
    if (first == s->sentinel) {
        return 0;
    }
    int32_t r = first->bottom + 1;
    int32_t sum = 0;
    int32_t n = 0;
    for (const RowComponent* c = first; c != s->sentinel; c = c->next) {
        if (r - c->top >= d / 2) {
            sum += r - c->top;
            ++n;
        }
    }
    if (n == 0) {
        return r - d / 2;
    }
    // The second pass drops components much taller than the rest. With r = 200, d = 20 and heights
    // 18, 22 and 100, the first mean is 46 and the limit 66, so 100 is ignored and the answer is
    // 200 - 20 = 180.
    int32_t m = sum / n + d;
    sum = 0;
    n = 0;
    for (const RowComponent* c = first; c != s->sentinel; c = c->next) {
        int32_t h = r - c->top;
        if (h >= d / 2 && h <= m) {
            sum += h;
            ++n;
        }
    }
    return n > 0 ? r - sum / n : r - m + d;
}

namespace {

int32_t ProjectedTop(const RowComponent* c, int32_t x, int32_t slope) {
    // The slope is in pixels per row and must not be 0. A top of 50 at centre 100 projects with
    // slope 100 to 52 at x = 300.
    return c->top + (x - CompCentreX(c)) / slope;
}

}  // namespace

int32_t SlopedTopFindLeft(const LineScan* s, const RowComponent* u, int32_t v, int32_t mh,
                          int32_t slope) {
    int32_t near = kNoRow;
    int32_t wide = kNoRow;
    for (const RowComponent* c = s->open_head->next; c != u && c != s->sentinel; c = c->next) {
        int32_t p = ProjectedTop(c, u->left, slope);
        // Later matches overwrite earlier ones, so the last component before u wins in each
        // window. With v = 100 and mh = 40, near accepts rows 91 to 103 and wide 97 to 110.
        if (v - mh / 4 < p && p <= v + 3) {
            near = p;
        }
        if (v - 3 <= p && p <= v + mh / 4) {
            wide = p;
        }
    }
    return near != kNoRow ? near : wide;
}

int32_t SlopedTopFindRight(const LineScan* s, const RowComponent* u, int32_t v, int32_t mh,
                           int32_t slope) {
    int32_t near = kNoRow;
    int32_t wide = kNoRow;
    for (const RowComponent* c = u->next; c != nullptr && c != s->sentinel; c = c->next) {
        int32_t p = ProjectedTop(c, u->right, slope);
        // The walk leads away from u, so the first match in each window is kept, the mirror of the
        // search to the left.
        if (near == kNoRow && v - mh / 4 < p && p <= v + 3) {
            near = p;
        }
        if (wide == kNoRow && v - 3 <= p && p <= v + mh / 4) {
            wide = p;
        }
    }
    return near != kNoRow ? near : wide;
}

namespace {

// The three windows of the open-top lookups, narrowest first.
int32_t OpenTopWindow(int32_t top, int32_t t0, int32_t half, int32_t least) {
    // With t0 = 100, half = 15 and least = 60, tops 70 to 97 answer 0, 98 to 100 answer 1, 101 to
    // 103 answer 2, and others -1.
    if (top < least || top < t0 - 2 * half) {
        return -1;
    }
    if (top <= t0 - 3) {
        return 0;
    }
    if (top <= t0) {
        return 1;
    }
    return top <= t0 + 3 ? 2 : -1;
}

}  // namespace

int32_t OpenTopFindLeft(const LineScan* s, const RowComponent* u, int32_t t0, int32_t half,
                        int32_t least) {
    int32_t found[3] = {kNoRow, kNoRow, kNoRow};
    for (const RowComponent* c = s->open_head->next; c != u && c != s->sentinel; c = c->next) {
        int32_t w = OpenTopWindow(c->top, t0, half, least);
        // The windows are nested, so a top in a narrow one is also recorded for the wider ones. An
        // answer of -1 skips the loop.
        for (int32_t k = std::max(w, 0); w >= 0 && k < 3; ++k) {
            found[k] = c->top;  // the last in each window
        }
    }
    // The narrowest window with a hit decides, even if a wider one was matched by a component
    // closer to u.
    for (int32_t v : found) {
        if (v != kNoRow) {
            return v;
        }
    }
    return kNoRow;
}

int32_t OpenTopFindRight(const LineScan* s, const RowComponent* u, int32_t t0, int32_t half,
                         int32_t least) {
    int32_t found[3] = {kNoRow, kNoRow, kNoRow};
    for (const RowComponent* c = u->next; c != nullptr && c != s->sentinel; c = c->next) {
        int32_t w = OpenTopWindow(c->top, t0, half, least);
        for (int32_t k = std::max(w, 0); w >= 0 && k < 3; ++k) {
            // Tested per window, because a window already filled by an earlier component must not
            // stop a narrower one from taking this top.
            if (found[k] == kNoRow) {
                found[k] = c->top;  // the first in each window
            }
        }
    }
    for (int32_t v : found) {
        if (v != kNoRow) {
            return v;
        }
    }
    return kNoRow;
}

}  // namespace qel
