// Column structure of zones and the relation tests between zones. A column
// model is taken from the zone's widest row and then widened by every piece
// that matches one of its columns; the measurements of width, gap and
// alignment are made over the widened columns.
#include "analysis/zone_columns.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "analysis/layout_geometry.h"
#include "analysis/picture_region.h"

namespace qel {
namespace {

// Only the column count applies this height; lower pieces still take part in widening, in the
// width means and in the gaps between neighbours.
constexpr int32_t kColumnPieceMinHeight = 10;
constexpr int32_t kColumnGapMin = 7;
constexpr int32_t kNarrowGapValue = 6;  // small gaps of a regular table count as this
constexpr int32_t kMinMeanPieceWidth = 10;
constexpr int32_t kTallBetweenRows = 128;
constexpr int32_t kManyBlocks = 2;

// Rounds up for either sign, because integer division truncates towards zero: 7 over 2 gives 4 and
// -7 over 2 gives -3. n must be positive, so callers deal with an empty count first.
int32_t CeilDiv(int64_t sum, int64_t n) {
    if (sum >= 0) {
        return static_cast<int32_t>((sum + n - 1) / n);
    }
    return static_cast<int32_t>(-((-sum) / n));
}

// Gap between a piece and the one after it in its row (negative on overlap).
int32_t PieceGap(const LayoutNode* p, const LayoutNode* next) {
    return int32_t{next->left} - p->right - 1;
}

bool MatchesColumn(const LayoutNode* p, const ColumnModel& m, int32_t k) {
    return PieceMatchesColumn(p, m.left[k], m.right[k]);
}

// ZoneColumnCount itself has no upper limit; the cap makes this count agree with the number of
// columns ColumnExtents stores.
int32_t ColumnCountCapped(const Zone* zone) {
    return std::min(ZoneColumnCount(zone, nullptr), kMaxColumns);
}

// The widened model of a zone.
void WidenedModel(const Zone* zone, ColumnModel* m) {
    // The order matters: widening matches pieces against edges already in the model and adds no
    // columns of its own.
    ColumnExtents(zone, m);
    ColumnsWiden(zone, m);
}

// Measured against the narrower zone, so a narrow zone under a wide one passes easily: widths 40
// and 100 need 20 shared columns.
bool HalfOverlapH(const Zone* a, const Zone* b) {
    return 2 * OvH(a, b) >= std::min(ZoneWidth(a), ZoneWidth(b));
}

}  // namespace

// The shared width must reach two thirds of the narrower of piece and column. covered can exceed
// the real overlap when one contains the other, but the test holds then anyway. For column 10..39,
// piece 20..49 shares 20 of 30 and matches, while piece 30..59 shares 10 and does not.
bool PieceMatchesColumn(const LayoutNode* p, int32_t l, int32_t r) {
    int32_t covered = std::min(int32_t{p->right} - l + 1, r - p->left + 1);
    return 3 * covered >= 2 * std::min(r - l + 1, RectWidth(p));
}

// Counts the groups of pieces set apart by wide gaps. Pieces 10..20, 23..30 and 50..60, if tall
// enough, give 2, because the second stands too close to the first to open a column.
int32_t RowColumnCount(const LayoutNode* block) {
    int32_t n = 0;
    const LayoutNode* q = nullptr;
    for (const LayoutNode* p = BlockFirstLine(block); p != nullptr; p = p->next) {
        if (RectHeight(p) >= kColumnPieceMinHeight &&
            (q == nullptr || HGap(p, q) >= kColumnGapMin)) {
            ++n;
        }
        // Low pieces become the neighbour too, so the gap is measured from the piece directly
        // before, whether or not that one was counted.
        q = p;
    }
    return n;
}

int32_t ZoneColumnCount(const Zone* zone, const LayoutNode** model_row) {
    int32_t best = 0;
    const LayoutNode* row = nullptr;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        int32_t n = RowColumnCount(b);
        // The strict comparison keeps the earliest row on a tie. A zone without a countable piece
        // gives 0 and a null model row.
        if (n > best) {
            best = n;
            row = b;
        }
    }
    if (model_row != nullptr) {
        *model_row = row;
    }
    return best;
}

