/*
 * Turns a one-bit glyph bitmap into a short vector of bytes and serves local averages of its zone
 * values. Extraction shrinks tall bitmaps, counts ink per row and column, passes over specks at
 * top and bottom, and places zone boundaries by shares of the ink. Runs of pixels are then split
 * over the zones in 1/64-pixel units and the sums scaled to bytes. Averages come from a cell table
 * and are cached by a stamp in the shared classifier state, so the vector must be filled first and
 * FeatureStampNext called when its zones or the buffer change.
 */
#include "classifier/glyph_features.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/bit_tables.h"
#include "classifier/classifier_state.h"

namespace qel {
namespace {

constexpr int kMaxRows = 80;  // of the reduced bitmap
// Bytes per row of the reduced bitmap, so at most 160 pixels across.
constexpr int kMaxBytes = 20;
// Runs allowed in one row; the 30th makes extraction refuse the glyph.
constexpr int kMaxRuns = 29;
constexpr int kHalveFromRows = 80;
constexpr int kQuarterFromRows = 160;
constexpr int kLargestRows = 320;
// Counted after the reduction, so a tall glyph whose pixels fall mostly on dropped positions can
// miss it.
constexpr int kLeastInk = 4;
constexpr int kSpeckMax = 8;
constexpr int kZones = static_cast<int>(kZoneGrid);
// Nine zones need eight boundaries: 0 and 7 come from the ink, 1 to 6 are spread between them.
constexpr int kBoundaries = kZones - 1;

// Pixel keeping of the reductions: of every pair of pixels the right one
// (four bits out of a byte), of every four pixels the fourth (two bits).
constexpr std::array<uint8_t, 256> MakeKeepTable(int group) {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        int out = 0;
        // Each group yields its lowest bit, which is its rightmost pixel. For 0x55 pairs keep bits
        // 6, 4, 2 and 0, giving 15; groups of four keep bits 4 and 0, giving 3.
        for (int first = 7; first >= 0; first -= group) {
            int kept = first - (group - 1);
            out = (out << 1) | ((b >> kept) & 1);
        }
        t[static_cast<size_t>(b)] = static_cast<uint8_t>(out);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kKeepRightOfTwo = MakeKeepTable(2);
constexpr std::array<uint8_t, 256> kKeepFourthOfFour = MakeKeepTable(4);

struct Reduced {
    uint8_t bits[kMaxRows][kMaxBytes];
    int rows;
    int bytes;
    int k;  // 1, 2 or 4 source rows and pixels per reduced one
};

// Fills the reduced bitmap; false when the glyph is too large.
bool Reduce(const uint8_t* bitmap, int w, int rows, Reduced* r) {
    if (rows < kHalveFromRows) {
        r->k = 1;
    } else if (rows < kQuarterFromRows) {
        r->k = 2;
    } else if (rows <= kLargestRows) {
        r->k = 4;
    } else {
        return false;
    }
    // Both sizes round up, so a partial last group still gets a byte or row: 10 bytes at k = 4
    // become 3. Rows need no check against kMaxRows, since 79 rows stay 79 and 320 rows become 80.
    r->bytes = (w + r->k - 1) / r->k;
    r->rows = (rows + r->k - 1) / r->k;
    if (r->bytes > kMaxBytes) {
        return false;
    }
    for (int y = 0; y < r->rows; ++y) {
        // Steps k source rows at a time, so the first row of each group is read and the others are
        // dropped.
        const uint8_t* src = bitmap + static_cast<size_t>(y) * static_cast<size_t>(r->k) * w;
        uint8_t* out = r->bits[y];
        if (r->k == 1) {
            std::memcpy(out, src, static_cast<size_t>(w));
            continue;
        }
        for (int j = 0; j < r->bytes; ++j) {
            int v = 0;
            for (int part = 0; part < r->k; ++part) {
                int at = j * r->k + part;
                // The last reduced byte may reach past the end of the source row; those positions
                // count as blank instead of reading into the next row.
                uint8_t b = at < w ? src[at] : 0;
                v = r->k == 2 ? (v << 4) | kKeepRightOfTwo[b] : (v << 2) | kKeepFourthOfFour[b];
            }
            out[j] = static_cast<uint8_t>(v);
        }
    }
    return true;
}

// The first row (in scan order) of the first run of consecutive inked rows
// whose ink reaches `speck`; a run cut by a blank row before it gets there
// is a speck and is passed over. -1 when no run gets there.
int SpeckFreeStart(const int* ink, int n, int speck, bool down) {
    // Maps scan position to row, so one loop serves both directions; the return below maps back to
    // a real row number.
    auto at = [&](int i) { return ink[down ? i : n - 1 - i]; };
    int i = 0;
    while (i < n) {
        if (at(i) == 0) {
            ++i;
            continue;
        }
        int start = i;
        int sum = 0;
        // Stops as soon as the limit is met. With speck 0 the loop does not run and the first
        // inked row is returned, so blank rows alone are passed over.
        while (i < n && sum < speck && at(i) != 0) {
            sum += at(i);
            ++i;
        }
        if (sum >= speck) {
            return down ? start : n - 1 - start;
        }
    }
    return -1;
}

// Where the ink counted from `from` towards `to` first exceeds thr: the row
// (or column) b and the fraction of it, in 1/64, that lies before the
// boundary. A profile that never exceeds thr ends the boundary at `to`.
void InkBoundary(const int* ink, int from, int to, int T, int thr, int* b, int* frac) {
    int step = to >= from ? 1 : -1;
    int sum = 0;
    int y = from;
    // A row that brings the sum exactly to thr is still passed: with 24 pixels in each row and thr
    // 24, row 0 is consumed and the boundary lies at row 1, fraction 0.
    while (y != to && sum + ink[y] <= thr) {
        sum += ink[y];
        y += step;
    }
    *b = y;
    *frac = ink[y] > 0 ? std::clamp((T - 64 * sum) / ink[y], 0, 64) : 0;
}

// Zone boundaries 0-7 from the outer two, in 1/64 pixels.
void SplitIntoSeven(int first, int last, int* bounds) {
    int inner = last - first;
    int q = inner / 7;
    int r = inner % 7;
    bounds[0] = first;
    for (int i = 1; i < kBoundaries - 1; ++i) {
        // Spreads the remainder over the zones instead of leaving it to the last. From 16 to 368
        // the span is 352, q is 50 and r is 2, giving 16, 66, 116, 166, 217, 267, 317, 368.
        bounds[i] = first + i * q + (i * r) / 7;
    }
    bounds[kBoundaries - 1] = last;
}

// The part, in 1/64 pixels, of [a, b) that falls in each of the nine zones.
void ZoneParts(int a, int b, const int* bounds, int* parts) {
    for (int z = 0; z < kZones; ++z) {
        // The first and last zones are open outwards, so whatever lies beyond the outer boundaries
        // lands in them and the parts add up to b - a. A row [0, 64) with its first boundary at 53
        // gives 53 to zone 0 and 11 to zone 1.
        int lo = z == 0 ? a : std::max(a, bounds[z - 1]);
        int hi = z == kZones - 1 ? b : std::min(b, bounds[z]);
        parts[z] = std::max(0, hi - lo);
    }
}

// Adds the row's runs, split at the column boundaries, into parts; false when
// the row holds more runs than the features allow.
bool RowColumnParts(const uint8_t* row, int bytes, const int* cbounds, int64_t* parts) {
    int runs = 0;
    int start = -1;
    int piece[kZones];
    // Books the open run as [start, end) and counts it; start has to be reset so the next inked
    // pixel opens a new run.
    auto close = [&](int end) {
        ZoneParts(64 * start, 64 * end, cbounds, piece);
        for (int z = 0; z < kZones; ++z) {
            parts[z] += piece[z];
        }
        start = -1;
        return ++runs <= kMaxRuns;
    };
    for (int j = 0; j < bytes; ++j) {
        uint8_t b = row[j];
        // A blank byte outside a run, or a full byte inside one, cannot start or end anything, so
        // its bits need no look.
        if ((b == 0 && start < 0) || (b == 0xFF && start >= 0)) {
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            bool on = ((b >> (7 - bit)) & 1) != 0;
            int x = 8 * j + bit;
            if (on && start < 0) {
                start = x;
            } else if (!on && start >= 0 && !close(x)) {
                return false;
            }
        }
    }
    // A run touching the right edge has no blank pixel to end it, so it is closed here and counts
    // towards the limit too.
    return start < 0 || close(8 * bytes);
}

uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

struct Derived {
    uint8_t count;
    uint8_t round;
    uint8_t cells[9];
};

constexpr uint8_t Cell(int r, int c) {
    return static_cast<uint8_t>(9 * r + c);
}

// Features 85-474 in order: the cells each one averages.
std::array<Derived, kFeatureIndexMax + 1> MakeDerivedTable() {
    std::array<Derived, kFeatureIndexMax + 1> t{};
    // The order of the add calls below fixes the feature numbers: moving or inserting a group
    // renumbers what follows. Entries before this index keep count 0, so DerivedValue must not be
    // given them, as it divides by count.
    size_t i = kFirstDerivedFeature;
    auto add = [&](std::initializer_list<uint8_t> cells) {
        Derived& d = t[i++];
        d.count = static_cast<uint8_t>(cells.size());
        d.round = static_cast<uint8_t>(cells.size() / 2);
        std::copy(cells.begin(), cells.end(), d.cells);
    };
    for (int r = 0; r <= 8; ++r)
        for (int c = 1; c <= 7; ++c)
            add({Cell(r, c - 1), Cell(r, c), Cell(r, c + 1)});
    for (int c = 0; c <= 8; ++c)
        for (int r = 1; r <= 7; ++r)
            add({Cell(r - 1, c), Cell(r, c), Cell(r + 1, c)});
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 7; ++c)
            add({Cell(r - 1, c - 1), Cell(r, c), Cell(r + 1, c + 1)});
    // These pairs are the two-cell diagonals next to the corners, too short for the three-cell
    // loops; here they are features 260 and 261.
    add({Cell(0, 7), Cell(1, 8)});
    add({Cell(7, 0), Cell(8, 1)});
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 7; ++c)
            add({Cell(r - 1, c + 1), Cell(r, c), Cell(r + 1, c - 1)});
    add({Cell(0, 1), Cell(1, 0)});
    add({Cell(7, 8), Cell(8, 7)});
    for (int r = 0; r <= 7; ++r)
        for (int c = 0; c <= 7; ++c)
            add({Cell(r, c), Cell(r, c + 1), Cell(r + 1, c), Cell(r + 1, c + 1)});
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 7; ++c)
            add({Cell(r, c), Cell(r - 1, c), Cell(r + 1, c), Cell(r, c - 1), Cell(r, c + 1)});
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 7; ++c)
            add({Cell(r - 1, c - 1), Cell(r - 1, c), Cell(r - 1, c + 1), Cell(r, c - 1),
                 Cell(r, c), Cell(r, c + 1), Cell(r + 1, c - 1), Cell(r + 1, c),
                 Cell(r + 1, c + 1)});
    return t;
}

