/*
 * Checks the shape and box tests on small glyphs drawn from strings or solid rectangles, with
 * answers that follow from their pixel counts. The fixture gives each test a fresh page with one
 * line, and the glyphs go into words made on that line. Its Bullet helper passes neither a
 * segmentation entry nor leave to use samples, so the shapes alone decide.
 */
#include "classifier/glyph_geometry.h"

#include <gtest/gtest.h>

#include "classifier/char_tables.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

class GeometryTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        pb_ = std::make_unique<PageBuilder>();
        line_ = pb_->Line(pb_->Block({0, 0, 2000, 2000}), {0, 0, 2000, 2000}, 30, 20);
    }
    void TearDown() override {
        // The page goes before the base class tears down, the reverse of the order in SetUp.
        pb_.reset();
        RecognizerTest::TearDown();
    }
    WordRecord* Word() { return pb_->Word(line_); }
    // A one-pixel frame in a word of its own. Without top, row 0 keeps just its two side pixels
    // and the box stays open.
    GlyphRecord* Outline(int w, int h, bool top = true) {
        std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
        for (int y = 0; y < h; ++y) {
            rows[static_cast<size_t>(y)][0] = '#';
            rows[static_cast<size_t>(y)][static_cast<size_t>(w - 1)] = '#';
        }
        if (top) {
            rows[0] = std::string(static_cast<size_t>(w), '#');
        }
        rows[static_cast<size_t>(h - 1)] = std::string(static_cast<size_t>(w), '#');
        return pb_->Glyph(Word(), 0, 0, rows);
    }
    bool Bullet(GlyphRecord* g, WordRecord* w) {
        return BulletRecognize(nullptr, pb_->page(), w, g, nullptr,
                               static_cast<uint16_t>(GlyphHeight(g)), kBulletNoSamples);
    }
    std::unique_ptr<PageBuilder> pb_;
    RELine* line_ = nullptr;
};

TEST_F(GeometryTest, BulletsAndOutlinedSquares) {
    WordRecord* w = Word();
    // Ratio 100, each row solid and 12 pixels wide against the 8 required.
    GlyphRecord* square = pb_->Solid(w, 0, 0, 12, 12);
    ASSERT_TRUE(Bullet(square, w));
    EXPECT_EQ(GlyphCode(square), kCodeBullet);
    EXPECT_EQ(square->score, 96);
    GlyphRecord* tall = pb_->Solid(Word(), 0, 0, 12, 20);  // ratio 60
    EXPECT_FALSE(Bullet(tall, tall->prev == nullptr ? line_->first_word->next : w));
    // Inner rows hold 2 pixels in a span of 20, so the filled test fails and the outline test gets
    // its turn.
    GlyphRecord* box = Outline(20, 20);
    EXPECT_TRUE(Bullet(box, line_->first_word->next->next));
    EXPECT_EQ(GlyphCode(box), kCodeOutlinedSquare);
    // The strongest upper line is now row 0 with 2 pixels, far below dx - 1 = 18. A refusal leaves
    // the glyph's code as it was.
    GlyphRecord* open_box = Outline(20, 20, false);
    EXPECT_FALSE(Bullet(open_box, line_->first_word->next->next->next));
    EXPECT_EQ(GlyphCode(open_box), kCodeReject);
    // Rows of no height: no division, no bullet.
    GlyphRecord* flat = pb_->Solid(Word(), 0, 0, 12, 12);
    EXPECT_FALSE(BulletRecognize(nullptr, pb_->page(), w, flat, nullptr, 0, kBulletNoSamples));
}

TEST_F(GeometryTest, ColumnCountsOfTallGlyphsDoNotWrap) {
    // A 300 x 300 outline: its side columns hold 300 pixels each, which a
    // byte counter would read as 44.
    GlyphRecord* box = Outline(300, 300);
    // Both side columns need at least dy - 1 = 298, which 44 would miss.
    EXPECT_TRUE(Bullet(box, line_->first_word));
    EXPECT_EQ(GlyphCode(box), kCodeOutlinedSquare);
}

TEST_F(GeometryTest, HCrossbar) {
    std::vector<std::string> h(14, "##......##");
    // The bar row holds 10 pixels against a mean of 4 and passes at once.
    h[6] = h[7] = "##########";
    std::vector<std::string> u(14, "##......##");
    // The closing stroke lies outside the middle half, rows 3 to 10, so two stems remain and give
    // two runs.
    u[13] = "##########";
    // First and last row are 9 apart, and more than 10 is required.
    std::vector<std::string> low(10, "##......##");
    low[5] = "##########";
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        uint8_t answer;
    };
    const Case cases[] = {
        {"H", h, 'H'},
        {"U has no crossbar", u, kCodeReject},
        {"ten rows are too few", low, kCodeReject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphRecord* g = pb_->Glyph(Word(), 0, 0, c.rows);
        EXPECT_EQ(GlyphHCrossbarTest(g->bytes_per_row, static_cast<uint16_t>(GlyphHeight(g)),
                                     g->bitmap),
                  c.answer);
    }
}