// Fills the model from the single row with the most columns. The row span is only given its empty
// start here; ColumnsWiden measures it. Entries of left and right past count stay unset.
void ColumnExtents(const Zone* zone, ColumnModel* m) {
    const LayoutNode* row = nullptr;
    int32_t n = std::min(ZoneColumnCount(zone, &row), kMaxColumns);
    m->count = 0;
    m->span_top = zone->bottom;
    m->span_bottom = zone->top;
    if (row == nullptr) {
        return;
    }
    const LayoutNode* q = nullptr;
    for (const LayoutNode* p = BlockFirstLine(row); p != nullptr; q = p, p = p->next) {
        // Height is not tested here, so a low piece may open a column. Once n columns are open,
        // later pieces of the row are folded into the last one.
        if ((q == nullptr || HGap(p, q) >= kColumnGapMin) && m->count < n) {
            m->left[m->count] = p->left;
            m->right[m->count] = p->right;
            ++m->count;
        } else if (m->count > 0) {
            // Pieces are ordered by left edge, which does not order their right edges, hence the
            // maximum.
            m->right[m->count - 1] = std::max(m->right[m->count - 1], int32_t{p->right});
        }
    }
}

void ColumnsWiden(const Zone* zone, ColumnModel* m) {
    // The span starts inverted so that the first matching piece sets both ends; pieces that match
    // no column leave it alone.
    m->span_top = zone->bottom;
    m->span_bottom = zone->top;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        for (const LayoutNode* p = BlockFirstLine(b); p != nullptr; p = p->next) {
            int32_t first = 0;
            while (first < m->count && !MatchesColumn(p, *m, first)) {
                ++first;
            }
            if (first == m->count) {
                continue;
            }
            // The first column is an exception: a piece matching it and a later one still widens
            // it. With columns 10..40 and 60..100, a piece 10..100 stretches column 0 to 10..100.
            bool later = false;
            for (int32_t k = first + 1; k < m->count && !later; ++k) {
                later = MatchesColumn(p, *m, k);
            }
            if (later && first != 0) {
                continue;  // straddles two columns: it belongs to neither
            }
            // Edges move while the rows are being walked, so later pieces are matched against the
            // widened column and the order of the blocks can affect the result.
            m->left[first] = std::min(m->left[first], int32_t{p->left});
            m->right[first] = std::max(m->right[first], int32_t{p->right});
            m->span_top = std::min(m->span_top, int32_t{p->top});
            m->span_bottom = std::max(m->span_bottom, int32_t{p->bottom});
        }
    }
}

// Returns the capped column count, or 0 when the rows contradict the model. Callers therefore
// cannot tell a contradiction from a zone with no columns, and treat both as unusable.
int32_t ZoneColumnsConsistent(const Zone* zone) {
    int32_t n = ColumnCountCapped(zone);
    if (n < 2) {
        return n;
    }
    ColumnModel m;
    ColumnExtents(zone, &m);
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        // Rows of one column, such as a heading across the table, may span several columns without
        // spoiling the structure.
        if (RowColumnCount(b) <= 1) {
            continue;
        }
        for (const LayoutNode* p = BlockFirstLine(b); p != nullptr; p = p->next) {
            int32_t matched = 0;
            for (int32_t k = 0; k < m.count; ++k) {
                matched += MatchesColumn(p, m, k) ? 1 : 0;
            }
            // A piece over two columns breaks the structure unless it also matches column 0, the
            // same exception that widening makes. The edges used here are those of the model row,
            // not widened.
            if (matched >= 2 && !MatchesColumn(p, m, 0)) {
                return 0;
            }
        }
    }
    return n;
}

