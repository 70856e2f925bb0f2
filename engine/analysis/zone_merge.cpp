// Zone merging. Every merge goes through ZonesMergeMarked: the zones to join
// are marked with the transient state 2, give their blocks to the target, and
// the target is rebuilt from all the lines. The passes that look for merges
// start again from the head of the list after each merge, so a merge never
// leaves a pass walking a zone that has left the list; every merge removes a
// zone, so the passes end.
#include "analysis/zone_merge.h"

#include <algorithm>

#include "analysis/layout_geometry.h"
#include "analysis/zone_columns.h"
#include "analysis/zone_pictures.h"

namespace qel {
namespace {

constexpr int32_t kStackRowsMax = 226;     // centre rows between stacked rules
// The limit is exclusive and applies to the mean spacing RuleStackFind returns. Three rules in a
// stack 301 rows tall give 301 / 2 = 150 and pass; 302 rows give 151 and do not.
constexpr int32_t kStackSpacingEnd = 151;  // a stack is spaced closer than this
constexpr int32_t kNarrowLeftWidth = 11;
constexpr int32_t kNarrowClusterWidth = 16;
constexpr int32_t kSmallPieceWidth = 17;
constexpr int32_t kSmallClusterWidth = 24;
constexpr int32_t kSmallClusterPieceWidth = 16;
// Returned by RectMeanPieceWidth when no zone lies in the rectangle. It has to stay above
// kSmallClusterPieceWidth, so that a cluster without zones fails the narrow-piece tests.
constexpr int32_t kNoPieceWidth = 256;
constexpr int32_t kTallRows = 256;
constexpr int32_t kFairlyTallRows = 128;
constexpr int32_t kStackFewBlocks = 11;
constexpr int32_t kStackShortRows = 257;
constexpr int32_t kHeaderLowRows = 81;
constexpr int32_t kHeaderNearRows = 40;
constexpr int32_t kHeaderBarSpare = 32;
constexpr int32_t kHeaderRuleGap = 80;
constexpr int32_t kHeaderBodyRows = 80;
constexpr int32_t kHeaderBodyGap = 53;
constexpr int32_t kFooterBodyGap = 26;
constexpr uint32_t kTinyColumnsAt300 = 4;
constexpr int32_t kSlimColumns = 3;
constexpr int32_t kSlimRows = 17;

// The overlap tests below measure a shared extent against the smaller of the two extents, so a
// short zone beside a tall one can still count as level with it.
int32_t LowerHeight(const auto* a, const auto* b) {
    return std::min(RectHeight(a), RectHeight(b));
}
int32_t NarrowerWidth(const auto* a, const auto* b) {
    return std::min(RectWidth(a), RectWidth(b));
}
// a taller than b by more than a factor 4 / 3.
bool MuchTaller(int32_t a, int32_t b) {
    // Cross-multiplied to stay in integers, and strict: 134 against 100 rows is much taller (402 >
    // 400), 133 is not (399).
    return 3 * a > 4 * b;
}
// Edges are inclusive, so left == right is still one column wide. Inverted edges, as ZoneRectEmpty
// sets them, are what counts as empty.
bool RectIsEmpty(const ZoneRect& r) {
    return r.left > r.right || r.top > r.bottom;
}
// The first zone replaces the inverted rectangle instead of being joined to it, so the result does
// not depend on where the inverted edges stood.
void RectGrow(ZoneRect* r, const auto* z) {
    if (RectIsEmpty(*r)) {
        *r = {z->left, z->top, z->right, z->bottom};
    } else {
        RectUnion(r, z);
    }
}

// Blocks of q go in front of the target's; q leaves the list.
void ZoneTake(LayoutContext* c, Zone* target, Zone* q) {
    // A zone without blocks still widens the target's rectangle and leaves the list; there is just
    // nothing to link.
    if (q->blocks != nullptr) {
        LayoutNode* last = q->blocks;
        while (BlockNext(last) != nullptr) {
            last = BlockNext(last);
        }
        // The chains are joined in both directions: q's last block to the target's first and back.
        // With q holding blocks 1-2 and the target 3-4, the target ends up with 1-2-3-4.
        BlockNextSet(last, target->blocks);
        if (target->blocks != nullptr) {
            BlockPrevSet(target->blocks, last);
        }
        target->blocks = q->blocks;
        // The blocks now belong to the target, so q must not keep a second reference to the same
        // chain.
        q->blocks = nullptr;
    }
    RectUnion(target, q);
    ZoneListRemove(c, q);
    ZoneRebuild(c, target);
}

// The merge picks up whatever zone carries the mark, not just q, so no other zone may still be
// marked when this is called. The target's state is 0 afterwards.
void ZoneMergeOne(LayoutContext* c, Zone* target, Zone* q) {
    q->state = kZoneMergeMark;
    ZonesMergeMarked(c, target, kZoneMergeMark, 0);
}

// Marks the zones from `from` up to (not including) `end` that lie within
// rect; true when any was marked.
bool MarkWithin(Zone* from, const Zone* end, const Zone* skip, const ZoneRect& rect) {
    // `end` must be null or reachable from `from`, since the walk stops at nothing else. Marking
    // overwrites the zone's whole state, so a caller that gets true has to follow with
    // ZonesMergeMarked.
    bool any = false;
    for (Zone* q = from; q != end; q = q->next) {
        if (q != skip && ZoneLiesWithin(q, rect)) {
            q->state = kZoneMergeMark;
            any = true;
        }
    }
    return any;
}

// The pass must return true only after it has joined zones; returning true without a change would
// repeat the same pass for ever.
template <typename Pass>
void RepeatUntilQuiet(Pass&& pass) {
    while (pass()) {
    }
}

// Order here is position in the zone list, not position on the page. A zone precedes itself, and
// the result is false when neither zone is in the list.
bool Precedes(const LayoutContext* c, const Zone* a, const Zone* b) {
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        if (z == a) {
            return true;
        }
        if (z == b) {
            return false;
        }
    }
    return false;
}

}  // namespace

