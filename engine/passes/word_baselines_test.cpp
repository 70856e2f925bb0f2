// Word baselines on hand-made lines: measured from the glyphs that sit on
// the baseline, handed on to words without such glyphs, a raised small word
// made a superscript, a line without any measure smoothed from its words'
// bottoms; and a line whose entries cannot be had keeps its offsets.
#include "passes/word_baselines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "foundation/mem_state.h"

namespace qel::testing {
namespace {

constexpr uint8_t kHigh = 30;
constexpr uint8_t kLow = 20;
constexpr uint16_t kSuperscript = 0x0008;
constexpr uint8_t kUnknown = 255;

// A glyph of the text: its code and where its box lies against the line's
// baseline y = 200 (bottom = 200 + drop, height h).
struct G {
    char code;
    int h;
    int drop = 0;
    int width = 12;
};

class WordBaselinesTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        page_ = std::make_unique<PageBuilder>();
        block_ = page_->Block({100, 100, 2000, 300});
    }
    void TearDown() override {
        MemFailAfterSet(0);
        page_.reset();
        RecognizerTest::TearDown();
    }
    RELine* NewLine(uint8_t high = kHigh) {
        line_ = page_->Line(block_, {100, 150, 2000, 230}, high, kLow);
        left_ = 100;
        return line_;
    }
    WordRecord* Word(const std::vector<G>& glyphs, uint8_t blanks = 1) {
        WordRecord* w = page_->Word(line_);
        for (const G& g : glyphs) {
            int bottom = kBase + g.drop;
            page_->Solid(w, left_, bottom - g.h, g.width, g.h, static_cast<uint8_t>(g.code), 20);
            left_ += 16;
        }
        w->blanks_before = line_->first_word == w ? 0 : blanks;
        w->baseline_offset = kUnknown;
        left_ += 30;
        return w;
    }
    static int BaselineOf(const WordRecord* w) { return w->rect.top + w->baseline_offset; }

    static constexpr int kBase = 200;
    std::unique_ptr<PageBuilder> page_;
    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
    int left_ = 100;
};

TEST_F(WordBaselinesTest, TheMeanBottomOfTheBaseGlyphsIsTheWordsBaseline) {
    NewLine();
    // 'p' and 'y' hang below the line and are no base glyphs; ',' neither.
    WordRecord* w = Word({{'p', 28, 8}, {'a', 20}, {'y', 28, 8}, {'d', 30, 1}, {',', 8, 4}});
    WordBaseEntry e{};
    EXPECT_EQ(WordBaseline(page_->page(), w, &e), 200);
    EXPECT_EQ(e.baseline, 200);
    EXPECT_EQ(e.off_glyph, nullptr);
    EXPECT_EQ(BaselineOf(w), 200);
}