// For a table this is the height of the rows with pieces that took part in widening, so text
// outside the columns above or below is left out. Other zones give their full height.
int32_t ZoneColumnHeight(const Zone* zone) {
    if (ColumnCountCapped(zone) < 2) {
        return ZoneHeight(zone);
    }
    ColumnModel m;
    WidenedModel(zone, &m);
    return std::max(0, m.span_bottom - m.span_top + 1);
}

int32_t ZoneMeanPieceWidth(const Zone* zone) {
    int64_t sum = 0;
    int64_t n = 0;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        for (const LayoutNode* p = BlockFirstLine(b); p != nullptr; p = p->next) {
            sum += RectWidth(p);
            ++n;
        }
    }
    return n == 0 ? 0 : CeilDiv(sum, n);
}

// Unlike the zone-wide mean, this rounds down and is never below 10 once a piece matches: widths 4
// and 6 give 10, not 5. A result of 0 therefore always means that no piece matched.
int32_t ColumnMeanPieceWidth(const Zone* zone, int32_t l, int32_t r) {
    int64_t sum = 0;
    int64_t n = 0;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        for (const LayoutNode* p = BlockFirstLine(b); p != nullptr; p = p->next) {
            if (PieceMatchesColumn(p, l, r)) {
                sum += RectWidth(p);
                ++n;
            } else if (p->left > r) {
                // Relies on the pieces of a row being in order of left edge, as ZoneBlocksBuild
                // chains them.
                break;
            }
        }
    }
    if (n == 0) {
        return 0;
    }
    return std::max(kMinMeanPieceWidth, static_cast<int32_t>(sum / n));
}

// Takes the widest column by its mean piece width, so one wide column is not hidden by many narrow
// ones as it would be in the zone-wide mean.
int32_t ZoneColumnMaxWidth(const Zone* zone) {
    if (ColumnCountCapped(zone) < 2) {
        return ZoneMeanPieceWidth(zone);
    }
    ColumnModel m;
    WidenedModel(zone, &m);
    int32_t best = 0;
    for (int32_t k = 0; k < m.count; ++k) {
        best = std::max(best, ColumnMeanPieceWidth(zone, m.left[k], m.right[k]));
    }
    return best;
}

// first_column counts from 0, so passing 1 leaves out a leading column of labels. It has no effect
// on a zone with fewer than two columns, where the mean piece width is returned instead.
int32_t ZoneColumnWidthMean(const Zone* zone, int32_t first_column) {
    int32_t n = ColumnCountCapped(zone);
    if (n < 2) {
        return ColumnMeanPieceWidth(zone, zone->left, zone->right);
    }
    if (first_column >= n) {
        return 0;
    }
    ColumnModel m;
    WidenedModel(zone, &m);
    int32_t lo = INT32_MAX;
    int32_t hi = 0;
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t k = std::max(first_column, 0); k < m.count; ++k) {
        int32_t w = m.right[k] - m.left[k] + 1;
        lo = std::min(lo, w);
        hi = std::max(hi, w);
        sum += w;
        ++count;
    }
    // The mean is meaningful only for columns of similar width; otherwise 0 is returned. Widths 40
    // and 60 just pass and give 50, while 39 and 60 give 0.
    if (count == 0 || 3 * int64_t{lo} < 2 * int64_t{hi}) {
        return 0;
    }
    return static_cast<int32_t>(sum / count);
}

