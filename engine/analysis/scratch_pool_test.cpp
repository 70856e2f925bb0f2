// The scratch pool's marks, chunks and catch points; RowToRuns against a
// bit-by-bit oracle; the letter-pair table.
#include "analysis/scratch_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "foundation/mem_test_fixture.h"

namespace qel {
namespace {

// Exercises the mark-and-release pool through its public calls, then compares the row and letter
// helpers with independent expectations. The pool tests open marks, allocate under them and read
// the current chunk and chain length to see what a release gives back. The current chunk and the
// size limit are globals shared by the tests, so a mark has to be released and the limit cleared
// before the next test starts. Lowering the limit stands in for short memory and drives the
// halving, refusal and catch-point paths.
class ScratchPoolTest : public testing::MemTest {
  protected:
    void TearDown() override {
        // A failed ASSERT leaves a test before its own reset, and the limit would then carry over
        // into the next test.
        ScratchChunkLimitSet(0);
        EXPECT_EQ(ScratchCurrentChunk(), nullptr) << "a mark was left open";
        MemTest::TearDown();
    }
};

TEST_F(ScratchPoolTest, MarkReleasedAtOnceLeavesTheChunkAsItWas) {
    ScratchFrame* outer = nullptr;
    ASSERT_EQ(ScratchMark(nullptr, &outer), kOk);
    void* p = nullptr;
    ASSERT_EQ(ScratchAlloc(outer, 100, &p), kOk);
    ScratchChunk* c = ScratchCurrentChunk();
    uint8_t* free_before = c->free;
    uint32_t left_before = c->bytes_left;
    ScratchFrame* inner = nullptr;
    ASSERT_EQ(ScratchMark(nullptr, &inner), kOk);
    EXPECT_EQ(ScratchCurrentChunk(), c);
    // The inner frame was carved from c itself, so no chunk is freed; the release only moves the
    // free pointer back to saved_free and returns the frame's bytes to bytes_left.
    ASSERT_EQ(ScratchRelease(inner), kOk);
    EXPECT_EQ(c->free, free_before);
    EXPECT_EQ(c->bytes_left, left_before);
    EXPECT_EQ(ScratchCurrentChunk(), c);
    ScratchRelease(outer);
}

TEST_F(ScratchPoolTest, ReleaseFreesEveryChunkTakenSinceTheMark) {
    ScratchFrame* outer = nullptr;
    ASSERT_EQ(ScratchMark(nullptr, &outer), kOk);
    ScratchChunk* first = ScratchCurrentChunk();
    ScratchFrame* inner = nullptr;
    ASSERT_EQ(ScratchMark(nullptr, &inner), kOk);
    for (int i = 0; i < 10; ++i) {
        void* p = nullptr;
        ASSERT_EQ(ScratchAlloc(inner, 3000, &p), kOk);
        std::fill_n(static_cast<uint8_t*>(p), 3000, 0xAB);
    }
    // A 5,120-byte chunk holds one block of 3,000 but not two. The first block fits beside the
    // frames and the other nine each need a new chunk, which makes ten.
    EXPECT_GT(ScratchChunkCount(), 5);
    // The walk goes from the mark's newest chunk down to prev_chunk and stops there, so the chunk
    // holding both frames survives.
    ScratchRelease(inner);
    EXPECT_EQ(ScratchCurrentChunk(), first);
    EXPECT_EQ(ScratchChunkCount(), 1);
    ScratchRelease(outer);
    EXPECT_EQ(ScratchCurrentChunk(), nullptr);
}

TEST_F(ScratchPoolTest, LargeRequestGetsAChunkOfItsOwn) {
    ScratchFrame* m = nullptr;
    ASSERT_EQ(ScratchMark(nullptr, &m), kOk);
    void* p = nullptr;
    constexpr uint16_t kBig = 20001;
    // 20,001 is rounded up to 20,008, more than an ordinary chunk holds, so ScratchAlloc asks for
    // 20,008 plus the header and makes that chunk current.
    ASSERT_EQ(ScratchAlloc(m, kBig, &p), kOk);
    ScratchChunk* c = ScratchCurrentChunk();
    // The chunk holds exactly the (aligned) request behind its header.
    EXPECT_EQ(c->bytes_left, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(p), reinterpret_cast<uint8_t*>(c) + kScratchChunkHeader);
    std::fill_n(static_cast<uint8_t*>(p), kBig, 1);
    ScratchRelease(m);
}

TEST_F(ScratchPoolTest, AddressesAreAlignedForRecords) {
    ScratchFrame* m = nullptr;
    ASSERT_EQ(ScratchMark(nullptr, &m), kOk);
    // These sizes take 8, 8, 8, 16, 64 and 8 bytes. ChunkTake just advances the free pointer, so
    // rounding each size is what keeps the following address aligned.
    for (uint16_t n : {1, 3, 7, 13, 64, 5}) {
        void* p = nullptr;
        ASSERT_EQ(ScratchAlloc(m, n, &p), kOk);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kScratchAlign, 0u);
    }
    ScratchRelease(m);
}

TEST_F(ScratchPoolTest, ShortMemoryHalvesTheChunk) {
    // Only handles of 1,280 bytes or less can be had: a chunk of 1,280.
    ScratchChunkLimitSet(1280);
    // Sizes 5,120 and 2,560 are refused before 1,280 succeeds. The chunk is linked to no mark, so
    // no ScratchRelease would free it and the test has to.
    ScratchChunk* c = ScratchChunkNew(kScratchChunkSize);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bytes_left, 1280u - kScratchChunkHeader);
    MemHandleUnlock(c->handle);
    MemHandleFree(c->handle);
    // 640 bytes are not worth a chunk.
    ScratchChunkLimitSet(640);
    // Halving does reach 640, which is above the 512 floor and within the limit, but the handle is
    // given back because a chunk must be larger than 1,024 bytes.
    EXPECT_EQ(ScratchChunkNew(kScratchChunkSize), nullptr);
    ScratchFrame* m = nullptr;
    // No chunk is current here, so the mark needs a new one; its failure leaves the current chunk
    // null, as TearDown expects.
    EXPECT_EQ(ScratchMark(nullptr, &m), kScratchNoChunk);
    EXPECT_EQ(m, nullptr);
}

