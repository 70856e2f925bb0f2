// Word gap re-segmentation on hand-made lines: the gap of two glyphs, the
// line's and the words' thresholds, splits with their dictionary look-ups,
// and the rejoin of words across letter-wide gaps.
#include "postproc/word_gap_split.h"

#include <gtest/gtest.h>

#include "foundation/mem_state.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

// Gives the tests one block with one line on a fresh page. The context's line and block are set by
// hand, since the functions are called here without the pass that would otherwise walk to them. Of
// the strings cut up below, "of" and "house" are in the dictionary, while "qz" and "zqzq" are not.
class GapSplitTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"of", "the", "word", "house", "with"});
        Context();
        block_ = Page().Block();
        line_ = Page().Line(block_);
        PostProcPageSet(context_, &Page().page);
        context_->line = line_;
        context_->block = block_;
    }
    // The flags are assigned, not or-ed in, so a call without flags gives a word with none set,
    // whatever the page builder put there.
    WordRecord* Text(const std::string& s, int x, uint16_t flags = 0, const SynthFont& f = {}) {
        WordRecord* w = Page().Text(line_, s, x, f);
        w->flags = flags;
        return w;
    }
    // Moves the glyphs from index `from` on right by `shift` pixels (a whole
    // number of bytes, so their bitmaps stay right).
    static void Widen(WordRecord* w, int from, int shift) {
        // Only glyphs from `from` on move, so exactly one gap grows: with from 2, "ofhouse" keeps
        // its o and f in place and the gap between f and h widens by `shift`.
        int i = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++i) {
            if (i >= from) {
                g->rect.left = static_cast<int16_t>(g->rect.left + shift);
                g->rect.right = static_cast<int16_t>(g->rect.right + shift);
            }
        }
        // The last glyph has moved right, so the word's box has to be taken anew or it would end
        // inside the word.
        WordBoxUpdate(w);
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

// One pair of boxes and the gap expected between them. Both boxes have the same top and height, so
// a case differs in codes, widths, distance and the score of the first glyph alone.
struct GapCase {
    const char* name;
    char a;
    char b;
    int a_width;
    int b_left;  // a spans 100 to 100 + a_width
    int b_width;
    uint8_t a_score;
    int expected;
};

class GlyphGapTest : public GapSplitTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(GlyphGapTest, GapOfTwoGlyphs) {
    const GapCase& k = GetParam();
    WordRecord* w = Page().Word(line_);
    GlyphRecord* a = Page().Box(w, static_cast<uint8_t>(k.a), 100, 80, k.a_width, 20, k.a_score);
    GlyphRecord* b = Page().Box(w, static_cast<uint8_t>(k.b), k.b_left, 80, k.b_width, 20);
    // Cap height 30: thin below 10 pixels; the mark rule takes (-5 - 30) / 10 = -3.
    EXPECT_EQ(GlyphGap(context_, a, b, 30), k.expected);
}

// The plain pair ends at 114 and starts at 120, which gives 6. A thin glyph takes off one pixel:
// with two of them the raw gap is 120 - 105 = 15 and the result 13. The mark rule lowers 6 to 3
// but leaves a raw gap of 4 as it is. A 1 is corrected at score 40 and not at 64. Boxes
// overlapping by 18 pixels give -1, not -18.
INSTANTIATE_TEST_SUITE_P(
    Gaps, GlyphGapTest,
    ::testing::Values(GapCase{"Plain", 'a', 'b', 14, 120, 14, 10, 6},
                      GapCase{"ThinRight", 'a', 'b', 14, 120, 5, 10, 5},
                      GapCase{"BothThin", 'a', 'b', 5, 120, 5, 10, 13},
                      GapCase{"EllAndI", 'l', 'i', 14, 120, 14, 10, 4},
                      GapCase{"TeeRight", 't', 'a', 14, 120, 14, 10, 7},
                      GapCase{"ArTee", 'r', 't', 14, 120, 14, 10, 8},
                      GapCase{"Jay", 'a', 'J', 14, 120, 14, 10, 7},
                      GapCase{"MarkAfterWideGap", 'a', '.', 14, 120, 14, 10, 3},
                      GapCase{"MarkAfterNarrowGap", 'a', '.', 14, 118, 14, 10, 4},
                      GapCase{"OpenBracket", '(', 'a', 14, 120, 14, 10, 3},
                      GapCase{"CloseBracket", 'a', ')', 14, 120, 14, 10, 3},
                      GapCase{"ClearOne", '1', 'a', 14, 120, 14, 40, 3},
                      GapCase{"DoubtfulOne", '1', 'a', 14, 120, 14, 64, 6},
                      GapCase{"Overlapping", 'a', 'b', 14, 96, 14, 10, -1}),
    [](const ::testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

TEST_F(GapSplitTest, GlyphsSharingABitmapHaveNoGap) {
    WordRecord* w = Text("ab", 100);
    GlyphRecord* a = w->first_glyph;
    // The two boxes still lie apart, so the 0 comes from the shared bitmap and not from the
    // distance.
    a->next->bitmap = a->bitmap;
    EXPECT_EQ(GlyphGap(context_, a, a->next, 30), 0);
}

TEST_F(GapSplitTest, LinesOfPlainWordsAreLeftAlone) {
    Text("the", 10);
    Text("word", 80);
    WordRecord* w = Text("ofhouse", 200);
    // The gap is wide enough to tempt a split, but no word here is flagged. The line is still
    // collected in line mode; both of its thresholds just stay 0.
    Widen(w, 2, 16);
    LineGapTable t{};
    EXPECT_EQ(LineGapsCollect(context_, line_, &t), kGapModeLine);
    EXPECT_EQ(t.split10, 0);
    EXPECT_EQ(t.join10, 0);
    WordGapSplit(context_, line_);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"the", "word", "ofhouse"}));
}

