// Test helpers of feature extraction: bitmaps drawn pixel by pixel, and one
// extraction's whole outcome (result, trim and every byte of the buffer), so
// that two extractions can be compared byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "classifier/glyph_features.h"

namespace qel::testing {

using ExtractBuf = std::array<uint8_t, kFeatureBufBytes>;

// A bitmap drawn pixel by pixel: rows of bytes_per_row bytes, MSB first.
struct DrawnBitmap {
    int bytes_per_row;
    int rows;
    std::vector<uint8_t> bits;

    DrawnBitmap(int bpr, int r)
        : bytes_per_row(bpr), rows(r), bits(static_cast<size_t>(bpr * r), 0) {}
    void Set(int x, int y) {
        bits[static_cast<size_t>(y * bytes_per_row + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    void Fill(int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y);
    }
};

struct ExtractOutcome {
    uint16_t result;
    uint16_t trim_top;
    uint16_t trim_bottom;
    ExtractBuf buf;
    bool operator==(const ExtractOutcome&) const = default;
};

using Extractor = uint16_t (*)(const uint8_t*, uint16_t, int32_t, uint16_t, uint8_t*,
                               FeatureTrim*);

// The buffer starts as `fill` and the trim as 77: what extraction leaves
// unwritten stays so.
inline ExtractOutcome Extracted(Extractor extract, const std::vector<uint8_t>& bits, int bpr,
                                int rows, uint16_t size, uint8_t fill = 0x5A) {
    ExtractOutcome o{};
    o.buf.fill(fill);
    FeatureTrim trim{77, 77};
    o.result = extract(bits.empty() ? nullptr : bits.data(), static_cast<uint16_t>(bpr), rows,
                       size, o.buf.data(), &trim);
    o.trim_top = trim.top;
    o.trim_bottom = trim.bottom;
    return o;
}

}  // namespace qel::testing
