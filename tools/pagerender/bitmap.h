// A 1-bit page image in memory: rows of packed bits, most significant bit
// first, 1 for ink (black), 0 for paper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pagerender {

struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    std::vector<uint8_t> bits;

    Bitmap() = default;
    Bitmap(int w, int h)
        : width(w),
          height(h),
          stride((w + 7) / 8),
          bits(static_cast<size_t>(stride) * static_cast<size_t>(h), 0) {}

    bool Get(int x, int y) const { return (bits[Index(x, y)] >> (7 - (x & 7))) & 1; }
    void Set(int x, int y) { bits[Index(x, y)] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

  private:
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x >> 3);
    }
};

}  // namespace pagerender
