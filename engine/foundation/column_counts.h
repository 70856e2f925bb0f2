// Column profiles of packed 1-bit rows: page analysis and recognition add
// rows one by one into a byte counter per pixel column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel {

// Each bit of a byte in a byte of its own, the most significant bit in the
// lowest: in memory (little-endian), the counters of the byte's eight pixel
// columns in order, so adding these counts the ink of eight columns at once.
constexpr std::array<uint64_t, 256> MakeColumnSpreadTable() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) {
            v |= static_cast<uint64_t>((b >> (7 - k)) & 1) << (8 * k);
        }
        t[static_cast<std::size_t>(b)] = v;
    }
    return t;
}
inline constexpr std::array<uint64_t, 256> kColumnSpread = MakeColumnSpreadTable();

// For each of the byte_count bytes of row (most significant bit first), adds
// 1 to counts[pixel column] where the bit is set; counts holds 8 * byte_count
// counters. The counters are single bytes and wrap at 256, so a profile of
// more than 255 rows is read before it wraps or built in slices.
void ColumnCountsAddRow(uint8_t* counts, const uint8_t* row, uint16_t byte_count);

}  // namespace qel