TEST_F(ScratchPoolTest, AHalvedChunkNeverServesMoreThanItHolds) {
    ScratchFrame* m = nullptr;
    ASSERT_EQ(ScratchMark(nullptr, &m), kOk);
    // Set after the mark, so the first chunk keeps its full 5,120 bytes and can still serve 4,500
    // later, although a new handle of that size would be refused.
    ScratchChunkLimitSet(4000);
    // A non-null start value shows that the failing call itself writes the null.
    void* p = reinterpret_cast<void*>(1);
    // The request is halved once to a chunk of about 3,000 bytes, too small for 6,000. It is freed
    // before being linked, so the chain still counts one chunk.
    EXPECT_EQ(ScratchAlloc(m, 6000, &p), kScratchNoRoom);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ScratchChunkCount(), 1);
    // What fits a halved chunk is still served.
    ASSERT_EQ(ScratchAlloc(m, 4500, &p), kOk);  // the first chunk still has room
    ScratchChunkLimitSet(0);
    ScratchRelease(m);
}

TEST_F(ScratchPoolTest, AllocationFailureLeavesForTheCatchPoint) {
    // The owner stores the code beforehand; an allocation failure throws the jump's address and
    // leaves the code as it is.
    ScratchJump jump{0x1203};
    ScratchFrame* m = nullptr;
    Status st = ScratchCatch(&jump, [&]() -> Status {
        EXPECT_EQ(ScratchMark(&jump, &m), kOk);
        ScratchChunkLimitSet(2000);
        void* p = nullptr;
        // Halving ends in a chunk too small for 9,000 bytes, so it is freed and the mark's jump is
        // thrown.
        ScratchAlloc(m, 9000, &p);
        ADD_FAILURE() << "the allocation returned";
        return kOk;
    });
    EXPECT_EQ(st, 0x1203);
    ScratchChunkLimitSet(0);
    // ScratchCatch does not release marks, which is why m lives outside the lambda and is still
    // open here.
    ScratchRelease(m);
}

TEST_F(ScratchPoolTest, AnInnerCatchPointLetsOuterJumpsPass) {
    ScratchJump outer{0x1111};
    ScratchJump inner{0x2222};
    Status st = ScratchCatch(&outer, [&]() -> Status {
        // The catch point is matched by address: the inner catch sees a jump other than its own
        // and rethrows it to the outer one.
        Status in = ScratchCatch(&inner, [&]() -> Status { ScratchJumpTo(&outer); });
        ADD_FAILURE() << "inner catch took " << in;
        return kOk;
    });
    EXPECT_EQ(st, 0x1111);
}

// The runs of a row, pixel by pixel.
std::vector<uint16_t> OracleRuns(const std::vector<uint8_t>& row, uint16_t first, int count) {
    std::vector<uint16_t> out;
    bool open = false;
    for (int px = 0; px < count * 8; ++px) {
        // The high bit of a byte is its leftmost pixel, so 0x0F is black at pixels 4 to 7.
        bool black = ((row[first + px / 8] >> (7 - px % 8)) & 1) != 0;
        uint16_t at = static_cast<uint16_t>(first * 8 + px);
        if (black && !open) {
            out.push_back(at);
            open = true;
        } else if (!black && open) {
            out.push_back(at);
            open = false;
        }
    }
    // A run that reaches the last byte meets no white pixel to close it, so its end is the first
    // pixel past the bytes read.
    if (open) {
        out.push_back(static_cast<uint16_t>((first + count) * 8));
    }
    return out;
}