// Left and top start at the far edges of the area and right and bottom at the near ones. That is
// the inverted form RectIsEmpty recognises and RectGrow replaces with the first zone.
ZoneRect ZoneRectEmpty(const LayoutContext* c) {
    return {c->area_right, c->area_bottom, c->area_left, c->area_top};
}

// Full overlap of the smaller extent only says that one of the two contains the other in that
// direction; the width and height tests make the zone the inner one. A zone over columns 10-100
// overlaps a rectangle over 20-50 fully, but 91 columns against 31 rules it out.
bool ZoneLiesWithin(const Zone* z, const ZoneRect& r) {
    return OvH(z, &r) >= NarrowerWidth(z, &r) && OvV(z, &r) >= LowerHeight(z, &r) &&
           ZoneWidth(z) <= RectWidth(&r) && ZoneHeight(z) <= RectHeight(&r);
}

// --- merge primitives ---------------------------------------------------------

void ZonesMergeMarked(LayoutContext* c, Zone* target, uint16_t mark, uint16_t new_state) {
    Zone* q = c->zones;
    while (q != nullptr) {
        // Read before ZoneTake, which removes q from the list.
        Zone* next = q->next;
        if (q != target && q->state == mark) {
            ZoneTake(c, target, q);
        }
        q = next;
    }
    // The target's former state is replaced even when no zone was marked, so any flags it carried
    // are gone after a merge.
    target->state = new_state;
}

// The first zone in list order that lies within the rectangle becomes the target, so the joined
// zone keeps the earliest place. At least two zones must lie inside; otherwise the result is null
// and nothing has changed. `rebuild` decides only whether covered zones are absorbed as well:
// ZoneTake rebuilds the target either way.
Zone* ZonesMergeInRect(LayoutContext* c, const ZoneRect& rect, bool rebuild) {
    Zone* target = c->zones;
    while (target != nullptr && !ZoneLiesWithin(target, rect)) {
        target = target->next;
    }
    // No zone before the target lies within the rectangle, so marking can start just behind it.
    if (target == nullptr || !MarkWithin(target->next, nullptr, nullptr, rect)) {
        return nullptr;
    }
    ZonesMergeMarked(c, target, kZoneMergeMark, 0);
    if (rebuild) {
        ZoneAbsorbCovered(c, target);
    }
    return target;
}

// Zones are marked first and joined afterwards, so all of them are judged against z's extent on
// entry. A zone covered only by the grown extent is left for another call. z itself stays in the
// list, and its state is reset only when something was absorbed.
void ZoneAbsorbCovered(LayoutContext* c, Zone* z) {
    bool any = false;
    for (Zone* q = c->zones; q != nullptr; q = q->next) {
        if (q == z || ZoneWidth(q) > ZoneWidth(z)) {
            continue;
        }
        int32_t ho = OvH(z, q);
        int32_t narrower = NarrowerWidth(z, q);
        // Either half the narrower width with a third of the lower height, or two thirds of the
        // width with any shared row. For a q 40 columns wide and 30 rows tall beside a larger z,
        // 20 columns and 10 rows are enough, and from 27 columns on one row will do.
        bool covered = (2 * ho >= narrower && 3 * OvV(q, z) >= LowerHeight(q, z)) ||
                       (3 * ho >= 2 * narrower && OverlapV(z, q));
        if (covered && NoBarBetween(c, z, q)) {
            q->state = kZoneMergeMark;
            any = true;
        }
    }
    if (any) {
        ZonesMergeMarked(c, z, kZoneMergeMark, 0);
    }
}