// Returns the smallest typical gap between neighbouring columns, or 0 when there is no gap to
// measure or the gaps are too uneven.
int32_t ZoneColumnGapMean(const Zone* zone) {
    int32_t n = ColumnCountCapped(zone);
    if (n < 2) {
        return 0;
    }
    ColumnModel m;
    WidenedModel(zone, &m);
    int32_t largest = 0;
    int32_t smallest = ZoneWidth(zone);
    // With more than two columns the first gap is not measured: a first
    // column of labels is often set apart further than the rest.
    for (int32_t k = (m.count == 2 ? 1 : 2); k < m.count; ++k) {
        int64_t sum = 0;
        int32_t rows = 0;
        for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
            for (const LayoutNode* p = BlockFirstLine(b); p != nullptr; p = p->next) {
                // Only directly neighbouring pieces count, so a row with an empty cell in either
                // column adds nothing; each row gives at most one measurement per gap.
                if (p->next != nullptr && MatchesColumn(p, m, k - 1) &&
                    MatchesColumn(p->next, m, k)) {
                    sum += PieceGap(p, p->next);
                    ++rows;
                    break;
                }
            }
        }
        int32_t value = rows == 0 ? 0 : CeilDiv(sum, rows);
        // The mean gap of the rows is averaged with the white space between the widened columns.
        // Row gaps 10 and 13 round up to 12, and with 8 white columns the value becomes 10.
        int32_t d = m.left[k] - m.right[k - 1] - 1;
        if (d > 0) {
            value = (value + d) / 2;
        }
        largest = std::max(largest, value);
        smallest = std::min(smallest, value);
    }
    // Raising small gaps keeps tight tables from failing the ratio test below. Gaps 3 and 8 become
    // 6 and 8, which pass and give 6; unraised, 24 against 15 would fail.
    if (largest <= 3 * smallest && smallest <= 3 * largest) {
        largest = largest < kColumnGapMin ? kNarrowGapValue : largest;
        smallest = smallest < kColumnGapMin ? kNarrowGapValue : smallest;
    }
    // Allows a ratio of up to 5 to 3: gaps 12 and 20 give 12, but 12 and 21 give 0.
    return 3 * largest > 5 * smallest ? 0 : smallest;
}

namespace {

// Mean (rounded up) of the right edges of the rows' last pieces that match
// the zone's last model column; of the left edges of the rows' first pieces
// that match its first column when `first` is set.
int32_t EdgeColumnMean(const Zone* zone, bool first) {
    ColumnModel m;
    ColumnExtents(zone, &m);
    if (m.count == 0) {
        return 0;
    }
    int32_t k = first ? 0 : m.count - 1;
    int64_t sum = 0;
    int32_t n = 0;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        const LayoutNode* p = BlockFirstLine(b);
        if (p == nullptr) {
            continue;
        }
        while (!first && p->next != nullptr) {
            p = p->next;
        }
        // A row whose end piece lies elsewhere, for example one that stops before the last column,
        // has no say in the mean.
        if (MatchesColumn(p, m, k)) {
            sum += first ? p->left : p->right;
            ++n;
        }
    }
    return n == 0 ? 0 : CeilDiv(sum, n);
}

}  // namespace

// The zones may come in either order. Overlapping columns give 0; otherwise the result is at least
// 6.
int32_t ZonesColumnGap(const Zone* a, const Zone* b) {
    const Zone* left = a;
    const Zone* right = b;
    if (b->left < a->right) {
        if (b->right >= a->left) {
            return 0;
        }
        left = b;
        right = a;
    }
    int32_t mean_right = EdgeColumnMean(left, false);
    int32_t mean_left = EdgeColumnMean(right, true);
    int32_t d = HGap(left, right);
    if (d > 0) {
        // Three parts zone distance to one part distance between the mean column edges, so one
        // protruding row has less effect. A zone distance of 20 and a mean distance of 28 give 22.
        return std::max(kNarrowGapValue, (3 * d + mean_left - mean_right - 1) / 4);
    }
    return std::max(kNarrowGapValue, (mean_left - mean_right - 1) / 4);
}

