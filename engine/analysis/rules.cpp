// Horizontal rule chains of the new-blob list, one-column vertical rules of
// the blob list, and the splitting of vertical rules at wide gaps.
#include "analysis/rules.h"

#include <cstdlib>

#include "analysis/large_objects.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"

namespace qel {
namespace {

// Widths (byte columns) of touching flat pieces that are tested as one rule.
constexpr int32_t kRunMergeColumns = 32;
// Flat pieces whose bottoms differ by less than this many rows line up.
constexpr int32_t kBottomAlignRows = 6;
// Pieces narrower than this are punctuation-sized.
constexpr int32_t kNarrowColumns = 3;
// A chain reaches this many byte columns past its last piece.
constexpr int32_t kChainReachColumns = 8;
// At most this many narrow pieces in a row are dots, not a rule.
constexpr int32_t kMaxDotPieces = 3;
// A rule candidate is wider than this many byte columns and twice its height.
constexpr int32_t kMinRuleColumns = 7;

bool IsFlat(const LayoutContext* c, const Blob* b) {
    return BlobHeight(b) < c->thresholds.y10;
}

bool RuleShaped(const Blob* b) {
    return BlobWidth(b) > kMinRuleColumns && BlobWidth(b) > 2 * BlobHeight(b);
}

void HorizontalRulePush(LayoutContext* c, Blob* b) {
    b->next = c->horizontal_rules;
    c->horizontal_rules = b;
}

// Moves the first flat blob touching each flat blob right behind it.
void FlatNeighboursGather(LayoutContext* c) {
    for (Blob* b = c->new_blobs->next; b != nullptr; b = b->next) {
        if (!IsFlat(c, b)) {
            continue;
        }
        Blob* before = b;
        for (Blob* p = b->next; p != nullptr && p->left <= b->right + 1; before = p, p = p->next) {
            if (IsFlat(c, p) && TouchV(p, b)) {
                if (before != b) {
                    before->next = p->next;
                    p->next = b->next;
                    b->next = p;
                }
                break;
            }
        }
    }
}

// Runs of touching flat blobs wide enough together become one record that is
// either a dashed rule (kept in place) or a solid one (to the rule list).
void FlatRunsMerge(LayoutContext* c) {
    Blob* prev = c->new_blobs;
    while (prev->next != nullptr) {
        Blob* first = prev->next;
        if (!IsFlat(c, first)) {
            prev = first;
            continue;
        }
        Blob* last = first;
        int32_t widths = BlobWidth(first);
        while (last->next != nullptr && IsFlat(c, last->next) && TouchAll(last, last->next)) {
            last = last->next;
            widths += BlobWidth(last);
        }
        if (widths < kRunMergeColumns) {
            prev = last;
            continue;
        }
        for (Blob* m = first; m != last; m = m->next) {
            RectUnion(last, m);
        }
        prev->next = last->next;
        if (DashedRuleTest(c, last) == 1) {
            last->flags |= kBlobDashPiece;
            last->next = prev->next;
            prev->next = last;
            prev = last;
        } else {
            HorizontalRulePush(c, last);
        }
    }
}

// Number of narrow flat pieces lined up from f, or 0 when f starts no row of
// dots (the count is only meaningful for 1 to 3).
int32_t NarrowPiecesCount(const LayoutContext* c, const Blob* f) {
    int32_t count = BlobWidth(f) < kNarrowColumns ? 1 : 0;
    const Blob* last = f;
    for (const Blob* p = f->next; p != nullptr && p->left < last->right + kChainReachColumns;
         p = p->next) {
        if (IsFlat(c, p)) {
            if (std::abs(int32_t{p->bottom} - last->bottom) < kBottomAlignRows) {
                last = p;
                count += BlobWidth(p) < kNarrowColumns ? 1 : 0;
            }
        } else if (OverlapV(last, p)) {
            break;
        }
    }
    return count;
}

// f takes the flat pieces lined up behind it.
void FlatChainMerge(const LayoutContext* c, Blob* f) {
    Blob* before = f;
    for (Blob* p = f->next; p != nullptr && p->left < f->right + kChainReachColumns;) {
        if (IsFlat(c, p) && std::abs(int32_t{p->bottom} - f->bottom) < kBottomAlignRows) {
            before->next = p->next;
            RectUnion(f, p);
            p = before->next;
            continue;
        }
        if (!IsFlat(c, p) && OverlapV(f, p)) {
            break;
        }
        before = p;
        p = p->next;
    }
}

void FlatChainsBuild(LayoutContext* c) {
    Blob* prev = c->new_blobs;
    while (prev->next != nullptr) {
        Blob* f = prev->next;
        int32_t count = IsFlat(c, f) ? NarrowPiecesCount(c, f) : 1;
        if (count >= 1 && count <= kMaxDotPieces) {
            prev = f;
            continue;
        }
        FlatChainMerge(c, f);
        if (RuleShaped(f)) {
            if (DashedRuleTest(c, f) == 0) {
                prev->next = f->next;
                HorizontalRulePush(c, f);
                continue;
            }
            f->flags |= kBlobDashPiece;
        }
        prev = f;
    }
}

void SolidFlatRulesSweep(LayoutContext* c) {
    Blob* prev = c->new_blobs;
    while (prev->next != nullptr) {
        Blob* f = prev->next;
        if (IsFlat(c, f) && RuleShaped(f) && (f->flags & kBlobDashPiece) == 0 &&
            DashedRuleTest(c, f) == 0) {
            prev->next = f->next;
            HorizontalRulePush(c, f);
            continue;
        }
        prev = f;
    }
}

// True when b joins a one-column chain whose last member is last.
bool JoinsChain(const LayoutContext* c, const Blob* last, const Blob* b) {
    return VGap(b, last) < c->thresholds.y10 && TouchH(last, b);
}

bool OneColumnQualifies(const Blob* b) {
    return b->left == b->right && BlobHeight(b) >= kOneColumnStrokeRows &&
           (b->flags & kBlobUsed) == 0;
}

// One walk: chains the qualifying blobs; answers the chain's total height,
// -1 when nothing qualified.
int32_t OneColumnChainMark(LayoutContext* c) {
    int32_t total = -1;
    Blob* last = nullptr;
    for (Blob* b = c->blobs; b != nullptr; b = b->next) {
        if ((b->flags & kBlobVisitedA) != 0) {
            b->flags = static_cast<uint16_t>((b->flags & ~kBlobVisitedA) | kBlobUsed);
        }
        if (!OneColumnQualifies(b)) {
            continue;
        }
        if (last == nullptr) {
            total = BlobHeight(b);
        } else if (JoinsChain(c, last, b)) {
            total += BlobHeight(b);
        } else {
            continue;
        }
        b->flags |= kBlobVisitedA;
        last = b;
    }
    return total;
}

// The blobs flagged by the chain leave the blob list as one vertical rule.
void OneColumnRuleTake(LayoutContext* c) {
    LayoutNode* rule = nullptr;
    for (Blob** link = &c->blobs; *link != nullptr;) {
        Blob* b = *link;
        if ((b->flags & kBlobVisitedA) == 0) {
            link = &b->next;
            continue;
        }
        *link = b->next;
        b->flags = static_cast<uint16_t>(b->flags & ~kBlobVisitedA);
        if (rule == nullptr) {
            rule = WordFromBlob(c, b);
        } else {
            WordBlobAdd(rule, b);
        }
    }
    if (rule != nullptr) {
        rule->next = c->vertical_rules;
        c->vertical_rules = rule;
    }
}

}  // namespace

void RuleChainsFind(LayoutContext* c) {
    FlatNeighboursGather(c);
    FlatRunsMerge(c);
    BlobListSortByLeft(c);
    FlatChainsBuild(c);
    SolidFlatRulesSweep(c);
}

void BlobListSortByLeft(LayoutContext* c) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (Blob* prev = c->new_blobs; prev->next != nullptr && prev->next->next != nullptr;
             prev = prev->next) {
            Blob* a = prev->next;
            Blob* b = a->next;
            if (a->left > b->left) {
                a->next = b->next;
                b->next = a;
                prev->next = b;
                swapped = true;
            }
        }
    }
}

