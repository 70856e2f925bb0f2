// Word respacing with the dictionaries at hand: suspect words cut where the
// pieces between their wide gaps spell dictionary words, and the page-wide
// merge rules respacing every line after its rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/word_respace.h"
#include "postproc/postproc_test_env.h"
#include "postproc/word_merge.h"

namespace qel::testing {
namespace {

class LineRespaceTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"of", "the", "word", "house", "a"});
        block_ = Page().Block();
        line_ = Page().Line(block_);
        line_->high_size = 30;
        line_->low_size = 20;
    }
    // One word of the pieces run together, a wide gap (19 pixels instead of
    // 3) between pieces. Glyphs move by whole bytes so their bitmaps stay
    // right.
    WordRecord* Run(const std::vector<std::string>& pieces, int x, uint16_t flags) {
        // The cuts are the text positions where a new piece starts, matched against glyph
        // positions, so the text must give one glyph per character. "of", "word" and "house" give
        // cuts 2 and 6: glyphs 2 to 5 move by 16, glyphs 6 to 10 by 32, and the word's right edge
        // by 32.
        std::string text;
        std::vector<size_t> cuts;
        for (const std::string& p : pieces) {
            if (!text.empty()) {
                cuts.push_back(text.size());
            }
            text += p;
        }
        WordRecord* w = Page().Text(line_, text, x);
        w->flags = flags;
        size_t i = 0;
        int shift = 0;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++i) {
            if (std::find(cuts.begin(), cuts.end(), i) != cuts.end()) {
                shift += 16;
            }
            g->rect.left = static_cast<int16_t>(g->rect.left + shift);
            g->rect.right = static_cast<int16_t>(g->rect.right + shift);
        }
        w->rect.right = static_cast<int16_t>(w->rect.right + shift);
        return w;
    }

    REBlock* block_ = nullptr;
    // Run puts its words on this line, so a test that fills another line has to point it there for
    // the while.
    RELine* line_ = nullptr;
};

struct PiecesCase {
    // Becomes the end of the test's name, so it must be unique and of letters and digits only.
    const char* name;
    std::vector<std::string> pieces;
    uint16_t flags;
    bool split;
};

class LineRespacePiecesTest : public LineRespaceTest,
                              public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(LineRespacePiecesTest, SuspectWordIsCutWhereItsPiecesSpellWords) {
    const PiecesCase& c = GetParam();
    std::string whole;
    for (const std::string& p : c.pieces) {
        whole += p;
    }
    Run(c.pieces, 40, c.flags);
    ASSERT_EQ(LineRespace(&Page().page, line_), 0);
    ExpectPageInvariants(Page().page);
    if (c.split) {
        EXPECT_EQ(LineWords(line_), c.pieces);
        for (const WordRecord* w = line_->first_word; w != nullptr; w = w->next) {
            // The pieces of a cut word stay suspect; being found in the dictionary does not clear
            // the flag.
            EXPECT_NE(w->flags & kWordSuspect, 0);
        }
    } else {
        EXPECT_EQ(LineWords(line_), std::vector<std::string>{whole});
    }
}

// The cases stand on both sides of two limits. 2 + 4 + 5 = 11 glyphs are cut, while 2 + 3 + 5 = 10
// are not, although all three words are known. Two of three pieces found is enough and one of two
// is not. The letter "a" is in the dictionary and still does not count.
INSTANTIATE_TEST_SUITE_P(
    Pieces, LineRespacePiecesTest,
    ::testing::Values(
        PiecesCase{"ElevenGlyphsAllFound", {"of", "word", "house"}, kWordSuspect, true},
        PiecesCase{"TenGlyphsNeverLookedAt", {"of", "the", "house"}, kWordSuspect, false},
        PiecesCase{"TwoOfThreeFound", {"word", "house", "zzqx"}, kWordSuspect, true},
        PiecesCase{"OneOfTwoFound", {"house", "zzqxzq"}, kWordSuspect, false},
        PiecesCase{"OneLetterPiecesDoNotCount", {"a", "zzqxzqzq", "a", "a"}, kWordSuspect,
                   false},
        PiecesCase{"NotSuspect", {"of", "word", "house"}, 0, false}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

TEST_F(LineRespaceTest, LongPieceBeforeAGapIsSkippedAndTheLastIsCutAtTwenty) {
    WordRecord* w = Run({std::string(22, 'z'), "word", "house"}, 10, kWordSuspect);
    WideGapList list{};
    ASSERT_EQ(WordGapsMeasure(w, &list), 0);
    ASSERT_EQ(list.count, 2);
    bool yes = false;
    ASSERT_EQ(WordPiecesDictCheck(w, &list, &yes), 0);
    EXPECT_TRUE(yes);  // 3 pieces, 2 found
    // Two pieces with only "word" found, the same share as in the case OneOfTwoFound. The flag is
    // still true from the check above, so this one also shows that the answer is written when it
    // is no.
    WordRecord* v = Run({"word", "house" + std::string(20, 'z')}, 1200, kWordSuspect);
    ASSERT_EQ(WordGapsMeasure(v, &list), 0);
    ASSERT_EQ(list.count, 1);
    ASSERT_EQ(WordPiecesDictCheck(v, &list, &yes), 0);
    EXPECT_FALSE(yes);
}

TEST_F(LineRespaceTest, MergeRulesRespaceEveryLine) {
    Context();
    PostProcPageSet(context_, &Page().page);
    Page().Text(line_, "the", 10);
    Run({"of", "word", "house"}, 80, kWordSuspect);
    RELine* second = Page().Line(block_);
    second->high_size = 30;
    second->low_size = 20;
    // Run fills whatever line_ points to, so it is turned to the second line and back; the
    // expectations below need it on the first again.
    RELine* saved = line_;
    line_ = second;
    Run({"word", "house", "of"}, 40, kWordSuspect);
    line_ = saved;
    ASSERT_EQ(WordMergeRulesApply(&Page().page, context_), 0);
    ExpectPageInvariants(Page().page);
    EXPECT_EQ(LineWords(line_), (std::vector<std::string>{"the", "of", "word", "house"}));
    EXPECT_EQ(LineWords(second), (std::vector<std::string>{"word", "house", "of"}));
}

}  // namespace
}  // namespace qel::testing