// column counts from 1, and lower values mean the first. The code starts with all alignments
// possible and each row strikes out those it contradicts, so several bits may remain.
uint16_t ColumnAlignmentCode(const Zone* zone, int32_t column) {
    int32_t k = std::max(column, 1) - 1;
    ColumnModel m;
    WidenedModel(zone, &m);
    if (k >= m.count) {
        return kAlignAll;
    }
    int32_t l = m.left[k];
    int32_t r = m.right[k];
    int32_t mid = (l + r) / 2;
    int32_t width = r - l + 1;
    // The tolerance is a fifth of the width, but at least 2. Columns narrower than 5 cannot be
    // judged and keep all alignments.
    int32_t t = width / 5;
    if (t == 0) {
        return kAlignAll;
    }
    t = t == 1 ? 2 : t;
    uint16_t code = kAlignAll;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        int32_t lo = INT32_MAX;
        int32_t hi = INT32_MIN;
        for (const LayoutNode* p = BlockFirstLine(b); p != nullptr; p = p->next) {
            int32_t centre = (int32_t{p->left} + p->right) / 2;
            // Wider pieces and those centred outside the column belong to something else, such as
            // a heading, and must not influence the alignment.
            if (l < centre && centre < r && RectWidth(p) <= width) {
                lo = std::min(lo, int32_t{p->left});
                hi = std::max(hi, int32_t{p->right});
            }
        }
        if (lo > hi) {
            continue;
        }
        // In column 100..199 the tolerance is 20. A row at 130..199 starts too far in for left
        // alignment, but ends at the right edge and has its centre only 15 off, so right and
        // centre remain.
        if (lo - t > l) {
            code &= static_cast<uint16_t>(~kAlignLeft);
        }
        if (hi + t < r) {
            code &= static_cast<uint16_t>(~kAlignRight);
        }
        if (std::abs((lo + hi) / 2 - mid) > t) {
            code &= static_cast<uint16_t>(~kAlignCentre);
        }
    }
    return code;
}

// Packs three bits per column, with the last column lowest. Two columns give two fields; more give
// first, middle and last, the middle of five being the third. FirstColumnField depends on this
// layout.
uint16_t ZoneAlignmentCode(const Zone* zone) {
    int32_t n = ZoneColumnsConsistent(zone);
    if (n == 0) {
        return kAlignAll;
    }
    uint16_t first = ColumnAlignmentCode(zone, 1);
    if (n == 1) {
        return first;
    }
    if (n == 2) {
        return static_cast<uint16_t>(first * 8 + ColumnAlignmentCode(zone, 2));
    }
    uint16_t middle = ColumnAlignmentCode(zone, (n + 1) / 2);
    return static_cast<uint16_t>((first * 8 + middle) * 8 + ColumnAlignmentCode(zone, n));
}

// Not symmetric: a left-aligned a beside a right-aligned b passes, the reverse needs a common bit.
// The caller passes the column on the left as a.
bool AlignmentsCompatible(uint16_t a, uint16_t b) {
    return (a & b) != 0 || ((a & kAlignLeft) != 0 && (b & kAlignRight) != 0);
}

bool ZoneIsNarrowColumns(const LayoutContext* c, const Zone* zone) {
    // Any state bit rules the zone out, whether a remaining split budget or a graphic or picture
    // flag.
    if (zone->state != 0) {
        return false;
    }
    int32_t n = ZoneColumnsConsistent(zone);
    int32_t x30 = c->thresholds.x30;
    if (n == 0) {
        return false;
    }
    if (n == 1) {
        return ZoneMeanPieceWidth(zone) <= x30 * 3 / 2;
    }
    // Both limits are needed: the mean alone could hide one wide column among narrow ones.
    return ZoneMeanPieceWidth(zone) <= x30 && ZoneColumnMaxWidth(zone) <= x30 * 3 / 2;
}