TEST_F(GapSplitTest, FlaggedWordIsSplitAtAWordSpaceAndItsPartsLookedUp) {
    Text("the", 10)->high_size = 33;  // mixed sizes: thresholds per word
    Text("word", 100);
    WordRecord* w = Text("ofhouse", 220, kWordVerified | kWordSuspect);
    Widen(w, 2, 32);
    LineGapTable t{};
    // The table is collected here for its mode alone. WordGapSplit takes no table and does its own
    // collecting, so this call does not prepare the next one.
    ASSERT_EQ(LineGapsCollect(context_, line_, &t), kGapModeWords);
    WordGapSplit(context_, line_);
    ASSERT_EQ(LineWords(line_), (std::vector<std::string>{"the", "word", "of", "house"}));
    ExpectPageInvariants(Page().page);
    // The record that was split stays as the first part and the new word is linked in after it,
    // which is why w and w->next name the two parts.
    const WordRecord* of = w;
    const WordRecord* house = w->next;
    // Both found: the first part is clear, the second keeps what it had.
    EXPECT_EQ(of->flags & (kWordSuspect | kWordJoinable), 0);
    // Both parts carry the same join_field value. The rejoin test below sets this value by hand
    // and shows that it keeps two neighbours from being merged again.
    EXPECT_EQ(of->join_field, 1);
    EXPECT_EQ(house->join_field, 1);
}

TEST_F(GapSplitTest, FlaggedWordWithPartsNotInTheDictionary) {
    Text("the", 10)->high_size = 33;
    Text("word", 100);
    // Neither this word nor the next one starts out suspect, so a suspect flag found after the
    // split was added by it and not inherited.
    WordRecord* w = Text("qzhouse", 220, kWordVerified);
    Widen(w, 2, 32);
    WordRecord* v = Text("ofzqzq", 400, kWordVerified);
    Widen(v, 2, 32);
    WordGapSplit(context_, line_);
    ASSERT_EQ(LineWords(line_),
              (std::vector<std::string>{"the", "word", "qz", "house", "of", "zqzq"}));
    ExpectPageInvariants(Page().page);
    // "qz" unknown but "house" found, which clears the first part; "of"
    // found but "zqzq" unknown.
    EXPECT_EQ(w->flags & kWordSuspect, 0);
    EXPECT_EQ(w->next->flags & kWordSuspect, 0);
    EXPECT_EQ(v->flags & kWordSuspect, 0);
    EXPECT_NE(v->next->flags & kWordSuspect, 0);
}

TEST_F(GapSplitTest, ItalicAndUnflaggedWordsGetNoWordThreshold) {
    Text("the", 10)->high_size = 33;
    WordRecord* w = Text("ofhouse", 100, kWordSuspect | kWordItalic);
    Widen(w, 2, 16);
    LineGapTable t{};
    ASSERT_EQ(LineGapsCollect(context_, line_, &t), kGapModeWords);
    // The three letters of "the" fill entries 0 and 1, the gap between the words is entry 2, so
    // the gaps of "ofhouse" start at 3. WordGapStats reads from this index, so it must be right
    // before the call.
    t.index = 3;  // after the first word's two gaps and the gap between
    WordGapStats(w, &t);
    EXPECT_EQ(WordSplitThreshold(w, &t), 0);
    // The statistics are not taken again between the three queries: the glyphs stay put and the
    // flags alone decide. Suspect but italic gives 0, no flag gives 0, and suspect alone gives a
    // threshold.
    w->flags = 0;
    EXPECT_EQ(WordSplitThreshold(w, &t), 0);
    w->flags = kWordSuspect;
    EXPECT_GT(WordSplitThreshold(w, &t), 0);
}

