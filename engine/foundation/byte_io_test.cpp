// Tests of the byte reader and writer: both byte orders, the latched bounds
// failure and patching written fields.
#include "foundation/byte_io.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

TEST(ByteIoTest, BothOrdersRoundTrip) {
    for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
        ByteWriter w(order);
        w.U8(0x12);
        w.U16(0x3456);
        w.U32(0x789ABCDE);
        w.S16(-2);
        w.S32(-70000);
        ByteReader r(w.bytes(), order);
        EXPECT_EQ(r.U8(), 0x12);
        EXPECT_EQ(r.U16(), 0x3456);
        EXPECT_EQ(r.U32(), 0x789ABCDEu);
        EXPECT_EQ(r.S16(), -2);
        EXPECT_EQ(r.S32(), -70000);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0u);
    }
    ByteWriter little(ByteOrder::kLittle);
    little.U32(0x01020304);
    EXPECT_EQ(little.bytes(), (std::vector<uint8_t>{4, 3, 2, 1}));
    ByteWriter big(ByteOrder::kBig);
    big.U32(0x01020304);
    EXPECT_EQ(big.bytes(), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ByteIoTest, ReadPastTheEndLatchesAndAnswersZeros) {
    const std::vector<uint8_t> data = {1, 2, 3};
    ByteReader r(data, ByteOrder::kLittle);
    EXPECT_EQ(r.U16(), 0x0201);
    EXPECT_EQ(r.U16(), 0);  // one byte left: fails
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.U8(), 0);  // stays failed
    EXPECT_EQ(r.remaining(), 0u);

    ByteReader seek(data, ByteOrder::kBig);
    seek.Seek(3);
    EXPECT_TRUE(seek.ok());
    EXPECT_TRUE(seek.View(1).empty());
    EXPECT_FALSE(seek.ok());

    ByteReader skip(data, ByteOrder::kBig);
    skip.Skip(static_cast<size_t>(-1));  // no wrap around to a small offset
    EXPECT_FALSE(skip.ok());
    uint8_t out[4] = {9, 9, 9, 9};
    ByteReader bytes(data, ByteOrder::kBig);
    bytes.Bytes(out, 4);
    EXPECT_FALSE(bytes.ok());
    EXPECT_EQ(out[0], 0);  // zero-filled on failure
}

TEST(ByteIoTest, PutPatchesOnlyInsideWhatWasWritten) {
    ByteWriter w(ByteOrder::kBig);
    w.U32(0);
    w.U16(0);
    EXPECT_TRUE(w.PutU32(0, 0xAABBCCDD));
    EXPECT_TRUE(w.PutU16(4, 0x1122));
    EXPECT_FALSE(w.PutU16(5, 1));  // would run past the end
    EXPECT_FALSE(w.PutU32(100, 1));
    EXPECT_EQ(w.bytes(), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22}));
}

}  // namespace
}  // namespace qel