// --- 1. rule stacks ------------------------------------------------------------

int32_t RuleStackFind(const LayoutContext* c, const Blob* u, ZoneRect* rect) {
    *rect = {u->left, u->top, u->right, u->bottom};
    // Centre row of the last rule taken, not of u: distance is measured from rule to rule, so the
    // whole stack may be much taller than kStackRowsMax.
    int32_t reference = (int32_t{u->top} + u->bottom) / 2;
    int32_t count = 1;
    for (const Blob* v = u->next; v != nullptr; v = v->next) {
        if ((v->flags & kRuleStacked) != 0 || !OverlapH(u, v)) {
            continue;
        }
        // A rule over the same columns that does not match u ends the search, while a rule
        // elsewhere on the page is merely skipped. Matching needs three quarters of the narrower
        // width shared and widths within 4 / 3: 300 and 400 columns match, 300 and 401 do not.
        if (4 * OvH(u, v) < 3 * NarrowerWidth(u, v) ||
            !WithinFactor(BlobWidth(u), BlobWidth(v), 4, 3)) {
            break;
        }
        int32_t centre = (int32_t{v->top} + v->bottom) / 2;
        // A matching rule too far down is passed over without moving the reference, so it neither
        // joins the stack nor bridges the distance to later rules.
        if (centre - reference < kStackRowsMax) {
            ++count;
            RectUnion(rect, v);
            reference = centre;
        }
    }
    // A single rule is no stack, and leaving here also keeps the division by count - 1 below from
    // dividing by zero.
    if (count == 1) {
        return 0;
    }
    // This loop also looks at rules the search skipped, such as those of earlier stacks. One rule
    // that crosses the rectangle but covers too little of it, or differs in width by more than 3 /
    // 2, refuses the whole stack.
    for (const Blob* r = c->horizontal_rules; r != nullptr; r = r->next) {
        if (!OverlapH(r, rect) || !OverlapV(r, rect)) {
            continue;
        }
        if (3 * OvH(r, rect) < 2 * NarrowerWidth(r, rect) ||
            !WithinFactor(BlobWidth(r), RectWidth(rect), 3, 2)) {
            return 0;
        }
    }
    int32_t spacing = RectHeight(rect) / (count - 1);
    return spacing < kStackSpacingEnd ? spacing : 0;
}

namespace {

// A zone inside the stack's rows that reaches out of its columns: the
// rectangle ends at that zone's centre row.
void RectBottomClip(const LayoutContext* c, ZoneRect* r) {
    // The first such zone in list order decides. Its top lies below the rectangle's top, so the
    // new bottom does too and the rectangle cannot become inverted.
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        if (z->top > r->top && z->bottom < r->bottom && OverlapH(z, r) &&
            (OvH(z, r) < NarrowerWidth(z, r) || ZoneWidth(z) > RectWidth(r))) {
            r->bottom = (int32_t{z->top} + z->bottom) / 2;
            return;
        }
    }
}

// The rectangle is widened to take in text above the first rule and below the last. A step that
// would leave the area is dropped, not shortened: with spacing 90 the growth is 60 rows, so a top
// at row 50 stays at 50.
void RuleStackGrow(const LayoutContext* c, int32_t spacing, ZoneRect* r) {
    int32_t grow = 2 * spacing / 3;
    if (r->top - grow > 0) {
        r->top -= grow;
    }
    if (r->bottom + grow < c->area_bottom) {
        r->bottom += grow;
    }
    if (r->left - 1 >= int32_t{c->area_left}) {
        r->left -= 1;
    }
    if (r->right + 1 <= int32_t{c->area_right}) {
        r->right += 1;
    }
}

}  // namespace

void RuleStacksMerge(LayoutContext* c) {
    for (Blob* u = c->horizontal_rules; u != nullptr; u = u->next) {
        if ((u->flags & kRuleStacked) != 0) {
            continue;
        }
        ZoneRect rect;
        int32_t spacing = RuleStackFind(c, u, &rect);
        if (spacing == 0) {
            continue;
        }
        RuleStackGrow(c, spacing, &rect);
        // Clipping comes after growing because the added rows may themselves hold a zone that
        // reaches out of the stack's columns.
        RectBottomClip(c, &rect);
        ZonesMergeInRect(c, rect, true);
        // Rules are flagged whether or not any zones were joined, so the same stack is not found
        // again from its next rule. Rules below a clipped bottom stay unflagged and can start a
        // stack of their own.
        for (Blob* r = c->horizontal_rules; r != nullptr; r = r->next) {
            if ((r->flags & kRuleStacked) == 0 && OverlapV(r, &rect) &&
                3 * OvH(r, &rect) >= 2 * NarrowerWidth(r, &rect)) {
                r->flags |= kRuleStacked;
            }
        }
    }
}

