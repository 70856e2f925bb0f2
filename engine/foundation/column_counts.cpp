// Adding one packed row to a column profile.
#include "foundation/column_counts.h"

#include <array>
#include <bit>
#include <cstring>

namespace qel {

void ColumnCountsAddRow(uint8_t* counts, const uint8_t* row, uint16_t byte_count) {
    if constexpr (std::endian::native == std::endian::little) {
        // The eight counters of a byte at once. Below their top bits the
        // counters take the 0 or 1 each without carrying into the next;
        // the top bits come back by exclusive or, so each one wraps at 256
        // on its own.
        constexpr uint64_t kTops = 0x8080808080808080ull;
        for (uint32_t i = 0; i < byte_count; ++i) {
            if (row[i] == 0) {
                continue;
            }
            uint64_t column = 0;
            std::memcpy(&column, counts + 8 * i, sizeof column);
            column = ((column & ~kTops) + kColumnSpread[row[i]]) ^ (column & kTops);
            std::memcpy(counts + 8 * i, &column, sizeof column);
        }
        return;
    }
    for (uint32_t i = 0; i < byte_count; ++i) {
        uint8_t* column = counts + 8 * i;
        // Only the inked bits, leftmost first.
        for (uint8_t bits = row[i]; bits != 0;) {
            const int b = std::countl_zero(bits);
            // Byte counters wrap at 256 by design.
            column[b] = static_cast<uint8_t>(column[b] + 1);
            bits = static_cast<uint8_t>(bits & ~(0x80u >> b));
        }
    }
}

}  // namespace qel
