/*
 * Checks the word merge and split edits and the page-wide join rules on small pages built glyph by
 * glyph. The fixture loads five dictionary words, makes a context, a block and a line, and points
 * the context at that line; tests that loop over cases add a fresh line for each and repoint the
 * context. The last test instead rebuilds page and context for each allocation it makes fail.
 */
#include "postproc/word_merge.h"

#include <gtest/gtest.h>

#include "classifier/word_verify_entry.h"
#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/postproc_test_env.h"
#include "postproc/word_heights.h"

namespace qel::testing {
namespace {

class MergeTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"of", "the", "word", "cannot", "house"});
        Context();
        block_ = Page().Block();
        line_ = Page().Line(block_);
        PostProcPageSet(context_, &Page().page);
        context_->line = line_;
    }
    // Overwrites the join field and flags after the page builder has made the word, so a test
    // starts from exactly the bits it names, zero by default.
    WordRecord* Text(const std::string& s, int x, uint16_t join = 0, uint16_t flags = 0) {
        WordRecord* w = Page().Text(line_, s, x);
        w->join_field = join;
        w->flags = flags;
        return w;
    }
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

TEST_F(MergeTest, MergeAndSplitKeepThePageWhole) {
    WordRecord* a = Text("wo", 10);
    WordRecord* b = Text("rd", 50);
    b->flags = kWordJoinable;
    WordsMerge(a, b);
    // WordsMerge unlinks b but leaves the line's count alone, so the caller takes one off before
    // the invariants are checked.
    --line_->word_count;
    EXPECT_EQ(WordString(a), "word");
    // a was made with no flags, so this bit can only have come from b: the merged word takes on
    // the joinable mark of its second part.
    EXPECT_NE(a->flags & kWordJoinable, 0);
    ExpectPageInvariants(Page().page);
    WordRecord* w = a;
    a->flags |= kWordContinues;
    ASSERT_EQ(WordSplit(a->first_glyph->next, &w, context_), 0);
    ++line_->word_count;
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"wo", "rd"}));
    EXPECT_EQ(w->blanks_before, 1);
    EXPECT_EQ(a->flags & kWordContinues, 0);
    EXPECT_EQ(WordBaselineY(w), 100);
    ExpectPageInvariants(Page().page);
    // Nothing after the last glyph; no record to be had.
    EXPECT_EQ(WordSplit(WordLastGlyph(w), &w, context_), kWordSplitNothing);
    // A split after the w would be legal, so only the refused record can make it fail; x must then
    // still point to a.
    MemFailAfterSet(1);
    WordRecord* x = a;
    EXPECT_NE(WordSplit(a->first_glyph, &x, context_), 0);
    MemFailAfterSet(0);
    EXPECT_EQ(x, a);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"wo", "rd"}));
    ExpectPageInvariants(Page().page);
}

TEST_F(MergeTest, JoinRulesMendNumbersBracketsAndQuotes) {
    // 1 and 23,456: the gap is under the digit gap limit.
    Text("1", 10, 1 << 4);
    Text("23,456", 22);
    // "(" "word" ")" recognised as three words.
    Text("(", 200, 4, kWordJoinable);
    Text("word", 210);
    Text(")", 290);
    // Two apostrophes a quarter of a cap height apart.
    WordRecord* q = Page().Word(line_);
    Page().Box(q, '\'', 400, 70, 3, 8);
    Page().Box(q, '\'', 408, 70, 3, 8);
    q->join_field = kJoinApostrophes;
    q->high_size = 30;
    q->blanks_before = 3;
    // A double quote close to the word before it joins it.
    WordRecord* r = Page().Word(line_);
    Page().Box(r, '"', 520, 70, 8, 8);
    r->join_field = kJoinOneQuote;
    Text("word", 600)->blanks_before = 3;
    ASSERT_EQ(WordMergeRulesApply(&Page().page, context_), 0);
    // Eight words become four: 1 takes the number after it, the brackets close round word, and the
    // apostrophe pair turns into one double quote which the separate quote r joins, hence two
    // quotes in the third string.
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"123,456", "(word)", "\"\"", "word"}));
    EXPECT_EQ(block_->mark_count, 1);
    EXPECT_EQ(q->join_field & kJoinApostrophes, 0);
    ExpectPageInvariants(Page().page);
}

