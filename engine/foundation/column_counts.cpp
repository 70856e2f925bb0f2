// Adding one packed row to a column profile.
#include "foundation/column_counts.h"

#include <bit>

namespace qel {

void ColumnCountsAddRow(uint8_t* counts, const uint8_t* row, uint16_t byte_count) {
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
