// Bars after the rule searches: each takes its broken pieces, and short bars
// that turn out to be strokes of letters go back to the blobs.
#include <algorithm>

#include "analysis/band_scan.h"
#include "analysis/large_objects.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_node_ops.h"

namespace qel {
namespace {

constexpr int32_t kPieceMaxColumns = 3;
// A byte column is 8 pixels wide, so 80 rows to a column means ten times as tall as wide: a bar 4
// columns wide stops counting as a stroke by shape only above 320 rows.
constexpr int32_t kUprightFactor = 80;
constexpr int32_t kStrokeMinColumns = 4;
constexpr int32_t kLetterMaxColumns = 13;

// OR of one byte column over rows top..bottom.
uint8_t ColumnOr(LayoutContext* c, int32_t column, int32_t top, int32_t bottom) {
    if (column < 0 || column >= c->width) {
        return 0;
    }
    LayoutRowsGuard rows(c, top, bottom);
    uint8_t acc = 0;
    for (int32_t y = std::max(top, 0); y <= bottom; ++y) {
        const uint8_t* r = LayoutRow(c, y);
        if (r != nullptr) {
            acc = static_cast<uint8_t>(acc | r[column]);
        }
    }
    return acc;
}

}  // namespace

// A blob clear of the bar's rows joins with no look at the pixels. One that shares rows has to
// cover the columns of a touching bar blob, or meet ink just past its own edge within the shared
// rows.
bool BlobJoinsBar(LayoutContext* c, const LayoutNode* v, const Blob* b) {
    if (b->bottom < v->top || b->top > v->bottom) {
        return true;
    }
    for (const Blob* m = WordFirstBlob(v); m != nullptr; m = m->next) {
        if (!TouchH(m, b) || !OverlapV(m, b)) {
            continue;
        }
        if (m->left >= b->left && m->right <= b->right) {
            return true;
        }
        int32_t top = std::max(m->top, b->top);
        int32_t bottom = std::min(m->bottom, b->bottom);
        if (m->right > b->right) {
            uint8_t acc = ColumnOr(c, b->right + 1, top, bottom);
            if ((acc & 0x80) != 0 || (m->left < b->left && (acc & 0x01) != 0)) {
                return true;
            }
        } else if (m->left < b->left) {
            // Bit 0x01 is the last pixel of the column to the left, the one directly against b's
            // edge.
            if ((ColumnOr(c, b->left - 1, top, bottom) & 0x01) != 0) {
                return true;
            }
        }
    }
    return false;
}

int BarPiecesTake(LayoutContext* c, LayoutNode* v) {
    // The gap above or below the bar must stay under twice y15: with y15 at 10 and a bar ending at
    // row 100, a blob starting at row 119 qualifies and one at 120 does not.
    int32_t reach = 2 * c->thresholds.y15;
    int moved = 0;
    Blob** link = &c->blobs;
    // The early stop relies on c->blobs being ordered by left edge.
    while (*link != nullptr && (*link)->left < v->right + 2) {
        Blob* b = *link;
        if (RectWidth(b) < kPieceMaxColumns && TouchH(v, b) && v->bottom + reach > b->top &&
            b->bottom + reach > v->top && BlobJoinsBar(c, v, b)) {
            *link = b->next;
            WordBlobAdd(v, b);
            ++moved;
        } else {
            link = &b->next;
        }
    }
    return moved;
}

bool BarIsStroke(const LayoutContext* c, const LayoutNode* v) {
    if (RectHeight(v) >= c->thresholds.y300) {
        return false;
    }
    if (kUprightFactor * RectWidth(v) >= RectHeight(v) && RectWidth(v) >= kStrokeMinColumns) {
        return true;
    }
    // A narrow neighbour within one column of the bar and level with it marks the bar as part of a
    // letter.
    for (const Blob* b = c->blobs; b != nullptr && b->left <= v->right + 1; b = b->next) {
        if (RectWidth(b) < kLetterMaxColumns && b->right >= v->left - 1 && OverlapV(b, v)) {
            return true;
        }
    }
    return false;
}

void BarsDissolve(LayoutContext* c) {
    bool moved = true;
    // A piece taken can bring others within reach, so passes repeat until one takes nothing. Each
    // piece leaves c->blobs, so the loop ends.
    while (moved) {
        moved = false;
        for (LayoutNode* v = c->vertical_rules; v != nullptr; v = v->next) {
            // The call stands left of the || so that it still runs once moved is true.
            moved = BarPiecesTake(c, v) > 0 || moved;
        }
    }
    for (LayoutNode** link = &c->vertical_rules; *link != nullptr;) {
        LayoutNode* v = *link;
        if (!BarIsStroke(c, v)) {
            link = &v->next;
            continue;
        }
        *link = v->next;
        Blob* b = WordFirstBlob(v);
        while (b != nullptr) {
            // Read before the insert, which relinks the blob into c->blobs.
            Blob* next = b->next;
            BlobListInsert(c, b);
            b = next;
        }
        v->first_child = v->last_child = nullptr;
    }
}

}  // namespace qel