bool ZoneIsRunningText(const LayoutContext* c, const Zone* zone) {
    if (zone->blocks == nullptr || ZoneColumnCount(zone, nullptr) > 1) {
        return false;
    }
    // Justified lines may be cut into pieces at their word gaps, so the rows
    // are measured whole: the width of the row, not of its pieces.
    int64_t sum = 0;
    int64_t rows = 0;
    for (const LayoutNode* b = zone->blocks; b != nullptr; b = BlockNext(b)) {
        sum += RectWidth(b);
        ++rows;
    }
    // With x30 at 40 the rows must average more than 60 byte columns.
    return sum > rows * (c->thresholds.x30 * 3 / 2);
}

bool NarrowPiecesBoth(const LayoutContext* c, const Zone* a, const Zone* b) {
    int32_t wa = ZoneMeanPieceWidth(a);
    int32_t wb = ZoneMeanPieceWidth(b);
    int32_t x30 = c->thresholds.x30;
    if (std::max(wa, wb) > x30 * 3 / 2 || std::min(wa, wb) > x30) {
        return false;
    }
    // Two widths within their own limits can still fail together: with x30 at 40, 30 and 50 pass,
    // but 35 and 50 average 43 and fail.
    return (wa + wb + 1) / 2 <= x30;
}

// Needs a to start no further right than b and to share three quarters of the shorter height. Only
// zones listed after a and before b are examined, or up to the end of the list if b does not
// follow, so the answer depends on list order.
bool SideBySideClear(const LayoutContext* /*c*/, const Zone* a, const Zone* b) {
    if (a->left > b->left || 4 * OvV(a, b) < 3 * std::min(ZoneHeight(a), ZoneHeight(b))) {
        return false;
    }
    for (const Zone* q = a->next; q != nullptr && q != b; q = q->next) {
        if (!OverlapV(q, a) && !OverlapV(q, b)) {
            continue;
        }
        if (a->right <= q->left && q->right <= b->left) {
            return false;  // a zone stands between them
        }
        // A zone sharing half the columns counts as part of the same column and does no harm; one
        // that merely juts out of a, clear of b, breaks the layout.
        if (OverlapH(q, a) && !HalfOverlapH(q, a) && q->left > a->left &&
            (q->left > int32_t{b->right} + 1 || int32_t{q->right} + 1 < b->left)) {
            return false;
        }
        if (OverlapH(q, b) && !HalfOverlapH(q, b) && !TouchH(q, a) && q->right < b->right) {
            return false;
        }
    }
    return true;
}

namespace {

struct RowSpan {
    int32_t top;
    int32_t bottom;
};

// Crossing the white columns [x0, x1] at all.
template <typename R>
bool CrossesColumns(const R* q, int32_t x0, int32_t x1) {
    // Also works when the zones touch and x1 is x0 - 1: only something reaching over the boundary
    // then counts.
    return q->left <= x1 && q->right >= x0;
}

// Narrows the gutter rows to end short of q, which crosses the gutter columns;
// false when q lies beside the pair's own rows.
template <typename R>
bool GutterRowsClip(const R* q, const RowSpan& pair, RowSpan* rows) {
    if (q->bottom >= pair.top && q->top <= pair.bottom) {
        return false;
    }
    if (q->bottom < pair.top) {
        rows->top = std::max(rows->top, int32_t{q->bottom} + 1);
    } else {
        rows->bottom = std::min(rows->bottom, int32_t{q->top} - 1);
    }
    return true;
}

// The rows held by the zones within the gutter rows that stand wholly on one
// side of the gutter columns, in the column of `side`.
RowSpan SideColumnRows(const LayoutContext* c, const Zone* side, int32_t x0, int32_t x1,
                       const RowSpan& rows) {
    // Starts from the zone's own rows, so a column with no other zones gives back exactly those.
    RowSpan span = {side->top, side->bottom};
    bool left = side->right < x0;
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        bool beside = left ? q->right < x0 : q->left > x1;
        if (beside && OverlapH(q, side) && q->top >= rows.top && q->bottom <= rows.bottom) {
            span.top = std::min(span.top, int32_t{q->top});
            span.bottom = std::max(span.bottom, int32_t{q->bottom});
        }
    }
    return span;
}

}  // namespace

