// The large-object pass: seeds, growth, the object tests and the bars.
#include "analysis/large_objects.h"

#include <algorithm>

#include "analysis/band_scan.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"
#include "analysis/run_stats.h"

namespace qel {
namespace {

// Widths are in byte columns of eight pixels and heights in pixel rows, so ratios between the two
// are not pixel ratios.
constexpr int32_t kSeedMinColumns = 4;
constexpr int32_t kTallBarRows = 2001;
constexpr int32_t kTallBarColumns = 10;
constexpr int32_t kThinBarRows = 176;
constexpr int32_t kThinBarColumns = 3;
constexpr int32_t kWideBarColumns = 7;
constexpr int32_t kCutThinColumns = 4;
constexpr int32_t kCutTallRows = 250;
constexpr int32_t kCutReach = 200;
constexpr int32_t kCutOneColumnReach = 61;
constexpr int32_t kThinFactor = 40;
constexpr int32_t kNarrowTallRows = 100;
constexpr int32_t kObjectBlobRows = 20;
constexpr int32_t kObjectBlobColumns = 2;
// Both limits count cells of the graphic's box (byte columns times rows) left over after its
// blobs' boxes are subtracted.
constexpr int64_t kDenseSlack = 9000;
constexpr int64_t kDenseUndo = 100000;

bool BlobUsed(const Blob* b) {
    return (b->flags & kBlobUsed) != 0;
}

// The object's children are blobs in left order, like a word's.
void ObjectBlobAdd(LayoutNode* n, Blob* b) {
    WordBlobAdd(n, b);
}

// Splits the part of a tall thin blob that reaches far above or below the
// object into blobs of their own, put back in the blob's place.
void TallBlobCut(LayoutContext* c, const LayoutNode* n, Blob* b, Blob*** link) {
    // Width and height are taken before any cut, so a cut at the top does not stop the one at the
    // bottom.
    if (RectWidth(b) >= kCutThinColumns || RectHeight(b) <= kCutTallRows) {
        return;
    }
    bool one = RectWidth(b) == 1;
    // The new part has the same left as the blob it came from, so the list keeps its left order.
    // The caller's link moves past the part, which is therefore not looked at again in the same
    // round.
    auto split = [&](int32_t top, int32_t bottom) {
        Blob* part = LayoutNew<Blob>(c);
        part->left = b->left;
        part->right = b->right;
        part->flags = b->flags;
        part->top = static_cast<int16_t>(top);
        part->bottom = static_cast<int16_t>(bottom);
        part->next = **link;
        **link = part;
        *link = &part->next;
    };
    int32_t above = n->top - b->top;
    // With the object's top at row 500 and the blob's at 290, the reach is 210. The part takes
    // rows 290 to 498, the blob now starts at 500, and row 499 belongs to neither. One-column
    // blobs are cut from a reach of 61 on.
    if (above > kCutReach || (one && above >= kCutOneColumnReach)) {
        split(b->top, n->top - 2);
        b->top = n->top;
    }
    int32_t below = b->bottom - n->bottom;
    if (below > kCutReach || (one && below >= kCutOneColumnReach)) {
        split(n->bottom + 2, b->bottom);
        b->bottom = n->bottom;
    }
}

}  // namespace

// One pass over the blobs. Callers repeat it until it answers 0, because a blob passed over
// earlier may touch one that was added after it.
int ObjectGrow(LayoutContext* c, LayoutNode* n) {
    int added = 0;
    Blob** link = &c->blobs;
    // The early stop relies on the list being in left order. The right edge is read again on every
    // turn, so growth of the object during the pass counts at once.
    while (*link != nullptr && (*link)->left <= n->right + 1) {
        Blob* b = *link;
        if (!(TouchH(b, n) && OverlapV(b, n) && BlobJoinsObject(c, n, b))) {
            link = &b->next;
            continue;
        }
        *link = b->next;
        b->next = nullptr;
        // The cut comes before the blob is added, so it measures the reach against the object's
        // box without this blob.
        TallBlobCut(c, n, b, &link);
        ObjectBlobAdd(n, b);
        ++added;
    }
    return added;
}

// Decides by size first and by real connection second. Touching one of the object's own blobs is
// required in both cases; touching the object's box is not enough.
bool BlobJoinsObject(LayoutContext* c, const LayoutNode* n, const Blob* b) {
    int32_t bw = RectWidth(b);
    int32_t bh = RectHeight(b);
    bool thin = false;
    if (bw > 2) {
        // A blob three columns wide counts as thin from 120 rows on.
        thin = kThinFactor * bw <= bh;
    } else if (bh >= kNarrowTallRows) {
        // A narrow tall blob must share a fifth of the smaller height: 200 rows against an object
        // of 150 need an overlap of 30.
        if (5 * OvV(b, n) < std::min(bh, RectHeight(n))) {
            return false;
        }
        thin = true;
    }
    bool any = false;
    for (const Blob* m = WordFirstBlob(n); m != nullptr; m = m->next) {
        if (!TouchAll(m, b)) {
            continue;
        }
        // The size rule does not depend on which blob is touched, so it is checked once, at the
        // first touch. Blobs of middle height go on to the connection test with each touching blob
        // until one passes.
        if (!any) {
            any = true;
            if (bh > c->thresholds.y72 || bh <= c->thresholds.y15 || thin) {
                return true;
            }
        }
        if (BlobsConnected(c, m, b)) {
            return true;
        }
    }
    return false;
}

// Callers only ask whether the answer is 0. If y300 were 300, objects of 900 rows or more would
// answer 0, those from 400 rows on would be judged by their row profile, and lower ones by how
// many sizeable blobs they hold.
int LargeObjectTest(LayoutContext* c, const LayoutNode* n) {
    int32_t h = RectHeight(n);
    int32_t y300 = c->thresholds.y300;
    if (h >= 3 * y300) {
        return 0;
    }
    if (h >= 4 * y300 / 3) {
        return RowProfileTest(c, n->left, n->top, n->right, n->bottom, 1);
    }
    int count = 0;
    for (const Blob* b = WordFirstBlob(n); b != nullptr; b = b->next) {
        count += (RectHeight(b) > kObjectBlobRows && RectWidth(b) > kObjectBlobColumns) ? 1 : 0;
    }
    return count;
}

void GraphicDenseMark(LayoutNode* g) {
    int64_t covered = 0;
    for (const Blob* b = WordFirstBlob(g); b != nullptr; b = b->next) {
        // Overlapping boxes are counted more than once, so the sum can exceed the area of the
        // graphic.
        covered += int64_t{RectWidth(b)} * RectHeight(b);
    }
    int64_t area = int64_t{RectWidth(g)} * RectHeight(g);
    if (3 * covered >= area || area - covered < kDenseSlack) {
        g->flags |= kNodeDense;
    }
    // This must come last because it overrides the mark. An area of 300000 with 150000 covered
    // passes the one-third rule, yet its 150000 uncovered cells clear the flag again.
    if (area - covered > kDenseUndo) {
        g->flags &= static_cast<uint16_t>(~kNodeDense);
    }
}

namespace {

bool IsBarShape(const LayoutNode* n) {
    return RectHeight(n) >= kTallBarRows && RectWidth(n) <= kTallBarColumns;
}

void ToGraphicsOrBars(LayoutContext* c, LayoutNode* n) {
    if (IsBarShape(n)) {
        n->next = c->vertical_rules;
        c->vertical_rules = n;
        return;
    }
    n->next = c->graphics;
    c->graphics = n;
    GraphicDenseMark(n);
}

void ToPictureCandidates(LayoutContext* c, LayoutNode* n) {
    // The node becomes the word of a new line, so links left from elsewhere must not come along.
    n->next = nullptr;
    n->link = nullptr;
    LayoutNode* line = LineFromWord(c, n);
    line->next = c->picture_candidates;
    c->picture_candidates = line;
}

// Searches from the head each time, since growing an object takes blobs out of the list. Skipping
// used blobs lets the caller's loop end although text blobs return to the list.
Blob* SeedTake(LayoutContext* c) {
    for (Blob** link = &c->blobs; *link != nullptr; link = &(*link)->next) {
        Blob* b = *link;
        if (RectHeight(b) >= c->thresholds.y72 && RectWidth(b) >= kSeedMinColumns && !BlobUsed(b)) {
            *link = b->next;
            b->next = nullptr;
            return b;
        }
    }
    return nullptr;
}

void BlobsGiveBack(LayoutContext* c, LayoutNode* n, uint16_t mark) {
    Blob* b = WordFirstBlob(n);
    while (b != nullptr) {
        // The insertion relinks the blob, so its successor is read first.
        Blob* next = b->next;
        b->flags |= mark;
        BlobListInsert(c, b);
        b = next;
    }
    // The blobs belong to the page's list again, so the emptied node must not keep pointing at
    // them.
    n->first_child = n->last_child = nullptr;
}

void BarsReview(LayoutContext* c) {
    LayoutNode** link = &c->vertical_rules;
    while (*link != nullptr) {
        LayoutNode* v = *link;
        // Done before the width check because the blobs taken here can widen the bar.
        BarNarrowBlobsTake(c, v);
        if (RectWidth(v) < kWideBarColumns) {
            link = &v->next;
            continue;
        }
        *link = v->next;
        v->next = nullptr;
        while (ObjectGrow(c, v) > 0) {
        }
        if (LargeObjectTest(c, v) != 0) {
            ToPictureCandidates(c, v);
        } else if (RectHeight(v) < kTallBarRows || RectWidth(v) > kTallBarColumns) {
            v->next = c->graphics;
            c->graphics = v;
            GraphicDenseMark(v);
        } else {
            // The bar goes back to its old place and the link steps past it; otherwise it would be
            // reviewed again without end. In the other two branches the link already points at the
            // next bar.
            v->next = *link;
            *link = v;
            link = &v->next;
        }
    }
}

}  // namespace

// The first bar in the list that touches the blob takes it, even if others touch it too. Without
// one, the blob starts a bar of its own.
void BarBlobAdd(LayoutContext* c, Blob* b) {
    for (LayoutNode* v = c->vertical_rules; v != nullptr; v = v->next) {
        if (TouchAll(v, b)) {
            ObjectBlobAdd(v, b);
            return;
        }
    }
    LayoutNode* bar = WordFromBlob(c, b);
    bar->next = c->vertical_rules;
    c->vertical_rules = bar;
}

// A single pass that takes only one-column blobs, and like the growing pass it relies on the left
// order to stop early.
void BarNarrowBlobsTake(LayoutContext* c, LayoutNode* v) {
    Blob** link = &c->blobs;
    while (*link != nullptr && (*link)->left < v->right + 2) {
        Blob* b = *link;
        if (RectWidth(b) == 1 && TouchAll(v, b)) {
            *link = b->next;
            ObjectBlobAdd(v, b);
        } else {
            link = &b->next;
        }
    }
}

void LargeObjectsGrow(LayoutContext* c) {
    while (Blob* seed = SeedTake(c)) {
        seed->flags |= kBlobUsed;
        LayoutNode* n = WordFromBlob(c, seed);
        while (ObjectGrow(c, n) > 0) {
        }
        // An object that answers 0 skips the run classification and goes straight to the graphics
        // or bars, as does one whose runs are neither picture nor text.
        if (LargeObjectTest(c, n) != 0) {
            int kind = BlockRunsClassify(c, n, nullptr);
            if (kind == kRunsPicture) {
                ToPictureCandidates(c, n);
                continue;
            }
            if (kind == kRunsText) {
                BlobsGiveBack(c, n, kBlobUsed);
                continue;
            }
        }
        ToGraphicsOrBars(c, n);
    }
    for (Blob** link = &c->blobs; *link != nullptr;) {
        Blob* b = *link;
        int32_t h = RectHeight(b);
        int32_t w = RectWidth(b);
        // Blobs of up to three columns are too narrow to be seeds, so the tall ones among them are
        // collected here. The used mark is not checked, so a blob given back as text can still
        // become a bar.
        if ((h >= kThinBarRows && w <= kThinBarColumns) ||
            (h >= kTallBarRows && w <= kTallBarColumns)) {
            *link = b->next;
            b->next = nullptr;
            BarBlobAdd(c, b);
        } else {
            link = &b->next;
        }
    }
    BarsReview(c);
}

}  // namespace qel