// --- 2. narrow zones left of a paragraph -------------------------------------

namespace {

bool NarrowLeftJoins(const LayoutContext* c, const Zone* a, const Zone* z) {
    if ((a->state & kZoneBudgetMask) >= kZonePictureRegion || a->right >= z->right ||
        3 * OvV(a, z) < 2 * LowerHeight(a, z)) {
        return false;
    }
    // Either nothing stands between the two, or a lies wholly within z's columns.
    if (!SideBySideClear(c, a, z) && OvH(a, z) < NarrowerWidth(a, z)) {
        return false;
    }
    if (!NoBarBetween(c, a, z)) {
        return false;
    }
    // Only a taller a is refused; a short zone beside a long paragraph is allowed.
    if (ZoneHeight(a) > ZoneHeight(z) && MuchTaller(ZoneHeight(a), ZoneHeight(z))) {
        return false;
    }
    return ZoneWidth(a) < kNarrowLeftWidth && HGap(a, z) <= 2 * c->thresholds.x4 &&
           ZoneUncovered(c, z, a);
}

// Candidates are the zones ahead of z in the list, gathered into one rectangle and judged
// together: two zones over columns 10-17 and 20-27 are narrow enough singly, but their 18 columns
// refuse both.
bool NarrowLeftAbsorbInto(LayoutContext* c, Zone* z) {
    ZoneRect rect = ZoneRectEmpty(c);
    for (const Zone* a = c->zones; a != z; a = a->next) {
        if (NarrowLeftJoins(c, a, z)) {
            RectGrow(&rect, a);
        }
    }
    if (RectIsEmpty(rect) || RectWidth(&rect) >= kNarrowClusterWidth) {
        return false;
    }
    bool accepted = 2 * OvH(z, &rect) >= NarrowerWidth(z, &rect) ||
                    WithinFactor(RectHeight(&rect), ZoneHeight(z), 2, 1);
    // Marking goes by the rectangle, so a zone inside it joins z even if NarrowLeftJoins turned it
    // down.
    if (!accepted || !MarkWithin(c->zones, z, nullptr, rect)) {
        return false;
    }
    ZonesMergeMarked(c, z, kZoneMergeMark, 0);
    return true;
}

}  // namespace

void NarrowLeftZonesAbsorb(LayoutContext* c) {
    RepeatUntilQuiet([c] {
        for (Zone* z = c->zones; z != nullptr; z = z->next) {
            if (z->state == 0 && ZoneWidth(z) > c->thresholds.x30 && NarrowLeftAbsorbInto(c, z)) {
                return true;
            }
        }
        return false;
    });
}

// --- 3. small zones right of a wide zone --------------------------------------

namespace {

bool SmallRightJoins(const LayoutContext* c, const Zone* z, const Zone* b) {
    if ((b->state & kZonePictureRegion) != 0 || b->left <= z->left) {
        return false;
    }
    int32_t v = OvV(z, b);
    int32_t m = LowerHeight(z, b);
    // Two thirds of the lower height must be shared, but a third will do when neither zone exceeds
    // 256 rows. With a lower height of 90 that means 60 rows or 30.
    if (3 * v < 2 * m && (ZoneHeight(z) > kTallRows || ZoneHeight(b) > kTallRows || 3 * v < m)) {
        return false;
    }
    if (!SideBySideClear(c, z, b) && OvH(z, b) < NarrowerWidth(z, b)) {
        return false;
    }
    if (!NoBarBetween(c, b, z)) {
        return false;
    }
    // A much taller b is accepted as long as both zones are at most 128 rows tall: z with 60 rows
    // may take b with 120, but z with 100 rows may not take b with 140.
    if (ZoneHeight(z) < ZoneHeight(b) && MuchTaller(ZoneHeight(b), ZoneHeight(z)) &&
        (ZoneHeight(z) > kFairlyTallRows || ZoneHeight(b) > kFairlyTallRows)) {
        return false;
    }
    return ZoneMeanPieceWidth(b) < kSmallPieceWidth && HGap(z, b) <= 5 * c->thresholds.x4 &&
           ZoneUncovered(c, z, b);
}

// Each zone counts once, whatever its number of pieces, and the mean is rounded up: zones with
// means of 10 and 15 give 13.
int32_t RectMeanPieceWidth(const LayoutContext* c, const ZoneRect& r) {
    int64_t sum = 0;
    int64_t n = 0;
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        if (ZoneLiesWithin(q, r)) {
            sum += ZoneMeanPieceWidth(q);
            ++n;
        }
    }
    return n == 0 ? kNoPieceWidth : static_cast<int32_t>((sum + n - 1) / n);
}

