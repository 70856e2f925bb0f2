// Which words are figures, which glyph widths make one digit, when a
// glyph's digit read is taken, and a pound sign told from an E.
#include "passes/figure_glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

// Alone, a word passes when twice its other readings do not exceed its digits: 3 digits with 1
// other give 2 against 3, but 2 with 2 give 4 against 2. Signs stay out of the balance, which {3,
// 1, 1} shows: counted as an other reading, the sign would make it 4 against 3 and fail the word.
TEST(FigureGlyphsTest, AWordIsAFigureByItsDigitsOrByTheFiguresBesideIt) {
    struct Case {
        const char* name;
        FigureCounts counts;
        bool beside;
        bool figure;
    };
    // The two "1a&5" rows are one word before and after its & is read as a 4. At 2 digits and 2
    // others the digits do not outnumber the rest, so even a neighbouring figure does not help; at
    // 3 and 1 they do.
    const Case cases[] = {
        {"14&5: three digits, one other", {3, 0, 1}, false, true},
        {"328.7!1: five digits, a point, one other", {5, 1, 1}, false, true},
        {"78&: two digits, one other", {2, 0, 1}, false, true},
        {"12th: as many letters as digits", {2, 0, 2}, false, false},
        {"12th beside a figure", {2, 0, 2}, true, false},
        {"1a&5 beside a figure", {2, 0, 2}, true, false},
        {"1a&5 read 14&5 beside a figure", {3, 0, 1}, true, true},
        {"4a15 beside a figure: fewer others than digits", {3, 0, 1}, true, true},
        {"8a beside a figure: one digit", {1, 0, 1}, true, false},
        {"A-101: three digits, a sign, one letter", {3, 1, 1}, false, true},
        {"Q1 beside a figure: one digit", {1, 0, 1}, true, false},
        {"Qty beside a figure: no digit", {0, 0, 3}, true, false},
        {"a word of three letters and one digit beside a figure", {1, 0, 3}, true, false},
    };
    // EXPECT lets the loop go on past a failing row, and the trace puts that row's name into the
    // failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountsShowFigure(c.counts, c.beside), c.figure);
    }
}

// For a digit width of 18, each piece must stay under 13.5 and the joined width must lie between
// 14.4 and 20.25.
TEST(FigureGlyphsTest, PiecesJoinOnlyIntoTheWidthOfThePagesDigits) {
    struct Case {
        const char* name;
        // The joined width is given separately because it includes the gap between the pieces: 8
        // and 6 make 14 of ink, yet span 18.
        int first, second, joined, digit;
        bool one_digit;
    };
    // The two 1s fail on the span alone, 30 against 20.25, although each piece is narrow enough.
    // The pair of 6 and 18 fails twice, as 18 is no mere piece and 26 is too wide. The span of 12
    // falls short of 14.4, and 21 just passes the upper limit.
    const Case cases[] = {
        {"a 9 broken into its bowl and its stem", 8, 6, 18, 18, true},
        {"a 6 broken into a bracket and a 5", 8, 11, 20, 20, true},
        {"two 1s of tabular figures", 6, 6, 30, 18, false},
        {"a 1 and a whole digit", 6, 18, 26, 18, false},
        {"pieces too narrow together", 4, 4, 12, 18, false},
        {"just over nine eighths of a digit", 8, 8, 21, 18, false},
        {"the page's digit width unknown", 8, 6, 18, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PiecesMakeDigit(c.first, c.second, c.joined, c.digit), c.one_digit);
    }
}

// The limit itself still counts as one digit: 18 is exactly nine eighths of 16. There is no lower
// limit, so a 1's stem of 6 passes against 18, while 27 exceeds 20.25.
TEST(FigureGlyphsTest, AGlyphWiderThanNineEighthsOfADigitIsDigitsTouching) {
    struct Case {
        const char* name;
        int width, digit;
        bool may_be_digit;
    };
    const Case cases[] = {
        {"a digit's width", 18, 18, true},
        {"a 1's stem", 6, 18, true},
        {"nine eighths of a digit", 18, 16, true},
        {"two digits touching", 27, 18, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DigitWide(c.width, c.digit), c.may_be_digit);
    }
}

// The figure directly above is required in both accepted patterns; the one below or the one two
// lines up merely confirms it. That is why the column's first cell fails although a figure stands
// below it.
TEST(FigureGlyphsTest, AWordIsAFigureByTheFiguresOfItsColumn) {
    struct Case {
        const char* name;
        int glyphs;
        bool above, below, two_above;
        bool figure;
    };
    // The last row sets every neighbour to true, so the glyph count alone must turn the answer to
    // false.
    const Case cases[] = {
        {"between figures", 4, true, true, false, true},
        {"the column's last cell", 4, true, false, true, true},
        {"the column's first cell", 4, false, true, false, false},
        {"a figure above only", 4, true, false, false, false},
        {"figures above and below, not next to it", 4, false, true, true, false},
        {"a lone glyph", 1, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColumnShowsFigure(c.glyphs, c.above, c.below, c.two_above), c.figure);
    }
}

