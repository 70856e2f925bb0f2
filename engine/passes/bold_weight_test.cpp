// The bold weight step on hand-made pages: word weights, case classes and
// labels, then the rules through the whole step (one-word lines, capitals,
// tables of contents, hyphenated words, an even page), and a page without
// style records.
#include "passes/bold_weight.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "passes/pass_steps.h"
#include "passes/point_size.h"

namespace qel::testing {
namespace {

constexpr uint8_t kBodyInk = 80;

class BoldWeightTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ctx_ = Open(Contents(1));
        ASSERT_NE(ctx_, nullptr);
        ctx_->alt_pool_next = kAltPoolFirst;
        NewPage();
    }
    void TearDown() override {
        if (ctx_ != nullptr && ctx_->style_heap != 0) {
            MemHeapDestroy(ctx_->style_heap);
            ctx_->style_heap = 0;
        }
        pb_.reset();
        RecognizerTest::TearDown();
    }
    void NewPage() {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        top_ = 0;
    }
    RELine* Line(uint8_t high = 30) {
        left_ = 0;
        top_ += 60;
        return pb_->Line(block_,
                         {0, static_cast<int16_t>(top_), 3000, static_cast<int16_t>(top_ + 40)},
                         high, 20);
    }
    // Words of the text (split at blanks) with glyphs of ink `ink`.
    std::vector<WordRecord*> Words(RELine* l, const std::string& text, uint8_t ink) {
        std::vector<WordRecord*> out;
        WordRecord* w = nullptr;
        for (char c : text) {
            if (c == ' ') {
                w = nullptr;
                left_ += 20;
                continue;
            }
            if (w == nullptr) {
                w = pb_->Word(l);
                w->blanks_before = 1;
                out.push_back(w);
            }
            GlyphRecord* g =
                pb_->Append(w, {static_cast<int16_t>(left_), static_cast<int16_t>(top_),
                                static_cast<int16_t>(left_ + 10), static_cast<int16_t>(top_ + 30)});
            g->code = static_cast<uint8_t>(c);
            g->score = 20;
            g->extra = ink;
            left_ += 12;
        }
        return out;
    }
    void BodyLines(int n) {
        for (int i = 0; i < n; ++i) {
            Words(Line(), "abc abc abc", kBodyInk);
        }
    }
    // The word pass's steps for styles: the vote, the point sizes, the
    // bold weight step.
    void Classify() {
        WordStyleScan(pb_->page());
        const uint8_t points = PointSizeEstimate(pb_->page());
        WordWeightClassify(pb_->page(), points, 0);
    }
    static std::string Bold(const RELine* l) {
        std::string s;
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            s += (w->flags & kWordBold) != 0 ? 'b' : 'p';
        }
        return s;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    REBlock* block_ = nullptr;
    int left_ = 0;
    int top_ = 0;
};

TEST_F(BoldWeightTest, AWordsWeightIsItsLettersInkTimesItsSize) {
    struct Case {
        const char* text;
        uint8_t ink;
        uint8_t size;
        uint32_t weight;
        uint32_t counted;
    };
    const Case cases[] = {
        {"abc", 80, 10, 800, 3},
        // Capitals and digits count an eighth more; 1, I and l not at all.
        {"AB2", 80, 10, 900, 3},
        {"a1Il", 80, 10, 800, 1},
        {"1", 80, 10, 900, 1},
        {".,", 80, 10, 0, 0},
        // Not cut to 16 bits.
        {"AB", 255, 255, 286u * 255u, 2},
    };
    RELine* l = Line();
    for (const Case& c : cases) {
        WordRecord* w = Words(l, c.text, c.ink)[0];
        w->size = c.size;
        uint32_t counted = 0;
        EXPECT_EQ(WordWeight(w, &counted), c.weight) << c.text;
        EXPECT_EQ(counted, c.counted) << c.text;
    }
}

TEST_F(BoldWeightTest, LinesAreInCapitalsTitleCaseOrNeither) {
    struct Case {
        const char* text;
        uint32_t from;
        uint32_t to;
        int kind;
    };
    const Case cases[] = {
        {"ABCD EFG", 0, 2, 2},
        {"The Big Red Fox", 0, 4, 1},
        {"The Big red Fox And", 0, 5, 1},
        {"the big red fox and", 0, 5, 0},
        {"Big red", 0, 2, 0},
        {"Big Red", 0, 2, 1},
        {"big red", 1, 1, 1},
    };
    for (const Case& c : cases) {
        RELine* l = Line();
        Words(l, c.text, kBodyInk);
        EXPECT_EQ(LineCaseClass(pb_->page(), l, c.from, c.to), c.kind) << c.text;
    }
}