TEST(RowToRunsTest, MatchesABitwiseOracle) {
    // The fixed seed makes a failing trial number repeatable.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        int len = 1 + static_cast<int>(rng() % 40);
        std::vector<uint8_t> row(static_cast<size_t>(len));
        int style = trial % 4;
        for (auto& b : row) {
            uint32_t r = rng();
            // Style 0 is plain noise, 1 mixes in solid and blank bytes for runs across byte
            // borders, 2 leaves about one pixel in eight black and 3 about three in four.
            b = style == 0   ? static_cast<uint8_t>(r)
                : style == 1 ? static_cast<uint8_t>((r & 3) == 0 ? 0xFF : (r & 3) == 1 ? 0 : r)
                : style == 2 ? static_cast<uint8_t>(r & rng() & rng())
                             : static_cast<uint8_t>(r | rng());
        }
        auto first = static_cast<uint16_t>(rng() % static_cast<uint32_t>(len));
        int count = len - first;
        // A byte holds at most four separate runs of two values each, hence eight values per byte,
        // with two to spare.
        std::vector<uint16_t> out(static_cast<size_t>(count) * 8 + 2, 0xEEEE);
        uint16_t n = RowToRuns(out.data(), row.data(), first, static_cast<int16_t>(count));
        std::vector<uint16_t> expected = OracleRuns(row, first, count);
        ASSERT_EQ(n * 2u, expected.size()) << "trial " << trial;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(out[i], expected[i]) << "trial " << trial << " value " << i;
        }
    }
}

TEST(RowToRunsTest, Examples) {
    uint8_t row[] = {0, 0, 0x0F, 0xF0, 0xFF, 0x81};
    uint16_t out[64];
    // 0x0F and 0xF0 meet at a byte border, so pixels 20 to 27 come out as one run.
    ASSERT_EQ(RowToRuns(out, row, 2, 2), 1);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], 28);
    ASSERT_EQ(RowToRuns(out, row, 4, 1), 1);
    EXPECT_EQ(out[0], 32);
    EXPECT_EQ(out[1], 40);
    // Positions count from the address passed in, so moving the pointer instead of first_column
    // makes them start at 0.
    ASSERT_EQ(RowToRuns(out, row + 5, 0, 1), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], 8);
    EXPECT_EQ(RowToRuns(out, row, 0, 0), 0);
    // Negative counts must be turned away before the cast to uint16_t, where -3 would become
    // 65,533.
    EXPECT_EQ(RowToRuns(out, row, 0, -3), 0);
}

TEST(LetterPairTest, Table) {
    EXPECT_EQ(LetterPairAllowed('Q', 'u'), 1);
    EXPECT_EQ(LetterPairAllowed('q', 'a'), 0);
    EXPECT_EQ(LetterPairAllowed('a', '1'), 0);
    EXPECT_EQ(LetterPairAllowed('t', 'h'), 1);
    EXPECT_EQ(LetterPairAllowed('T', 'H'), 1);
    EXPECT_EQ(LetterPairAllowed('a', 'a'), 0);
    EXPECT_EQ(LetterPairAllowed('j', 'o'), 1);
    EXPECT_EQ(LetterPairAllowed('j', 'i'), 0);
    EXPECT_EQ(LetterPairAllowed('z', 'e'), 1);
    EXPECT_EQ(LetterPairAllowed('z', 'o'), 0);
    EXPECT_EQ(LetterPairAllowed('x', 'a'), 1);
    EXPECT_EQ(LetterPairAllowed('x', 'o'), 0);
    EXPECT_EQ(LetterPairAllowed(0xE9, 'a'), 0);
    // Every row allows exactly 26 minus its forbidden letters.
    const int forbidden[26] = {3, 17, 13, 13, 2, 17, 14, 16, 6, 22, 21, 9, 16,
                               9, 4, 14, 25, 6, 9, 11, 11, 22, 18, 20, 18, 23};
    for (int f = 0; f < 26; ++f) {
        int allowed = 0;
        for (int s = 0; s < 26; ++s) {
            // The expected counts are the lengths of the kForbiddenSecond rows, so adding or
            // removing a letter there needs a matching change here. For q, 26 - 25 leaves only u.
            // Swapping one forbidden letter for another keeps the count and passes unnoticed.
            allowed += LetterPairAllowed(static_cast<uint8_t>('a' + f), static_cast<uint8_t>('a' + s));
        }
        EXPECT_EQ(allowed, 26 - forbidden[f]) << static_cast<char>('a' + f);
    }
}

}  // namespace
}  // namespace qel