// Looks for evidence that the white strip between a and b continues beyond them. With the pair at
// rows 200..300 and a heading across the strip ending at 80, zones in both columns starting at 100
// and 90 prove a gutter; one in a single column does not.
bool ColumnGutterBetween(const LayoutContext* c, const Zone* a, const Zone* b) {
    if (OverlapH(a, b)) {
        return false;
    }
    const Zone* l = a->right < b->left ? a : b;
    const Zone* r = l == a ? b : a;
    int32_t x0 = int32_t{l->right} + 1;
    int32_t x1 = int32_t{r->left} - 1;
    RowSpan pair = {std::min(l->top, r->top), std::max(l->bottom, r->bottom)};
    RowSpan rows = {INT32_MIN, INT32_MAX};
    // The pair itself never crosses the strip, since l ends just before x0 and r starts just after
    // x1.
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        if (CrossesColumns(q, x0, x1) && !GutterRowsClip(q, pair, &rows)) {
            return false;
        }
    }
    for (const PictureRegion* p = c->picture_regions; p != nullptr; p = p->next) {
        if (CrossesColumns(p, x0, x1) && !GutterRowsClip(p, pair, &rows)) {
            return false;
        }
    }
    RowSpan left = SideColumnRows(c, l, x0, x1, rows);
    RowSpan right = SideColumnRows(c, r, x0, x1, rows);
    // Both columns hold text above the pair, or both below it.
    return std::max(left.top, right.top) < pair.top ||
           std::min(left.bottom, right.bottom) > pair.bottom;
}

namespace {

// A bar inside one zone's columns, clear of the other's, beside most of it.
bool BarInsideSplits(const LayoutNode* v, const Zone* inside, const Zone* other) {
    return inside->left < v->left && v->right < inside->right && !OverlapH(v, other) &&
           3 * OvV(v, other) >= 2 * std::min(RectHeight(v), ZoneHeight(other));
}

bool BarCoversMost(const LayoutNode* v, const Zone* z) {
    // Measured against the shorter of the two, so a bar of 50 rows wholly beside a zone of 400
    // still counts.
    return 5 * OvV(z, v) >= 4 * std::min(ZoneHeight(z), RectHeight(v));
}

}  // namespace

bool NoBarBetween(const LayoutContext* c, const Zone* a, const Zone* b) {
    bool both = OverlapH(a, b) && OverlapV(a, b);
    for (const LayoutNode* v = c->vertical_rules; v != nullptr; v = v->next) {
        // Zones overlapping both ways are parted only by a bar inside one and clear of the other.
        // Zones sharing rows alone are parted by a bar within their joint width, and zones sharing
        // no rows by none.
        if (both) {
            if (BarInsideSplits(v, a, b) || BarInsideSplits(v, b, a)) {
                return false;
            }
        } else if (OverlapV(a, b)) {
            bool within = (a->left < v->left && v->right < b->right) ||
                          (b->left < v->left && v->right < a->right);
            if (within && (BarCoversMost(v, a) || BarCoversMost(v, b))) {
                return false;
            }
        }
    }
    return true;
}

bool StackedClear(const LayoutContext* /*c*/, const Zone* a, const Zone* b) {
    // b may start on the very row where a ends, but no higher.
    if (b->top < a->bottom || !HalfOverlapH(a, b)) {
        return false;
    }
    for (const Zone* q = a->next; q != nullptr && q != b; q = q->next) {
        if (q->top < a->bottom || q->bottom > b->top) {
            continue;
        }
        bool half_a = OverlapH(q, a) && HalfOverlapH(q, a);
        bool half_b = OverlapH(q, b) && HalfOverlapH(q, b);
        // A zone between them that only partly shares a column shows that the column does not run
        // straight through.
        if ((OverlapH(q, a) && !half_a) || (OverlapH(q, b) && !half_b)) {
            return false;
        }
        // Small zones in the same column, such as a short caption, are tolerated; only one both
        // over 128 rows high and of more than two blocks separates the pair.
        if ((half_a || half_b) && ZoneHeight(q) > kTallBetweenRows &&
            ZoneBlockCount(q) > kManyBlocks) {
            return false;
        }
    }
    return true;
}