TEST_F(BoldWeightTest, ALabelEndsAtItsSeparator) {
    struct Case {
        const char* text;
        char separator;
        uint32_t label_words;
        uint32_t first_content;
        uint32_t leader_run;
    };
    const Case cases[] = {
        {"Introduction ........ 12", '.', 1, 2, 10},
        {"Name: John Smith", ':', 1, 1, 1},
        {"Two words - rest", '-', 3, 3, 1},
        {"plain words only", 0, 0, 0, 0},
        {"Total:", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RELine* l = Line();
        Words(l, c.text, kBodyInk);
        const LineLabel label = LabelFind(pb_->page(), l);
        EXPECT_EQ(label.separator, static_cast<uint8_t>(c.separator)) << c.text;
        if (c.separator != 0) {
            EXPECT_EQ(label.label_words, c.label_words) << c.text;
            EXPECT_EQ(label.first_content, c.first_content) << c.text;
            EXPECT_EQ(label.leader_run, c.leader_run) << c.text;
        }
    }
}

// A label of more than 255 words keeps its count.
TEST_F(BoldWeightTest, ALongLabelsCountsDoNotWrap) {
    RELine* l = Line();
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "ab ";
    }
    Words(l, text + "ab: cd", kBodyInk);
    const LineLabel label = LabelFind(pb_->page(), l);
    EXPECT_EQ(label.separator, ':');
    EXPECT_EQ(label.label_words, 301u);
    EXPECT_EQ(label.first_content, 301u);
}

// A one-word line needs a margin 200 above a longer line's over the page.
// The lines are heavier by their size (their ink is the body's), so that
// only the line rules weigh them.
TEST_F(BoldWeightTest, AOneWordLineNeedsAWiderMargin) {
    struct Case {
        const char* text;
        uint8_t high;  // 43: 14 points, 52: 17 points
        const char* bold;
    };
    const Case cases[] = {
        {"abc", 43, "p"},
        {"abc", 52, "b"},
        {"abc abc abc", 43, "bbb"},
    };
    for (const Case& c : cases) {
        NewPage();
        BodyLines(6);
        RELine* l = Line(c.high);
        Words(l, c.text, kBodyInk);
        Classify();
        EXPECT_EQ(Bold(l), c.bold) << c.text << " " << int(c.high);
        EXPECT_EQ(Bold(block_->first_line), "ppp");
        EXPECT_EQ(ctx_->style_heap, 0u) << "the records end with the step";
        EXPECT_EQ(ctx_->line_styles, nullptr);
    }
}

// Words inked clearly heavier than the same letters elsewhere are bold
// inside a plain line; a little heavier is not enough.
TEST_F(BoldWeightTest, AHeavyWordInAPlainLineIsBold) {
    struct Case {
        uint8_t ink;
        const char* bold;
    };
    for (const Case& c : {Case{110, "pbp"}, Case{90, "ppp"}}) {
        NewPage();
        BodyLines(6);
        RELine* l = Line();
        Words(l, "abc", kBodyInk);
        Words(l, "cab", c.ink);
        Words(l, "bca", kBodyInk);
        Classify();
        EXPECT_EQ(Bold(l), c.bold) << int(c.ink);
    }
}

// A line in capitals 150 heavier than the page is bold, in the page's own
// font too; the same weight in small letters is not.
TEST_F(BoldWeightTest, ALineInCapitalsIsBoldAtASmallerMargin) {
    for (const bool capitals : {true, false}) {
        NewPage();
        BodyLines(6);
        RELine* l = Line();
        Words(l, capitals ? "ABCD EFGH" : "mnop qrst", capitals ? 90 : 101);
        Classify();
        EXPECT_EQ(Bold(l), capitals ? "bb" : "pp");
    }
}

// A table of contents whose labels are clearly heavier: with four leader
// lines the labels are bold and the page numbers plain; with two the rule
// does not apply and the lines are weighed as lines.
TEST_F(BoldWeightTest, HeavyContentsLabelsAreBoldAndTheirNumbersPlain) {
    for (const int entries : {4, 2}) {
        NewPage();
        BodyLines(6);
        std::vector<RELine*> lines;
        for (int i = 0; i < entries; ++i) {
            RELine* l = Line();
            Words(l, "Chapter", 160);
            Words(l, "........", kBodyInk);
            Words(l, "12", kBodyInk);
            lines.push_back(l);
        }
        Classify();
        for (RELine* l : lines) {
            EXPECT_EQ(Bold(l), entries == 4 ? "bpp" : "bbb") << entries << " entries";
        }
    }
}

TEST_F(BoldWeightTest, AWordHyphenatedOutOfABoldLineIsBoldOnTheNext) {
    BodyLines(6);
    RELine* heavy = Line();
    Words(heavy, "abc abc exam-", 140);
    RELine* next = Line();
    Words(next, "ple abc abc", kBodyInk);
    Classify();
    EXPECT_EQ(Bold(heavy), "bbb");
    EXPECT_EQ(Bold(next), "bpp");
}

TEST_F(BoldWeightTest, AnEvenPageHasNoBoldWord) {
    BodyLines(8);
    Classify();
    for (const RELine* l = block_->first_line; l != nullptr; l = l->next) {
        EXPECT_EQ(Bold(l), "ppp");
    }
}

TEST_F(BoldWeightTest, WithoutStyleRecordsNothingIsBold) {
    BodyLines(3);
    RELine* l = Line();
    Words(l, "abc abc", 200);
    PointSizeEstimate(pb_->page());
    ASSERT_EQ(ctx_->line_styles, nullptr);
    WordWeightClassify(pb_->page(), 10, 0);
    EXPECT_EQ(Bold(l), "pp");
}

}  // namespace
}  // namespace qel::testing
