// The last look at a line's cells before word spacing: a point or comma that
// shares pixel columns with the arm of the letter before it leaves that
// letter's cell; marks that belong to their letter stay.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/segment_lines.h"
#include "analysis/segment_test_support.h"

namespace qel {
namespace {

using Box = testing::TestRect;

class CellsTest : public testing::SegmentStageTest {
  protected:
    // Draws the boxes solid and makes one record holding one cell round them.
    WordRecord* Cell(const std::vector<Box>& ink) {
        testing::Page p = testing::BlankPage(400, 400);
        Box cell = ink.front();
        for (const Box& b : ink) {
            testing::FillRect(p, b.left, b.top, b.right, b.bottom);
            cell.left = std::min(cell.left, b.left);
            cell.top = std::min(cell.top, b.top);
            cell.right = std::max(cell.right, b.right);
            cell.bottom = std::max(cell.bottom, b.bottom);
        }
        Start(p);
        Status st = kOk;
        auto* w = SegRecordNew<WordRecord>(&st);
        w->first_glyph = Extract(cell.left, cell.top, cell.right, cell.bottom);
        WordBoundsFromGlyphs(w);
        return w;
    }
};

// An r of x-height 23: stem 5 wide, arm 5 high reaching 13 from the stem's
// left.
const Box kStem{100, 200, 105, 223};
const Box kArm{105, 200, 113, 205};

TEST_F(CellsTest, APointOrCommaUnderALettersArmLeavesItsCell) {
    struct Case {
        const char* name;
        std::vector<Box> ink;
        std::vector<Box> want;  // the cells afterwards
    };
    const Case cases[] = {
        {"comma under the arm",
         {kStem, kArm, {109, 218, 115, 229}},
         {{100, 200, 113, 223}, {109, 218, 115, 229}}},
        {"point under the arm",
         {kStem, kArm, {109, 218, 114, 223}},
         {{100, 200, 113, 223}, {109, 218, 114, 223}}},
        // The comma touches the arm: one piece of ink.
        {"touching", {kStem, kArm, {109, 205, 115, 229}}, {{100, 200, 115, 229}}},
        // A blot close under a low arm is the foot of a broken stroke.
        {"close under a low arm",
         {kStem, {105, 210, 113, 214}, {109, 217, 114, 223}},
         {{100, 200, 114, 223}}},
        // High in the letter: no point or comma.
        {"high", {kStem, kArm, {109, 207, 114, 212}}, {{100, 200, 114, 223}}},
        // A cedilla sits under the middle of its letter.
        {"cedilla", {{100, 200, 118, 223}, {106, 224, 111, 230}}, {{100, 200, 118, 230}}},
        // The dots of a colon share all their columns.
        {"colon", {{100, 205, 105, 210}, {100, 218, 105, 223}}, {{100, 205, 105, 223}}},
        // A wisp of a stroke, not a blot.
        {"wisp", {kStem, kArm, {109, 218, 110, 229}, {110, 228, 115, 229}}, {{100, 200, 115, 229}}},
        // A letter in pieces is left to the recognizer.
        {"broken letter",
         {{100, 200, 105, 210}, {100, 212, 105, 223}, kArm, {109, 218, 114, 223}},
         {{100, 200, 114, 223}}},
        // A cell near the widest followed, starting late in a byte: its
        // rows span nine bytes of the bitmap.
        {"wide cell",
         {{103, 200, 110, 250}, {110, 200, 160, 206}, {155, 235, 163, 258}},
         {{103, 200, 160, 250}, {155, 235, 163, 258}}},
        {"wide cell, comma touching the arm",
         {{103, 200, 110, 250}, {110, 200, 160, 206}, {155, 206, 163, 258}},
         {{103, 200, 163, 258}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WordRecord* w = Cell(c.ink);
        ASSERT_EQ(LineCellsSplitWide(w), kOk);
        std::vector<Box> got;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            got.push_back({g->rect.left, g->rect.top, g->rect.right, g->rect.bottom});
            if (g->next != nullptr) {
                EXPECT_EQ(g->next->prev, g);
            }
        }
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(w->glyph_count, c.want.size());
        // Every black pixel of the cell is in exactly one glyph.
        {
            testing::ImagePixels px(image_);
            for (int y = 195; y < 265; ++y) {
                for (int x = 95; x < 170; ++x) {
                    int owners = 0;
                    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        owners += testing::GlyphBit(g, x, y) ? 1 : 0;
                    }
                    ASSERT_EQ(owners, px.Black(x, y) ? 1 : 0) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qel
