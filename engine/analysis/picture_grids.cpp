// Grouping boxes and strokes into grids and deciding which grids are tables.
#include "analysis/picture_grids.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_list.h"
#include "analysis/layout_memory.h"
#include "analysis/rule_lists_tidy.h"
#include "analysis/solid_boxes.h"
#include "analysis/vertical_strokes.h"

namespace qel {
namespace {

constexpr uint16_t kPeeled = kBlobDashPiece;  // 0x0002: peeled from the grid's frame
constexpr int32_t kGridMinLines = 3;
constexpr int32_t kGridTallStroke = 151;
constexpr int32_t kGridEndOverlap = 30;
constexpr int32_t kGridMinSpacing = 4;
constexpr int32_t kGridMaxSpacing = 75;
constexpr int kBoundsTries = 3;
constexpr int32_t kStrokeBoxRowReach = 8;

// Moves every element of *from that touches a member of `into` to the tail
// of the region's list; answers the number moved.
template <typename Moved, typename Member, typename Touch>
int AttachTouching(Moved** from, Moved** to, const Member* members, Touch&& touch) {
    // One pass over *from, relinking nodes without copying them. Both lists keep their order, and
    // the members list is only read, so what is attached here does not attract more until the
    // caller swaps the roles.
    int moved = 0;
    Moved** tail = to;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    for (Moved** link = from; *link != nullptr;) {
        Moved* m = *link;
        bool touches = false;
        for (const Member* x = members; x != nullptr && !touches; x = x->next) {
            touches = touch(x, m);
        }
        if (touches) {
            *link = m->next;
            m->next = nullptr;
            *tail = m;
            tail = &m->next;
            ++moved;
        } else {
            link = &m->next;
        }
    }
    return moved;
}

template <typename T>
uint16_t CountOf(const T* list) {
    uint16_t n = 0;
    for (; list != nullptr; list = list->next) {
        ++n;
    }
    return n;
}

// Spans along one axis: a box spanning the rectangle's width, or a stroke
// spanning its height.
bool Spans(int32_t lo, int32_t hi, int32_t r_lo, int32_t r_hi, bool flagged) {
    // An unpeeled line must be within three quarters of the extent, either way round. For an
    // extent of 100, a line of 80 passes (320 >= 300) and one of 70 fails (280 < 300). A peeled
    // line has to be longer than the extent, which has shrunk to the inner lines by then.
    int32_t extent = r_hi - r_lo + 1;
    int32_t w = hi - lo + 1;
    int32_t o = std::min(r_hi - lo, hi - r_lo) + 1;
    if (flagged) {
        return 3 * std::min(extent, w) <= 4 * o && w > extent;
    }
    return 4 * o >= 3 * std::min(w, extent) && 4 * w >= 3 * extent && 4 * extent >= 3 * w;
}

bool BoxSpans(const Blob* b, const PictureRegion* r) {
    return b->top <= r->bottom && b->bottom >= r->top &&
           Spans(b->left, b->right, r->left, r->right, (b->flags & kPeeled) != 0);
}

bool StrokeSpans(const LayoutNode* s, const PictureRegion* r) {
    return s->left <= r->right && s->right >= r->left &&
           Spans(s->top, s->bottom, r->top, r->bottom, (s->flags & kPeeled) != 0);
}

}  // namespace

// Columns may be directly adjacent: a box ending at 10 touches a stroke starting at 11, but not
// one at 12. Rows are looser, as a gap between the ends of up to kStrokeBoxRowReach still counts.
bool BoxStrokeTouch(const Blob* box, const LayoutNode* s) {
    return std::max(box->left, s->left) - 1 <= std::min(box->right, s->right) &&
           std::max(box->top, s->top) - kStrokeBoxRowReach <= std::min(box->bottom, s->bottom);
}

// True needs two spanning lines one way and three the other. On false it may have marked spanning
// lines as peeled, so a repeated call can answer differently; the bounds of r must be set before
// the call.
bool GridFrameTest(PictureRegion* r) {
    int nb = 0;
    int ns = 0;
    for (const Blob* b = r->boxes; b != nullptr; b = b->next) {
        nb += BoxSpans(b, r) ? 1 : 0;
    }
    for (const LayoutNode* s = r->strokes; s != nullptr; s = s->next) {
        ns += StrokeSpans(s, r) ? 1 : 0;
    }
    bool lined = (ns > 2 && nb > 1) || (nb > 2 && ns > 1);
    if (nb >= 2 && lined) {
        return true;
    }
    // Peel the frame: what spans the whole grid is its border, and the test
    // repeats on the lines inside it.
    for (Blob* b = r->boxes; b != nullptr; b = b->next) {
        if ((b->flags & kPeeled) == 0 && BoxSpans(b, r)) {
            b->flags |= kPeeled;
        }
    }
    // With fewer than two spanning boxes the strokes keep their flags, so the next attempt drops
    // only the peeled boxes from the bounds.
    if (nb < 2) {
        return false;
    }
    for (LayoutNode* s = r->strokes; s != nullptr; s = s->next) {
        if ((s->flags & kPeeled) == 0 && StrokeSpans(s, r)) {
            s->flags |= kPeeled;
        }
    }
    return false;
}

// Each attempt takes the bounds from the unpeeled lines alone, so they close in as GridFrameTest
// peels the border. It gives up when no box or no stroke is left unpeeled, or after three
// attempts. The bounds of r stay as the last attempt set them.
bool GridBoundsCheck(PictureRegion* r) {
    for (int attempt = 0; attempt < kBoundsTries; ++attempt) {
        bool any_box = false;
        bool any_stroke = false;
        int32_t l = INT16_MAX, t = INT16_MAX, rt = INT16_MIN, bt = INT16_MIN;
        auto add = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
            l = std::min(l, a);
            t = std::min(t, b);
            rt = std::max(rt, c);
            bt = std::max(bt, d);
        };
        for (const Blob* b = r->boxes; b != nullptr; b = b->next) {
            if ((b->flags & kPeeled) == 0) {
                any_box = true;
                add(b->left, b->top, b->right, b->bottom);
            }
        }
        for (const LayoutNode* s = r->strokes; s != nullptr; s = s->next) {
            if ((s->flags & kPeeled) == 0) {
                any_stroke = true;
                add(s->left, s->top, s->right, s->bottom);
            }
        }
        if (!any_box || !any_stroke) {
            return false;
        }
        r->left = static_cast<int16_t>(l);
        r->top = static_cast<int16_t>(t);
        r->right = static_cast<int16_t>(rt);
        r->bottom = static_cast<int16_t>(bt);
        if (GridFrameTest(r)) {
            return true;
        }
    }
    return false;
}