// The shared width is measured against the narrower word, so a short figure under a long one can
// match: 120-180 lies wholly inside 100-180 and shares 60 of its 60.
TEST(FigureGlyphsTest, WordsStandInOneColumnWhenTheyShareMostOfTheNarrowerWidth) {
    struct Case {
        const char* name;
        int left, right, other_left, other_right;
        bool shared;
    };
    // Exactly half is not enough: 100-140 and 120-200 share 20 of the narrower 40. The empty word
    // has width 0 and shares 0, which is not more than half of 0, so it matches nothing.
    const Case cases[] = {
        {"the same box", 100, 180, 100, 180, true},
        {"a shorter figure, right aligned", 120, 180, 100, 180, true},
        {"shifted by a digit", 100, 180, 120, 200, true},
        {"half of the narrower", 100, 140, 120, 200, false},
        {"the next column", 100, 180, 220, 300, false},
        {"an empty word", 100, 100, 100, 180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WordsShareColumn(c.left, c.right, c.other_left, c.other_right), c.shared);
    }
}

// Lower scores are better reads. Taking a digit weighs it against the glyph's own score, while the
// clear test ignores that score and asks for a total under 64 instead of 96.
TEST(FigureGlyphsTest, ADigitReadIsTakenWhenItIsGoodAndClearlyApart) {
    struct Case {
        const char* name;
        uint16_t total, other;
        uint8_t own;
        bool taken, clear;
    };
    // The worn 2 passes both: 40 beats its own 70, and the next digit is 160 away, more than 16
    // and more than a quarter of 40. The worn 4 at 91 is under 96 but loses to its own 42. The
    // pair 70 and 80 lies just 10 apart, and a total of 96 is already too high because that limit
    // is exclusive.
    const Case cases[] = {
        {"an r of a worn 2, far from its own letter", 40, 200, 70, true, true},
        {"a worn 4 whose & reads better than any digit", 91, 290, 42, false, false},
        {"a 1 with its foot read as T, far from any digit", 126, 0xFFFF, 161, false, false},
        {"a T that is a 7", 59, 0xFFFF, 91, true, true},
        {"a confident letter keeps its reading", 20, 200, 11, false, true},
        {"two digits alike", 70, 80, 60, false, false},
        {"as far as the word's own font may not read", 96, 300, 90, false, false},
        {"apart by a quarter of the total only", 100, 120, 90, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DigitReadTaken(c.total, c.other, c.own), c.taken);
        EXPECT_EQ(DigitReadClear(c.total, c.other), c.clear);
    }
}

TEST(FigureGlyphsTest, TheCurrencySignsOfTheCharacterCodesGoWithFigures) {
    struct Case {
        uint8_t code;
        bool want;
    };
    // The pound, cent and yen signs sit at 156, 189 and 190 among the
    // engine's codes; 128, 163 and 165 are letters with accents there.
    const Case cases[] = {
        {'$', true}, {156, true}, {189, true}, {190, true}, {'#', true}, {'(', true},
        {'+', true}, {128, false}, {163, false}, {165, false}, {'E', false}, {'7', false},
    };
    for (const Case& c : cases) {
        // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(FigureCompanion(c.code), c.want) << static_cast<int>(c.code);
    }
}

// GoogleTest wants one fixture class per suite name, so the image test cannot join
// FigureGlyphsTest, whose tests use plain TEST.
class FigureGlyphsImageTest : public PostProcTest {};

TEST_F(FigureGlyphsImageTest, APoundSignLeavesTheUpperLeftCornerBareOverABarAcrossItsFoot) {
    using Art = std::vector<std::string>;
    // The drawing is 12 wide with its leftmost ink in column 0, so the top rows must start at
    // column 3 or later; they start at 7, 5 and 4. The lowest row spans 11, well over the needed
    // 6.
    const Art pound = {
        ".......####.", ".....#######", "....###...##", "...###......", "...###......",
        "...###......", "#########...", "#########...", "...###......", "...###......",
        "..###.......", ".###......##", "############", "###########.",
    };
    // The foot spans the full width like a pound sign's, so the top arm starting in column 0 is
    // what rules the E out.
    const Art e = {
        "############", "############", "###.......##", "###.........", "###.........",
        "###.........", "#########...", "#########...", "###.........", "###.........",
        "###.........", "###.......##", "############", "############",
    };
    // A euro sign: the bars reach further left than its bowl, but its foot
    // is the bowl's curve.
    const Art euro = {
        "......######", "....###...##", "...###......", "..###.......", "#########...",
        "#########...", "..###.......", "#########...", "#########...", "..###.......",
        "...###......", "....###...##", ".....######.", "......###...",
    };
    const Art small = {".####", "##...", "####.", "##...", "#####"};
    struct Case {
        const char* name;
        // The rows point at the drawings above, which therefore have to outlive this table.
        const Art* art;
        bool want;
    };
    const Case cases[] = {
        {"pound sign", &pound, true},
        {"E", &e, false},
        {"euro sign", &euro, false},
        {"too small to judge", &small, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImagePoundShape(DrawnGlyphImage(*c.art)), c.want);
    }
}

}  // namespace
}  // namespace qel::testing