// A word ending in a colon after a digit joins the number after it only
// across a gap a number can hold (digit gap limit of a cap of 30 at 300 dpi
// is 11, and a mark may stand 2 further off).
TEST_F(MergeTest, AColonJoinsTheFigureAfterItOnlyWhenClose) {
    struct Case {
        int gap;
        std::vector<std::string> want;
    };
    const Case cases[] = {{3, {"12:30"}}, {13, {"12:30"}}, {14, {"12:", "30"}}, {18, {"12:", "30"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        RELine* line = Page().Line(block_);
        context_->line = line;
        WordRecord* w = Page().Text(line, "12:", 10);
        w->join_field = 3 << 4;
        w->flags = 0;
        WordRecord* n = Page().Text(line, "30", WordLastGlyph(w)->rect.right + c.gap);
        n->flags = 0;
        ASSERT_EQ(WordMergeRulesApply(&Page().page, context_), 0);
        EXPECT_EQ(LineWords(line), c.want);
        ExpectPageInvariants(Page().page);
    }
}

// A raised or lowered word (a digit misread as a colon or a quote, set
// apart by the baselines step) joins no neighbour; the same words on the
// line join the word before them.
TEST_F(MergeTest, ARaisedOrLoweredWordJoinsNoNeighbour) {
    struct Case {
        const char* mark;
        uint16_t join;
        uint16_t flags;
        std::vector<std::string> want;
    };
    // Either height flag alone is enough to block the join; mark, join field and distance are the
    // same as in the joining cases.
    const Case cases[] = {
        {":", kJoinOneColon, 0, {"x:"}},
        {":", kJoinOneColon, kWordNoHeights, {"x", ":"}},
        {":", kJoinOneColon, kWordNoHeights2, {"x", ":"}},
        {"\"", kJoinOneQuote, 0, {"x\""}},
        {"\"", kJoinOneQuote, kWordNoHeights, {"x", "\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mark) + " " + std::to_string(c.flags));
        RELine* line = Page().Line(block_);
        context_->line = line;
        WordRecord* w = Page().Text(line, "x", 10);
        w->flags = 0;
        WordRecord* m = Page().Text(line, c.mark, WordLastGlyph(w)->rect.right + 2);
        m->join_field = c.join;
        m->flags = c.flags;
        ASSERT_EQ(WordMergeRulesApply(&Page().page, context_), 0);
        EXPECT_EQ(LineWords(line), c.want);
        ExpectPageInvariants(Page().page);
    }
}

// The marks stand at 10, 26 and 32, each 3 wide, so the gaps are 13 and 3: the last two become one
// double quote and the first stays an apostrophe, leaving two glyphs.
TEST_F(MergeTest, ThreeApostrophesPairTheCloserTwo) {
    WordRecord* q = Page().Word(line_);
    Page().Box(q, '\'', 10, 70, 3, 8);
    Page().Box(q, '\'', 26, 70, 3, 8);
    Page().Box(q, '\'', 32, 70, 3, 8);
    q->high_size = 30;
    ApostrophePairsMerge(context_, q, block_);
    EXPECT_EQ(WordString(q), "'\"");
    EXPECT_EQ(q->glyph_count, 2);
    ExpectPageInvariants(Page().page);
}

TEST_F(MergeTest, LateRulesSplitOfRunIntoTheNextWord) {
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    // A number or a lone a after of is split off, while ofthe stays whole although both its parts
    // are loaded dictionary words.
    const Case cases[] = {{"of1990", {"of", "1990"}}, {"ofa", {"of", "a"}}, {"ofthe", {"ofthe"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RELine* line = Page().Line(block_);
        context_->line = line;
        WordRecord* w = Page().Text(line, c.text, 10);
        w->flags = 0;
        ASSERT_EQ(WordLateRules(context_, &w), 0);
        EXPECT_EQ(LineWords(line), c.want);
        ExpectPageInvariants(Page().page);
    }
}

TEST_F(MergeTest, ASuspectWordWithAGapSplitsWhereBothPartsRead) {
    WordRecord* w = Text("wordhouse", 10, 0, kWordSuspect | kWordGap);
    GlyphRecord* h = w->first_glyph;
    // Four steps from the first glyph reach the h, the first letter of house, so the gap mark
    // falls between the two dictionary words.
    for (int i = 0; i < 4; ++i) {
        h = h->next;
    }
    h->flags |= kGlyphGapBefore;
    WordRecord* cur = w;
    ASSERT_EQ(WordLateRules(context_, &cur), 0);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"word", "house"}));
    EXPECT_EQ(w->flags & kWordSuspect, 0);
    ExpectPageInvariants(Page().page);
    // Parts that do not both read stay one word.
    WordRecord* v = Text("wordhxuse", 300, 0, kWordSuspect | kWordGap);
    // Same gap position, but hxuse is not a loaded word, and word reading alone is not enough.
    v->first_glyph->next->next->next->next->flags |= kGlyphGapBefore;
    cur = v;
    ASSERT_EQ(WordLateRules(context_, &cur), 0);
    EXPECT_EQ(WordString(v), "wordhxuse");
    ExpectPageInvariants(Page().page);
}

TEST_F(MergeTest, AdjacentSuspectWordsThatSpellOneWordMerge) {
    Text("can", 10, 0, kWordSuspect);
    // Three glyphs at a step of 17, less the 3 between glyphs, end at 58, so this word starts 2
    // further on.
    Text("not", 10 + 3 * 17 - 3 + 2, 0, kWordSuspect);
    Text("hou", 300, 0, kWordSuspect);
    // hou and se would spell house, which is loaded, so the distance alone keeps them apart.
    Text("se", 300 + 3 * 17 + 20, 0, kWordSuspect);  // too far apart
    SuspectWordsMerge(&Page().page, context_);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"cannot", "hou", "se"}));
    EXPECT_EQ(line_->first_word->flags & kWordSuspect, 0);
    ExpectPageInvariants(Page().page);
}