// a is named only to be skipped; the test asks whether another zone lies over most of b.
bool ZoneUncovered(const LayoutContext* c, const Zone* a, const Zone* b) {
    for (const Zone* q = c->zones; q != nullptr; q = q->next) {
        if (q == a || q == b) {
            continue;
        }
        if (3 * OvV(q, b) >= 2 * std::min(ZoneHeight(b), ZoneHeight(q)) && HalfOverlapH(q, b)) {
            return false;
        }
    }
    return true;
}

namespace {

// The alignment field of a zone's first column within its alignment code.
uint16_t FirstColumnField(uint16_t code, int32_t n) {
    if (n <= 1) {
        return code & kAlignAll;
    }
    return static_cast<uint16_t>((code >> (n == 2 ? 3 : 6)) & kAlignAll);
}

}  // namespace

// Judges whether two zones could be parts of one table. a is taken as the left one, since its last
// column is compared with the first of b.
bool TableZonesCompatible(const Zone* a, const Zone* b) {
    if (!WithinFactor(ZoneColumnHeight(a), ZoneColumnHeight(b), 3, 2)) {
        return false;
    }
    int32_t na = ZoneColumnsConsistent(a);
    int32_t nb = ZoneColumnsConsistent(b);
    // Both need a usable structure, and at least one needs two columns to supply a gap for
    // comparison.
    if (std::min(na, nb) < 1 || std::max(na, nb) < 2) {
        return false;
    }
    int32_t wa = ZoneColumnWidthMean(a, 1);
    int32_t wb = ZoneColumnWidthMean(b, 0);
    if (wa == 0 || wb == 0) {
        return false;
    }
    int32_t ga = ZoneColumnGapMean(a);
    int32_t gb = ZoneColumnGapMean(b);
    // A single column has no gap of its own, so the other zone must supply one; of two tables, one
    // may lack a regular gap.
    if ((na < 2 && gb == 0) || (nb < 2 && ga == 0) || (ga == 0 && gb == 0)) {
        return false;
    }
    int32_t g = ZonesColumnGap(a, b);
    // The inner gaps can raise the largest value only when a has more than two columns, but can
    // always lower the smallest. With inner gaps 12 and 15, a distance of 17 between the zones
    // passes the 3 to 2 test and 20 fails.
    int32_t largest = na > 2 ? std::max({g, ga, gb}) : g;
    int32_t smallest = g;
    for (int32_t v : {ga, gb}) {
        if (v != 0) {
            smallest = std::min(smallest, v);
        }
    }
    if (na >= 2) {
        uint16_t last_a = ZoneAlignmentCode(a) & kAlignAll;
        uint16_t first_b = FirstColumnField(ZoneAlignmentCode(b), nb);
        if (!AlignmentsCompatible(last_a, first_b)) {
            return false;
        }
    }
    // A single column beside a table of six or more columns is accepted even with uneven gaps.
    if (na < 2 && nb < 6 && 3 * smallest < 2 * largest) {
        return false;
    }
    bool bad =
        3 * largest < 2 * smallest || 3 * smallest < 2 * largest || !WithinFactor(wa, wb, 3, 2);
    if (nb < 2 && bad) {
        return false;
    }
    // Reached with a single-column a even when the widths differ, so a column of labels may be
    // wider or narrower than the table's columns.
    if (na < 2 || nb < 2) {
        return true;
    }
    return !bad;
}

}  // namespace qel
