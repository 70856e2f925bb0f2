// Every allocation of the per-line and per-word work of the post-processing
// pass failed in turn over one page: the gap re-segmentation, the word
// checks with their corrections, the merge rules with the respacing, and the
// final dictionary pass. Each run leaves a sound page and nothing held.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/mem_state.h"
#include "postproc/final_dict.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_test_env.h"
#include "postproc/word_context.h"
#include "postproc/word_gap_split.h"
#include "postproc/word_merge.h"

namespace qel::testing {
namespace {

// Build lays out a page that leads the pass into splits, corrections and merges, and RunAll takes
// it through the pass. Both tests use the pair, so the sweep fails allocations along the same path
// that the clean run shows to read correctly.
class WordChecksSweepTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"of", "the", "world", "house", "example"});
    }
    // A page of the cases the pass meets.
    void Build(TestPage& p) {
        REBlock* block = p.Block();
        RELine* line = p.Line(block);
        line->high_size = 30;
        line->low_size = 20;
        p.Text(line, "the", 10)->high_size = 33;
        WordRecord* split = p.Text(line, "ofhouse", 100);
        split->flags = kWordVerified | kWordSuspect;
        int i = 0;
        // Moves every glyph from the third on 32 pixels right, which opens a gap between "of" and
        // "house". The clean run expects two words there.
        for (GlyphRecord* g = split->first_glyph; g != nullptr; g = g->next, ++i) {
            if (i >= 2) {
                g->rect.left = static_cast<int16_t>(g->rect.left + 32);
                g->rect.right = static_cast<int16_t>(g->rect.right + 32);
            }
        }
        WordBoxUpdate(split);
        p.Text(line, "wor1d", 300, {}, 60)->flags = kWordSuspect;
        RELine* second = p.Line(block);
        second->high_size = 30;
        second->low_size = 20;
        p.Text(second, "Sl0", 10)->flags = kWordNumeric | kWordSuspect;
        WordRecord* unknown = p.Text(second, "a\x7f\x7f" "b", 100);
        unknown->flags = kWordUnknown;
        unknown->size = 10;
        // "exam-" ends the first block and "ple" opens the second, so RunAll finds no next word
        // for "exam-": both the word's and the line's next pointers are null.
        WordRecord* exam = p.Text(second, "exam-", 200);
        exam->flags = kWordSuspect;
        RELine* third = p.Line(p.Block());
        p.Text(third, "ple", 10)->flags = kWordSuspect;
        p.Text(third, "'Tis", 100)->flags = 0x1000;
    }
    Status RunAll(TestPage& p) {
        PostProcContext* c = context_;
        PostProcPageSet(c, &p.page);
        WordWorkBuffer* b = c->wbuf;
        for (REBlock* block = p.page.first_block; block != nullptr; block = block->next) {
            c->block = block;
            c->block_flags = block->flags;
            for (RELine* line = block->first_line; line != nullptr; line = line->next) {
                c->line = line;
                // Must come before first_word is read, so that the loop below also visits the
                // words a split creates.
                WordGapSplit(c, line);
                for (WordRecord* w = line->first_word; w != nullptr;) {
                    // The buffer is shared by all words; clearing it keeps flags and text of the
                    // previous word out of this check.
                    std::memset(b, 0, sizeof(*b));
                    b->shape_switch = 1;
                    b->min_length = 1;
                    b->word = w;
                    // The last word of a line is followed by the first word of the next line in
                    // the same block, for words broken at the line end.
                    b->next_word = w->next != nullptr ? w->next
                                   : line->next != nullptr ? line->next->first_word
                                                           : nullptr;
                    b->cap_height = w->high_size;
                    b->x_height = w->low_size;
                    const Status st = WordContextCheck(c, b, w, block);
                    if (st != 0) {
                        return st;
                    }
                    // Steps on from the buffer's word, not from w: after a split the buffer may
                    // hold the last part, and the parts before it must not be checked again.
                    w = b->word->next;
                }
            }
        }
        Status st = WordMergeRulesApply(&p.page, c);
        if (st == 0) {
            st = PageWordsDictCheck(c, &p.page, SizeThresholdGet(c->size_counts));
        }
        return st;
    }
};

TEST_F(WordChecksSweepTest, CleanRunReadsThePage) {
    Context();
    TestPage& p = Page();
    Build(p);
    ASSERT_EQ(RunAll(p), 0);
    ExpectPageInvariants(p.page);
    const RELine* first = p.page.first_block->first_line;
    std::vector<std::string> words;
    for (const WordRecord* w = first->first_word; w != nullptr; w = w->next) {
        words.push_back(WordString(w));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"the", "of", "house", "world"}));
}

TEST_F(WordChecksSweepTest, EveryFailedAllocationLeavesASoundPage) {
    // Taken before any context exists, so each run must give back its context and page as well as
    // what the pass allocated.
    const uint64_t before = Held();
    uint32_t n = 1;
    for (; n < 2000; ++n) {
        SCOPED_TRACE(n);
        Context();
        TestPage& p = Page();
        Build(p);
        // Set only after the context and page are built, so the failure falls inside the pass.
        MemFailAfterSet(n);
        const Status st = RunAll(p);
        const uint32_t used = MemRequestCountGet();
        MemFailAfterSet(0);
        // Status 0 is allowed because some failures are absorbed: a glyph copy that cannot be had,
        // for instance, turns the glyph into a reject and the pass goes on.
        EXPECT_TRUE(st == 0 || st == kMemOutOfMemory || st == kHeapPoolOutOfMemory ||
                    st == 0x2205)
            << st;
        ExpectPageInvariants(p.page);
        page_.reset();
        PostProcContextDestroy(context_);
        context_ = nullptr;
        PostProcStateReset();
        EXPECT_EQ(Held(), before);
        // Fewer requests than n means the failure was never reached, so each earlier request has
        // had its turn. With 25 requests in a full run, the loop ends at n = 26.
        if (used < n) {
            break;
        }
    }
    // Guards against an empty sweep: a pass that hardly allocated would leave the loop at once and
    // prove nothing.
    EXPECT_GT(n, 20u) << "the checks allocate";
}

}  // namespace
}  // namespace qel::testing
