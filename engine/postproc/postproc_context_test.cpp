/*
 * These tests drive the arena, the run context and the vote on a word's case. They grow the
 * arena's chain of blocks, rewind it and make allocations fail through MemFailAfterSet, then check
 * that a refused creation leaves no run registered and no memory held. The vote is fed one-glyph
 * words through the context's work buffer, with the heights set by hand.
 */
#include "postproc/postproc_context.h"

#include <gtest/gtest.h>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

using ContextTest = PostProcTest;

TEST_F(ContextTest, ArenaChainsBlocksAndResetsToTheOldest) {
    ASSERT_EQ(PostProcArenaInit(), 0);
    EXPECT_EQ(PostProcArenaBlockCount(), 1);
    void* a = nullptr;
    uint16_t n = 0;
    ASSERT_EQ(PostProcArenaAllocArray(1000, &a, &n), 0);
    // Five elements of 1000 bytes take 5000 of the 5120, and the 120 left over cannot hold a
    // sixth.
    EXPECT_EQ(n, 5) << "every whole element of the first 5120-byte block";
    ASSERT_EQ(PostProcArenaAllocArray(1000, &a, &n), 0);
    EXPECT_EQ(PostProcArenaBlockCount(), 2) << "none fitted: a new block in front";
    EXPECT_GT(n, 0);
    // No block to be had: 0x2205 and the arena as it was.
    MemFailAfterSet(1);
    ASSERT_EQ(PostProcArenaAllocArray(4000, &a, &n), kArenaNextBlockFailed);
    MemFailAfterSet(0);
    // The pointer still held the previous array before the failed call, so null here shows that a
    // failure clears it.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(PostProcArenaBlockCount(), 2);
    PostProcArenaReset();
    EXPECT_EQ(PostProcArenaBlockCount(), 1);
    ASSERT_EQ(PostProcArenaAllocArray(1000, &a, &n), 0);
    EXPECT_EQ(n, 5) << "the oldest block rewound";
    PostProcArenaReset();
    // A second reset finds a single block and must keep it.
    PostProcArenaReset();
    EXPECT_EQ(PostProcArenaBlockCount(), 1);
    EXPECT_EQ(PostProcArenaAllocArray(6000, &a, &n), kArenaNextBlockFailed) << "too large";
    EXPECT_EQ(PostProcArenaFree(), 0);
    EXPECT_FALSE(PostProcArenaIsOpen());
    EXPECT_EQ(PostProcArenaAllocArray(8, &a, &n), kArenaNextBlockFailed) << "no arena open";
    MemFailAfterSet(1);
    EXPECT_EQ(PostProcArenaInit(), 0) << "a smaller block is tried";
    MemFailAfterSet(0);
    PostProcStateReset();
    EXPECT_FALSE(PostProcArenaIsOpen()) << "the engine's reset frees the arena";
}

TEST_F(ContextTest, ContextNeedsTheMainDictionaryAndLeavesNothingWhenRefused) {
    PostProcContext* c = nullptr;
    EXPECT_EQ(PostProcContextCreate(&c), kNoMainDictionary);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(PostProcStateGet().run, nullptr);
    LoadMain({"word"});
    // Every allocation failing in turn: a status, nothing left behind.
    const uint64_t before = Held();
    // n names the request that fails, and the loop stops at the first n with which the creation
    // succeeds.
    for (uint32_t n = 1; n < 40; ++n) {
        MemFailAfterSet(n);
        const Status st = PostProcContextCreate(&c);
        MemFailAfterSet(0);
        if (st == 0) {
            PostProcContextDestroy(c);
            break;
        }
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(Held(), before) << "fail at " << n;
    }
    ASSERT_EQ(PostProcContextCreate(&c), 0);
    EXPECT_EQ(PostProcStateGet().run, c);
    EXPECT_EQ(c->current_font, kFontNone);
    uint8_t t1 = 0;
    uint8_t t2 = 0;
    uint8_t t3 = 0;
    SuspectThresholdsGet(&t1, &t2, &t3);
    EXPECT_EQ(t1, 120);
    EXPECT_EQ(t2, 80);
    EXPECT_EQ(t3, 60);
    PostProcContextDestroy(c);
    EXPECT_EQ(PostProcStateGet().run, nullptr);
}

TEST_F(ContextTest, CaseVoteReadsHeightsDescendersAndCodes) {
    LoadMain({"word"});
    PostProcContext* c = Context();
    RELine* line = Page().Line(Page().Block());
    struct Case {
        const char* name;
        uint8_t code;
        // The height above the baseline at 100 decides an o: top 72 gives 28, over the high mark
        // of 27; top 79 gives 21, under the low mark of 22; top 75 gives 25 and votes for neither.
        int top, bottom;
        int capitals, smalls;
    };
    // Cap height 30, x-height 20, baseline 100: high 27, low 22, rise 3.
    const Case cases[] = {
        {"tall o", 'o', 72, 100, 1, 0},     {"short o", 'o', 79, 100, 0, 1},
        {"middle o", 'o', 75, 100, 0, 0},   {"small a", 'a', 80, 100, 0, 1},
        {"capital A", 'A', 70, 100, 1, 0},  {"p with descender", 'p', 80, 108, 0, 1},
        {"P on the baseline", 'p', 70, 100, 1, 0}, {"i", 'i', 74, 100, 0, 1},
        {"I", 'I', 70, 100, 0, 0},          {"ligature", 201, 70, 100, 0, 1},
        {"class 218 low", 218, 80, 100, 0, 1}, {"see alternates", kCodeSeeAlts, 80, 100, 0, 0},
        {"digit", '4', 70, 100, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WordRecord* w = Page().Word(line);
        Page().Box(w, k.code, 10, k.top, 10, k.bottom - k.top);
        // The offset runs from the word's top down to the baseline, so the p with a descender (80
        // to 108) gets 20 although its box is 28 high.
        w->baseline_offset = static_cast<uint8_t>(100 - w->rect.top);
        WordWorkBuffer* b = c->wbuf;
        std::memset(b, 0, sizeof(*b));
        b->word = w;
        b->cap_height = 30;
        b->x_height = 20;
        // Starting at -1 shows that the vote writes both counts, even where the answer is 0.
        int capitals = -1;
        int smalls = -1;
        WordCaseVote(c, b, &capitals, &smalls);
        EXPECT_EQ(capitals, k.capitals);
        EXPECT_EQ(smalls, k.smalls);
    }
}

}  // namespace
}  // namespace qel::testing
