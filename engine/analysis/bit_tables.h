// Bit tables shared by every layout pass, and the run converters built on
// them: runs of black pixels are found a byte at a time, never pixel by pixel.
#pragma once

#include <array>
#include <cstdint>

namespace qel {

namespace bit_tables_detail {
constexpr std::array<uint8_t, 256> Leading(bool ones) {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        int n = 0;
        while (n < 8 && (((b >> (7 - n)) & 1) != 0) == ones) {
            ++n;
        }
        t[b] = static_cast<uint8_t>(n);
    }
    return t;
}
constexpr std::array<uint8_t, 256> Counts() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            n += (b >> i) & 1;
        }
        t[b] = static_cast<uint8_t>(n);
    }
    return t;
}
}  // namespace bit_tables_detail

inline constexpr std::array<uint8_t, 256> kLeadingZeroBits =
    bit_tables_detail::Leading(false);  // 8 for 0
inline constexpr std::array<uint8_t, 256> kLeadingOneBits =
    bit_tables_detail::Leading(true);  // 8 for 255
inline constexpr std::array<uint8_t, 256> kBitCountTable = bit_tables_detail::Counts();
// n most significant bits set; 0xFF >> n.
inline constexpr std::array<uint8_t, 9> kHighBitsMask = {0x00, 0x80, 0xC0, 0xE0, 0xF0,
                                                         0xF8, 0xFC, 0xFE, 0xFF};
inline constexpr std::array<uint8_t, 8> kLowBitsMask = {0xFF, 0x7F, 0x3F, 0x1F,
                                                        0x0F, 0x07, 0x03, 0x01};

// Writes start and end (first white pixel after the run) of every black run of
// the bytes, as pixel positions counted from start_column x 8; out holds at
// least 2 x (4 x byte_count + 1) values. Answers the number of runs.
uint16_t LayoutRowToRuns(uint16_t* out, const uint8_t* row, uint16_t start_column,
                         uint16_t byte_count);
// Runs longer than length pixels (a run cut by the end counts what it has).
uint16_t LongRunsCount(const uint8_t* row, uint16_t byte_count, uint16_t length);
// Black pixels of the bytes.
uint32_t BitCountBytes(const uint8_t* row, uint32_t byte_count);

}  // namespace qel
