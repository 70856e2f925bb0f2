// A bit position in a buffer of coded bytes, most significant bit first.
// Peeks never look at a byte at or past the end of the data (they see zeros
// there), so a decoder that runs off the data meets invalid codes and stops.
#pragma once

#include <cstdint>

namespace qel {

struct BitCursor {
    const uint8_t* p;
    const uint8_t* end;
    uint32_t bit;  // 7 = most significant bit of *p
};

inline bool BitsLeft(const BitCursor& c) {
    return c.p < c.end;
}

// The next 24 bits from the start of the current byte.
inline uint32_t BitPeek24(const BitCursor& c) {
    if (c.end - c.p >= 3) {
        return (static_cast<uint32_t>(c.p[0]) << 16) | (static_cast<uint32_t>(c.p[1]) << 8) |
               c.p[2];
    }
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
        v = (v << 8) | (c.p + i < c.end ? c.p[i] : 0u);
    }
    return v;
}

// The next 13 (or 7) bits from the current bit on.
inline uint32_t BitPeek13(const BitCursor& c) {
    return (BitPeek24(c) >> (c.bit + 4)) & 0x1FFF;
}
inline uint32_t BitPeek7(const BitCursor& c) {
    return (BitPeek24(c) >> (c.bit + 10)) & 0x7F;
}

inline void BitAdvance(BitCursor& c, uint32_t bits) {
    uint32_t offset = 7 - c.bit + bits;
    c.p += offset >> 3;
    c.bit = 7 - (offset & 7);
}

// Reads one bit; 0 past the end of the data.
inline uint32_t BitTake(BitCursor& c) {
    uint32_t v = c.p < c.end ? (c.p[0] >> c.bit) & 1u : 0u;
    BitAdvance(c, 1);
    return v;
}

// Moves to the next byte boundary unless the cursor stands on one.
inline void BitAlign(BitCursor& c) {
    if (c.bit != 7) {
        ++c.p;
        c.bit = 7;
    }
}

// Sets pixels from (inclusive) to to (exclusive) of a row to 1, a byte at a
// time with masks for the partial first and last bytes.
inline void RowBitsSet(uint8_t* row, int32_t from, int32_t to) {
    if (to <= from) {
        return;
    }
    int32_t first = from >> 3;
    int32_t last = (to - 1) >> 3;
    uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
    uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        row[first] |= static_cast<uint8_t>(head & tail);
        return;
    }
    row[first] |= head;
    for (int32_t i = first + 1; i < last; ++i) {
        row[i] = 0xFF;
    }
    row[last] |= tail;
}

}  // namespace qel
