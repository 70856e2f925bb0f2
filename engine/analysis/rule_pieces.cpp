// Finding and erasing rule pieces, and clearing grid strokes.
#include "analysis/rule_pieces.h"

#include <algorithm>

#include "analysis/bit_tables.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_list.h"
#include "analysis/layout_memory.h"

namespace qel {
namespace {

constexpr int kDenseBytePixels = 6;
constexpr int32_t kPieceMinBytes = 6;  // a piece is a run of more than this many dense bytes
constexpr int32_t kPieceRightMargin = 2;
constexpr int32_t kEraseStepColumns = 30;
constexpr uint32_t kEraseStepPixels = 16;

// Columns are bytes of a row, eight pixels each. The width must be at least 1, or the clamp's
// bounds would be reversed.
int32_t ClampColumn(const LayoutContext* c, int32_t x) {
    return std::clamp<int32_t>(x, 0, c->width - 1);
}

Blob* PieceMake(LayoutContext* c, int32_t left, int32_t right, int32_t row) {
    Blob* p = LayoutNew<Blob>(c);
    p->left = static_cast<int16_t>(left);
    p->right = static_cast<int16_t>(right);
    p->top = p->bottom = static_cast<int16_t>(row);
    return p;
}

}  // namespace

// Treats the row two above the piece as a sample of what stood there before the rule, and keeps in
// the three rows round the piece only the bits also set in it. If that row is missing or too full
// of ink to be letters, the three rows are cleared. Only piece->top is used for the rows.
void RulePieceErase(LayoutContext* c, const Blob* piece) {
    int32_t r = piece->top;
    int32_t l = ClampColumn(c, piece->left - 1);
    int32_t rt = ClampColumn(c, piece->right + 1);
    const uint8_t* above = LayoutRow(c, r - 2);
    uint32_t count =
        above == nullptr ? 0 : BitCountBytes(above + l, static_cast<uint32_t>(rt - l + 1));
    // 16 pixels for each started step: a piece 60 columns wide allows (60 / 30 + 1) * 16 = 48
    // pixels, so 49 clear the rows.
    uint32_t limit =
        static_cast<uint32_t>((piece->right - piece->left + 1) / kEraseStepColumns + 1) *
        kEraseStepPixels;
    bool clear = count > limit;
    for (int32_t y = r - 1; y <= r + 1; ++y) {
        uint8_t* row = LayoutRow(c, y);
        if (row == nullptr) {
            continue;
        }
        for (int32_t x = l; x <= rt; ++x) {
            row[x] = (clear || above == nullptr) ? 0 : static_cast<uint8_t>(row[x] & above[x]);
        }
    }
}

Blob* RulePiecesFind(LayoutContext* c, const Blob* box) {
    // Erasing reads two rows above a piece and writes one below it, hence the wider range.
    LayoutRowsGuard rows(c, box->top - 2, box->bottom + 1);
    int32_t l = ClampColumn(c, box->left - 1);
    int32_t rt = ClampColumn(c, box->right + 1);
    int32_t right_limit = std::max<int32_t>(c->area_right - kPieceRightMargin, 0);
    Blob* pieces = nullptr;
    Blob** tail = &pieces;
    for (int32_t y = std::max<int32_t>(box->top, 0); y <= box->bottom; ++y) {
        const uint8_t* row = LayoutRow(c, y);
        if (row == nullptr) {
            continue;
        }
        int32_t run = 0;
        // Goes one column past the end so that a run reaching rt is closed as well; the bound is
        // tested before row[x] is read.
        for (int32_t x = l; x <= rt + 1; ++x) {
            bool dense = x <= rt && kBitCountTable[row[x]] >= kDenseBytePixels;
            if (dense) {
                ++run;
                continue;
            }
            if (run > kPieceMinBytes) {
                // With columns 10 to 16 dense, the run closes at x = 17 with run = 7, giving
                // 10..16. A run of 6 is too short.
                int32_t first = x - run;
                int32_t last = x - 1;
                // Only a run reaching the box's right edge is cut back to the limit, which can
                // leave nothing of it.
                if (last >= box->right) {
                    last = std::min(last, right_limit);
                }
                if (last >= first) {
                    *tail = PieceMake(c, first, last, y);
                    tail = &(*tail)->next;
                }
            }
            run = 0;
        }
    }
    // Erasing waits until all rows are searched, since it alters the row below, which would no
    // longer count as dense. It must go top first: for a rule from row 150, the first piece masks
    // rows 149 to 151 with row 148, and the next uses the already masked row 149, so letter stems
    // are carried down through the rule.
    for (const Blob* p = pieces; p != nullptr; p = p->next) {
        RulePieceErase(c, p);
    }
    return pieces;
}

void RulePiecesErase(LayoutContext* c) {
    for (const Blob* p = c->new_blobs->next; p != nullptr; p = p->next) {
        LayoutRowsGuard rows(c, p->top - 2, p->top + 1);
        RulePieceErase(c, p);
    }
}

// Clears one byte column, p->left, for each piece. The pieces must lie within the stroke's own
// rows, as only those are held by the guard.
void VerticalStrokeErase(LayoutContext* c, const LayoutNode* stroke) {
    LayoutRowsGuard rows(c, stroke->top, stroke->bottom);
    for (const Blob* p = WordFirstBlob(stroke); p != nullptr; p = p->next) {
        if (p->left < 0 || p->left >= c->width) {
            continue;
        }
        for (int32_t y = p->top; y <= p->bottom; ++y) {
            uint8_t* row = LayoutRow(c, y);
            if (row != nullptr) {
                row[p->left] = 0;
            }
        }
    }
}

namespace {

// A stroke sharing even one edge with the region doesn't count as inside.
bool StrictlyInside(const LayoutNode* s, const PictureRegion* r) {
    return s->left > r->left && s->right < r->right && s->top > r->top && s->bottom < r->bottom;
}

}  // namespace

// Within a region the boxes come before the strokes, because a cleared stroke would break the
// dense runs: 13 dense bytes with the middle one cleared leave two runs of 6, both too short.
// Strokes stay on their lists; only their pixels go.
void PictureStrokesCut(LayoutContext* c) {
    for (PictureRegion* r = c->picture_regions; r != nullptr; r = r->next) {
        for (const Blob* box = r->boxes; box != nullptr; box = box->next) {
            Blob* pieces = RulePiecesFind(c, box);
            if (pieces != nullptr) {
                // The earlier pieces are hung behind the new ones, so the last box's pieces come
                // first, each box's own still top row first.
                ListAppend(&pieces, c->new_blobs->next);
                c->new_blobs->next = pieces;
            }
        }
        for (const LayoutNode* s = r->strokes; s != nullptr; s = s->next) {
            VerticalStrokeErase(c, s);
        }
        for (const LayoutNode* s = c->vertical_strokes; s != nullptr; s = s->next) {
            if (StrictlyInside(s, r)) {
                VerticalStrokeErase(c, s);
            }
        }
    }
}

}  // namespace qel
