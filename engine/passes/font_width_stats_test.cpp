// The per-font width statistics on hand-made pages: the classes measured,
// the first 20 glyphs of a class (30 periods) per font, the page-wide means
// weighed by the fonts' counts, what is left out (poor readings, tall
// glyphs, chains, dotted leaders, fonts that are not pinned), and sums that
// would pass 16 bits.
#include "passes/font_width_stats.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classifier/font_slot_cache.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

constexpr uint8_t kSize = 32;  // the lines' tall-character size: 1 px = 2/64

class FontWidthStatsTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ctx_ = Open(Contents(3));
        ASSERT_NE(ctx_, nullptr);
        for (int16_t f = 1; f <= 3; ++f) {
            ASSERT_NE(FontGet(f, &slots_[f]), nullptr);
            ctx_->font_slots[slots_[f]].pinned = f != 3 ? 1 : 0;  // font 3 is not pinned
        }
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
    }
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }
    // A line of the font holding one word of glyphs `text` (' ' a glyph of
    // code 247), each `width` px wide and `height` high, scoring `score`.
    WordRecord* Line(uint16_t font, const std::string& text, int width, int height = 20,
                     uint8_t score = 10) {
        RELine* line =
            pb_->Line(block_, {0, top_, 3000, static_cast<int16_t>(top_ + 60)}, kSize, 20);
        line->font_id = font;
        WordRecord* w = pb_->Word(line);
        int left = 0;
        for (char c : text) {
            GlyphRecord* g = pb_->Append(
                w, {static_cast<int16_t>(left), top_, static_cast<int16_t>(left + width),
                    static_cast<int16_t>(top_ + height)});
            g->code = static_cast<uint8_t>(c);
            g->score = score;
            left += width + 2;
        }
        top_ = static_cast<int16_t>(top_ + 70);
        return w;
    }
    const FontWidthStats& Stats(uint16_t slot) const {
        return *static_cast<const FontWidthStats*>(ctx_->font_slots[slot].width_stats);
    }
    const FontWidthStats& Page() const { return Stats(0); }

    RecognitionContext* ctx_ = nullptr;
    uint16_t slots_[4] = {};
    std::unique_ptr<PageBuilder> pb_;
    REBlock* block_ = nullptr;
    int16_t top_ = 0;
};

