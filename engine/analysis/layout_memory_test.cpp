// Layout memory: the allocator's long jump, the phase boundary, the scratch
// arena, the context's sub-heap and the run converters.
#include "analysis/layout_memory.h"

#include <gtest/gtest.h>

#include "analysis/bit_tables.h"
#include "analysis/layout_test_support.h"

namespace qel::testing {
namespace {

// Exercises the memory side of page analysis together with the converters that turn a row of bytes
// into runs. The run tests use fixed rows with worked answers and need no fixture; the others
// build scratch arenas or a context over a blank page. Tests of failure arm the memory layer with
// MemFailAfterSet(n) just before the step under test and disarm it with 0 before they free or
// measure memory.
class LayoutMemoryTest : public LayoutTest {};

// Each run is a pair of bit positions, the second one past the last set bit, counted from the
// highest bit of a byte. The start argument is a byte offset, so two full bytes at start 3 give 24
// and 40. A run carries across byte edges: 0x81 0x80 gives 0, 1 and then 7, 9.
TEST(LayoutRuns, RowToRunsTable) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t start;
        std::vector<uint16_t> runs;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, {}},
        {{0xFF, 0xFF}, 3, {24, 40}},
        {{0x3C}, 0, {2, 6}},
        {{0x81, 0x80}, 0, {0, 1, 7, 9}},
        {{0xAA}, 1, {8, 9, 10, 11, 12, 13, 14, 15}},
        {{0x01, 0xFF, 0x80}, 0, {7, 17}},
    };
    for (const Case& c : cases) {
        // A byte holds at most four separate runs, as 0xAA does, so four pairs for each byte
        // suffice, and one pair is spare.
        std::vector<uint16_t> out(2 * (4 * c.bytes.size() + 1));
        uint16_t n = LayoutRowToRuns(out.data(), c.bytes.data(), c.start,
                                     static_cast<uint16_t>(c.bytes.size()));
        // The answer counts runs, and each run fills two entries.
        out.resize(2 * n);
        EXPECT_EQ(out, c.runs);
    }
}

TEST(LayoutRuns, LongRunsCountsRunsCutByTheEnd) {
    const uint8_t row[] = {0x0F, 0x00, 0x3F};  // runs of 4 and 6 (the last cut by the end)
    // A run must be longer than the limit to count: limit 4 drops the run of 4 and keeps the run
    // of 6.
    EXPECT_EQ(LongRunsCount(row, 3, 3), 2);
    EXPECT_EQ(LongRunsCount(row, 3, 4), 1);
    EXPECT_EQ(LongRunsCount(row, 3, 6), 0);
    EXPECT_EQ(kLeadingZeroBits[0], 8);
    EXPECT_EQ(kLeadingOneBits[0xFF], 8);
    EXPECT_EQ(kBitCountTable[0xB5], 5);
}

TEST_F(LayoutMemoryTest, ScratchBlocksAndRewind) {
    LayoutScratch s{};
    LayoutScratchOpen(&s);
    ASSERT_EQ(LayoutScratchBlockCount(&s), 1);
    LayoutScratchOpen(&s);  // an open arena keeps its blocks
    EXPECT_EQ(LayoutScratchBlockCount(&s), 1);
    void* a = nullptr;
    ASSERT_EQ(LayoutScratchAlloc(&s, 5000, &a), kOk);
    void* b = nullptr;
    // 5121 does not fit beside the first request, and it is rounded up to 5136, the next multiple
    // of 16.
    ASSERT_EQ(LayoutScratchAlloc(&s, 5121, &b), kOk);
    EXPECT_EQ(LayoutScratchBlockCount(&s), 2);
    EXPECT_EQ(s.head->room, 5136u);  // exactly the (aligned) request
    void* c = nullptr;
    ASSERT_EQ(LayoutScratchAlloc(&s, 200, &c), kOk);  // no room left in either block
    EXPECT_EQ(LayoutScratchBlockCount(&s), 3);
    EXPECT_EQ(s.head->room, kLayoutScratchRoom);
    LayoutScratchRewind(&s);
    EXPECT_EQ(LayoutScratchBlockCount(&s), 1);
    EXPECT_EQ(s.head->bytes_left, kLayoutScratchRoom);
    LayoutScratchClose(&s);
    EXPECT_EQ(LayoutScratchBlockCount(&s), 0);
}

TEST_F(LayoutMemoryTest, ScratchFailureAnswers2205) {
    LayoutScratch s{};
    LayoutScratchOpen(&s);
    MemFailAfterSet(1);
    // A value other than null, so that the null checked below must come from the failed call.
    void* a = reinterpret_cast<void*>(1);
    EXPECT_EQ(LayoutScratchAlloc(&s, 6000, &a), kHeapNoDescriptor);
    EXPECT_EQ(a, nullptr);
    MemFailAfterSet(0);
    LayoutScratchClose(&s);
}

TEST_F(LayoutMemoryTest, AllocationFailureEndsThePhaseWith1001) {
    Page page = BlankPage(64, 40);
    ImageRecord* image = ImageFromPage(page);
    LayoutContext* ctx = LayoutContextCreate(image);
    ASSERT_NE(ctx, nullptr);
    int reached = 0;
    Status st = LayoutPhaseRun(ctx, [&]() -> Status {
        LayoutRowsGuard rows(ctx, 0, 39);
        LayoutAlloc(ctx, 100);
        // Armed only now, so that the context, the row lock and the first 100 bytes are already in
        // place when the failure strikes.
        MemFailAfterSet(1);
        LayoutAlloc(ctx, 70000);  // needs a new segment: fails
        reached = 1;
        return kOk;
    });
    MemFailAfterSet(0);
    EXPECT_EQ(st, kLayoutOutOfMemory);
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(image->bands[0]->lock_count, 0);  // the guard let the rows go
    EXPECT_EQ(LayoutContextFree(ctx), kOk);
}

TEST_F(LayoutMemoryTest, ContextCreateFailsCleanly) {
    Page page = BlankPage(64, 40);
    ImageRecord* image = ImageFromPage(page);
    // Moves the failure from the first allocation to the third. Creation may answer null or a
    // context, and in both cases the held bytes must return to their earlier count.
    for (uint32_t n = 1; n <= 3; ++n) {
        uint64_t before = HeldBytes();
        MemFailAfterSet(n);
        LayoutContext* ctx = LayoutContextCreate(image);
        MemFailAfterSet(0);
        if (ctx != nullptr) {
            LayoutContextFree(ctx);
        }
        EXPECT_EQ(HeldBytes(), before) << n;
    }
    LayoutContext* ctx = LayoutContextCreate(image);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->area_right, image->bytes_per_row - 1);
    EXPECT_EQ(ctx->area_bottom, 39);
    EXPECT_EQ(ctx->new_blobs->next, nullptr);
    EXPECT_EQ(ctx->bit_counts[7], 3);
    LayoutContextFree(ctx);
}

}  // namespace
}  // namespace qel::testing