// ZoneColumnsConsistent gives 0 for rows that do not fit the column model, so a test against 1
// turns down irregular zones as well as those of several columns.
bool EveryZoneWithinSingleColumn(const LayoutContext* c, const ZoneRect& r) {
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        if (ZoneLiesWithin(q, r) && ZoneColumnsConsistent(q) != 1) {
            return false;
        }
    }
    return true;
}

// A zone above (or below) both z and the cluster, about as wide as the two,
// that nothing separates from z: the cluster belongs to z's column.
bool ZoneStackFits(const LayoutContext* c, const Zone* z, const ZoneRect& cluster, bool above) {
    ZoneRect u = {z->left, z->top, z->right, z->bottom};
    RectUnion(&u, &cluster);
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        // A zone above must also come before z in the list, and one below after it.
        if (q == z || Precedes(c, q, z) != above) {
            continue;
        }
        bool beyond = above ? q->top < u.top : q->bottom > u.bottom;
        // The zone has to reach past the pair on the wanted side, share two thirds of the narrower
        // width, touch the cluster's columns, and be at least two thirds as wide as the pair: 200
        // columns for a pair of 300.
        if (!beyond || ZoneLiesWithin(q, u) || 3 * OvH(q, &u) < 2 * NarrowerWidth(q, &u) ||
            2 * RectWidth(&u) > 3 * ZoneWidth(q) || !OverlapH(q, &cluster)) {
            continue;
        }
        if (above ? StackedClear(c, q, z) : StackedClear(c, z, q)) {
            return true;
        }
    }
    return false;
}

// The further away or wider the cluster, the more it has to prove. Beyond 2 * x4 it needs a
// similar height and a zone above or below that spans both. Closer in, a cluster of up to 24
// columns needs half its overlap or a height within factor 2; a wider one also needs narrow
// pieces, and without the overlap a height within 4 / 3 and single-column zones.
bool SmallClusterAccepted(const LayoutContext* c, const Zone* z, const ZoneRect& r) {
    int32_t g = HGap(z, &r);
    int32_t x4 = c->thresholds.x4;
    bool half_over = 2 * OvH(z, &r) >= NarrowerWidth(z, &r);
    bool heights2 = WithinFactor(RectHeight(&r), ZoneHeight(z), 2, 1);
    if (g > 2 * x4) {
        if (RectWidth(&r) > kSmallClusterWidth &&
            RectMeanPieceWidth(c, r) > kSmallClusterPieceWidth) {
            return false;
        }
        return heights2 && (ZoneStackFits(c, z, r, true) || ZoneStackFits(c, z, r, false));
    }
    if (RectWidth(&r) <= kSmallClusterWidth) {
        return half_over || heights2;
    }
    if (RectMeanPieceWidth(c, r) > kSmallClusterPieceWidth) {
        return false;
    }
    return half_over ||
           (WithinFactor(RectHeight(&r), ZoneHeight(z), 4, 3) && EveryZoneWithinSingleColumn(c, r));
}

bool SmallRightAbsorbInto(LayoutContext* c, Zone* z) {
    ZoneRect rect = ZoneRectEmpty(c);
    for (const Zone* b = z->next; b != nullptr; b = b->next) {
        if (SmallRightJoins(c, z, b)) {
            RectGrow(&rect, b);
        }
    }
    // MarkWithin stands last because it changes states: marks set before a refusal would remain
    // and be swept up by the next merge.
    if (RectIsEmpty(rect) || !SmallClusterAccepted(c, z, rect) ||
        !MarkWithin(z->next, nullptr, nullptr, rect)) {
        return false;
    }
    ZonesMergeMarked(c, z, kZoneMergeMark, 0);
    return true;
}

}  // namespace

void SmallRightZonesAbsorb(LayoutContext* c) {
    RepeatUntilQuiet([c] {
        for (Zone* z = c->zones; z != nullptr; z = z->next) {
            if (z->state == 0 && ZoneWidth(z) > c->thresholds.x30 && SmallRightAbsorbInto(c, z)) {
                return true;
            }
        }
        return false;
    });
}

// --- 4. tables -------------------------------------------------------------------

