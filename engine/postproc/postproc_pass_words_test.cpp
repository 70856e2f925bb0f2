// The post-processing pass over a page of recognized words: lines split at
// word spaces, misread letters corrected from the dictionary, the final
// scores calibrated; and the whole run from opening to end with every
// allocation failed in turn, a failed begin included, leaving a sound page,
// the dictionary sections discardable again and nothing held.
#include <gtest/gtest.h>

#include "foundation/mem_state.h"
#include "foundation/progress.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_pass.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

constexpr uint32_t kStatsTableBytes = 960;

class PassWordsTest : public PostProcTest {
  protected:
    void SetUp() override {
        PostProcTest::SetUp();
        ProgressStateReset();
        LoadMain({"of", "the", "world", "house", "example"});
    }
    void Build(TestPage& p) {
        REBlock* block = p.Block();
        RELine* line = p.Line(block);
        line->high_size = 30;
        line->low_size = 20;
        p.Text(line, "the", 10, {}, 100)->high_size = 33;
        WordRecord* split = p.Text(line, "ofhouse", 100, {}, 100);
        split->flags = kWordVerified | kWordSuspect;
        int i = 0;
        for (GlyphRecord* g = split->first_glyph; g != nullptr; g = g->next, ++i) {
            if (i >= 2) {
                g->rect.left = static_cast<int16_t>(g->rect.left + 32);
                g->rect.right = static_cast<int16_t>(g->rect.right + 32);
            }
        }
        WordBoxUpdate(split);
        p.Text(line, "wor1d", 300, {}, 60)->flags = kWordSuspect;
        RELine* second = p.Line(p.Block());
        second->high_size = 30;
        second->low_size = 20;
        p.Text(second, "house", 10, {}, 100);
        p.Text(second, "Sl0", 200, {}, 100)->flags = kWordNumeric | kWordSuspect;
    }
    // Open, begin, steps and end; the first failing answer, or 0.
    Status RunAll(TestPage& p, MemHandleId stats) {
        PostProcContext* c = nullptr;
        Status st = PostProcOpen(&c);
        if (st != 0) {
            return st;
        }
        Status result = PostProcPassBegin(&p.page, stats, nullptr, c);
        for (int i = 0; i < 100 && result == 0; ++i) {
            st = PostProcPassStep(&p.page, c);
            if (st == kPostProcPassDone) {
                break;
            }
            result = st;
        }
        const Status end = PostProcPassEnd(&p.page, c);
        return result != 0 ? result : end;
    }
    static bool SectionsDiscardable() {
        for (MemHandleId h : ProoferStateGet()->first->sections) {
            if ((MemStateGet().handles[h].flags & kMemDiscardable) == 0) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(PassWordsTest, ThePassCorrectsSplitsAndCalibratesThePage) {
    MemHandleId stats = 0;
    ASSERT_EQ(MemHandleAlloc(0, kMemZeroFill, kStatsTableBytes, &stats), 0);
    TestPage& p = Page();
    Build(p);
    ASSERT_EQ(RunAll(p, stats), 0);
    ExpectPageInvariants(p.page);
    const RELine* first = p.page.first_block->first_line;
    EXPECT_EQ(LineWords(first), (std::vector<std::string>{"the", "of", "house", "world"}));
    const RELine* second = p.page.first_block->next->first_line;
    EXPECT_EQ(LineWords(second), (std::vector<std::string>{"house", "510"}));
    // "house" is clean and five letters long: halved, then through the knees
    // (h: 117).
    EXPECT_EQ(second->first_word->first_glyph->score, 50 * 160 / 117);
    EXPECT_EQ(second->first_word->flags & kWordSuspect, 0);
    EXPECT_TRUE(SectionsDiscardable());
    MemHandleFree(stats);
}

TEST_F(PassWordsTest, ASevenReachingPastTheFiguresIsASlashOnceItsNeighboursAreDigits) {
    // The 7 hangs below the baseline and stands above the figures' tops; the
    // S's beside it become 5's only in the word's own check.
    MemHandleId stats = 0;
    ASSERT_EQ(MemHandleAlloc(0, kMemZeroFill, kStatsTableBytes, &stats), 0);
    TestPage& p = Page();
    RELine* line = p.Line(p.Block());
    line->high_size = 30;
    line->low_size = 20;
    WordRecord* w = p.Text(line, "12S7S4", 10, {}, 100);
    GlyphRecord* seven = w->first_glyph->next->next->next;
    ASSERT_EQ(GlyphCode(seven), '7');
    seven->rect.top = static_cast<int16_t>(seven->rect.top - 2);
    seven->rect.bottom = static_cast<int16_t>(seven->rect.bottom + 4);
    WordBoxUpdate(w);
    ASSERT_EQ(RunAll(p, stats), 0);
    ExpectPageInvariants(p.page);
    EXPECT_EQ(LineWords(p.page.first_block->first_line), (std::vector<std::string>{"125/54"}));
    MemHandleFree(stats);
}

TEST_F(PassWordsTest, EveryFailedAllocationOfTheRunEndsCleanly) {
    MemHandleId stats = 0;
    ASSERT_EQ(MemHandleAlloc(0, kMemZeroFill, kStatsTableBytes, &stats), 0);
    const uint64_t before = Held();
    uint32_t n = 1;
    for (; n < 3000; ++n) {
        SCOPED_TRACE(n);
        TestPage& p = Page();
        Build(p);
        MemFailAfterSet(n);
        const Status st = RunAll(p, stats);
        const uint32_t used = MemRequestCountGet();
        MemFailAfterSet(0);
        EXPECT_TRUE(st == 0 || st == kMemOutOfMemory || st == kHeapPoolOutOfMemory ||
                    st == 0x2205 || st == 0x2001)
            << st;
        ExpectPageInvariants(p.page);
        EXPECT_TRUE(SectionsDiscardable());
        EXPECT_FALSE(PostProcArenaIsOpen());
        page_.reset();
        PostProcStateReset();
        EXPECT_EQ(Held(), before);
        if (used < n) {
            break;
        }
    }
    EXPECT_GT(n, 20u);
    MemHandleFree(stats);
}

TEST_F(PassWordsTest, AFailedBeginIsEndedWithoutFreeingWhatItNeverGot) {
    TestPage& p = Page();
    Build(p);
    PostProcContext* c = nullptr;
    ASSERT_EQ(PostProcOpen(&c), 0);
    // A statistics table that does not exist: the lock fails.
    EXPECT_NE(PostProcPassBegin(&p.page, 0, nullptr, c), 0);
    EXPECT_EQ(PostProcPassStep(&p.page, c), kPostProcPassDone);
    EXPECT_FALSE(PostProcArenaIsOpen());
    EXPECT_EQ(PostProcPassEnd(&p.page, c), 0);
    EXPECT_TRUE(SectionsDiscardable());
    ExpectPageInvariants(p.page);
}

}  // namespace
}  // namespace qel::testing
