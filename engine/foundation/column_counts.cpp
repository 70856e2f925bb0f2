// Adding one packed row to a column profile.
#include "foundation/column_counts.h"

namespace qel {

void ColumnCountsAddRow(uint8_t* counts, const uint8_t* row, uint16_t byte_count) {
    for (uint32_t i = 0; i < byte_count; ++i) {
        uint8_t bits = row[i];
        if (bits == 0) {
            continue;
        }
        uint8_t* column = counts + 8 * i;
        for (int b = 0; b < 8; ++b) {
            if (bits & (0x80 >> b)) {
                // Byte counters wrap at 256 by design.
                column[b] = static_cast<uint8_t>(column[b] + 1);
            }
        }
    }
}

}  // namespace qel