TEST_F(MergeTest, APeriodWordJoinsTheWordBeforeIt) {
    Text("word", 10);
    WordRecord* dot = Page().Word(line_);
    GlyphRecord* m = Page().Box(dot, '.', 10 + 4 * 17 + 4, 96, 4, 4);
    dot->low_size = 20;
    ASSERT_EQ(MarkVoteAdd('.', m, dot, context_), 0);
    // PunctuationJoinsApply is handed only the context, so it reaches the mark through the vote;
    // the vote's line is filled in by hand here.
    context_->votes_head->line = line_;
    PunctuationJoinsApply(context_);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"word."}));
    ExpectPageInvariants(Page().page);
}

// Every allocation failing in turn: the rules end with 0 or a memory status,
// the page keeps its invariants, and nothing is left behind.
TEST_F(MergeTest, RulesSurviveEveryFailedAllocation) {
    // The fixture's own page and context go first, so that the held amount is measured with
    // neither alive and each round can be compared with it.
    page_.reset();
    PostProcContextDestroy(context_);
    context_ = nullptr;
    const uint64_t before = Held();
    uint32_t n = 1;
    for (; n < 400; ++n) {
        SCOPED_TRACE(n);
        Context();
        TestPage& p = Page();
        RELine* line = p.Line(p.Block());
        PostProcPageSet(context_, &p.page);
        context_->line = line;
        auto word = [&](const std::string& s, int x, uint16_t join, uint16_t flags) {
            WordRecord* w = p.Text(line, s, x);
            w->join_field = join;
            w->flags = flags;
            return w;
        };
        word("1", 10, 1 << 4, 0);
        word("23", 22, 0, 0);
        word("of1990", 100, 0, 0);
        word("can", 300, 0, kWordSuspect);
        word("not", 300 + 3 * 17 + 2, 0, kWordSuspect);
        WordRecord* dot = p.Word(line);
        GlyphRecord* m = p.Box(dot, '.', 460, 96, 4, 4);
        dot->low_size = 20;
        MarkVoteAdd('.', m, dot, context_);
        if (context_->votes_head != nullptr) {
            context_->votes_head->line = line;
        }
        // Armed only after the page is built, so the refused request is one made by the vote pass
        // or the rules.
        MemFailAfterSet(n);
        MarkVotePass(context_);
        const Status st = WordMergeRulesApply(&p.page, context_);
        const uint32_t used = MemRequestCountGet();
        MemFailAfterSet(0);
        EXPECT_TRUE(st == 0 || st == kMemOutOfMemory || st == kHeapPoolOutOfMemory) << st;
        ExpectPageInvariants(p.page);
        page_.reset();
        PostProcContextDestroy(context_);
        context_ = nullptr;
        PostProcStateReset();
        EXPECT_EQ(Held(), before);
        // Fewer requests than n means that none was refused: if a full run makes 12, round 13 is
        // the first clean one and ends the loop.
        if (used < n) {
            break;
        }
    }
    // Guards against an empty test: were the rules to stop allocating, the loop would end in the
    // first rounds without one refusal.
    EXPECT_GT(n, 5u) << "the rules allocate";
}

}  // namespace
}  // namespace qel::testing
