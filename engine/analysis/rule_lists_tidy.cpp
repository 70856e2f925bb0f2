// Sorting, filtering and merging the rule lists.
#include "analysis/rule_lists_tidy.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/layout_list.h"

namespace qel {
namespace {

constexpr int32_t kWideVertical = 20;
constexpr int32_t kTallHorizontal = 128;
constexpr int32_t kMergeVGap = 9;
constexpr int32_t kMergeMaxWidth = 11;

// Blank columns between the two, whichever lies further left; negative when they overlap.
int32_t HorizontalGap(const LayoutNode* a, const LayoutNode* b) {
    return std::max(int32_t{b->left} - a->right - 1, int32_t{a->left} - b->right - 1);
}

// Elements up to 20 wide stay whatever their height. Wider ones need a height of 128 times their
// width: at width 21, a height of 2687 shifts down to 20 and is dropped, 2688 gives 21 and stays.
void VerticalFilter(LayoutNode** list) {
    for (LayoutNode** link = list; *link != nullptr;) {
        LayoutNode* v = *link;
        if (RectWidth(v) > kWideVertical && (RectHeight(v) >> 7) < RectWidth(v)) {
            *link = v->next;
        } else {
            link = &v->next;
        }
    }
}

void HorizontalFilter(Blob** list) {
    for (Blob** link = list; *link != nullptr;) {
        Blob* h = *link;
        int32_t height = RectHeight(h);
        // The mask and shift together give half the width rounded down to a multiple of 8,
        // matching the rounding of the height. At height 130 (rounded to 128), width 255 gives 120
        // and is dropped, while 256 gives 128 and stays.
        int32_t squeezed = (RectWidth(h) & ~0xE) >> 1;
        if (height > kTallHorizontal && squeezed < (height & ~7)) {
            *link = h->next;
        } else {
            link = &h->next;
        }
    }
}

// b's children go in front of a's.
void NodeAbsorb(LayoutNode* a, LayoutNode* b) {
    RectUnion(a, b);
    Blob* bc = WordFirstBlob(b);
    if (bc == nullptr) {
        return;
    }
    // The walk to the end of b's children must come before a->first_child is overwritten, as a's
    // old children are hung on there. They then end the joined list, so a->last_child changes only
    // if a had none.
    Blob* tail = bc;
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = WordFirstBlob(a);
    if (a->last_child == nullptr) {
        a->last_child = b->last_child;
    }
    a->first_child = bc;
}

// Needs the list sorted by left edge: the inner loop stops at the first element more than one
// blank column away, since later ones start no nearer. Absorbing b never moves a's left edge, so
// the order survives the merge.
bool VerticalMergeRound(LayoutNode* list) {
    bool merged = false;
    for (LayoutNode* a = list; a != nullptr; a = a->next) {
        LayoutNode** link = &a->next;
        while (*link != nullptr && HorizontalGap(a, *link) <= 1) {
            LayoutNode* b = *link;
            // The union may be at most 10 columns wide: 10..14 with 15..19 can merge, 10..14 with
            // 15..20 can't. This keeps chains of neighbours from growing into a broad block.
            int32_t union_width = std::max(a->right, b->right) - std::min(a->left, b->left) + 1;
            if (VGap(a, b) < kMergeVGap && union_width < kMergeMaxWidth) {
                NodeAbsorb(a, b);
                *link = b->next;
                merged = true;
            } else {
                link = &b->next;
            }
        }
    }
    return merged;
}

bool RowsTouch(const Blob* a, const Blob* b) {
    return TouchV(a, b);
}

// Compares each element with all those behind it, as the order by top says nothing about column
// distance. An element passed over gets another chance in the next round, when a may have grown.
bool HorizontalMergeRound(Blob* list, const LayoutNode* vertical) {
    bool merged = false;
    for (Blob* a = list; a != nullptr; a = a->next) {
        Blob** link = &a->next;
        while (*link != nullptr) {
            Blob* b = *link;
            bool merge = false;
            if (RowsTouch(a, b)) {
                int32_t gap = HGap(a, b);
                if (gap > 1) {
                    // The columns strictly between the two, whichever is on the left: with one
                    // ending at 99 and the other starting at 105, 100..104. A vertical element
                    // lying inside must be at least as wide as the gap; the fallback width of 1
                    // never is, because the gap here exceeds 1.
                    int32_t gl = std::min(a->right, b->right) + 1;
                    int32_t gr = std::max(a->left, b->left) - 1;
                    merge = RuleWidthInGap(vertical, gl, gr) >= gap;
                } else {
                    merge = true;
                }
            }
            if (merge) {
                RectUnion(a, b);
                *link = b->next;
                merged = true;
            } else {
                link = &b->next;
            }
        }
    }
    return merged;
}

}  // namespace

int32_t RuleWidthInGap(const LayoutNode* vertical, int32_t left, int32_t right) {
    // Stops at the first fit even if a later one is wider.
    for (const LayoutNode* v = vertical; v != nullptr; v = v->next) {
        if (v->left >= left && v->right <= right) {
            return RectWidth(v);
        }
    }
    return 1;
}

// Verticals are finished first because merging horizontals reads their widths, and crossings are
// marked last, on the final rectangles. Each round that reports a merge has shortened its list, so
// the loops end.
void RuleListsTidy(LayoutNode** vertical, Blob** horizontal) {
    LayoutNode* v = vertical != nullptr ? *vertical : nullptr;
    Blob* h = horizontal != nullptr ? *horizontal : nullptr;
    v = ListSortStable(v, [](const LayoutNode* a, const LayoutNode* b) {
        return a->left != b->left ? a->left < b->left : a->top < b->top;
    });
    VerticalFilter(&v);
    h = ListSortStable(h, [](const Blob* a, const Blob* b) {
        return a->top != b->top ? a->top < b->top : a->left < b->left;
    });
    HorizontalFilter(&h);
    while (VerticalMergeRound(v)) {
    }
    while (HorizontalMergeRound(h, v)) {
    }
    for (Blob* x = h; x != nullptr; x = x->next) {
        for (const LayoutNode* y = v; y != nullptr; y = y->next) {
            if (OverlapH(x, y) && OverlapV(x, y)) {
                x->flags |= kRuleCrossedFlag;
                break;
            }
        }
    }
    if (vertical != nullptr) {
        *vertical = v;
    }
    if (horizontal != nullptr) {
        *horizontal = h;
    }
}

}  // namespace qel