TEST_F(GapSplitTest, FixedPitchLineInAFixedBlockIsNotSplitPerWord) {
    Text("the", 10)->high_size = 33;
    Text("word", 100);
    WordRecord* w = Text("ofhouse", 220, kWordSuspect);
    Widen(w, 2, 32);
    // The same widened word is split in the earlier test of flagged words. With the bit set on
    // both the line and the block it stays whole, although it is suspect.
    line_->flags |= 1;
    context_->block_flags = 1;
    WordGapSplit(context_, line_);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"the", "word", "ofhouse"}));
}

TEST_F(GapSplitTest, LineOfMoreThan1023GapsIsLeftAsItIs) {
    // 1100 glyphs make 1099 gaps, more than the table holds. At 8 pixels a glyph the line still
    // ends below 9000, well inside the 16-bit coordinates.
    std::string text(1100, 'o');
    WordRecord* w = Text(text, 0, kWordSuspect, SynthFont{.width = 6, .gap = 2});
    Widen(w, 500, 64);
    LineGapTable t{};
    EXPECT_EQ(LineGapsCollect(context_, line_, &t), kGapModeTooMany);
    // The collecting has to stop at the table's size and report the overflow by its mode, not
    // write past the array.
    EXPECT_LE(t.count, kLineGapsMax);
    WordGapSplit(context_, line_);
    EXPECT_EQ(line_->word_count, 1);
    EXPECT_EQ(WordGlyphsCount(line_->first_word), 1100);
}

TEST_F(GapSplitTest, LongLinesOfWideGapsKeepTheirSumsAndMeans) {
    // 300 glyphs a pixel wide, 100 pixels apart, cap height 60: every gap is
    // in range (98 after the thin-glyph correction); their sum, and ten
    // times it, are beyond 16 bits.
    WordRecord* w = Page().Word(line_);
    // The boxes step by 101 pixels and the last one starts at 10 + 299 * 101 = 30209, which a
    // 16-bit coordinate still holds.
    for (int i = 0; i < 300; ++i) {
        Page().Box(w, 'o', 10 + i * 101, 40, 1, 60);
    }
    w->high_size = 60;
    w->low_size = 40;
    w->flags = kWordSuspect;
    LineGapTable t{};
    LineGapsCollect(context_, line_, &t);
    EXPECT_EQ(t.in_count, 299);
    // 299 gaps of 98 add up to 29302; ten times that is 293020, and divided by 299 it gives the
    // mean of 980 tenths. The line has one word, so the mean of all gaps equals the mean inside
    // words.
    EXPECT_EQ(t.in_sum, 299 * 98);
    EXPECT_EQ(t.in_mean10, 980);
    EXPECT_EQ(t.all_mean10, 980);
    WordGapSplit(context_, line_);
    ExpectPageInvariants(Page().page);
}

TEST_F(GapSplitTest, ALineWithoutGapsHasMeansOfZero) {
    // One glyph has no gap, so every mean would divide by a count of zero. The word is suspect so
    // that WordGapSplit does not pass it over for want of a flag.
    Page().Text(line_, "a", 10)->flags = kWordSuspect;
    LineGapTable t{};
    EXPECT_EQ(LineGapsCollect(context_, line_, &t), kGapModeWords);
    EXPECT_EQ(t.all_mean10, 0);
    EXPECT_EQ(t.in_mean10, 0);
    EXPECT_EQ(t.between_mean10, 0);
    WordGapSplit(context_, line_);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"a"}));
}

TEST_F(GapSplitTest, MixedSizesGiveNoLineThresholds) {
    // Widely spaced text of flagged words: one size gives line thresholds,
    // two sizes do not.
    const SynthFont spaced{.gap = 8};
    SynthFont tall = spaced;
    tall.cap = 33;
    Text("the", 10, kWordSuspect, spaced);
    Text("word", 120, 0, spaced);
    WordRecord* w = Text("ofhouse", 260, kWordSuspect, spaced);
    Widen(w, 2, 16);
    LineGapTable t{};
    EXPECT_EQ(LineGapsCollect(context_, line_, &t), kGapModeLine);
    EXPECT_NE(t.split10, 0);
    Text("with", 520, 0, tall)->high_size = 33;
    // The table still holds the thresholds of the first call. The second call has to clear them,
    // or the line would be split by values that no longer apply.
    EXPECT_EQ(LineGapsCollect(context_, line_, &t), kGapModeWords);
    EXPECT_EQ(t.split10, 0);
    EXPECT_EQ(t.join10, 0);
}