TEST_F(WordBaselinesTest, BottomsOffTheRunOfTheOthersAreLeftOut) {
    struct Case {
        const char* what;
        std::vector<G> glyphs;
        int baseline;  // 0: none of its own
    };
    const Case cases[] = {
        {"a lowered digit inside the word", {{'H', 30}, {'2', 20, 7}, {'O', 30}}, 200},
        {"a comma read as a letter", {{'t', 26}, {'e', 20}, {'a', 20}, {'r', 14, 7}}, 200},
        {"brackets read as letters", {{'l', 42, 7}, {'o', 20}, {'k', 30}, {'l', 42, 7}}, 200},
        {"round letters a row low stay", {{'o', 21, 1}, {'x', 20}, {'e', 21, 1}}, 200},
        {"two bottoms apart", {{'o', 20}, {'r', 14, 7}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewLine();
        WordRecord* w = Word(c.glyphs);
        WordBaseEntry e{};
        EXPECT_EQ(WordBaseline(page_->page(), w, &e), c.baseline);
        EXPECT_EQ(e.off_glyph, nullptr);
        if (c.baseline != 0) {
            EXPECT_EQ(BaselineOf(w), c.baseline);
        } else {
            EXPECT_EQ(w->baseline_offset, kUnknown) << "the word keeps its offset";
        }
    }
}

TEST_F(WordBaselinesTest, AJumpOfAThirdOfTheHeightGivesNoBaselineButItsGlyph) {
    NewLine();
    // The '2' sits 12 rows above the others: a raised glyph, not a baseline.
    WordRecord* w = Word({{'a', 20}, {'b', 30}, {'2', 14, -12}});
    WordBaseEntry e{};
    EXPECT_EQ(WordBaseline(page_->page(), w, &e), 0);
    ASSERT_NE(e.off_glyph, nullptr);
    EXPECT_EQ(e.off_glyph->code, '2');
    EXPECT_EQ(w->baseline_offset, kUnknown) << "the word keeps its offset";
}

TEST_F(WordBaselinesTest, WordsUnderElevenPixelsHighAreNotMeasured) {
    NewLine(10);
    WordRecord* w = Word({{'a', 7}, {'b', 10}});
    w->high_size = 10;
    WordBaseEntry e{};
    EXPECT_EQ(WordBaseline(page_->page(), w, &e), 0);
}

TEST_F(WordBaselinesTest, WordsWithoutBaseGlyphsTakeTheLinesBaseline) {
    NewLine();
    WordRecord* first = Word({{'p', 28, 8}, {'y', 28, 8}});  // before any baseline
    WordRecord* known = Word({{'t', 26}, {'o', 20}});
    WordRecord* under = Word({{'_', 3, 8}});                  // wholly below the baseline
    WordRecord* after = Word({{'g', 28, 8}, {'y', 28, 8}});    // after one
    ASSERT_TRUE(LineBaselinesAssign(page_->page(), line_));
    EXPECT_EQ(BaselineOf(known), 200);
    EXPECT_EQ(BaselineOf(first), 200) << "filled back from the next baseline";
    EXPECT_EQ(BaselineOf(after), 200);
    // A word whose top lies below the baseline takes its own bottom.
    EXPECT_EQ(BaselineOf(under), under->rect.bottom);
    for (const WordRecord* w = line_->first_word; w != nullptr; w = w->next) {
        EXPECT_EQ(w->flags & kSuperscript, 0);
    }
}

TEST_F(WordBaselinesTest, ASmallRaisedWordRightAfterAnotherIsASuperscript) {
    NewLine();
    // Raised words without base glyphs (a mark read as nothing yet): one
    // right after a word, one three blanks away, one of a lone apostrophe.
    WordRecord* word = Word({{'x', 20}, {'y', 28, 8}, {'z', 20}});
    WordRecord* power = Word({{'\x7F', 14, -14}}, 0);
    WordRecord* far = Word({{'\x7F', 14, -14}}, 3);
    WordRecord* mark = Word({{'\'', 14, -14}}, 0);
    ASSERT_TRUE(LineBaselinesAssign(page_->page(), line_));
    EXPECT_EQ(BaselineOf(word), 200);
    EXPECT_NE(power->flags & kSuperscript, 0);
    EXPECT_EQ(BaselineOf(power), 200);
    EXPECT_EQ(far->flags & kSuperscript, 0) << "three blanks away";
    EXPECT_EQ(mark->flags & kSuperscript, 0) << "punctuation alone";
    EXPECT_EQ(BaselineOf(far), 200);
    EXPECT_EQ(BaselineOf(mark), 200);
}

TEST_F(WordBaselinesTest, ALineOpeningWithANarrowRaisedDigitHasItAsASuperscript) {
    // A footnote's raised 1, narrower than a third of the high size but
    // more than half of it tall; a narrow short mark read as a letter is
    // no superscript.
    struct Case {
        G mark;
        bool superscript;
    };
    const Case cases[] = {{{'1', 20, -17, 8}, true}, {{'l', 12, -17, 6}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark.code);
        NewLine();
        WordRecord* mark = Word({c.mark});
        Word({{'W', 30}, {'e', 20}});
        ASSERT_TRUE(LineBaselinesAssign(page_->page(), line_));
        EXPECT_EQ((mark->flags & kSuperscript) != 0, c.superscript);
        EXPECT_EQ(BaselineOf(mark), c.superscript ? 200 : mark->rect.bottom);
    }
}

TEST_F(WordBaselinesTest, ALineWithoutAnyMeasureIsSmoothedFromItsWordsBottoms) {
    NewLine();
    WordRecord* a = Word({{'p', 28, 8}, {'q', 28, 8}});  // bottoms 208
    WordRecord* b = Word({{'g', 28, 4}});                 // bottom 204
    WordRecord* c = Word({{'j', 28, 2}});                 // bottom 202
    ASSERT_TRUE(LineBaselinesAssign(page_->page(), line_));
    EXPECT_EQ(BaselineOf(b), 206) << "its own and the previous word's mean";
    EXPECT_EQ(BaselineOf(a), 206) << "the first word takes the second's";
    EXPECT_EQ(BaselineOf(c), 203);
}

TEST_F(WordBaselinesTest, EveryWordOfThePageGetsABaseline) {
    for (int l = 0; l < 3; ++l) {
        NewLine();
        Word({{'a', 20}, {'b', 30}});
        Word({{'p', 28, 8}});
    }
    PageBaselinesAssign(page_->page());
    for (const RELine* l = block_->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            EXPECT_EQ(BaselineOf(w), 200);
        }
    }
    ExpectPageSound(page_->page());
}

TEST_F(WordBaselinesTest, ALineWhoseEntriesCannotBeHadKeepsItsOffsets) {
    NewLine();
    WordRecord* w = Word({{'a', 20}, {'b', 30}});
    MemFailAfterSet(1);
    EXPECT_FALSE(LineBaselinesAssign(page_->page(), line_));
    MemFailAfterSet(0);
    EXPECT_EQ(w->baseline_offset, kUnknown);
}

}  // namespace
}  // namespace qel::testing