const std::array<Derived, kFeatureIndexMax + 1> kDerived = MakeDerivedTable();

uint8_t DerivedValue(const uint8_t* buf, uint16_t index) {
    const Derived& d = kDerived[index];
    // Starting from half the count rounds to nearest: cells 78, 79 and 80 give (1 + 237) / 3 = 79.
    // Cells are bytes 0-80, so derived values never feed into each other and may be computed in
    // any order.
    int sum = d.round;
    for (int i = 0; i < d.count; ++i) {
        sum += buf[d.cells[i]];
    }
    return static_cast<uint8_t>(sum / d.count);
}

}  // namespace

uint16_t FeaturesExtractBitmap(const uint8_t* bitmap, uint16_t bytes_per_row, int32_t rows,
                               uint16_t size, uint8_t* feature_buf, FeatureTrim* trim) {
    // Cleared before any return, so a glyph without features reports no rows to cut.
    if (trim != nullptr) {
        *trim = {};
    }
    if (bitmap == nullptr || rows <= 0 || bytes_per_row == 0 || size == 0) {
        return kFeaturesNone;
    }
    Reduced red;
    if (!Reduce(bitmap, bytes_per_row, rows, &red)) {
        return kFeaturesRefused;
    }
    int k = red.k;
    // The size shrinks with the bitmap to keep the ratios comparable; the floor of 1 guards the
    // divisions below.
    int line_size = std::max(1, size / k);

    // Rows: ink per row, the speck trim, the top and bottom boundaries.
    int row_ink[kMaxRows];
    int ink = 0;
    for (int y = 0; y < red.rows; ++y) {
        row_ink[y] = static_cast<int>(BitCountBytes(red.bits[y], static_cast<uint32_t>(red.bytes)));
        ink += row_ink[y];
    }
    if (ink < kLeastInk) {
        return kFeaturesNone;
    }
    // T is 1/24 of the ink in 1/64 pixels and thr its whole pixels; the speck limit is half of
    // that share, at most 8. Ink 120 gives T 320, thr 5 and speck 2; ink 576 gives 1536, 24 and 8.
    // Ink is counted before trimming, so specks are included.
    int T = ink * 64 / 24;
    int thr = T / 64;
    int speck = std::min(T / 128, kSpeckMax);
    int first_row = 0;
    // Needs no bounds check, because the ink test above guarantees an inked row.
    while (row_ink[first_row] == 0) {
        ++first_row;
    }
    int last_row = red.rows - 1;
    while (row_ink[last_row] == 0) {
        --last_row;
    }
    int trim_top = SpeckFreeStart(row_ink, red.rows, speck, true);
    // One past the last row that stays. Only the outer ends are cut; a speck between two larger
    // parts remains.
    int end = SpeckFreeStart(row_ink, red.rows, speck, false) + 1;
    if (trim_top < 0) {  // no run reaches a speck's ink: nothing is trimmed
        trim_top = first_row;
        end = last_row + 1;
    }
    int b0 = 0, frac0 = 0, b7 = 0, frac7 = 0;
    InkBoundary(row_ink, trim_top, end - 1, T, thr, &b0, &frac0);
    InkBoundary(row_ink, end - 1, trim_top, T, thr, &b7, &frac7);
    int row_bounds[kBoundaries];
    // The bottom fraction was measured upwards from the row's lower edge, hence 64 - frac7. For 20
    // rows of 6 pixels both fractions are 53, so the bounds are 53 and 1227 and the inner height
    // is 1174.
    SplitIntoSeven(64 * b0 + frac0, 64 * b7 + 64 - frac7, row_bounds);
    int inner_height = row_bounds[kBoundaries - 1] - row_bounds[0];

    // Columns: ink per column over the rows that stay, and the left and right
    // boundaries with the same threshold.
    int columns = 8 * red.bytes;
    int col_ink[8 * kMaxBytes] = {};
    for (int y = trim_top; y < end; ++y) {
        for (int j = 0; j < red.bytes; ++j) {
            uint8_t b = red.bits[y][j];
            for (int bit = 0; b != 0 && bit < 8; ++bit) {
                col_ink[8 * j + bit] += (b >> (7 - bit)) & 1;
            }
        }
    }
    int first_col = 0;
    while (first_col < columns && col_ink[first_col] == 0) {
        ++first_col;
    }
    if (first_col == columns) {
        return kFeaturesNone;
    }
    int last_col = columns - 1;
    while (col_ink[last_col] == 0) {
        --last_col;
    }
    int c0 = 0, cfrac0 = 0, c7 = 0, cfrac7 = 0;
    InkBoundary(col_ink, first_col, last_col, T, thr, &c0, &cfrac0);
    InkBoundary(col_ink, last_col, first_col, T, thr, &c7, &cfrac7);
    int col_bounds[kBoundaries];
    SplitIntoSeven(64 * c0 + cfrac0, 64 * c7 + 64 - cfrac7, col_bounds);
    int inner_width = col_bounds[kBoundaries - 1] - col_bounds[0];
    if (inner_height <= 0 || inner_width <= 0) {
        return kFeaturesNone;
    }

    // Zone grid: every run's pixels split by column boundaries, every row by
    // row boundaries, weights in 1/64 x 1/64 (4096 per whole pixel).
    int64_t acc[kZones][kZones] = {};
    for (int y = trim_top; y < end; ++y) {
        if (row_ink[y] == 0) {
            continue;
        }
        int64_t col_parts[kZones] = {};
        if (!RowColumnParts(red.bits[y], red.bytes, col_bounds, col_parts)) {
            return kFeaturesRefused;
        }
        int row_parts[kZones];
        ZoneParts(64 * y, 64 * y + 64, row_bounds, row_parts);
        for (int zr = 0; zr < kZones; ++zr) {
            if (row_parts[zr] == 0) {
                continue;
            }
            for (int zc = 0; zc < kZones; ++zc) {
                // The product is the inked area in this zone, exact even when boundaries cut
                // through pixels.
                acc[zr][zc] += col_parts[zc] * row_parts[zr];
            }
        }
    }

    int64_t area = int64_t{inner_height} * inner_width;
    // Mean area of the 49 inner zones, divided by 64 so that the factor 4 below makes solid ink
    // 256, clamped to 255.
    int64_t cell = std::max<int64_t>(1, area / 64 / 49);
    for (int zr = 0; zr < kZones; ++zr) {
        for (int zc = 0; zc < kZones; ++zc) {
            bool border = zr == 0 || zr == kZones - 1 || zc == 0 || zc == kZones - 1;
            // Border zones have no fixed outer edge and so no area to divide by; they are measured
            // against the total ink. One whole pixel out of 576 gives 4096 * 4 / 576 = 28.
            int64_t v = acc[zr][zc] * 4 / (border ? ink : cell);
            feature_buf[kZoneGrid * zr + zc] = Clamp255(v);
        }
    }
    // Inner sizes are in 1/64 pixels, so a height equal to the line size gives 3 * 64 = 192, and
    // the byte saturates at about 1.33 times the size.
    feature_buf[kHeightRatioAt] = Clamp255(3 * inner_height / line_size);
    feature_buf[kWidthRatioAt] = Clamp255(3 * inner_width / line_size);
    feature_buf[kInkDensityAt] = Clamp255(int64_t{ink} * 256 / std::max<int64_t>(1, area / 4096));

    // Back to source rows: two reduced rows cut at k = 2 are four rows of the original bitmap.
    uint16_t cut_top = static_cast<uint16_t>(trim_top * k);
    uint16_t cut_bottom = static_cast<uint16_t>((red.rows - end) * k);
    if (trim != nullptr) {
        *trim = {cut_top, cut_bottom};
    }
    return cut_top > 0 || cut_bottom > 0 ? kFeaturesTrimmed : kFeaturesMade;
}

