// Point sizes on hand-made pages: a word's size from its high character
// height and the page's resolution (with pages below 10 dpi and sizes past
// 255 points), the clustering of line sizes, snapping and smoothing along a
// line, the bracket rule, the line records, and a page whose records cannot
// be had.
#include "passes/point_size.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "foundation/mem_state.h"
#include "passes/pass_frame.h"
#include "passes/pass_steps.h"
#include "passes/word_styles.h"

namespace qel::testing {
namespace {

// At 960 dpi a word's size in tenths equals its high size in pixels.
constexpr uint16_t kTenthsDpi = 960;

class PointSizeStepTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ctx_ = Open(Contents(1));
        ASSERT_NE(ctx_, nullptr);
        ctx_->alt_pool_next = kAltPoolFirst;
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
    }
    void TearDown() override {
        MemFailAfterSet(0);
        if (ctx_ != nullptr && ctx_->style_heap != 0) {
            MemHeapDestroy(ctx_->style_heap);
            ctx_->style_heap = 0;
        }
        pb_.reset();
        RecognizerTest::TearDown();
    }
    RELine* Line(uint8_t high, uint8_t low = 0) {
        left_ = 0;
        top_ += 200;
        return pb_->Line(block_,
                         {0, static_cast<int16_t>(top_), 3000, static_cast<int16_t>(top_ + 100)},
                         high, low != 0 ? low : static_cast<uint8_t>(high * 2 / 3));
    }
    // A word of one glyph `height` pixels high measuring `high`.
    WordRecord* Word(RELine* l, uint8_t high, int height = -1, uint8_t code = 'a') {
        WordRecord* w = pb_->Word(l);
        w->high_size = high;
        const int h = height >= 0 ? height : high;
        GlyphRecord* g = pb_->Append(
            w, {static_cast<int16_t>(left_), static_cast<int16_t>(top_),
                static_cast<int16_t>(left_ + 20), static_cast<int16_t>(top_ + std::max(h, 1))});
        g->code = code;
        g->score = 20;
        left_ += 40;
        return w;
    }
    static std::vector<int> Sizes(const RELine* l) {
        std::vector<int> s;
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            s.push_back(w->size);
        }
        return s;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    REBlock* block_ = nullptr;
    int left_ = 0;
    int top_ = 0;
};

TEST_F(PointSizeStepTest, AWordsSizeComesFromItsHeightAndTheResolution) {
    struct Case {
        uint16_t dpi;
        uint8_t high;
        int16_t tenths;
        int points;
    };
    const Case cases[] = {
        {300, 30, 96, 10},
        {200, 20, 96, 10},
        {600, 60, 96, 10},
        // Below 10 dpi there is no divisor: the page counts as 300 dpi.
        {0, 30, 96, 10},
        {9, 30, 96, 10},
        // At very low resolution the size saturates instead of wrapping.
        {10, 200, 19200, 255},
        {29, 255, 12240, 255},
    };
    for (const Case& c : cases) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        pb_->page()->y_dpi = c.dpi;
        WordRecord* w = Word(Line(c.high), c.high);
        EXPECT_EQ(PointSizeEstimate(pb_->page()), c.points) << c.dpi << " dpi";
        EXPECT_EQ(w->join_kind, c.tenths) << c.dpi << " dpi";
        EXPECT_EQ(w->size, c.points) << c.dpi << " dpi";
    }
}

TEST_F(PointSizeStepTest, SizeModeTakesTheEarliestOfTheMostFrequent) {
    const std::vector<uint16_t> tie = {96, 100, 100, 96};
    EXPECT_EQ(SizeMode(tie.data(), 4), 96);
    EXPECT_EQ(SizeMode(tie.data(), 0), 0);
    // Twenty distinct values, then a 21st that is ignored however often.
    std::vector<uint16_t> many;
    for (uint16_t v = 1; v <= 20; ++v) {
        many.push_back(v);
    }
    many.insert(many.end(), {500, 500, 7});
    EXPECT_EQ(SizeMode(many.data(), static_cast<uint32_t>(many.size())), 7);
}

TEST_F(PointSizeStepTest, LineSizesClusterOverThePage) {
    struct Case {
        std::vector<uint16_t> modes;
        uint16_t dominant;
        std::vector<uint16_t> clustered;
    };
    const Case cases[] = {
        {{100, 104, 140}, 102, {102, 102, 140}},
        // Lines without a size take the size before them, or at the start
        // the first one after them.
        {{0, 100, 0, 140, 140}, 140, {100, 100, 100, 140, 140}},
        {{0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<LineSizeRecord> lines(c.modes.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            lines[i].mode = c.modes[i];
        }
        EXPECT_EQ(PagePointSize(lines.data(), static_cast<uint32_t>(lines.size())), c.dominant);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].clustered, c.clustered[i]) << i;
        }
    }
}

