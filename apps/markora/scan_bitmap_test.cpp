/*
 * Checks the bitmap parser against a table of sound and damaged blocks, and the drag block's
 * encoder and decoder against altered copies. Each damaged bitmap is a copy of one good block with
 * one field or its length changed, so a rejection can be put down to that change.
 */
#include "scan_bitmap.h"

#include "drag_data.h"
#include "raw_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace markora {
namespace {

TEST(ScanBitmap, HeaderTable) {
    // A width of 31 packs into 4 bytes, so 10 rows take 40 and no padding is needed.
    const std::vector<uint8_t> rows(4 * 10, 0xA5);
    auto good = MakePackedDib(31, 10, false, true, 11811, 11811, rows);
    // 0 and 78740 pixels per metre are the two ends of the fallback: nothing given, and 2000 dpi.
    // Both are expected as 300.
    auto top_down = MakePackedDib(31, 10, true, false, 0, 78740, rows);
    auto short_rows = good;
    // One byte less cuts into the last row, the smallest shortage the size check has to notice.
    short_rows.resize(good.size() - 1);
    auto eight_bit = good;
    PutU16(eight_bit.data() + 14, 8);
    auto rle = good;
    PutU32(rle.data() + 16, 1);
    auto huge_height = good;
    // With a stride of 4 this asks for almost 8 GB; the product needs 64 bits to be seen as too
    // large.
    PutU32(huge_height.data() + 8, 0x7FFFFFFF);
    auto min_height = good;
    PutU32(min_height.data() + 8, 0x80000000u);
    auto big_header = good;
    PutU32(big_header.data(), 0xFFFFFFF0u);
    auto many_colours = good;
    // Four bytes for each of these entries is 2^32, which would wrap to 0 in 32 bits and look like
    // an empty table.
    PutU32(many_colours.data() + 32, 0x40000000u);
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        ScanBitmapError error;
        int x_dpi;
        int y_dpi;
        bool top_down;
        bool invert;
    } cases[] = {
        {"bottom-up, white first, 300 dpi", good, ScanBitmapError::kNone, 300, 300, false, false},
        {"top-down, black first, none and 2000 dpi", top_down, ScanBitmapError::kNone, 300, 300, true, true},
        {"rows past the block", short_rows, ScanBitmapError::kInvalid, 0, 0, false, false},
        {"8 bits", eight_bit, ScanBitmapError::kNotBilevel, 0, 0, false, false},
        {"compressed", rle, ScanBitmapError::kNotBilevel, 0, 0, false, false},
        {"height 2^31-1", huge_height, ScanBitmapError::kInvalid, 0, 0, false, false},
        {"height -2^31", min_height, ScanBitmapError::kInvalid, 0, 0, false, false},
        {"header past the block", big_header, ScanBitmapError::kInvalid, 0, 0, false, false},
        {"colour count", many_colours, ScanBitmapError::kInvalid, 0, 0, false, false},
        {"tiny", {40, 0, 0}, ScanBitmapError::kInvalid, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        // Starting from kNone makes sure that the parser itself sets the error in the failing
        // cases.
        ScanBitmapError error = ScanBitmapError::kNone;
        const auto b = ParseScanBitmap(c.block.data(), c.block.size(), &error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(b.has_value(), c.error == ScanBitmapError::kNone) << c.name;
        if (b) {
            EXPECT_EQ(b->x_dpi, c.x_dpi) << c.name;
            EXPECT_EQ(b->y_dpi, c.y_dpi) << c.name;
            EXPECT_EQ(b->top_down, c.top_down) << c.name;
            EXPECT_EQ(b->invert, c.invert) << c.name;
            // The parsed height is 10 for the top-down block as well, although its header stores
            // -10.
            EXPECT_EQ(b->height, 10);
        }
    }
    EXPECT_EQ(DpiFromPixelsPerMetre(11811), 300);
    EXPECT_EQ(DpiFromPixelsPerMetre(7874), 200);
    EXPECT_EQ(DpiFromPixelsPerMetre(78740), 300);  // 2000 dpi
    EXPECT_EQ(DpiFromPixelsPerMetre(-5), 300);
}

TEST(DragData, OnlyOurOwnBlocksAreTaken) {
    // A token with eight different bytes would show any byte lost or swapped on the way through
    // the block.
    const auto block = EncodeDragData({1, 0x1122334455667788ull});
    const auto back = DecodeDragData(block.data(), block.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, 1);
    EXPECT_EQ(back->document_token, 0x1122334455667788ull);
    const char* text = "12345678";
    EXPECT_FALSE(DecodeDragData(reinterpret_cast<const uint8_t*>(text), 8));
    auto other_process = block;
    // One changed byte at offset 4 must be enough for the block to be refused.
    other_process[4] ^= 0xFF;
    EXPECT_FALSE(DecodeDragData(other_process.data(), other_process.size()));
    auto other_kind = block;
    // The block was made with kind 1; with byte 8 set to 2 it must no longer decode.
    other_kind[8] = 2;
    EXPECT_FALSE(DecodeDragData(other_kind.data(), other_kind.size()));
    EXPECT_FALSE(DecodeDragData(block.data(), block.size() - 1));
}

}  // namespace
}  // namespace markora
