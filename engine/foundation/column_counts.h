// Column profiles of packed 1-bit rows: page analysis and recognition add
// rows one by one into a byte counter per pixel column.
#pragma once

#include <cstdint>

namespace qel {

// For each of the byte_count bytes of row (most significant bit first), adds
// 1 to counts[pixel column] where the bit is set; counts holds 8 * byte_count
// counters. The counters are single bytes and wrap at 256, so a profile of
// more than 255 rows is read before it wraps or built in slices.
void ColumnCountsAddRow(uint8_t* counts, const uint8_t* row, uint16_t byte_count);

}  // namespace qel