TEST_F(GapSplitTest, LineThresholdSplitsASuspectWord) {
    const SynthFont spaced{.gap = 8};
    Text("the", 10, 0, spaced);
    Text("word", 120, 0, spaced);
    WordRecord* w = Text("ofhouse", 260, kWordSuspect, spaced);
    Widen(w, 2, 16);
    WordGapSplit(context_, line_);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"the", "word", "of", "house"}));
    ExpectPageInvariants(Page().page);
    // Unlike the split by a word's own threshold, this one leaves both parts suspect, although
    // "of" and "house" are both in the dictionary.
    EXPECT_NE(w->flags & kWordSuspect, 0);
    EXPECT_NE(w->next->flags & kWordSuspect, 0);
}

TEST_F(GapSplitTest, RejoinMergesAcrossLetterGapsButNotPartsOfOneSplit) {
    WordRecord* a = Text("ho", 10);
    // The second word starts where the next letter of the first would stand, 17 pixels a letter,
    // so the gap between the words is as narrow as one between letters.
    WordRecord* b = Text("use", 10 + 2 * 17);
    WordRecord* c = Text("of", 200);
    WordRecord* d = Text("the", 200 + 2 * 17);
    c->join_field = 1;
    d->join_field = 1;
    LineGapTable t{};
    LineGapsCollect(context_, line_, &t);
    // With the line threshold at 0 the rejoin falls back on its own rule. Both pairs have the same
    // spacing, so the join_field alone keeps "of" and "the" apart.
    t.join10 = 0;
    LineWordsRejoin(context_, 40, line_, &t);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"house", "of", "the"}));
    ExpectPageInvariants(Page().page);
    // The merged word is the first record, and it comes out suspect though neither half was.
    EXPECT_NE(a->flags & kWordSuspect, 0);
    (void)b;
}

// Raised and lowered words (0x0008, 0x0010) are joined to nothing, either
// way: the comma after a raised 3 and the full stop after a lowered 2 stay
// words of their own, as do the words the scripts follow.
TEST_F(GapSplitTest, RejoinLeavesRaisedAndLoweredWordsApart) {
    Text("x", 10);
    Text("3", 10 + 17, kWordNoHeights);
    Text(",", 10 + 2 * 17);
    Text("CO", 200);
    Text("2", 200 + 2 * 17, kWordNoHeights2);
    Text(".", 200 + 3 * 17);
    // An unmarked pair at the same spacing on the same line does merge, which shows that the
    // rejoin was at work when it left the scripts alone.
    Text("ho", 400);
    Text("use", 400 + 2 * 17);
    LineGapTable t{};
    LineGapsCollect(context_, line_, &t);
    t.join10 = 0;
    LineWordsRejoin(context_, 40, line_, &t);
    EXPECT_EQ(LineWords(line_),
              (std::vector<std::string>{"x", "3", ",", "CO", "2", ".", "house"}));
    ExpectPageInvariants(Page().page);
}

TEST_F(GapSplitTest, RejoinWithALineThresholdMergesOnlySuspectWords) {
    Text("ho", 10);
    Text("use", 10 + 2 * 17);
    Text("of", 200);
    // One suspect word of the two is enough for a merge. "ho" and "use" stand just as close, but
    // with a line threshold set and no flag they stay apart.
    Text("the", 200 + 2 * 17, kWordSuspect);
    LineGapTable t{};
    LineGapsCollect(context_, line_, &t);
    t.join10 = 40;
    LineWordsRejoin(context_, 40, line_, &t);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"ho", "use", "ofthe"}));
    ExpectPageInvariants(Page().page);
}

TEST_F(GapSplitTest, RejoinKeepsLeadersAndEmptyWordsBetween) {
    WordRecord* empty = Page().Word(line_);  // a first word without glyphs
    Text("ho", 10);
    WordRecord* leader = Text("...", 10 + 2 * 17, kWordLeader);
    // This word stands at the leader's own x, right after "ho", so by distance it would join. The
    // leader between them in the list prevents it.
    Text("use", 10 + 2 * 17);
    LineGapTable t{};
    LineGapsCollect(context_, line_, &t);
    LineWordsRejoin(context_, 40, line_, &t);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"", "ho", "...", "use"}));
    EXPECT_EQ(line_->first_word, empty);
    EXPECT_EQ(line_->first_word->next->next, leader);
    EXPECT_EQ(line_->word_count, 4);
}

