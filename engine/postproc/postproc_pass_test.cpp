// The post-processing run: opening keeps the dictionaries in memory and
// closing gives them back, whatever begin did or did not do; the pass walks
// one block per step, removes short dotted leaders, lines of a lone reject
// and empty blocks, counts word sizes and reports its progress.
#include "postproc/postproc_pass.h"

#include <gtest/gtest.h>

#include "foundation/progress.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

constexpr uint32_t kStatsTableBytes = 960;

// Gives each test a zero-filled statistics table behind a memory handle; its lock count tells
// whether a pass has let go of it.
class PostProcPassTest : public PostProcTest {
  protected:
    void SetUp() override {
        PostProcTest::SetUp();
        // Progress is shared state, so it is reset to keep one test's figures out of the next.
        ProgressStateReset();
        ASSERT_EQ(MemHandleAlloc(0, kMemZeroFill, kStatsTableBytes, &stats_), 0);
    }
    void TearDown() override {
        MemHandleFree(stats_);
        PostProcTest::TearDown();
    }
    static const MemHandleEntry& Entry(MemHandleId h) { return MemStateGet().handles[h]; }
    // True when every section of the main dictionary is discardable.
    static bool SectionsDiscardable() {
        const DictDescriptor* d = ProoferStateGet()->first;
        for (MemHandleId h : d->sections) {
            if ((Entry(h).flags & kMemDiscardable) == 0) {
                return false;
            }
        }
        return true;
    }
    static bool SectionsKept() {
        const DictDescriptor* d = ProoferStateGet()->first;
        for (MemHandleId h : d->sections) {
            // Not being discardable is not enough: the section must also have an address and must
            // not be marked as discarded, or its contents would still be absent.
            if ((Entry(h).flags & kMemDiscardable) != 0 || Entry(h).address == nullptr ||
                (Entry(h).flags & kMemHandleDiscardedFlag) != 0) {
                return false;
            }
        }
        return true;
    }
    // Runs the pass over the page to its end; the step answers.
    std::vector<Status> Run(PostProcContext* c) {
        std::vector<Status> answers;
        EXPECT_EQ(PostProcPassBegin(&Page().page, stats_, nullptr, c), 0);
        Status st = kOk;
        // The limit of 100 answers stops the loop should a step keep answering 0.
        while (st == kOk && answers.size() < 100) {
            st = PostProcPassStep(&Page().page, c);
            answers.push_back(st);
        }
        // The end destroys the context, so a test must not touch c after Run.
        EXPECT_EQ(PostProcPassEnd(&Page().page, c), 0);
        return answers;
    }
    MemHandleId stats_ = 0;
};

TEST_F(PostProcPassTest, OpeningWithoutAMainDictionaryAnswers1603AndHoldsNothing) {
    PostProcContext* c = nullptr;
    EXPECT_EQ(PostProcOpen(&c), kPostProcNoMainDictionary);
    EXPECT_EQ(c, nullptr);
}

TEST_F(PostProcPassTest, TheRunKeepsTheSectionsAndTheUserDictionaryAndGivesThemBack) {
    LoadMain({"alpha", "beta", "gamma"});
    LoadUser("zeta\n");
    ASSERT_TRUE(SectionsDiscardable());
    // A section the memory manager dropped is read back for the run.
    MemHandleId b_section = ProoferStateGet()->first->sections[1];
    // Drops one section on purpose, so the open has to read it back and not merely change its
    // flags.
    ASSERT_EQ(MemHandleDiscard(b_section), 0);
    ProoferState* p = ProoferStateGet();
    // The count is compared with its value before the open, so the test does not depend on locks
    // held by the loading.
    uint16_t entries_locks = Entry(p->user_entries_handle).lock_count;
    PostProcContext* c = nullptr;
    ASSERT_EQ(PostProcOpen(&c), 0);
    EXPECT_TRUE(SectionsKept());
    // Looks a word up while the run is open, to show that the section read back is usable and not
    // just present.
    EXPECT_EQ(Found("beta"), 1);
    EXPECT_EQ(Entry(p->user_entries_handle).lock_count, entries_locks + 1);
    Run(c);
    EXPECT_TRUE(SectionsDiscardable());
    EXPECT_EQ(Entry(p->user_entries_handle).lock_count, entries_locks);
    EXPECT_EQ(Entry(stats_).lock_count, 0);
}

