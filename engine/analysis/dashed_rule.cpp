// The dash test of flat chains: all rows of the blob ORed into one, whose
// runs must be short, many, and evenly sized and spaced.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/bit_tables.h"
#include "analysis/large_objects.h"
#include "analysis/layout_geometry.h"
#include "analysis/layout_memory.h"

namespace qel {
namespace {

constexpr uint16_t kMinDashes = 4;
constexpr uint32_t kMaxDashPixels = 16;
constexpr uint32_t kMaxLengthDeviation = 10;
constexpr uint32_t kMaxGapDeviation = 21;  // below this

}  // namespace

// Returns 1 for a dashed rule and 0 otherwise; failing to get scratch memory also gives 0, so
// callers cannot tell it from a plain rule. Columns are bytes of eight pixels, while run lengths
// and gaps are in pixels.
int DashedRuleTest(LayoutContext* c, const Blob* blob) {
    int32_t left = std::max<int32_t>(blob->left, 0);
    int32_t right = std::min<int32_t>(blob->right, c->width - 1);
    if (right < left) {
        return 0;
    }
    uint32_t n = static_cast<uint32_t>(right - left + 1);
    LayoutScratchRewinder rewind(c);
    void* space = nullptr;
    // The worst case is alternating pixels: n bytes hold 8n pixels, so 4n runs of two entries
    // each. The extra pair also covers the byte lost when an odd n is rounded up to align the
    // runs.
    if (LayoutScratchAlloc(&c->scratch, n + 2 * (4 * n + 1) * sizeof(uint16_t), &space) != kOk) {
        return 0;
    }
    auto* row = static_cast<uint8_t*>(space);
    auto* runs = reinterpret_cast<uint16_t*>(row + ((n + 1) & ~1u));
    std::memset(row, 0, n);
    {
        LayoutRowsGuard rows(c, blob->top, blob->bottom);
        for (int32_t y = blob->top; y <= blob->bottom; ++y) {
            const uint8_t* r = LayoutRow(c, y);
            for (uint32_t i = 0; r != nullptr && i < n; ++i) {
                // A gap survives only where every row of the blob is white.
                row[i] = static_cast<uint8_t>(row[i] | r[left + static_cast<int32_t>(i)]);
            }
        }
    }
    uint16_t count = LayoutRowToRuns(runs, row, 0, static_cast<uint16_t>(n));
    // At least four runs also keeps the divisions by count and count - 1 below away from zero.
    if (count < kMinDashes || RectWidth(blob) < RectHeight(blob)) {
        return 0;
    }
    uint32_t sum = 0;
    for (uint16_t i = 0; i < count; ++i) {
        sum += uint32_t{runs[2 * i + 1]} - runs[2 * i];
    }
    uint32_t mean = sum / count;
    uint32_t gap_sum = 0;
    for (uint16_t i = 1; i < count; ++i) {
        gap_sum += uint32_t{runs[2 * i]} - runs[2 * i - 1];
    }
    uint32_t mean_gap = gap_sum / (count - 1u);
    uint32_t dev = 0;
    uint32_t gap_dev = 0;
    for (uint16_t i = 0; i < count; ++i) {
        int32_t len = runs[2 * i + 1] - runs[2 * i];
        dev += static_cast<uint32_t>(std::abs(len - static_cast<int32_t>(mean)));
        if (i > 0) {
            int32_t gap = runs[2 * i] - runs[2 * i - 1];
            gap_dev += static_cast<uint32_t>(std::abs(gap - static_cast<int32_t>(mean_gap)));
        }
    }
    // All averages are truncated. Dashes of 8, 8, 8 and 12 pixels give mean 9 and deviation 6 / 4
    // = 1; gaps of 10, 10 and 40 give mean 20 and deviation 40 / 3 = 13, so the blob passes.
    return mean <= kMaxDashPixels && dev / count <= kMaxLengthDeviation &&
                   gap_dev / (count - 1u) < kMaxGapDeviation
               ? 1
               : 0;
}

}  // namespace qel