// Reads box_count and stroke_count, so both must be filled in first.
bool GridAccept(PictureRegion* r) {
    if (r->box_count < kGridMinLines || r->stroke_count < kGridMinLines || !GridBoundsCheck(r)) {
        return false;
    }
    // The spacing below is measured between neighbours in the list, which is meaningful only in
    // order of left edge.
    r->strokes = ListSortStable(
        r->strokes, [](const LayoutNode* a, const LayoutNode* b) { return a->left < b->left; });
    int32_t best = INT32_MAX;
    for (const LayoutNode* a = r->strokes; a != nullptr && a->next != nullptr; a = a->next) {
        const LayoutNode* b = a->next;
        int32_t d = b->left - a->left;
        // A pair counts only if both strokes are tall and run side by side for more than
        // kGridEndOverlap rows, so strokes standing one above the other give no spacing.
        if (d > 1 && RectHeight(a) >= kGridTallStroke && RectHeight(b) >= kGridTallStroke &&
            a->bottom - kGridEndOverlap > b->top && b->bottom - kGridEndOverlap > a->top) {
            best = std::min(best, d);
        }
    }
    // The narrowest spacing decides, and no valid pair at all means rejection. Left edges 100,
    // 120, 140 and 159 give 20, 20 and 19; 19 lies within 4 to 74.
    return best != INT32_MAX && best >= kGridMinSpacing && best < kGridMaxSpacing;
}

// Takes both lists out of the context and hands back there whatever joins no accepted grid,
// possibly in another order. Accepted regions keep their boxes and strokes, and the last one found
// comes first.
PictureRegion* PictureGridsGroup(LayoutContext* c) {
    if (c->solid_boxes == nullptr || c->vertical_strokes == nullptr) {
        return nullptr;
    }
    Blob* free_boxes = c->solid_boxes;
    LayoutNode* free_strokes = c->vertical_strokes;
    c->solid_boxes = nullptr;
    c->vertical_strokes = nullptr;
    PictureRegion* accepted = nullptr;
    while (free_boxes != nullptr && free_strokes != nullptr) {
        PictureRegion* r = LayoutNew<PictureRegion>(c);
        r->boxes = free_boxes;
        free_boxes = free_boxes->next;
        r->boxes->next = nullptr;
        // Grows the group in turns: strokes touching its boxes, then boxes touching its strokes. A
        // turn that moves nothing ends it, since the other side then has no new member to reach
        // from.
        for (;;) {
            int strokes = AttachTouching(
                &free_strokes, &r->strokes, r->boxes,
                [](const Blob* b, const LayoutNode* s) { return BoxStrokeTouch(b, s); });
            if (strokes == 0) {
                break;
            }
            int boxes = AttachTouching(
                &free_boxes, &r->boxes, r->strokes,
                [](const LayoutNode* s, const Blob* b) { return BoxStrokeTouch(b, s); });
            if (boxes == 0) {
                break;
            }
        }
        r->box_count = CountOf(r->boxes);
        r->stroke_count = CountOf(r->strokes);
        if (GridAccept(r)) {
            r->next = accepted;
            accepted = r;
            continue;
        }
        // A rejected group with at least two lines each way still leaves a trace: its boxes carry
        // kBlobCut when they go back.
        if (r->box_count >= 2 && r->stroke_count >= 2) {
            for (Blob* b = r->boxes; b != nullptr; b = b->next) {
                b->flags |= kBlobCut;
            }
        }
        // Rejected lines return to the context's lists, not to the free ones, so they are not
        // tried again and the outer loop loses at least one box per round.
        ListAppend(&r->boxes, c->solid_boxes);
        c->solid_boxes = r->boxes;
        ListAppend(&r->strokes, c->vertical_strokes);
        c->vertical_strokes = r->strokes;
    }
    // One of the free lists may still hold lines when the other runs out; they are kept too.
    ListAppend(&c->solid_boxes, free_boxes);
    ListAppend(&c->vertical_strokes, free_strokes);
    return accepted;
}

// Grouping comes last because it works on the lists as tidying, merging and filtering leave them,
// and removes the lines of accepted grids from them.
void PictureRegionsBuild(LayoutContext* c) {
    RuleListsTidy(&c->vertical_strokes, &c->solid_boxes);
    VerticalStrokesMerge(c);
    SolidBoxesFilter(c);
    c->picture_regions = PictureGridsGroup(c);
}

}  // namespace qel