namespace {

// A paragraph on one side of a page gutter is not a piece of a table on the
// other side, however well its lines level with the table's rows.
bool GutterKeepsApart(const LayoutContext* c, const Zone* a, const Zone* b) {
    // Two zones that are both not running text are not held apart here, even across a gutter.
    return (ZoneIsRunningText(c, a) || ZoneIsRunningText(c, b)) && ColumnGutterBetween(c, a, b);
}

bool GroupMatchesZone(const LayoutContext* c, const Zone* z, const ZoneRect& g) {
    if (3 * OvV(z, &g) < 2 * LowerHeight(z, &g) ||
        !WithinFactor(ZoneHeight(z), RectHeight(&g), 3, 2)) {
        return false;
    }
    // ZonesMergeInRect takes only zones wholly inside the group, so a zone that cuts into its
    // rectangle refuses the group. z is exempt.
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        if (q != z && OverlapH(q, &g) && OverlapV(q, &g) && !ZoneLiesWithin(q, g)) {
            return false;
        }
    }
    return true;
}

// The narrow-column zones side by side with z on one side, as one group.
bool SideGroupMerge(LayoutContext* c, const Zone* z, bool left) {
    // The group's zones are joined with each other, not with z, which only serves as the measure
    // for their rows and height. A group of one zone finds nothing to join and gives false, which
    // lets RepeatUntilQuiet end.
    ZoneRect g = ZoneRectEmpty(c);
    const Zone* from = left ? c->zones : z->next;
    const Zone* end = left ? z : nullptr;
    for (const Zone* q = from; q != end; q = q->next) {
        bool placed = left ? z->right > q->right : q->left > z->left;
        if (!placed || MuchTaller(ZoneHeight(q), ZoneHeight(z))) {
            continue;
        }
        bool clear = left ? SideBySideClear(c, q, z) && NoBarBetween(c, q, z)
                          : SideBySideClear(c, z, q) && NoBarBetween(c, z, q);
        if (clear && ZoneIsNarrowColumns(c, q) && !GutterKeepsApart(c, z, q)) {
            RectGrow(&g, q);
        }
    }
    return !RectIsEmpty(g) && GroupMatchesZone(c, z, g) && ZonesMergeInRect(c, g, true) != nullptr;
}

bool GroupsPass(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        if (ZoneIsNarrowColumns(c, z) &&
            (SideGroupMerge(c, z, true) || SideGroupMerge(c, z, false))) {
            return true;
        }
    }
    return false;
}

// Side by side, level, nothing between: the common tests of phases 2 and 4.
bool TablePiecesBeside(const LayoutContext* c, const Zone* z, const Zone* b) {
    return 3 * OvV(z, b) >= 2 * LowerHeight(z, b) && SideBySideClear(c, z, b) &&
           NoBarBetween(c, z, b) && !GutterKeepsApart(c, z, b);
}

bool TouchingPass(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        if (!ZoneIsNarrowColumns(c, z)) {
            continue;
        }
        for (Zone* b = z->next; b != nullptr; b = b->next) {
            if (TouchH(z, b) && TablePiecesBeside(c, z, b) &&
                WithinFactor(ZoneColumnHeight(z), ZoneColumnHeight(b), 3, 2) &&
                ZoneIsNarrowColumns(c, b) && NarrowPiecesBoth(c, z, b)) {
                // z comes first in the list and survives. Its larger extent may now cover other
                // zones, hence the second step; b is out of the list by then, so the pass has to
                // return at once.
                ZoneMergeOne(c, z, b);
                ZoneAbsorbCovered(c, z);
                return true;
            }
        }
    }
    return false;
}

// Small zones have few rows to measure, and a factor of 3 is allowed; if either has 11 blocks or
// more, or 257 rows or more, it is 3 / 2. Column heights of 20 and 50 fit in the first case (60 >=
// 50) but not in the second.
bool StackColumnHeightsFit(const Zone* w, const Zone* q) {
    bool small = ZoneBlockCount(w) < kStackFewBlocks && ZoneBlockCount(q) < kStackFewBlocks &&
                 ZoneHeight(w) < kStackShortRows && ZoneHeight(q) < kStackShortRows;
    return small ? WithinFactor(ZoneColumnHeight(w), ZoneColumnHeight(q), 3, 1)
                 : WithinFactor(ZoneColumnHeight(w), ZoneColumnHeight(q), 3, 2);
}

// z is the wide zone above or below a row of narrow pieces and is not merged itself. Each q is
// compared with w, not with the rectangle grown so far, so the outcome of these tests does not
// depend on list order. `below` means that the pieces lie below z.
bool ZoneStackMerge(LayoutContext* c, const Zone* z, const Zone* w, bool below) {
    ZoneRect r = {w->left, w->top, w->right, w->bottom};
    bool any = false;
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        if (q == z || q == w || 3 * OvV(q, w) < 2 * LowerHeight(q, w) ||
            2 * OvH(z, q) < NarrowerWidth(z, q) || !StackColumnHeightsFit(w, q)) {
            continue;
        }
        bool clear = below ? StackedClear(c, z, q) : StackedClear(c, q, z);
        if (clear && NoBarBetween(c, q, w) && ZoneIsNarrowColumns(c, q) &&
            NarrowPiecesBoth(c, w, q) && !GutterKeepsApart(c, q, w)) {
            RectUnion(&r, q);
            any = true;
        }
    }
    return any && ZonesMergeInRect(c, r, true) != nullptr;
}

