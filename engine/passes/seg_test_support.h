// Test support of the segmenter's geometry: hand-drawn bitmaps ('#' black,
// '.' white, one string per row) packed MSB first, and a fixture that starts
// the memory manager and holds one pool side in work for the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "passes/seg_pools.h"

namespace qel::testing {

struct DrawnBitmap {
    std::vector<uint8_t> bytes;
    uint16_t bytes_per_row = 0;
    uint16_t height = 0;
    uint16_t width = 0;  // bytes_per_row x 8
};

inline DrawnBitmap BitmapDraw(const std::vector<std::string>& rows) {
    DrawnBitmap b;
    size_t w = 0;
    for (const std::string& r : rows) {
        w = std::max(w, r.size());
    }
    b.bytes_per_row = static_cast<uint16_t>((w + 7) / 8);
    b.height = static_cast<uint16_t>(rows.size());
    b.width = static_cast<uint16_t>(b.bytes_per_row * 8);
    b.bytes.assign(size_t{b.bytes_per_row} * b.height, 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == '#') {
                b.bytes[y * b.bytes_per_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return b;
}

class SegGeometryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), kOk);
        ASSERT_EQ(MemHandleTableInit(), kOk);
        SegPoolsReset();
        ASSERT_EQ(SegPoolSideOpen(&jump_, &side_, &state_), kOk);
        SegWorkBegin(state_);
        scope_ = new SegJumpScope(&jump_);
    }
    void TearDown() override {
        delete scope_;
        SegWorkEnd();
        SegPoolsFree();
        MemHandleTableFree();
        MemHeapTableFree();
        MemStateReset();
    }

    SegJump jump_{};
    uint16_t side_ = 0;
    SegState* state_ = nullptr;
    SegJumpScope* scope_ = nullptr;
};

}  // namespace qel::testing
