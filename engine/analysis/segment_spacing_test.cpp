// Word spacing of a block that mixes fixed-pitch lines with a line of
// proportional text: each line keeps the word spaces its own gaps show.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/segment_test_support.h"
#include "analysis/segment_words.h"

namespace qel {
namespace {

using Box = testing::TestRect;

constexpr int kHigh = 30;

class SpacingTest : public testing::SegmentStageTest {
  protected:
    // Draws every glyph solid; each line starts as one word holding all its
    // glyphs, as word segmentation receives it.
    REBlock* Build(const std::vector<std::vector<Box>>& lines) {
        testing::Page p = testing::BlankPage(1400, 60 * static_cast<int>(lines.size()) + 40);
        for (const auto& l : lines) {
            for (const Box& b : l) {
                testing::FillRect(p, b.left, b.top, b.right, b.bottom);
            }
        }
        Start(p);
        Status st = kOk;
        auto* block = SegRecordNew<REBlock>(&st);
        RELine** ltail = &block->first_line;
        for (const auto& l : lines) {
            auto* line = SegRecordNew<RELine>(&st);
            auto* w = SegRecordNew<WordRecord>(&st);
            GlyphRecord** tail = &w->first_glyph;
            GlyphRecord* prev = nullptr;
            for (const Box& b : l) {
                *tail = Extract(b.left, b.top, b.right, b.bottom);
                (*tail)->prev = prev;
                prev = *tail;
                tail = &(*tail)->next;
            }
            WordBoundsFromGlyphs(w);
            line->first_word = w;
            LineBoundsFromWords(line);
            line->high_size = kHigh;
            line->low_size = 22;
            *ltail = line;
            ltail = &line->next;
            ++block->line_count;
        }
        block->rect = block->first_line->rect;
        return block;
    }
    // Equal-width digits at a pitch of 27, with empty cells between columns.
    static std::vector<Box> TableLine(int top) {
        std::vector<Box> out;
        for (int i = 0; i < 30; ++i) {
            if (i % 6 == 5) {
                continue;
            }
            out.push_back({40 + 27 * i, top, 40 + 27 * i + 15, top + kHigh});
        }
        return out;
    }
    // Words of four letters of uneven widths 3 apart, 15 between words.
    static std::vector<Box> ProseLine(int top, int words) {
        static const int kWidths[] = {9, 17, 12, 21, 14, 7, 19};
        std::vector<Box> out;
        int x = 40;
        int k = 0;
        for (int w = 0; w < words; ++w) {
            for (int i = 0; i < 4; ++i, ++k) {
                int width = kWidths[k % 7];
                out.push_back({x, top, x + width, top + kHigh});
                x += width + 3;
            }
            x += 15 - 3;
        }
        return out;
    }
    // Text in a typewriter face at a pitch of 28: letters and digits fill
    // 22 of a cell, a hyphen and a point stand small in the middle of theirs.
    static std::vector<Box> MonoLine(int top, const char* text) {
        std::vector<Box> out;
        for (int i = 0; text[i] != 0; ++i) {
            int cell = 40 + 28 * i;
            switch (text[i]) {
                case ' ':
                    break;
                case '-':
                    out.push_back({cell + 7, top + 16, cell + 21, top + 20});
                    break;
                case '.':
                    out.push_back({cell + 11, top + 24, cell + 17, top + kHigh});
                    break;
                default:
                    out.push_back({cell + 3, top, cell + 25, top + kHigh});
                    break;
            }
        }
        return out;
    }
};

int WordCount(const RELine* l) {
    int n = 0;
    for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
        ++n;
    }
    return n;
}

TEST_F(SpacingTest, ProseLineInAFixedPitchBlockKeepsItsWordSpaces) {
    REBlock* block =
        Build({TableLine(20), TableLine(80), TableLine(140), ProseLine(200, 6)});
    ASSERT_EQ(BlockWordsSegment(block), kOk);
    EXPECT_NE(block->flags & kREBlockFixedPitch, 0);
    RELine* prose = block->first_line->next->next->next;
    EXPECT_EQ(prose->flags & kRELineFixedPitch, 0);
    EXPECT_EQ(WordCount(prose), 6);
    EXPECT_EQ(prose->word_count, 6);
    for (const WordRecord* w = prose->first_word; w != nullptr; w = w->next) {
        EXPECT_EQ(w->glyph_count, 4);
    }
    // The table lines stay at the block's pitch.
    for (RELine* l = block->first_line; l != prose; l = l->next) {
        EXPECT_NE(l->flags & kRELineFixedPitch, 0);
    }
}

TEST_F(SpacingTest, ShortUnfixedLineInAFixedPitchBlockTakesTheBlockPitch) {
    // Two glyphs give one distance: too few to judge the line by itself.
    std::vector<Box> lone = {{40, 200, 55, 200 + kHigh}, {67, 200, 82, 200 + kHigh}};
    REBlock* block = Build({TableLine(20), TableLine(80), TableLine(140), lone});
    ASSERT_EQ(BlockWordsSegment(block), kOk);
    RELine* last = block->first_line->next->next->next;
    EXPECT_NE(last->flags & kRELineFixedPitch, 0);
    EXPECT_EQ(last->pitch, 0);  // cut into words, so the pitch field is free again
}

TEST_F(SpacingTest, SmallTypewriterTableInAProseBlockKeepsItsWordsWhole) {
    // Too few table lines to make the block fixed pitch; the hyphen and the
    // point are twice a letter gap from their neighbours.
    REBlock* block = Build({MonoLine(20, "CODE QTY PRICE"), MonoLine(80, "A-101 12  4.50"),
                            MonoLine(140, "B-220 3  19.99"), ProseLine(200, 6), ProseLine(260, 6),
                            ProseLine(320, 6)});
    ASSERT_EQ(BlockWordsSegment(block), kOk);
    EXPECT_EQ(block->flags & kREBlockFixedPitch, 0);
    const std::vector<std::vector<int>> expected = {
        {4, 3, 5}, {5, 2, 4}, {5, 1, 5}, {4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4}};
    size_t i = 0;
    for (RELine* l = block->first_line; l != nullptr; l = l->next, ++i) {
        ASSERT_LT(i, expected.size());
        std::vector<int> counts;
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            counts.push_back(w->glyph_count);
        }
        EXPECT_EQ(counts, expected[i]) << "line " << i;
        EXPECT_EQ(l->word_count, expected[i].size()) << "line " << i;
        EXPECT_EQ(l->pitch, 0) << "line " << i;
        EXPECT_EQ((l->flags & kRELineFixedPitch) != 0, i < 3) << "line " << i;
    }
}

TEST_F(SpacingTest, LoneTypewriterLineInAProseBlockStaysProportional) {
    // One evenly spaced line is no table: the block's prose gaps decide it.
    REBlock* block = Build({ProseLine(20, 6), MonoLine(80, "A-101 12  4.50"), ProseLine(140, 6),
                            ProseLine(200, 6), ProseLine(260, 6), ProseLine(320, 6)});
    ASSERT_EQ(BlockWordsSegment(block), kOk);
    EXPECT_EQ(block->flags & kREBlockFixedPitch, 0);
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        EXPECT_EQ(l->flags & kRELineFixedPitch, 0);
    }
}

}  // namespace
}  // namespace qel