TEST_F(PointSizeStepTest, LinesOfOneClusterShareThePageSizeAndOthersKeepTheirs) {
    pb_->page()->y_dpi = kTenthsDpi;
    RELine* a = Line(100);
    Word(a, 100);
    RELine* b = Line(104);
    Word(b, 104);
    Word(b, 104);
    RELine* c = Line(140);
    Word(c, 140);
    WordStyleScan(pb_->page());
    LineStyleTable* t = LineStylesGet(ctx_);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PointSizeEstimate(pb_->page()), 10);
    EXPECT_EQ(Sizes(a), (std::vector<int>{10}));
    EXPECT_EQ(Sizes(b), (std::vector<int>{10, 10}));
    EXPECT_EQ(Sizes(c), (std::vector<int>{14}));
    EXPECT_EQ(t->lines[0].point_size, 10);
    EXPECT_EQ(t->lines[1].point_size, 10);
    EXPECT_EQ(t->lines[2].point_size, 14);
}

TEST_F(PointSizeStepTest, ALineWithoutHeightsTakesItsNeighboursSize) {
    pb_->page()->y_dpi = kTenthsDpi;
    Word(Line(120), 120);
    RELine* none = Line(120);
    Word(none, 0, 30);
    Word(none, 0, 30);
    Word(Line(120), 120);
    EXPECT_EQ(PointSizeEstimate(pb_->page()), 12);
    EXPECT_EQ(Sizes(none), (std::vector<int>{12, 12}));
}

// In a line of 10-point words one word measures 14 points: of the line's
// height it is read as the line's size, standing taller it keeps its own.
TEST_F(PointSizeStepTest, AStrayWordOfTheLinesHeightTakesTheLinesSize) {
    struct Case {
        int height;
        int size;
    };
    for (const Case& c : {Case{30, 10}, Case{33, 10}, Case{44, 14}}) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        RELine* l = Line(30);
        Word(l, 30);
        Word(l, 30);
        WordRecord* stray = Word(l, 44, c.height);
        Word(l, 30);
        Word(l, 30);
        EXPECT_EQ(PointSizeEstimate(pb_->page()), 10);
        EXPECT_EQ(stray->size, c.size) << c.height << " pixels high";
    }
}

// A line whose high size was set by its brackets takes the size of the
// line before it.
TEST_F(PointSizeStepTest, ALineMeasuredByItsBracketsTakesThePreviousLinesSize) {
    for (const uint8_t code : {static_cast<uint8_t>('('), static_cast<uint8_t>('a')}) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        RELine* prev = Line(30, 20);
        Word(prev, 30);
        Word(prev, 30);
        RELine* l = Line(40, 30);
        WordRecord* w = Word(l, 40, 40, code);
        Word(l, 40, 40, code);
        EXPECT_EQ(PointSizeEstimate(pb_->page()), 10);
        if (code == '(') {
            EXPECT_EQ(w->size, 10);
            EXPECT_EQ(l->high_size, 30);
            EXPECT_EQ(w->high_size, 30);
            EXPECT_EQ(w->join_kind, 0);
        } else {
            EXPECT_EQ(w->size, 13);
            EXPECT_EQ(l->high_size, 40);
        }
    }
}

// Without its records the step still gives every word a size of its own
// measure, never the line pass's work byte.
TEST_F(PointSizeStepTest, WithoutRecordsEveryWordGetsItsOwnMeasure) {
    RELine* l = Line(30);
    WordRecord* own = Word(l, 45);
    WordRecord* none = Word(l, 0, 30);
    own->size = 3;
    none->size = 7;
    MemFailAfterSet(1);
    EXPECT_EQ(PointSizeEstimate(pb_->page()), 0);
    MemFailAfterSet(0);
    EXPECT_EQ(own->size, 14);
    EXPECT_EQ(own->join_kind, 144);
    EXPECT_EQ(none->size, 10);
}

// The page size and font of page steps 5 and 6 belong to one page: a new
// word pass, and the clean-up after a cancelled job, start them afresh.
TEST_F(PointSizeStepTest, ThePagesSizeAndFontStartAfreshEveryPage) {
    ctx_->point_size_result = 12;
    ctx_->dominant_font = 7;
    ctx_->pass_ready = 0;
    EXPECT_EQ(WordPassBegin(pb_->page(), ctx_), kPassNotReady);
    WordPassEnd(pb_->page(), ctx_);
    EXPECT_EQ(ctx_->point_size_result, 0);
    EXPECT_EQ(ctx_->dominant_font, 0);
    ctx_->point_size_result = 12;
    ctx_->dominant_font = 7;
    RecognizerPassCleanup(pb_->page(), ctx_);
    EXPECT_EQ(ctx_->point_size_result, 0);
    EXPECT_EQ(ctx_->dominant_font, 0);
}

}  // namespace
}  // namespace qel::testing