// A run whose begin never ran (the job ended in the line pass) or failed
// gives back only what it took.
TEST_F(PostProcPassTest, AnEndWithoutABeginReleasesOnlyWhatTheOpenTook) {
    LoadMain({"alpha"});
    ASSERT_EQ(PostProcArenaInit(), 0);  // someone else's arena
    PostProcContext* c = nullptr;
    ASSERT_EQ(PostProcOpen(&c), 0);
    // No begin ran, so the context holds neither the arena nor the statistics table, and the end
    // has to leave both alone.
    EXPECT_EQ(PostProcPassEnd(&Page().page, c), 0);
    EXPECT_TRUE(SectionsDiscardable());
    EXPECT_EQ(Entry(stats_).lock_count, 0);
    EXPECT_TRUE(PostProcArenaIsOpen()) << "the end must not free an arena it never opened";
    PostProcArenaFree();
    EXPECT_EQ(PostProcClose(nullptr), 0);
}

TEST_F(PostProcPassTest, APageWithoutBlocksEndsAtTheFirstStep) {
    LoadMain({"alpha"});
    PostProcContext* c = nullptr;
    ASSERT_EQ(PostProcOpen(&c), 0);
    ASSERT_EQ(PostProcPassBegin(&Page().page, stats_, nullptr, c), 0);
    EXPECT_EQ(ProgressStateGet().recognize, 91);
    // The begin returns before the arena is started when the page has no blocks.
    EXPECT_FALSE(PostProcArenaIsOpen());
    EXPECT_EQ(PostProcPassStep(&Page().page, c), kPostProcPassDone);
    EXPECT_EQ(PostProcPassEnd(&Page().page, c), 0);
    // The begin event shows 91 and the end event 99, even though no block was walked in between.
    EXPECT_EQ(ProgressStateGet().recognize, 99);
    EXPECT_EQ(Entry(stats_).lock_count, 0);
}

TEST_F(PostProcPassTest, ShortLeadersGoAsMarksLongOnesStayAsPeriods) {
    LoadMain({"alpha"});
    TestPage& t = Page();
    REBlock* block = t.Block();
    RELine* line = t.Line(block);
    t.Text(line, "alpha", 100);
    // Three periods lie under the limit of four, so this word goes; the five of the next one keep
    // it on the line.
    WordRecord* short_leader = t.Text(line, "...", 300);
    short_leader->flags |= kWordLeader;
    WordRecord* long_leader = t.Text(line, ".....", 400);
    long_leader->flags |= kWordLeader | kWordSuspect;
    for (GlyphRecord* g = long_leader->first_glyph; g != nullptr; g = g->next) {
        // Score and flags start as nonzero values, so the zeros expected below prove that they
        // were reset.
        g->score = 200;
        g->flags = 0x08;
    }
    PostProcContext* c = nullptr;
    ASSERT_EQ(PostProcOpen(&c), 0);
    std::vector<Status> answers = Run(c);
    // One block makes one step, and that step already answers that the pass is done.
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(block->mark_count, 3);
    // Three words less the short leader; the long one moves up behind the first word.
    ASSERT_EQ(line->word_count, 2);
    EXPECT_EQ(line->first_word->next, long_leader);
    EXPECT_EQ(long_leader->flags & kWordSuspect, 0);
    for (GlyphRecord* g = long_leader->first_glyph; g != nullptr; g = g->next) {
        EXPECT_EQ(g->code, '.');
        EXPECT_EQ(g->score, 0);
        EXPECT_EQ(g->flags, 0);
    }
    ExpectPageInvariants(t.page);
}

TEST_F(PostProcPassTest, ALoneRejectLineAndTheBlockItLeavesEmptyAreRemoved) {
    LoadMain({"alpha"});
    TestPage& t = Page();
    REBlock* first = t.Block();
    t.Text(t.Line(first), "alpha", 100);
    REBlock* lone = t.Block();
    WordRecord* reject = t.Word(t.Line(lone));
    t.Box(reject, kCodeReject, 100, 200, 12, 20, 255);
    REBlock* last = t.Block();
    RELine* kept = t.Line(last);
    t.Text(kept, "alpha", 100);
    // The second reject line shares its block with a line of text, so the line goes and the block
    // stays.
    RELine* gone = t.Line(last);
    WordRecord* r2 = t.Word(gone);
    t.Box(r2, kCodeReject, 100, 300, 12, 20, 255);
    PostProcContext* c = nullptr;
    ASSERT_EQ(PostProcOpen(&c), 0);
    std::vector<Status> answers = Run(c);
    // The middle block is removed but still has its own step, so three blocks give three answers.
    EXPECT_EQ(answers.size(), 3u) << "one block a step";
    EXPECT_EQ(answers.back(), kPostProcPassDone);
    EXPECT_EQ(t.page.block_count, 2);
    EXPECT_EQ(t.page.first_block, first);
    // Removing a block from the middle must tie the last kept block to the one that follows.
    EXPECT_EQ(first->next, last);
    EXPECT_EQ(last->line_count, 1);
    EXPECT_EQ(last->first_line, kept);
    ExpectPageInvariants(t.page);
}

