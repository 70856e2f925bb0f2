/*
 * Reads glyph shapes straight from the packed bitmap by counting ink per row and column and the
 * blank margin of each row, then testing those counts. BulletRecognize is the longest path: it
 * checks size and proportion, fills one Profiles block, tries the filled shape, the outlined one
 * and then the stored samples, and writes code and score into the glyph only after one of them has
 * succeeded. Counting functions add to their arrays, which therefore have to start at zero;
 * GlyphProfilesCount alone clears its own. The five predicates at the end compare bounding boxes
 * and need no bitmap.
 */
#include "classifier/glyph_geometry.h"

#include <algorithm>
#include <cstdlib>

#include "analysis/bit_tables.h"
#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_samples.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_propagation.h"
#include "classifier/word_seg_entries.h"

namespace qel {
namespace {

constexpr int kBulletMaxWidth = 601;
// Width as a percentage of the row count; both limits are themselves accepted, so 12 columns by 16
// rows (75) still pass.
constexpr int kBulletRatioLow = 75;
constexpr int kBulletRatioHigh = 135;
// The score of a bullet or square found by shape alone; BulletBySamples reaches the same 96 at a
// sample distance of 16.
constexpr uint8_t kBulletScore = 96;
// Last inked row minus first must exceed this, so an H needs at least 12 rows from top to bottom.
constexpr int kCrossbarMinSpan = 10;

// The highest bit of a byte is its leftmost pixel: x = 10 reads bit 5 of byte 1.
bool Bit(const uint8_t* row, int x) {
    return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
}

// Row and column profiles with the row edge gaps, in one work block.
struct Profiles {
    // Owns the memory behind the four pointers below, so they are valid only as long as the
    // Profiles object.
    WorkBlock block;
    uint16_t* rows;
    uint16_t* columns;
    uint16_t* left;
    uint16_t* right;