void OneColumnRulesFind(LayoutContext* c) {
    for (;;) {
        int32_t total = OneColumnChainMark(c);
        if (total >= c->thresholds.y120) {
            OneColumnRuleTake(c);
            continue;
        }
        if (total < 0) {
            return;
        }
    }
}

void VerticalRuleSplit(LayoutContext* c, LayoutNode* rule) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (Blob** link = reinterpret_cast<Blob**>(&rule->first_child);
             *link != nullptr && (*link)->next != nullptr; link = &(*link)->next) {
            Blob* a = *link;
            Blob* b = a->next;
            if (a->top > b->top) {
                a->next = b->next;
                b->next = a;
                *link = b;
                swapped = true;
            }
        }
    }
    LayoutNode* current = rule;
    Blob* b = WordFirstBlob(rule);
    while (b != nullptr && b->next != nullptr) {
        Blob* next = b->next;
        if (int32_t{b->bottom} + kVerticalRuleSplitRows >= next->top) {
            b = next;
            continue;
        }
        b->next = nullptr;
        LayoutNode* piece = NodeFromRect(c, next->left, next->top, next->right, next->bottom);
        piece->first_child = next;
        piece->next = current->next;
        current->next = piece;
        WordRefresh(current);
        current = piece;
        b = next;
    }
    WordRefresh(current);
}

}  // namespace qel
