#include "classifier/feature_extract_quick.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>

#include "analysis/bit_tables.h"
#include "foundation/column_counts.h"

namespace qel {
namespace {

// The limits and steps of FeaturesExtractBitmap, which this follows step
// for step.
constexpr int kMaxRows = 80;  // of the reduced bitmap
constexpr int kMaxBytes = 20;
constexpr int kMaxRuns = 29;
constexpr int kHalveFromRows = 80;
constexpr int kQuarterFromRows = 160;
constexpr int kLargestRows = 320;
constexpr int kLeastInk = 4;
constexpr int kSpeckMax = 8;
constexpr int kZones = static_cast<int>(kZoneGrid);
constexpr int kBoundaries = kZones - 1;

constexpr std::array<uint8_t, 256> MakeKeepTable(int group) {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        int out = 0;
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

// The rows to read: the bitmap's own when nothing is reduced, else the
// reduced copy's.
struct Rows {
    uint8_t bits[kMaxRows][kMaxBytes];
    const uint8_t* row[kMaxRows];
    int rows;
    int bytes;
    int k;
};

bool RowsMake(const uint8_t* bitmap, int w, int rows, Rows* r) {
    if (rows < kHalveFromRows) {
        r->k = 1;
    } else if (rows < kQuarterFromRows) {
        r->k = 2;
    } else if (rows <= kLargestRows) {
        r->k = 4;
    } else {
        return false;
    }
    r->bytes = (w + r->k - 1) / r->k;
    r->rows = (rows + r->k - 1) / r->k;
    if (r->bytes > kMaxBytes) {
        return false;
    }
    for (int y = 0; y < r->rows; ++y) {
        const uint8_t* src = bitmap + static_cast<size_t>(y) * static_cast<size_t>(r->k) * w;
        if (r->k == 1) {
            r->row[y] = src;
            continue;
        }
        uint8_t* out = r->bits[y];
        for (int j = 0; j < r->bytes; ++j) {
            int v = 0;
            for (int part = 0; part < r->k; ++part) {
                int at = j * r->k + part;
                uint8_t b = at < w ? src[at] : 0;
                v = r->k == 2 ? (v << 4) | kKeepRightOfTwo[b] : (v << 2) | kKeepFourthOfFour[b];
            }
            out[j] = static_cast<uint8_t>(v);
        }
        r->row[y] = out;
    }
    return true;
}

int SpeckFreeStart(const int* ink, int n, int speck, bool down) {
    auto at = [&](int i) { return ink[down ? i : n - 1 - i]; };
    int i = 0;
    while (i < n) {
        if (at(i) == 0) {
            ++i;
            continue;
        }
        int start = i;
        int sum = 0;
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

void InkBoundary(const int* ink, int from, int to, int T, int thr, int* b, int* frac) {
    int step = to >= from ? 1 : -1;
    int sum = 0;
    int y = from;
    while (y != to && sum + ink[y] <= thr) {
        sum += ink[y];
        y += step;
    }
    *b = y;
    *frac = ink[y] > 0 ? std::clamp((T - 64 * sum) / ink[y], 0, 64) : 0;
}

// The eight boundaries between the outer two, with INT_MIN and INT_MAX as
// the outer edges of the first and last zones.
void SplitIntoSeven(int first, int last, int* edges) {
    int inner = last - first;
    int q = inner / 7;
    int r = inner % 7;
    edges[0] = INT_MIN;
    edges[1] = first;
    for (int i = 1; i < kBoundaries - 1; ++i) {
        edges[i + 1] = first + i * q + (i * r) / 7;
    }
    edges[kBoundaries] = last;
    edges[kZones] = INT_MAX;
}

// Adds the part of [a, b) in each zone, its overlap with [edges[z],
// edges[z + 1]), to parts. The edges rise, so the zones before a's take no
// part and neither do those from the first that starts at or beyond b:
// the adding starts at `from`, at or before a's zone, and stops there.
template <typename T>
inline void ZonePartsAdd(int a, int b, const int* edges, int from, T* parts) {
    for (int z = from; z < kZones && edges[z] < b; ++z) {
        parts[z] += std::max(0, std::min(b, edges[z + 1]) - std::max(a, edges[z]));
    }
}

// The zone that holds x, searched from `from` (at or before it) on.
inline int ZoneFrom(int x, const int* edges, int from) {
    while (from < kZones - 1 && edges[from + 1] <= x) {
        ++from;
    }
    return from;
}

// Adds the row's runs, split at the column edges, into parts; false when
// the row holds more runs than the features allow.
bool RowColumnParts(const uint8_t* row, int bytes, const int* cedges, const uint8_t* col_zone,
                    int64_t* parts) {
    int runs = 0;
    int start = -1;
    auto close = [&](int end) {
        const int z = col_zone[start];
        const int a = 64 * start;
        const int b = 64 * end;
        if (b <= cedges[z + 1]) {
            parts[z] += b - a;  // the run lies in one zone
        } else {
            ZonePartsAdd(a, b, cedges, z, parts);
        }
        start = -1;
        return ++runs <= kMaxRuns;
    };
    for (int j = 0; j < bytes; ++j) {
        const uint8_t b = row[j];
        if (start < 0 ? b == 0 : b == 0xFF) {
            continue;
        }
        // The next change of ink within the byte: the first set bit after
        // `pos` outside a run, the first clear one inside.
        int pos = 0;
        while (pos < 8) {
            const uint8_t ahead =
                static_cast<uint8_t>((start < 0 ? b : static_cast<uint8_t>(~b)) << pos);
            if (ahead == 0) {
                break;
            }
            pos += std::countl_zero(ahead);
            if (start < 0) {
                start = 8 * j + pos;
            } else if (!close(8 * j + pos)) {
                return false;
            }
        }
    }
    return start < 0 || close(8 * bytes);
}

uint8_t Clamp255(int64_t v) {
    return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

}  // namespace

uint16_t FeaturesExtractBitmapQuick(const uint8_t* bitmap, uint16_t bytes_per_row, int32_t rows,
                                    uint16_t size, uint8_t* feature_buf, FeatureTrim* trim) {
    if (trim != nullptr) {
        *trim = {};
    }
    if (bitmap == nullptr || rows <= 0 || bytes_per_row == 0 || size == 0) {
        return kFeaturesNone;
    }
    Rows red;
    if (!RowsMake(bitmap, bytes_per_row, rows, &red)) {
        return kFeaturesRefused;
    }
    int k = red.k;
    int line_size = std::max(1, size / k);

    int row_ink[kMaxRows];
    int ink = 0;
    for (int y = 0; y < red.rows; ++y) {
        int n = 0;
        for (int j = 0; j < red.bytes; ++j) {
            n += kBitCountTable[red.row[y][j]];
        }
        row_ink[y] = n;
        ink += n;
    }
    if (ink < kLeastInk) {
        return kFeaturesNone;
    }
    int T = ink * 64 / 24;
    int thr = T / 64;
    int speck = std::min(T / 128, kSpeckMax);
    int first_row = 0;
    while (row_ink[first_row] == 0) {
        ++first_row;
    }
    int last_row = red.rows - 1;
    while (row_ink[last_row] == 0) {
        --last_row;
    }
    int trim_top = SpeckFreeStart(row_ink, red.rows, speck, true);
    int end = SpeckFreeStart(row_ink, red.rows, speck, false) + 1;
    if (trim_top < 0) {
        trim_top = first_row;
        end = last_row + 1;
    }
    int b0 = 0, frac0 = 0, b7 = 0, frac7 = 0;
    InkBoundary(row_ink, trim_top, end - 1, T, thr, &b0, &frac0);
    InkBoundary(row_ink, end - 1, trim_top, T, thr, &b7, &frac7);
    int row_edges[kZones + 1];
    SplitIntoSeven(64 * b0 + frac0, 64 * b7 + 64 - frac7, row_edges);
    int inner_height = row_edges[kBoundaries] - row_edges[1];

    int columns = 8 * red.bytes;
    // Eight columns' counts a byte: a count never passes the 80 rows.
    uint64_t counts[kMaxBytes] = {};
    for (int y = trim_top; y < end; ++y) {
        const uint8_t* row = red.row[y];
        for (int j = 0; j < red.bytes; ++j) {
            counts[j] += kColumnSpread[row[j]];
        }
    }
    int col_ink[8 * kMaxBytes];
    for (int j = 0; j < red.bytes; ++j) {
        for (int k = 0; k < 8; ++k) {
            col_ink[8 * j + k] = static_cast<int>((counts[j] >> (8 * k)) & 0xFF);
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
    int col_edges[kZones + 1];
    SplitIntoSeven(64 * c0 + cfrac0, 64 * c7 + 64 - cfrac7, col_edges);
    int inner_width = col_edges[kBoundaries] - col_edges[1];
    if (inner_height <= 0 || inner_width <= 0) {
        return kFeaturesNone;
    }

    // The zone of each column's left edge.
    uint8_t col_zone[8 * kMaxBytes + 1];
    for (int x = 0, z = 0; x <= columns; ++x) {
        z = ZoneFrom(64 * x, col_edges, z);
        col_zone[x] = static_cast<uint8_t>(z);
    }
    // A row that lies in one row zone adds its column parts there whole (64
    // of them in 1/64 pixels, counted at the end); a row across an edge
    // adds its share to each zone it reaches.
    int64_t acc[kZones][kZones] = {};
    int64_t whole[kZones][kZones] = {};
    int row_from = 0;  // the zone of the last row read: rows go down
    for (int y = trim_top; y < end; ++y) {
        if (row_ink[y] == 0) {
            continue;
        }
        row_from = ZoneFrom(64 * y, row_edges, row_from);
        if (64 * y + 64 <= row_edges[row_from + 1]) {
            if (!RowColumnParts(red.row[y], red.bytes, col_edges, col_zone, whole[row_from])) {
                return kFeaturesRefused;
            }
            continue;
        }
        int64_t col_parts[kZones] = {};
        if (!RowColumnParts(red.row[y], red.bytes, col_edges, col_zone, col_parts)) {
            return kFeaturesRefused;
        }
        int row_parts[kZones] = {};
        ZonePartsAdd(64 * y, 64 * y + 64, row_edges, row_from, row_parts);
        // Only the zones from the row's first on hold any of it.
        for (int zr = row_from; zr < kZones && row_edges[zr] < 64 * y + 64; ++zr) {
            if (row_parts[zr] == 0) {
                continue;
            }
            for (int zc = 0; zc < kZones; ++zc) {
                acc[zr][zc] += col_parts[zc] * row_parts[zr];
            }
        }
    }
    for (int zr = 0; zr < kZones; ++zr) {
        for (int zc = 0; zc < kZones; ++zc) {
            acc[zr][zc] += 64 * whole[zr][zc];
        }
    }

    int64_t area = int64_t{inner_height} * inner_width;
    int64_t cell = std::max<int64_t>(1, area / 64 / 49);
    for (int zr = 0; zr < kZones; ++zr) {
        for (int zc = 0; zc < kZones; ++zc) {
            bool border = zr == 0 || zr == kZones - 1 || zc == 0 || zc == kZones - 1;
            const int64_t sum = acc[zr][zc] * 4;
            const int64_t by = border ? ink : cell;
            // Both fit 32 bits on every glyph the limits let through, where
            // the division is the cheaper one.
            const int64_t v = sum >= 0 && sum <= UINT32_MAX && by <= UINT32_MAX
                                  ? static_cast<uint32_t>(sum) / static_cast<uint32_t>(by)
                                  : sum / by;
            feature_buf[kZoneGrid * zr + zc] = Clamp255(v);
        }
    }
    feature_buf[kHeightRatioAt] = Clamp255(3 * inner_height / line_size);
    feature_buf[kWidthRatioAt] = Clamp255(3 * inner_width / line_size);
    feature_buf[kInkDensityAt] = Clamp255(int64_t{ink} * 256 / std::max<int64_t>(1, area / 4096));

    uint16_t cut_top = static_cast<uint16_t>(trim_top * k);
    uint16_t cut_bottom = static_cast<uint16_t>((red.rows - end) * k);
    if (trim != nullptr) {
        *trim = {cut_top, cut_bottom};
    }
    return cut_top > 0 || cut_bottom > 0 ? kFeaturesTrimmed : kFeaturesMade;
}

}  // namespace qel
