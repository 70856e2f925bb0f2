// A short underline in one cell with the letter above it: the cell loses the
// bar and is marked underlined; bars of their own and bars that belong to a
// character stay.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/segment_lines.h"
#include "analysis/segment_test_support.h"

namespace qel {
namespace {

using Box = testing::TestRect;

class UnderbarTest : public testing::SegmentStageTest {
  protected:
    // A line of four plain letters standing on row 223 (exclusive bottom),
    // 4 columns apart, and a last cell holding the boxes `ink` (each box's
    // pixels taken on their own, so a bar may reach under the letters
    // before); one record holds them all.
    WordRecord* Line(const std::vector<Box>& ink) {
        testing::Page p = testing::BlankPage(400, 400);
        std::vector<Box> cells;
        for (int i = 0; i < 4; ++i) {
            Box b{40 + 20 * i, 205, 56 + 20 * i, 223};
            testing::FillRect(p, b.left, b.top, b.right, b.bottom);
            cells.push_back(b);
        }
        for (const Box& b : ink) {
            testing::FillRect(p, b.left, b.top, b.right, b.bottom);
        }
        Start(p);
        Status st = kOk;
        auto* w = SegRecordNew<WordRecord>(&st);
        GlyphRecord** tail = &w->first_glyph;
        for (const Box& c : cells) {
            *tail = Extract(c.left, c.top, c.right, c.bottom);
            tail = &(*tail)->next;
        }
        GlyphRecord* last = Extract(ink[0].left, ink[0].top, ink[0].right, ink[0].bottom);
        for (size_t i = 1; i < ink.size(); ++i) {
            GlyphRecord* more = Extract(ink[i].left, ink[i].top, ink[i].right, ink[i].bottom);
            EXPECT_TRUE(GlyphBitmapsMerge(last, more));
            GlyphFree(more);
        }
        *tail = last;
        WordBoundsFromGlyphs(w);
        return w;
    }
};

// A letter of x-height 18 over a bar 4 rows high, 6 white rows under it.
const Box kLetter{122, 205, 136, 223};
const Box kBar{120, 229, 138, 233};

TEST_F(UnderbarTest, ABarUnderALetterLeavesItsCell) {
    struct Case {
        const char* name;
        std::vector<Box> ink;
        Box want;  // the last cell afterwards
        bool underlined;
    };
    const Case cases[] = {
        {"letter over a bar", {kLetter, kBar}, kLetter, true},
        {"bar just as wide", {kLetter, {122, 229, 136, 232}}, kLetter, true},
        // An underscore standing alone.
        {"underscore", {kBar}, kBar, false},
        // An equals sign and a plus-minus sign sit on the baseline or above.
        {"equals", {{122, 208, 136, 211}, {122, 215, 136, 218}}, {122, 208, 136, 218}, false},
        {"plus-minus",
         {{127, 200, 131, 214}, {122, 205, 136, 208}, {122, 219, 136, 223}},
         {122, 200, 136, 223},
         false},
        // Bar over bar: the rest is no letter.
        {"double bar", {{120, 224, 138, 227}, kBar}, {120, 224, 138, 233}, false},
        // A bar under only part of the ink belongs to the character.
        {"foot", {kLetter, {122, 229, 128, 233}}, {122, 205, 136, 233}, false},
        // A bar touching the letter, or one row under it.
        {"touching", {kLetter, {120, 223, 138, 227}}, {120, 205, 138, 227}, false},
        {"close", {kLetter, {120, 224, 138, 228}}, {120, 205, 138, 228}, false},
        // Too thick for a bar.
        {"block", {kLetter, {120, 229, 138, 238}}, {120, 205, 138, 238}, false},
        // The bar of a two-letter word reaches on under the letter before.
        {"under the word", {kLetter, {100, 229, 138, 233}}, kLetter, true},
        // Reaching far out under nothing: the bar belongs to a stroke.
        {"reaching out", {kLetter, {120, 229, 170, 233}}, {120, 205, 170, 233}, false},
        // A narrow stroke over a bar (a broken letter) is no underlined letter.
        {"narrow", {{128, 205, 132, 223}, {126, 229, 134, 233}}, {126, 205, 134, 233}, false},
        // Ink reaching under the baseline over the bar: a descender.
        {"descender", {{122, 205, 136, 226}, {120, 229, 138, 233}}, {120, 205, 138, 233}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WordRecord* w = Line(c.ink);
        LineUnderbarsStrip(w);
        const GlyphRecord* last = w->first_glyph;
        int n = 1;
        for (; last->next != nullptr; last = last->next) {
            EXPECT_EQ(last->flags & kGlyphUnderline, 0);
            ++n;
        }
        ASSERT_EQ(n, 5);
        EXPECT_EQ((Box{last->rect.left, last->rect.top, last->rect.right, last->rect.bottom}),
                  c.want);
        EXPECT_EQ((last->flags & kGlyphUnderline) != 0, c.underlined);
        EXPECT_EQ(last->bytes_per_row, BytesPerRow(last->rect.left, last->rect.right));
        EXPECT_EQ(w->rect.bottom, std::max<int16_t>(223, last->rect.bottom));
        // The glyph's bits are the ink of its boxes inside its rectangle.
        for (int y = last->rect.top; y < last->rect.bottom; ++y) {
            for (int x = last->rect.left; x < last->rect.right; ++x) {
                bool ink = false;
                for (const Box& b : c.ink) {
                    ink = ink || (x >= b.left && x < b.right && y >= b.top && y < b.bottom);
                }
                ASSERT_EQ(testing::GlyphBit(last, x, y), ink) << x << "," << y;
            }
        }
    }
}

// A line of too few glyphs has no baseline to judge by.
TEST_F(UnderbarTest, AShortLineIsLeftAlone) {
    testing::Page p = testing::BlankPage(400, 400);
    testing::FillRect(p, kLetter.left, kLetter.top, kLetter.right, kLetter.bottom);
    testing::FillRect(p, kBar.left, kBar.top, kBar.right, kBar.bottom);
    Start(p);
    Status st = kOk;
    auto* w = SegRecordNew<WordRecord>(&st);
    w->first_glyph = Extract(kBar.left, kLetter.top, kBar.right, kBar.bottom);
    WordBoundsFromGlyphs(w);
    LineUnderbarsStrip(w);
    EXPECT_EQ(w->first_glyph->rect.bottom, kBar.bottom);
    EXPECT_EQ(w->first_glyph->flags & kGlyphUnderline, 0);
}

}  // namespace
}  // namespace qel