TEST_F(PostProcPassTest, ProgressFollowsTheBlocksAndSizesCountUpTo36) {
    LoadMain({"alpha"});
    TestPage& t = Page();
    std::vector<WordRecord*> words;
    for (int b = 0; b < 4; ++b) {
        words.push_back(t.Text(t.Line(t.Block()), "alpha", 100));
    }
    // Both sizes lie above the last counter, 36, and must be counted there together.
    words[0]->size = 40;
    words[1]->size = 90;
    PostProcContext* c = nullptr;
    ASSERT_EQ(PostProcOpen(&c), 0);
    ASSERT_EQ(PostProcPassBegin(&t.page, stats_, nullptr, c), 0);
    // The begin adds a single lock on the table, which the end takes away again.
    EXPECT_EQ(Entry(stats_).lock_count, 1);
    EXPECT_TRUE(PostProcArenaIsOpen());
    EXPECT_EQ(PostProcPassStep(&t.page, c), 0);
    EXPECT_EQ(PostProcPassStep(&t.page, c), 0);
    EXPECT_EQ(ProgressStateGet().recognize, 95) << "91 + 8 x 2/4";
    EXPECT_EQ(c->size_counts[36], 2);
    EXPECT_EQ(PostProcPassStep(&t.page, c), 0);
    EXPECT_EQ(PostProcPassStep(&t.page, c), kPostProcPassDone);
    // The fourth step shows 98, although 91 + 8 x 4/4 would be 99; in the test of a page without
    // blocks, 99 appears after the end event.
    EXPECT_EQ(ProgressStateGet().recognize, 98);
    EXPECT_EQ(PostProcPassStep(&t.page, c), kPostProcPassDone) << "and on every later call";
    EXPECT_EQ(PostProcPassEnd(&t.page, c), 0);
    EXPECT_FALSE(PostProcArenaIsOpen());
}

// Every allocation of the open fails once in turn: nothing stays held and
// the sections are discardable again.
TEST_F(PostProcPassTest, AFailedOpenLeavesTheDictionariesAsTheyWere) {
    LoadMain({"alpha", "beta"});
    LoadUser("zeta\n");
    uint64_t held = Held();
    bool opened = false;
    // n is the request that fails. The loop goes on until an open makes fewer than n requests,
    // which means that no failure struck it.
    for (uint32_t n = 1; n < 200 && !opened; ++n) {
        PostProcContext* c = nullptr;
        MemFailAfterSet(n);
        Status st = PostProcOpen(&c);
        // An answer of 0 would not be enough to stop, since an open may succeed in spite of a
        // failed request.
        opened = MemRequestCountGet() < n;
        MemFailAfterSet(0);
        if (st != kOk) {
            EXPECT_EQ(c, nullptr);
        } else {
            PostProcClose(c);
        }
        EXPECT_TRUE(SectionsDiscardable()) << "request " << n;
        EXPECT_EQ(Entry(ProoferStateGet()->user_entries_handle).lock_count, 0) << n;
        // Discardable blocks are dropped before the comparison, so the figure does not depend on
        // how far the open got.
        MemBlockDiscardAll();
        EXPECT_EQ(Held(), held) << "request " << n;
    }
    // Fails if the bound of 200 was reached without one undisturbed open, as the later requests
    // would then be untested.
    EXPECT_TRUE(opened);
}

TEST_F(PostProcPassTest, ShortRunsWithAStemCountAsStemRuns) {
    struct Case {
        const char* text;
        bool stem;
    };
    // The negative cases separate the two conditions: "hello" and "lllll" have stems but are five
    // long, "WORLD1" is six long, and "ab,cd" has short runs without a stem. In "x!" the
    // exclamation mark belongs to the run and is its stem.
    const Case cases[] = {
        {"Il", true},     {"1st", true},   {"(l)", true},  {"hello", false},
        {"lllll", false}, {"a-I", true},   {"ab,cd", false}, {"x!", true},
        {"", false},      {"WORLD1", false},
    };
    for (const Case& k : cases) {
        // A new page for each case keeps its word alone on the line.
        TestPage page;
        RELine* line = page.Line(page.Block());
        WordRecord* w = page.Text(line, k.text, 100);
        EXPECT_EQ(WordHasStemRun(w), k.stem) << k.text;
    }
}

}  // namespace
}  // namespace qel::testing