uint16_t FeaturesExtract(GlyphRecord* glyph, uint16_t size, uint8_t* feature_buf) {
    int32_t rows = glyph->rect.bottom - glyph->rect.top;
    FeatureTrim trim;
    uint16_t r =
        FeaturesExtractBitmap(glyph->bitmap, glyph->bytes_per_row, rows, size, feature_buf, &trim);
    if (r == kFeaturesTrimmed) {
        // The top edge and the bitmap address must move together, or the rectangle would no longer
        // describe the pixels it points to. Cutting 2 rows of 2 bytes moves the address by 4; the
        // bottom edge needs no such step.
        glyph->rect.top = static_cast<int16_t>(glyph->rect.top + trim.top);
        glyph->bitmap += static_cast<size_t>(trim.top) * glyph->bytes_per_row;
        glyph->rect.bottom = static_cast<int16_t>(glyph->rect.bottom - trim.bottom);
    }
    return r;
}

void FeatureStampNext() {
    FeatureCache& cache = ClassifierStateGet().features;
    // Zero is kept for the state before any call, so a wrapped counter restarts at 1. The old
    // stamps are cleared first, otherwise a value computed a full round ago would pass as fresh.
    if (++cache.stamp == 0) {
        cache.stamps.fill(0);
        cache.stamp = 1;
    }
}

uint8_t FeatureValue(uint8_t* feature_buf, uint16_t index) {
    if (index == 0 || index > kFeatureIndexMax) {
        return 0;
    }
    if (index < kFirstDerivedFeature) {
        return feature_buf[index - 1];
    }
    FeatureCache& cache = ClassifierStateGet().features;
    // Stamps are held per feature index, not per buffer: switching buffers without
    // FeatureStampNext would return whatever byte the new one holds. While the stamp is 0 each
    // request computes again.
    if (cache.stamp == 0 || cache.stamps[index] != cache.stamp) {
        feature_buf[index - 1] = DerivedValue(feature_buf, index);
        cache.stamps[index] = cache.stamp;
    }
    return feature_buf[index - 1];
}

void DerivedFeaturesCompute(uint8_t* feature_buf) {
    for (uint16_t i = kFirstDerivedFeature; i <= kFeatureIndexMax; ++i) {
        // Leaves the stamps alone, so a later FeatureValue may compute the same byte once more.
        feature_buf[i - 1] = DerivedValue(feature_buf, i);
    }
}

}  // namespace qel