TEST_F(GapSplitTest, JoinThresholdsOfTheRules) {
    LineGapTable t{};
    // Means are in tenths of a pixel, the least gaps in whole pixels. In the notes below c is
    // between_least_cap and m is ten times between_least, so a least gap of 10 gives m = 100.
    t.between_count = 4;
    t.between_mean10 = 200;
    t.in_mean10 = 40;
    t.between_least_cap = 30;
    t.between_least = 10;
    t.between_plain_least = 10;
    // 30c/8 = 112 <= 200 and 4c/5 = 24 <= 40: min(100, 124) = 100 >= 100.
    EXPECT_EQ(LineJoinThreshold(&t, 0), 100);
    // m = 110: min((80 + 200) / 3, 200 - 60, 75) = 75 < 110, then
    // min(120, 170, 55) = 55 < 110; letters reaching words: min(99, 50).
    t.between_least = 11;
    t.between_plain_least = 11;
    EXPECT_EQ(LineJoinThreshold(&t, 0), 0);
    t.between_least = 4;
    t.between_plain_least = 6;
    t.between_count = 2;  // no first candidate; min(93, 140, 75) = 75 >= 40
    EXPECT_EQ(LineJoinThreshold(&t, 0), 75);
    // With no gap between words there is nothing to join, and the option to let letter gaps reach
    // word gaps does not change that.
    t.between_count = 0;
    EXPECT_EQ(LineJoinThreshold(&t, kJoinLettersReachWords), 0);
}

TEST_F(GapSplitTest, SplitAndJoinThresholdsOfALine) {
    LineGapTable t{};
    t.count = 0;
    t.in_count = 12;
    t.in_mean10 = 250;
    t.between_count = 3;
    t.between_mean10 = 500;
    t.in_mean10 = 60;
    // For a cap height of 30 a medium gap starts at (2 * 30 + 1) / 3 = 20, so the three gaps of 20
    // just qualify and the other seven count as small.
    for (int g : {5, 5, 5, 6, 20, 20, 20, 5, 5, 5}) {
        t.gaps[t.count++] = static_cast<int16_t>(g);
    }
    GapThresholds(30, &t);
    // Seven small gaps: the split threshold stays 8c. Medium gaps (20 >=
    // (2c + 1) / 3), none inner-wide, within mean below (10c + 2) / 4:
    // (between + within) / 2 = 280, held to 5c - 1 = 149, at least 4c + 9.
    EXPECT_EQ(t.split10, 240);
    EXPECT_EQ(t.join10, 149);
    t.in_mean10 = 300;  // (10c + 2) / 4 = 75 <= 300
    GapThresholds(30, &t);
    EXPECT_EQ(t.join10, (20 * 30 + 1) / 3);
    // No small gaps and wide letter gaps raise the split threshold.
    t.count = 0;
    // Ten gaps of 22 with no small one among them: the split threshold then follows the mean
    // inside words, rising from 8c = 240 to 10c = 300 and to 12c = 360.
    for (int i = 0; i < 10; ++i) {
        t.gaps[t.count++] = 22;
    }
    t.in_mean10 = 231;  // 231 + 10 >= 8c
    GapThresholds(30, &t);
    EXPECT_EQ(t.split10, 300);
    t.in_mean10 = 300;  // >= 10c
    GapThresholds(30, &t);
    EXPECT_EQ(t.split10, 360);
    // No medium gap: no join threshold.
    t.count = 0;
    t.gaps[t.count++] = 5;
    GapThresholds(30, &t);
    EXPECT_EQ(t.join10, 0);
}

TEST_F(GapSplitTest, FailedSplitsLeaveTheLineWhole) {
    Text("the", 10)->high_size = 33;
    Text("word", 100);
    WordRecord* w = Text("ofhouse", 220, kWordVerified | kWordSuspect);
    Widen(w, 2, 32);
    // The count starts at 1 because 0 switches the failures off, which is done before the page is
    // checked. The line is not rebuilt between rounds, so a split that gets through stays for the
    // later ones.
    for (uint32_t n = 1; n < 6; ++n) {
        MemFailAfterSet(n);
        WordGapSplit(context_, line_);
        MemFailAfterSet(0);
        ExpectPageInvariants(Page().page);
    }
    // A last word of "house" and not "ofhouse" shows that at least one round did complete the
    // split.
    EXPECT_EQ(LineWords(line_).back(), "house");
}

}  // namespace
}  // namespace qel::testing