    // Three arrays of n rows and one of 8 x bpr columns: 20 rows of 2 bytes need 60 + 16 = 76
    // counters.
    Profiles(uint16_t bpr, uint16_t n)
        : block(static_cast<uint32_t>((3u * n + 8u * bpr) * sizeof(uint16_t))) {
        rows = block.as<uint16_t>();
        columns = rows != nullptr ? rows + n : nullptr;
        left = rows != nullptr ? columns + 8 * bpr : nullptr;
        right = rows != nullptr ? left + n : nullptr;
    }
    bool ok() const { return rows != nullptr; }
};

// Ink that fills the stretch between the two gaps leaves no hole: in 16 columns with gaps 0 and 4,
// 12 pixels are solid. A blank row has both gaps at full width, which makes the right side
// negative, so it is not solid.
bool RowSolid(uint16_t bpr, uint16_t ink, uint16_t left, uint16_t right) {
    return ink == 8 * bpr - left - right;
}

int Span(uint16_t bpr, uint16_t left, uint16_t right) {
    return 8 * bpr - left - right;
}

}  // namespace

void GlyphRowInkAdd(uint16_t bpr, uint16_t rows, const uint8_t* bitmap, uint16_t* row_counts) {
    for (uint16_t y = 0; y < rows; ++y) {
        row_counts[y] = static_cast<uint16_t>(row_counts[y] + BitCountBytes(bitmap + y * bpr, bpr));
    }
}

void GlyphColumnCounts(uint16_t bpr, uint16_t rows, const uint8_t* bitmap,
                       uint16_t* column_counts) {
    for (uint16_t y = 0; y < rows; ++y) {
        const uint8_t* row = bitmap + y * bpr;
        for (int x = 0; x < 8 * bpr; ++x) {
            column_counts[x] = static_cast<uint16_t>(column_counts[x] + (Bit(row, x) ? 1 : 0));
        }
    }
}

// Clears both arrays before the adding functions run; edge gaps already gathered in the same block
// are not touched.
void GlyphProfilesCount(uint16_t bpr, uint16_t rows, const uint8_t* bitmap,
                        uint16_t* column_counts, uint16_t* row_counts) {
    std::fill(column_counts, column_counts + 8 * bpr, uint16_t{0});
    std::fill(row_counts, row_counts + rows, uint16_t{0});
    GlyphColumnCounts(bpr, rows, bitmap, column_counts);
    GlyphRowInkAdd(bpr, rows, bitmap, row_counts);
}

void GlyphRowEdgeGaps(uint16_t bpr, uint16_t rows, const uint8_t* bitmap, uint16_t* left_gaps,
                      uint16_t* right_gaps) {
    int width = 8 * bpr;
    for (uint16_t y = 0; y < rows; ++y) {
        const uint8_t* row = bitmap + y * bpr;
        int first = 0;
        while (first < width && !Bit(row, first)) {
            ++first;
        }
        int last = width - 1;
        while (last >= 0 && !Bit(row, last)) {
            --last;
        }
        int left = first;
        // A blank row leaves first at width and last at -1, and both gaps grow by the full width;
        // RowSolid and Span build on that.
        int right = first == width ? width : width - 1 - last;
        left_gaps[y] = static_cast<uint16_t>(left_gaps[y] + left);
        right_gaps[y] = static_cast<uint16_t>(right_gaps[y] + right);
    }
}

uint32_t BitmapInkCount(uint16_t bpr, uint16_t rows, const uint8_t* bitmap) {
    return bitmap != nullptr ? BitCountBytes(bitmap, static_cast<uint32_t>(bpr) * rows) : 0;
}

// With threshold 0 a column is on when either row has ink, with 1 only when both have it.
uint16_t RowPairRunsCount(uint16_t bpr, const uint8_t* bitmap, uint16_t row, uint16_t threshold,
                          uint16_t rows) {
    if (row + 1 >= rows) {
        return 0;
    }
    uint16_t runs = 0;
    bool open = false;
    for (int x = 0; x < 8 * bpr; ++x) {
        int count = (Bit(bitmap + row * bpr, x) ? 1 : 0) + (Bit(bitmap + (row + 1) * bpr, x) ? 1 : 0);
        bool on = count > threshold;
        if (on && !open) {
            ++runs;
        }
        open = on;
    }
    return runs;
}

// Looks for the bar in the middle half of the inked box and compares it with the ink at the two
// borders of that half. Fourteen rows of 4 pixels with a bar of 10 in rows 6 and 7 give q = 3,
// bar_row = 6, a = b = 8, m = 4 and d = 0; 10 > m + 2 answers 'H'.
uint8_t GlyphHCrossbarTest(uint16_t bpr, uint16_t rows, const uint8_t* bitmap) {
    Profiles p(bpr, rows);
    if (!p.ok() || bitmap == nullptr) {
        return kCodeReject;
    }
    GlyphProfilesCount(bpr, rows, bitmap, p.columns, p.rows);
    int top = 0;
    while (top < rows && p.rows[top] == 0) {
        ++top;
    }
    int bottom = rows - 1;
    while (bottom > top && p.rows[bottom] == 0) {
        --bottom;
    }
    int left = 0;
    while (left < 8 * bpr && p.columns[left] == 0) {
        ++left;
    }
    int right = 8 * bpr - 1;
    while (right > left && p.columns[right] == 0) {
        --right;
    }
    // A blank bitmap ends with top at rows and is refused here, before the rows around q are read.
    if (top >= rows || bottom - top <= kCrossbarMinSpan) {
        return kCodeReject;
    }
    int q = (bottom - top + 1) / 4;
    int bar_row = top + q;
    for (int y = top + q; y <= bottom - q; ++y) {
        if (p.rows[y] > p.rows[bar_row]) {
            bar_row = y;
        }
    }
    int bar_ink = p.rows[bar_row];
    int a = p.rows[top + q - 1] + p.rows[top + q];
    int b = p.rows[bottom - q] + p.rows[bottom - q + 1];
    int m = (a + b) / 4;
    int d = std::abs(b - a);
    bool balanced = d < m || d < 3;
    // A clear excess of ink over the mean border row m is enough; in a box narrower than 1.5 x m,
    // one pixel more will do.
    if (balanced && (bar_ink > m + 2 || (2 * (right - left) < 3 * m && bar_ink > m))) {
        return 'H';
    }
    // Otherwise the bar row and the one below it must join into a single run. The middle rows of a
    // U show two separate stems, which count 2 and are rejected.
    return RowPairRunsCount(bpr, bitmap, static_cast<uint16_t>(bar_row), 0, rows) == 1
               ? 'H'
               : kCodeReject;
}

bool GlyphFilledBlobTest(const REPage* page, const GlyphRecord* glyph, uint16_t bpr,
                         uint16_t rows, const uint16_t* row_counts, const uint16_t* left_gaps,
                         const uint16_t* right_gaps) {
    uint8_t code = GlyphCode(glyph);
    if (code == kCodeSeeAlternates) {
        code = GlyphAltCode(page != nullptr ? page->alt_pool : nullptr, glyph);
    }
    bool free_edges = CharShapeHas(code, kShapeRound) || code == 'e';
    int largest = 0;
    for (int r = 0; r < rows; ++r) {
        int span = Span(bpr, left_gaps[r], right_gaps[r]);
        largest = std::max(largest, span);
        if (r >= 1 && !free_edges) {
            int prev = Span(bpr, left_gaps[r - 1], right_gaps[r - 1]);
            int change = std::abs(prev - span);
            // A step in width counts from 3 pixels on and above a sixth of both spans together: 6
            // to 10 refuses (4 > 2), 12 to 9 passes (3 is not above 3). Steps from the first row
            // and into the last are left out.
            if (change >= 3 && change > (prev + span) / 6 && r >= 2 && r != rows - 1) {
                return false;
            }
        }
        // A hole or a blank row inside the shape ends the test; the outer two rows may be ragged.
        if (r != 0 && r != rows - 1 && !RowSolid(bpr, row_counts[r], left_gaps[r], right_gaps[r])) {
            return false;
        }
    }
    // Some row must span two thirds of the glyph's width, 8 of 12 pixels.
    return 2 * GlyphWidth(glyph) / 3 <= largest && code != '<';
}

bool GlyphOutlinedBoxTest(uint16_t bpr, uint16_t width, uint16_t rows, const uint16_t* row_counts,
                          const uint16_t* column_counts) {
    // The strongest line of each half, a later one replacing it only when it
    // holds two more pixels.
    auto strongest = [](const uint16_t* counts, int from, int to) {
        int best = -1;
        int best_count = 0;
        int step = to >= from ? 1 : -1;
        for (int i = from; i != to + step; i += step) {
            if (counts[i] >= best_count + 2) {
                best = i;
                best_count = counts[i];
            }
        }
        return best;
    };
    int h = rows;
    // With a single row or no bytes a scan would run to index -1.
    if (h < 2 || bpr == 0) {
        return false;
    }
    int upper = strongest(row_counts, 0, h / 2 - 1);
    int lower = strongest(row_counts, h - 1, h / 2);
    // The halves are those of the byte width, not of the glyph's own width.
    int left = strongest(column_counts, 0, 4 * bpr - 1);
    int right = strongest(column_counts, 8 * bpr - 1, 4 * bpr);
    if (upper < 0 || lower < 0 || left < 0 || right < 0) {
        return false;
    }
    int dy = lower - upper;
    int dx = right - left;
    int w = width;
    // With the ink inside the width, dx is at most w - 1, so w / 5 must be at least 2: boxes under
    // 10 pixels in width or height do not pass.
    if (w - dx >= w / 5 || h - dy >= h / 5) {
        return false;
    }
    return row_counts[upper] >= dx - 1 && row_counts[lower] >= dx - 1 &&
           column_counts[left] >= dy - 1 && column_counts[right] >= dy - 1;
}

bool BulletBySamples(REPage* page, WordRecord* word, GlyphRecord* glyph, uint8_t* code,
                     uint8_t* score) {
    SampleProbe p = SampleProbeMake(page, word, glyph);
    // The probe sample has served once the search is done; from here its pointer is only compared
    // with null.
    SampleFree(p.sample);
    uint8_t c1 = p.code;
    uint8_t d = p.score;
    // Only a match read as a single bullet or outlined square counts. Its score is six times the
    // distance, capped: 16 gives 96, 43 gives 255 instead of 258.
    if (p.sample == nullptr || (c1 != kCodeBullet && c1 != kCodeOutlinedSquare) ||
        (p.code2 != kSampleSingle && p.code2 != 0)) {
        return false;
    }
    *code = c1;
    *score = static_cast<uint8_t>(std::min(255, 6 * d));
    return true;
}

bool BulletRecognize(PostProcContext* verify, REPage* page, WordRecord* word, GlyphRecord* glyph,
                     WordSegEntry* entry, uint16_t rows, uint16_t flags) {
    int width = GlyphWidth(glyph);
    uint16_t bpr = glyph->bytes_per_row;
    // Zero rows must be refused before the division below.
    if (rows == 0 || glyph->bitmap == nullptr || width >= kBulletMaxWidth) {
        return false;
    }
    int ratio = width * 100 / rows;
    if (ratio < kBulletRatioLow || ratio > kBulletRatioHigh) {
        return false;
    }
    Profiles p(bpr, rows);
    if (!p.ok()) {
        return false;
    }
    GlyphRowEdgeGaps(bpr, rows, glyph->bitmap, p.left, p.right);
    GlyphProfilesCount(bpr, rows, glyph->bitmap, p.columns, p.rows);
    uint8_t code = 0;
    uint8_t score = kBulletScore;
    bool from_samples = false;
    // The blob test reads the glyph's present code, so the new one is not written until the tests
    // are over.
    if (GlyphFilledBlobTest(page, glyph, bpr, rows, p.rows, p.left, p.right)) {
        code = kCodeBullet;
    } else if (GlyphOutlinedBoxTest(bpr, static_cast<uint16_t>(width), rows, p.rows, p.columns)) {
        code = kCodeOutlinedSquare;
    } else if ((flags & kBulletNoSamples) == 0 &&
               BulletBySamples(page, word, glyph, &code, &score)) {
        from_samples = true;
    } else {
        return false;
    }
    glyph->code = code;
    glyph->score = score;
    bool keep = (flags & kBulletKeepEntry) != 0 && (flags & kBulletNoSamples) == 0;
    if (entry == nullptr || !keep || from_samples) {
        return true;
    }
    SymbolSegEntryUpdate(page, word, glyph, entry);
    if (entry->new_sample != nullptr) {
        GlyphSample* s = entry->new_sample;
        s->code = code;
        s->code2 = kSampleSingle;
        // The sample now belongs to the font's samples, next to the matched one or in a new group,
        // and the entry lets go of it.
        SampleGroupAdd(word->font_id, entry->match_sample, s);
        entry->new_sample = nullptr;
        return true;
    }
    GlyphSample* m = entry->match_sample;
    // The matched sample is changed only while its glyph can still be found in its word; otherwise
    // its place in the word, tested next, would mean nothing.
    if (m == nullptr || m->code == code || m->code2 == 0 || m->glyph == nullptr ||
        m->word == nullptr || !WordHasGlyph(m->word, m->glyph)) {
        return true;
    }
    // The correction is made only at either end of a word, and not over a c, e or o in a word that
    // carries neither verified flag.
    bool at_edge = m->glyph == m->word->first_glyph || m->glyph->next == nullptr;
    uint8_t mc = GlyphCode(m->glyph);
    bool round_in_plain_word = (mc == 'c' || mc == 'e' || mc == 'o') &&
                               (m->word->flags & (kWordVerified1 | kWordVerified2)) == 0;
    if (at_edge && !round_in_plain_word) {
        // The propagation is given m with its old reading; the new one is written afterwards.
        SampleCodesPropagate(verify, page, m, nullptr, code, kSampleSingle);
        m->code = code;
        m->code2 = kSampleSingle;
    }
    return true;
}

// Every row but the first and last must be one unbroken run. Width plays no part, and a glyph of
// one or two rows passes without a row being tested.
uint8_t GlyphSolidBarTest(const GlyphRecord* glyph) {
    int rows = GlyphHeight(glyph);
    uint16_t bpr = glyph->bytes_per_row;
    if (rows <= 0 || glyph->bitmap == nullptr) {
        return kCodeReject;
    }
    Profiles p(bpr, static_cast<uint16_t>(rows));
    if (!p.ok()) {
        return kCodeReject;
    }
    GlyphRowEdgeGaps(bpr, static_cast<uint16_t>(rows), glyph->bitmap, p.left, p.right);
    GlyphRowInkAdd(bpr, static_cast<uint16_t>(rows), glyph->bitmap, p.rows);
    for (int r = 1; r < rows - 1; ++r) {
        if (!RowSolid(bpr, p.rows[r], p.left[r], p.right[r])) {
            return kCodeReject;
        }
    }
    return kCodeBarLookalike;
}

// Takes the first blank row from the middle down, which counts only if the middle row itself has
// ink. In ten rows with 6 and 7 blank, r = 6 against 5 answers true.
bool GlyphLowerGapTest(const GlyphRecord* glyph) {
    int rows = GlyphHeight(glyph);
    uint16_t bpr = glyph->bytes_per_row;
    if (rows <= 0 || glyph->bitmap == nullptr) {
        return false;
    }
    Profiles p(bpr, static_cast<uint16_t>(rows));
    if (!p.ok()) {
        return false;
    }
    GlyphRowInkAdd(bpr, static_cast<uint16_t>(rows), glyph->bitmap, p.rows);
    for (int r = rows / 2; r < rows; ++r) {
        if (p.rows[r] == 0) {
            return r > rows / 2;
        }
    }
    return false;
}

uint8_t StackedMarksCompose(const GlyphRecord* glyph, const uint8_t* codes) {
    const GlyphRecord* next = glyph->next;
    if (next == nullptr) {
        return kCodeReject;
    }
    const QelRect& a = glyph->rect;
    const QelRect& b = next->rect;
    // Boxes sharing a row are not stacked; bottom is exclusive, so boxes that touch go on.
    if (b.top < a.bottom && a.top < b.bottom) {
        return kCodeReject;
    }
    // codes[0] belongs to glyph and codes[1] to its successor. The lower box decides, whichever
    // comes first in the word; the upper code is not looked at.
    uint8_t lower = b.top < a.top ? codes[0] : codes[1];
    bool across = (a.left >= b.left && a.left < b.right) || (b.left >= a.left && b.left < a.right);
    if (!across) {
        return kCodeReject;
    }
    if (lower == '.') {
        return ':';
    }
    if (lower == '\'' || lower == ',' || (lower >= 176 && lower <= 206)) {
        return ';';
    }
    return kCodeReject;
}

bool GlyphNoiseTest(const GlyphRecord* glyph, uint16_t pieces) {
    int rows = GlyphHeight(glyph);
    if (rows <= 0 || pieces == 0) {
        return false;
    }
    uint32_t ink = BitmapInkCount(glyph->bytes_per_row, static_cast<uint16_t>(rows), glyph->bitmap);
    uint32_t half = 4u * glyph->bytes_per_row * static_cast<uint32_t>(rows);
    // The division rounds down, so 5 pixels in 2 pieces give 2 and still count as noise when under
    // half the bitmap is inked.
    return (ink < half && ink / pieces < 3) || (16 * ink < half && pieces >= 4);
}

// a lies below b and has its left or right edge within b's columns; an a that reaches past b on
// both sides fails.
bool BoxBelowOverlapping(const GlyphRecord* a, const GlyphRecord* b) {
    const QelRect& ra = a->rect;
    const QelRect& rb = b->rect;
    return ra.top >= rb.bottom && ((rb.left <= ra.left && ra.left < rb.right) ||
                                   (rb.left < ra.right && ra.right <= rb.right));
}

bool BoxRightDescending(const GlyphRecord* a, const GlyphRecord* b) {
    const QelRect& ra = a->rect;
    const QelRect& rb = b->rect;
    return ra.left >= rb.right && rb.top < ra.bottom && rb.bottom > ra.bottom;
}

// Only an a that starts at or beyond b's right edge, or ends at least 2 columns past it, gets to
// the row test, so swapping the arguments can change the answer.
bool BoxesOverlapVertically(const GlyphRecord* a, const GlyphRecord* b) {
    const QelRect& ra = a->rect;
    const QelRect& rb = b->rect;
    if (ra.left < rb.right && rb.right + 1 >= ra.right) {
        return false;
    }
    return rb.top < ra.bottom && ra.top < rb.bottom;
}

// b lies to the left and its bottom is lower by more than a third of a's height.
bool LeftNeighbourDescends(const GlyphRecord* a, const GlyphRecord* b) {
    const QelRect& ra = a->rect;
    const QelRect& rb = b->rect;
    return ra.left >= rb.right && rb.bottom - ra.bottom > (ra.bottom - ra.top) / 3;
}

// Here b lies to the right and the third is taken of b's own height.
bool RightNeighbourDescends(const GlyphRecord* a, const GlyphRecord* b) {
    const QelRect& ra = a->rect;
    const QelRect& rb = b->rect;
    return rb.left >= ra.right && rb.bottom - ra.bottom > (rb.bottom - rb.top) / 3;
}

}  // namespace qel