bool StackCandidate(const LayoutContext* c, const Zone* z, const Zone* w, bool below) {
    bool placed = below ? w->top > z->bottom : z->top > w->bottom;
    if (!placed || 3 * OvH(w, z) < 2 * NarrowerWidth(w, z)) {
        return false;
    }
    bool clear = below ? StackedClear(c, z, w) : StackedClear(c, w, z);
    return clear && ZoneIsNarrowColumns(c, w);
}

bool StacksPass(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        // Unlike the two absorb passes, picture regions may take the part of z here, since z only
        // anchors the pieces and gains no blocks.
        bool eligible = z->state == 0 || (z->state & kZonePictureRegion) != 0;
        if (!eligible || ZoneWidth(z) <= c->thresholds.x30) {
            continue;
        }
        for (Zone* w = c->zones; w != nullptr; w = w->next) {
            if (w != z && StackCandidate(c, z, w, true) && ZoneStackMerge(c, z, w, true)) {
                return true;
            }
        }
        // Pieces above z are looked for only among the zones ahead of it in the list.
        for (Zone* w = c->zones; w != z; w = w->next) {
            if (StackCandidate(c, z, w, false) && ZoneStackMerge(c, z, w, false)) {
                return true;
            }
        }
    }
    return false;
}

// Unlike TouchingPass, the zones need not satisfy TouchH; agreement of their column gaps and
// widths takes its place.
bool CompatiblePass(LayoutContext* c) {
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        if (!ZoneIsNarrowColumns(c, z)) {
            continue;
        }
        for (Zone* b = z->next; b != nullptr; b = b->next) {
            if (TablePiecesBeside(c, z, b) && ZoneIsNarrowColumns(c, b) &&
                TableZonesCompatible(z, b)) {
                ZoneMergeOne(c, z, b);
                ZoneAbsorbCovered(c, z);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Each phase runs until it finds nothing more before the next begins, and earlier phases are not
// repeated for zones that later ones create.
void TableZonesMerge(LayoutContext* c) {
    RepeatUntilQuiet([c] { return GroupsPass(c); });
    RepeatUntilQuiet([c] { return TouchingPass(c); });
    RepeatUntilQuiet([c] { return StacksPass(c); });
    RepeatUntilQuiet([c] { return CompatiblePass(c); });
    // The absorbing call may remove neighbours of z but not z, so z->next, read after the call, is
    // still a member of the list.
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        if (ZoneIsNarrowColumns(c, z)) {
            ZoneAbsorbCovered(c, z);
        }
    }
}

// --- 5. running header and footer ---------------------------------------------

namespace {

// The order of the tests matters: a dividing bar refuses at once, a fitting rule on the body side
// accepts without looking at the body, and only without such a rule does the distance to the body
// decide.
bool RunningCheck(const LayoutContext* c, const ZoneRect& r, bool header) {
    // The bar has to leave more than 32 columns on both sides. In a row over columns 100-500 it
    // must start at 133 or later and end at 467 or earlier.
    for (const LayoutNode* v = c->vertical_rules; v != nullptr; v = v->next) {
        if (3 * OvV(v, &r) >= 2 * LowerHeight(v, &r) && v->left - r.left > kHeaderBarSpare &&
            r.right - v->right > kHeaderBarSpare) {
            return false;  // a bar splits the row of zones into columns
        }
    }
    for (const Blob* u = c->horizontal_rules; u != nullptr; u = u->next) {
        bool side = header ? u->top > r.top : u->bottom < r.bottom;
        // A rule much longer than the row still counts, but one much shorter does not.
        if (side && 3 * OvH(u, &r) >= 2 * NarrowerWidth(u, &r) && VGap(u, &r) < kHeaderRuleGap &&
            (WithinFactor(BlobWidth(u), RectWidth(&r), 3, 2) || BlobWidth(u) >= RectWidth(&r))) {
            return true;
        }
    }
    int32_t body_gap = header ? kHeaderBodyGap : kFooterBodyGap;
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        bool member = OvH(q, &r) >= NarrowerWidth(q, &r) && OvV(q, &r) >= LowerHeight(q, &r);
        // Only zones taller than 80 rows count as body, so a low line close by does not prevent
        // the merge.
        if (!member && ZoneHeight(q) > kHeaderBodyRows && VGap(q, &r) < body_gap) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool HeaderCheck(const LayoutContext* c, const ZoneRect& rect) {
    return RunningCheck(c, rect, true);
}

bool FooterCheck(const LayoutContext* c, const ZoneRect& rect) {
    return RunningCheck(c, rect, false);
}

void HeaderFooterZones(LayoutContext* c) {
    if (c->zones == nullptr) {
        return;
    }
    // The outermost rows are taken over the whole list, as the first zone need not be the highest
    // nor the last one the lowest.
    int32_t top_line = c->zones->top;
    int32_t bottom_line = c->zones->bottom;
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        top_line = std::min(top_line, int32_t{z->top});
        bottom_line = std::max(bottom_line, int32_t{z->bottom});
    }
    ZoneRect r = ZoneRectEmpty(c);
    int32_t n = 0;
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        if (ZoneHeight(z) < kHeaderLowRows && z->top - top_line <= kHeaderNearRows) {
            RectGrow(&r, z);
            ++n;
        }
    }
    // A lone zone needs no joining. Passing false below keeps the merged row from absorbing zones
    // its rectangle covers.
    if (n >= 2 && HeaderCheck(c, r)) {
        Zone* t = ZonesMergeInRect(c, r, false);
        if (t != nullptr) {
            ZoneListRemove(c, t);
            ZoneListInsertAfter(c, nullptr, t);
        }
    }
    r = ZoneRectEmpty(c);
    n = 0;
    for (const Zone* z = c->zones; z != nullptr; z = z->next) {
        if (ZoneHeight(z) < kHeaderLowRows && bottom_line - z->bottom <= kHeaderNearRows) {
            RectGrow(&r, z);
            ++n;
        }
    }
    if (n >= 2 && FooterCheck(c, r)) {
        Zone* t = ZonesMergeInRect(c, r, false);
        // A zone already at the end stays put. Otherwise another zone is known to remain, so the
        // list is not empty after the removal, and the search for the last zone cannot end on t
        // itself.
        if (t != nullptr && t->next != nullptr) {
            ZoneListRemove(c, t);
            Zone* last = c->zones;
            while (last->next != nullptr) {
                last = last->next;
            }
            ZoneListInsertAfter(c, last, t);
        }
    }
}

// --- 6. tiny zones and 7. graphic borders --------------------------------------

void ZonesDropTiny(LayoutContext* c) {
    int32_t min_width = ImageScaledColumns(c, kTinyColumnsAt300);
    // Pointing at the link instead of the zone makes removal at the head no special case. After a
    // removal the link already holds the next zone, so it advances only past zones that are kept.
    Zone** link = &c->zones;
    while (*link != nullptr) {
        Zone* z = *link;
        int32_t w = ZoneWidth(z);
        int32_t h = ZoneHeight(z);
        // The last test catches slim marks that pass the scaled limits: 2 columns by 16 rows goes,
        // 2 by 17 is left to the other two tests.
        if (w < min_width || h < c->thresholds.y15 || (w < kSlimColumns && h < kSlimRows)) {
            *link = z->next;
            z->next = nullptr;
        } else {
            link = &z->next;
        }
    }
}

// Flags are added to the state and not cleared first. Merging sets the target's state to 0 and
// would wipe them, and the absorb passes accept only state 0 as their wide zone, so flagging
// belongs after the merges.
void ZoneGraphicFlagsSet(LayoutContext* c) {
    int32_t x5 = c->thresholds.x5;
    int32_t y40 = c->thresholds.y40;
    for (Zone* z = c->zones; z != nullptr; z = z->next) {
        for (const LayoutNode* g = c->graphics; g != nullptr; g = g->next) {
            if (2 * OvV(g, z) >= LowerHeight(g, z)) {
                // The zone's left edge may lie inside the graphic or just past its right edge.
                // With x5 at 5 and a graphic over columns 10-50, left edges from 11 to 54 qualify.
                // A graphic that encloses the zone on all sides sets all four flags.
                if (g->left < z->left && z->left < g->right + x5) {
                    z->state |= kZoneGraphicLeft;
                }
                if (g->left - x5 < z->right && z->right < g->right) {
                    z->state |= kZoneGraphicRight;
                }
            }
            if (2 * OvH(z, g) >= NarrowerWidth(z, g)) {
                if (g->top < z->top && z->top < g->bottom + y40) {
                    z->state |= kZoneGraphicAbove;
                }
                if (g->top - y40 < z->bottom && z->bottom < g->bottom) {
                    z->state |= kZoneGraphicBelow;
                }
            }
        }
    }
}

}  // namespace qel
