// The weight of a page's print from its small letters' ink runs: hand-made
// pages whose glyphs are black boxes (one run a row, as wide as the box) or
// rings (two runs a row).
#include "passes/stroke_weight.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/layout_test_support.h"
#include "analysis/re_page_test_builder.h"
#include "analysis/segment_driver.h"

namespace qel {
namespace {

using testing::REPageBuilder;

class StrokeWeightTest : public testing::LayoutTest {
  protected:
    // A line of `count` glyphs reading `code`, each `width` x `height`.
    static RELine* AddGlyphs(REPageBuilder& b, REBlock* block, char code, int count, int16_t width,
                             int16_t height, int16_t top) {
        RELine* line = b.AddLine(block);
        int16_t x = 100;
        for (int i = 0; i < count; ++i) {
            b.AddWord(line,
                      {x, top, static_cast<int16_t>(x + width), static_cast<int16_t>(top + height)},
                      std::string(1, code));
            x = static_cast<int16_t>(x + width + 10);
        }
        return line;
    }
};

TEST_F(StrokeWeightTest, MeanRunOverMedianHeightOfTheSmallLetters) {
    struct Case {
        const char* name;
        int small, tall;  // glyphs read 'o' (5 x 20) and 'l' (9 x 30)
        uint32_t weight;
    } cases[] = {
        {"small letters alone", 30, 0, 250},
        {"tall letters are not looked at", 30, 30, 250},
        {"too few small letters", kStrokeGlyphsMin - 1, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REPageBuilder b;
        REBlock* block = b.AddBlock();
        AddGlyphs(b, block, 'o', c.small, 5, 20, 100);
        AddGlyphs(b, block, 'l', c.tall, 9, 30, 200);
        REPage* page = b.Release();
        EXPECT_EQ(PageStrokeWeight(page), c.weight);
        EXPECT_EQ(REPageDestroy(page), kOk);
    }
    EXPECT_EQ(PageStrokeWeight(nullptr), 0u);
}

TEST_F(StrokeWeightTest, RingsCountTwoRunsARowAndTheMedianHeightRules) {
    REPageBuilder b;
    REBlock* block = b.AddBlock();
    // 21 rings 10 wide and 20 high, their columns 3-6 white: runs of 3.
    RELine* rings = AddGlyphs(b, block, 'e', 21, 10, 20, 100);
    for (WordRecord* w = rings->first_word; w != nullptr; w = w->next) {
        GlyphRecord* g = w->first_glyph;
        for (int row = 0; row < 20; ++row) {
            for (int x = 3; x <= 6; ++x) {
                const int col = g->rect.left + x - (g->rect.left & ~7);
                g->bitmap[row * g->bytes_per_row + col / 8] &=
                    static_cast<uint8_t>(~(0x80 >> (col % 8)));
            }
        }
    }
    // Fewer boxes of another height leave the median at 20; their runs of
    // 6 count: (21 x 20 x 6 + 5 x 40 x 6) ink over (21 x 20 x 2 + 5 x 40) runs.
    AddGlyphs(b, block, 'n', 5, 6, 40, 200);
    REPage* page = b.Release();
    const uint32_t ink = 21 * 20 * 6 + 5 * 40 * 6;
    const uint32_t runs = 21 * 20 * 2 + 5 * 40;
    EXPECT_EQ(PageStrokeWeight(page), ink * 1000 / (runs * 20));
    EXPECT_EQ(REPageDestroy(page), kOk);
}

}  // namespace
}  // namespace qel