TEST_F(GeometryTest, StackedMarksAndNoise) {
    struct Case {
        const char* name;
        uint8_t upper, lower;
        int lower_left;
        uint8_t answer;
    };
    const Case cases[] = {
        {"period under a period", '.', '.', 0, ':'},
        {"comma under a period", '.', ',', 0, ';'},
        {"look-alike code under a period", '.', 177, 1, ';'},
        {"a letter below", '.', 'a', 0, kCodeReject},
        {"side by side", '.', '.', 20, kCodeReject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word();
        GlyphRecord* top = pb_->Solid(w, 0, 0, 4, 4, c.upper);
        // The side-by-side case puts the second mark on the first one's rows, which already rules
        // out stacking.
        pb_->Solid(w, c.lower_left, c.lower_left == 20 ? 0 : 10, 4, 4, c.lower);
        uint8_t codes[2] = {c.upper, c.lower};
        EXPECT_EQ(StackedMarksCompose(top, codes), c.answer);
    }
    // Noise: under half the bitmap inked and fewer than 3 pixels a piece, or
    // under a sixteenth of half inked in 4 pieces or more.
    GlyphRecord* speck = pb_->Append(Word(), {0, 0, 16, 16});
    PageBuilder::Set(speck, 3, 3);
    PageBuilder::Set(speck, 4, 3);
    EXPECT_TRUE(GlyphNoiseTest(speck, 1));
    PageBuilder::Set(speck, 3, 4);
    PageBuilder::Set(speck, 4, 4);
    // With 4 pixels, one piece holds too many for the first rule and is too few pieces for the
    // second; spread over four pieces there is 1 each.
    EXPECT_FALSE(GlyphNoiseTest(speck, 1));
    EXPECT_TRUE(GlyphNoiseTest(speck, 4));
    GlyphRecord* letter = pb_->Solid(Word(), 0, 0, 16, 16);
    EXPECT_FALSE(GlyphNoiseTest(letter, 1));
}

TEST_F(GeometryTest, BarsAndLowerGaps) {
    GlyphRecord* bar = pb_->Solid(Word(), 0, 0, 3, 20);
    EXPECT_EQ(GlyphSolidBarTest(bar), kCodeBarLookalike);
    // Rows 6 and 7 are blank and row 5 has ink, so the gap is found below the middle; the same
    // blank rows rule out a solid bar.
    GlyphRecord* bang = pb_->Glyph(Word(), 0, 0,
                                   {"##", "##", "##", "##", "##", "##", "..", "..", "##", "##"});
    EXPECT_FALSE(GlyphSolidBarTest(bang) == kCodeBarLookalike);
    EXPECT_TRUE(GlyphLowerGapTest(bang));
    EXPECT_FALSE(GlyphLowerGapTest(bar));
    // The middle row has 2 pixels over a span of 3.
    GlyphRecord* hollow = pb_->Glyph(Word(), 0, 0, {"###", "#.#", "###"});
    EXPECT_EQ(GlyphSolidBarTest(hollow), kCodeReject);
}

TEST_F(GeometryTest, BoxPredicates) {
    WordRecord* w = Word();
    GlyphRecord* a = pb_->Solid(w, 10, 20, 5, 5);   // 10..15 x 20..25
    GlyphRecord* b = pb_->Solid(w, 8, 5, 6, 10);    // 8..14 x 5..15
    GlyphRecord* c = pb_->Solid(w, 20, 10, 5, 30);  // 20..25 x 10..40
    EXPECT_TRUE(BoxBelowOverlapping(a, b));
    EXPECT_FALSE(BoxBelowOverlapping(b, a));
    GlyphRecord* d = pb_->Solid(w, 30, 10, 5, 10);  // 30..35 x 10..20, c reaches below it
    EXPECT_TRUE(BoxRightDescending(d, c));
    EXPECT_FALSE(BoxRightDescending(c, d));
    // c ends 15 rows below a, more than a third of its own height of 30.
    EXPECT_TRUE(RightNeighbourDescends(a, c));
    EXPECT_FALSE(LeftNeighbourDescends(a, c));
    EXPECT_TRUE(BoxesOverlapVertically(c, a));
    // a ends one column past b's right edge, which the first condition still excludes; their rows
    // do not meet either.
    EXPECT_FALSE(BoxesOverlapVertically(a, b));
}

}  // namespace
}  // namespace qel::testing