TEST(FontWidthClassTest, ClassesOfTheCodes) {
    struct Case {
        uint8_t code;
        uint8_t score;
        int k;
    };
    const Case cases[] = {{'0', 0, 0},  {'9', 0, 9},  {'A', 0, 10},  {'Z', 0, 35},
                          {'a', 0, 36}, {'z', 0, 61}, {191, 0, 62},  {194, 0, 62},
                          {217, 0, 63}, {220, 0, 63}, {'.', 47, 64}, {'.', 48, -1},
                          {',', 0, -1}, {127, 0, -1}, {207, 0, -1},  {201, 0, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(FontWidthClass(c.code, c.score), c.k) << int{c.code} << " " << int{c.score};
    }
}

TEST_F(FontWidthStatsTest, AFontKeepsTheMeanOfItsFirstTwentyGlyphsOfAClass) {
    // 20 'e' 20 px wide (40/64), then 5 of 40 px.
    Line(1, std::string(20, 'e'), 20);
    Line(1, std::string(5, 'e'), 40);
    // 35 periods 4 x 5 px: the first 30 count, width and height.
    Line(1, std::string(35, '.'), 4, 5);
    FontWidthStatsCollect(pb_->page());
    const FontWidthStats& t = Stats(slots_[1]);
    const int e = 36 + 'e' - 'a';
    EXPECT_EQ(t.upright_counts[e], 20);
    EXPECT_EQ(t.upright_widths[e], 40);
    EXPECT_EQ(t.italic_counts[e], 0);
    EXPECT_EQ(t.upright_counts[kWidthClassPeriod], 30);
    EXPECT_EQ(t.upright_widths[kWidthClassPeriod], 8);
    EXPECT_EQ(t.italic_counts[kWidthClassPeriod], 30);
    EXPECT_EQ(t.italic_widths[kWidthClassPeriod], 10);
}

TEST_F(FontWidthStatsTest, ThePageMeanWeighsTheFontsByTheirCounts) {
    Line(1, std::string(12, 'a'), 20);  // 40/64
    Line(2, std::string(8, 'a'), 25);   // 50/64
    WordRecord* italic = Line(2, "aa", 30);
    italic->flags |= kWordItalic;
    FontWidthStatsCollect(pb_->page());
    const int a = 36;
    EXPECT_EQ(Stats(slots_[1]).upright_widths[a], 40);
    EXPECT_EQ(Stats(slots_[2]).upright_widths[a], 50);
    EXPECT_EQ(Stats(slots_[2]).italic_widths[a], 60);
    EXPECT_EQ(Stats(slots_[2]).italic_counts[a], 2);
    EXPECT_EQ(Page().upright_counts[a], 20);
    EXPECT_EQ(Page().upright_widths[a], 44);
    EXPECT_EQ(Page().italic_widths[a], 60);
    EXPECT_EQ(Page().upright_counts[36 + 1], 0);
    // Slots that hold no pinned font get no block.
    EXPECT_EQ(ctx_->font_slots[slots_[3]].width_stats, nullptr);
    EXPECT_EQ(ctx_->font_slots[1].width_stats, nullptr);
}

// What is not measured: each case's line holds one glyph 'x' of 20 px
// besides the measured ones, in font 1.
TEST_F(FontWidthStatsTest, GlyphsLeftOut) {
    struct Case {
        const char* what;
        uint16_t font;
        int height;
        uint8_t score;
        uint16_t word_flags;
        uint8_t glyph_flags;
        bool measured;
    };
    const Case cases[] = {
        {"a fair reading", 1, 20, 96, 0, 0, true},
        {"a poor reading", 1, 20, 97, 0, 0, false},
        {"just under 3/2 of the size", 1, kSize * 3 / 2 - 1, 10, 0, 0, true},
        {"3/2 of the size", 1, kSize * 3 / 2, 10, 0, 0, false},
        {"a font that is not pinned", 3, 20, 10, 0, 0, false},
        {"a font the database does not hold", 9, 20, 10, 0, 0, false},
        {"a dotted leader alone in its line", 1, 20, 10, kWordDottedLeader, 0, false},
        {"a record continued by the next", 1, 20, 10, 0, kGlyphContinues, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        WordRecord* w = Line(c.font, "xx", 20, c.height, c.score);
        w->flags = c.word_flags;
        w->first_glyph->flags = c.glyph_flags;
        FontWidthStatsCollect(pb_->page());
        const int x = 36 + 'x' - 'a';
        EXPECT_EQ(Stats(slots_[1]).upright_counts[x], c.measured ? 2 : 0);
        EXPECT_EQ(Page().upright_counts[x], c.measured ? 2 : 0);
    }
}

// Glyphs far wider than the size count as kWidthMeasureMax, so that neither
// a font's sums nor the page's wrap (a wrapped page sum of two such fonts
// would give a mean of 545).
TEST_F(FontWidthStatsTest, WideGlyphsDoNotWrapTheSums) {
    Line(1, std::string(20, 'm'), 1200);  // 2400/64 each
    Line(2, std::string(20, 'm'), 1200);
    FontWidthStatsCollect(pb_->page());
    const int m = 36 + 'm' - 'a';
    EXPECT_EQ(Stats(slots_[1]).upright_widths[m], kWidthMeasureMax);
    EXPECT_EQ(Page().upright_widths[m], kWidthMeasureMax);
    EXPECT_EQ(Page().upright_counts[m], 40);
}

// The blocks go to the fonts' statistics with the pass end; the page's is
// freed there. A second measurement frees the blocks of the first.
TEST_F(FontWidthStatsTest, ASecondMeasurementFreesTheFirstBlocks) {
    Line(1, "e", 20);
    const int before = Live().handles;
    FontWidthStatsCollect(pb_->page());
    EXPECT_EQ(Live().handles, before + 3);  // slot 0, fonts 1 and 2
    FontWidthStatsCollect(pb_->page());
    EXPECT_EQ(Live().handles, before + 3);
}

}  // namespace
}  // namespace qel::testing
