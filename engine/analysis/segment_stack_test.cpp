// The check that rebuilds a tall glyph cut into pieces by stacked line
// records, on records cut from a drawn page.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "analysis/segment_lines.h"
#include "analysis/segment_test_support.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

using Box = testing::TestRect;

using Records = std::vector<std::vector<Box>>;

class StackCheckTest : public testing::SegmentStageTest {
  protected:
    // Draws every box of the records solid, starts the stage and cuts the
    // records' glyphs out of the page.
    WordRecord* Build(const Records& records, int width = 400, int height = 200) {
        testing::Page p = testing::BlankPage(width, height);
        for (const auto& r : records) {
            for (const Box& b : r) {
                testing::FillRect(p, b.left, b.top, b.right, b.bottom);
            }
        }
        Start(p);
        WordRecord* head = nullptr;
        WordRecord** tail = &head;
        for (const auto& boxes : records) {
            Status st = kOk;
            WordRecord* r = LineRecordNew(&st);
            GlyphRecord** gtail = &r->first_glyph;
            for (const Box& b : boxes) {
                *gtail = Extract(b.left, b.top, b.right, b.bottom);
                gtail = &(*gtail)->next;
            }
            WordBoundsFromGlyphs(r);
            *tail = r;
            tail = &r->next;
        }
        return head;
    }
    static Records Boxes(const WordRecord* r) {
        Records out;
        for (; r != nullptr; r = r->next) {
            std::vector<Box> glyphs;
            for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                glyphs.push_back({g->rect.left, g->rect.top, g->rect.right, g->rect.bottom});
            }
            EXPECT_EQ(r->glyph_count, glyphs.size());
            out.push_back(glyphs);
        }
        return out;
    }
};

TEST_F(StackCheckTest, TallGlyphsRebuiltFromStackedRecords) {
    struct Case {
        const char* name;
        Records in;
        Records out;  // equal to `in` when nothing is rebuilt
    };
    const Case cases[] = {
        {"an initial over two lines",
         {{{10, 0, 60, 40}, {70, 20, 86, 40}}, {{10, 40, 60, 80}, {70, 60, 86, 80}}},
         {{{10, 0, 60, 80}, {70, 20, 86, 40}}, {{70, 60, 86, 80}}}},
        {"over three lines, the middle record emptied",
         {{{10, 0, 60, 40}, {70, 20, 86, 40}}, {{10, 40, 60, 80}}, {{10, 80, 60, 120}, {70, 100, 86, 120}}},
         {{{10, 0, 60, 120}, {70, 20, 86, 40}}, {{70, 100, 86, 120}}}},
        {"a piece beside the first one joins it (sharing a byte column)",
         {{{10, 0, 20, 40}, {20, 0, 60, 40}, {70, 20, 86, 40}}, {{10, 40, 60, 80}, {70, 60, 86, 80}}},
         {{{10, 0, 60, 80}, {70, 20, 86, 40}}, {{70, 60, 86, 80}}}},
        {"a piece that does not open its record",
         {{{10, 0, 60, 40}, {70, 20, 86, 40}}, {{0, 50, 8, 80}, {10, 40, 60, 80}, {70, 60, 86, 80}}},
         {}},
        {"nothing directly under the first glyph",
         {{{10, 0, 60, 40}, {70, 20, 86, 40}}, {{10, 41, 60, 80}, {70, 60, 86, 80}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WordRecord* records = Build(c.in);
        ASSERT_EQ(LineRecordsStackCheck(&records), kOk);
        const Records& expected = c.out.empty() ? c.in : c.out;
        EXPECT_EQ(Boxes(records), expected);
        const GlyphRecord* first = records->first_glyph;
        EXPECT_EQ((first->flags & kGlyphRebuilt) != 0, !c.out.empty());
        // Every glyph's bits are the page's pixels: the pieces' bytes are
        // ORed where they share a byte column.
        testing::ImagePixels px(image_);
        for (const WordRecord* r = records; r != nullptr; r = r->next) {
            for (const GlyphRecord* g = r->first_glyph; g != nullptr; g = g->next) {
                for (int y = g->rect.top; y < g->rect.bottom; ++y) {
                    for (int x = g->rect.left; x < g->rect.right; ++x) {
                        ASSERT_EQ(testing::GlyphBit(g, x, y), px.Black(x, y)) << x << "," << y;
                    }
                }
            }
        }
        EXPECT_EQ(ScratchCurrentChunk(), nullptr);
    }
}

TEST_F(StackCheckTest, AGlyphOverTheBitmapLimitIsNotRebuilt) {
    // 200 bytes per row: 105 + 105 rows make 42,000 bytes.
    Records in = {{{0, 0, 1600, 105}}, {{0, 105, 1600, 210}}};
    WordRecord* records = Build(in, 1616, 220);
    ASSERT_EQ(LineRecordsStackCheck(&records), kOk);
    EXPECT_EQ(Boxes(records), in);
}

// Every memory request of the check fails once in turn: the check answers
// 0 with the glyph rebuilt, or a failure with every piece back in place.
TEST_F(StackCheckTest, MemoryFailuresPutThePiecesBack) {
    Records in = {{{10, 0, 60, 40}, {70, 20, 86, 40}}, {{10, 40, 60, 80}, {70, 60, 86, 80}}};
    Records rebuilt = {{{10, 0, 60, 80}, {70, 20, 86, 40}}, {{70, 60, 86, 80}}};
    int failures = 0;
    for (uint32_t n = 1; n < 100; ++n) {
        SCOPED_TRACE(n);
        TearDown();
        SetUp();
        WordRecord* records = Build(in);
        MemFailAfterSet(n);
        Status st = LineRecordsStackCheck(&records);
        bool reached = MemRequestCountGet() >= n;
        MemFailAfterSet(0);
        EXPECT_EQ(Boxes(records), st == kOk ? rebuilt : in);
        EXPECT_TRUE(st == kOk || st == kSegNoMark || st == kMemOutOfMemory) << st;
        failures += st != kOk ? 1 : 0;
        if (!reached) {
            break;
        }
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace qel
