// Figures read through the page's own digits, on hand-made lines: each
// glyph is drawn as the image of some character (a fixed pattern per
// character), so a letter drawn as a digit's image is what a face the
// classifier does not know gives: a letter with a poor score whose image is
// the page's digit.
#include "postproc/figure_digits.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

constexpr uint8_t kSure = 10;
constexpr uint8_t kPoor = 110;

// A 12 x 16 pattern of its own for every character, about half ink: two
// characters' patterns differ in about half their pixels.
std::vector<std::string> Pattern(char image) {
    std::vector<std::string> rows(16, std::string(12, '.'));
    uint32_t x = 2166136261u ^ static_cast<uint8_t>(image);
    for (auto& row : rows) {
        for (char& px : row) {
            x = x * 1103515245u + 12345u;
            px = ((x >> 16) & 1) != 0 ? '#' : '.';
        }
    }
    return rows;
}

// The columns from..to-1 of a character's pattern.
std::vector<std::string> PatternColumns(char image, size_t from, size_t to) {
    std::vector<std::string> rows = Pattern(image);
    for (std::string& row : rows) {
        row = row.substr(from, to - from);
    }
    return rows;
}

// A word written glyph by glyph: a character read surely as itself, or
// "c?i": read as c with a poor score, drawn as i, or "c!i": read surely as
// c, drawn as i, or "<ab9>": the image of 9 broken in two by a blank
// column, its left part read as a, its right part as b, both poorly. Signs
// are small boxes.
void WordAdd(TestPage& page, RELine* line, const std::string& spec, int* x) {
    WordRecord* w = page.Word(line);
    for (size_t k = 0; k < spec.size(); ++k) {
        const char code = spec[k];
        if (code == '<' && k + 4 < spec.size() && spec[k + 4] == '>') {
            const char image = spec[k + 3];
            page.Glyph(w, static_cast<uint8_t>(spec[k + 1]), *x, 100, PatternColumns(image, 0, 6),
                       kPoor);
            page.Glyph(w, static_cast<uint8_t>(spec[k + 2]), *x + 7, 100,
                       PatternColumns(image, 7, 12), kPoor);
            *x += 14;
            k += 4;
            continue;
        }
        char image = code;
        uint8_t score = kSure;
        if (k + 2 < spec.size() && (spec[k + 1] == '?' || spec[k + 1] == '!')) {
            image = spec[k + 2];
            score = spec[k + 1] == '?' ? kPoor : kSure;
            k += 2;
        }
        if (std::isalnum(static_cast<unsigned char>(code)) != 0) {
            page.Glyph(w, static_cast<uint8_t>(code), *x, 100, Pattern(image), score);
            *x += 14;
        } else {
            page.Box(w, static_cast<uint8_t>(code), *x, 112, 3, 4, score);
            *x += 5;
        }
    }
    *x += 12;
}

// A line of the page's sure digits (a figure of every digit but 0), and an
// empty line below it.
RELine* LineBelowSureDigits(TestPage& page) {
    REBlock* block = page.Block();
    int x = 10;
    WordAdd(page, page.Line(block), "123456789", &x);
    return page.Line(block);
}

// The page read by both sweeps, the models' first; the line's words then.
void SweepsExpect(PostProcContext* context, TestPage& page, const RELine* line,
                  const std::string& expected) {
    PostProcPageSet(context, &page.page);
    PageFigureDigitsRead(context, &page.page, true);
    PageFigureDigitsRead(context, &page.page, false);
    EXPECT_EQ(LineText(line), expected);
    ExpectPageInvariants(page.page);
}

struct FigureCase {
    const char* name;
    std::vector<std::string> words;  // the line under test
    std::string expected;            // its words after the two sweeps
};

void PrintTo(const FigureCase& c, std::ostream* os) {
    *os << c.name;
}

class FigureDigitsTest : public PostProcTest, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(FigureDigitsTest, ReadsTheLine) {
    const FigureCase& c = GetParam();
    LoadMain({"the", "door", "hall"});
    TestPage& page = Page();
    RELine* line = LineBelowSureDigits(page);
    int x = 10;
    for (const std::string& w : c.words) {
        WordAdd(page, line, w, &x);
    }
    SweepsExpect(Context(), page, line, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FigureDigitsTest,
    ::testing::Values(
        // Letters drawn as the page's digits inside figures.
        FigureCase{"DecimalFigure", {"3r?1d?2.9o"}, "312.90"},
        FigureCase{"FigureOfThousands", {"9,4d?26.0d?2"}, "9,426.02"},
        FigureCase{"LeadingLetter", {"r?14"}, "14"},
        FigureCase{"InBrackets", {"(i?24i?2)"}, "(242)"},
        FigureCase{"CapitalBeforeItStays", {"Qr?1", "Qd?2", "Q3"}, "Q1 Q2 Q3"},
        FigureCase{"SignInsideTheFigure", {"d?253*78"}, "253*78"},
        // A word of no digits among figures, read by its images alone.
        FigureCase{"WordAmongFigures", {"34", "d?2o?0o?0r?1;", "56"}, "34 2001; 56"},
        FigureCase{"PastASignBetween", {"34", "+", "d?2"}, "34 + 2"},
        FigureCase{"RoundAndStemAmongFigures", {"lO7", "+", "353"}, "107 + 353"},
        // A digit broken in two, its pieces read as signs or letters.
        FigureCase{"BrokenDigitFirst", {"<c)9>637"}, "9637"},
        FigureCase{"BrokenDigitLast", {"24<()8>"}, "248"},
        FigureCase{"BrokenDigitBesideAPoint", {"49<(13>.25"}, "493.25"},
        FigureCase{"TwoBrokenDigits", {"<:!3>14<(i6>"}, "3146"},
        FigureCase{"BrokenDigitOfATwoDigitFigureAmongFigures", {"34", "<(i6>5"}, "34 65"},
        // More pieces than digits: a figure where figures stand on both
        // sides, and a stem of a digit's shape is no letter.
        FigureCase{
            "PiecesOutnumberTheDigitsBetweenFigures", {"34", "<ri4>2<rr4>l", "56"}, "34 4241 56"},
        FigureCase{"PiecesOutnumberTheDigitsAtTheLinesEnd", {"34", "7<ri4><ft4>3"}, "34 7443"},
        FigureCase{"StemBeforeABrokenDigit", {"34", "I<r)6>3"}, "34 163"},
        // What stays.
        FigureCase{"PiecesOfNoDigit", {"<c)x>637"}, "c)637"},
        FigureCase{"PiecesOutsideAFigure", {"<c)9>at"}, "c)at"},
        FigureCase{"TwoDigitFigureAwayFromFigures", {"the", "<(i6>5", "hall"}, "the (i5 hall"},
        FigureCase{"PiecesOutnumberTheDigitsAwayFromFigures",
                   {"the", "<ri4>2<rr4>l", "hall"},
                   "the ri2rrl hall"},
        FigureCase{"PiecesOutnumberTheDigitsBesideAWord",
                   {"34", "<ri4>2<rr4>l", "hall"},
                   "34 ri2rrl hall"},
        FigureCase{"LettersLeftOutnumberTheDigits", {"34", "<ri4>2rrrr", "56"}, "34 ri2rrrr 56"},
        FigureCase{"LetterOfNoDigitsShapeLeft", {"34", "<ri4>2<rr4>x", "56"}, "34 ri2rrx 56"},
        FigureCase{"BracketClosingTheWordsOwn", {"(12<3)8>"}, "(123)"},
        FigureCase{"SameImagesAwayFromFigures", {"the", "d?2o?0o?0r?1", "hall"}, "the door hall"},
        FigureCase{"WordOfLettersBesideFigures", {"34", "door", "56"}, "34 door 56"},
        FigureCase{"PluralOfAYear", {"1990s"}, "1990s"},
        FigureCase{"RoundBeforeOneDigit", {"CO2"}, "CO2"},
        FigureCase{"LetterOfItsOwnImage", {"a?A4"}, "a4"},
        FigureCase{"DigitReadBadlyIsNotReadAgain", {"35?3"}, "35"},
        FigureCase{"LetterOfNoDigitsShape", {"3x?x"}, "3x"},
        FigureCase{"SureLetterBetweenDigits", {"3d2"}, "3d2"},
        // A letter standing alone among figures, read surely, is judged by
        // its image.
        FigureCase{"LoneSureLetterOfADigitsImage", {"34", "+", "z!2", "=", "56"}, "34 + 2 = 56"},
        FigureCase{"LoneSureLetterOfItsOwnImage", {"34", "x", "56"}, "34 x 56"},
        FigureCase{"LoneSureLetterAwayFromFigures", {"the", "z!2", "hall"}, "the z hall"},
        FigureCase{"TwoSureLettersOfDigitsImages", {"34", "z!2o!1", "56"}, "34 zo 56"}),
    [](const ::testing::TestParamInfo<FigureCase>& info) { return info.param.name; });

struct StandInCase {
    const char* name;
    uint8_t score;         // of the page's only figure of every digit
    const char* trailing;  // what that figure ends with
    const char* expected;  // the line under test after the two sweeps
};

void PrintTo(const StandInCase& c, std::ostream* os) {
    *os << c.name;
}

class StandInModelsTest : public PostProcTest, public ::testing::WithParamInterface<StandInCase> {};

// A page whose digits are never read surely: its best reads in a word of
// figures alone serve as models; a figure that holds a letter gives none.
TEST_P(StandInModelsTest, ReadsTheLine) {
    const StandInCase& c = GetParam();
    LoadMain({"the", "door", "hall"});
    TestPage& page = Page();
    REBlock* block = page.Block();
    WordRecord* figure = page.Word(page.Line(block));
    int x = 10;
    for (const char* p = "123456789"; *p != 0; ++p, x += 14) {
        page.Glyph(figure, static_cast<uint8_t>(*p), x, 100, Pattern(*p), c.score);
    }
    for (const char* p = c.trailing; *p != 0; ++p, x += 14) {
        page.Glyph(figure, static_cast<uint8_t>(*p), x, 100, Pattern(*p), kSure);
    }
    RELine* line = page.Line(block);
    x = 10;
    WordAdd(page, line, "3r?1d?2.9o", &x);
    SweepsExpect(Context(), page, line, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandInModelsTest,
    ::testing::Values(StandInCase{"BestReadsOfAFigureStandIn", 40, "", "312.90"},
                      StandInCase{"FigureWithADecimalPoint", 40, ".", "312.90"},
                      StandInCase{"WordWithALetterGivesNone", 40, "x", "3rd.9o"},
                      StandInCase{"DoubtfulReadsGiveNone", kFigureDoubtScore, "", "3rd.9o"}),
    [](const ::testing::TestParamInfo<StandInCase>& info) { return info.param.name; });

// A character's pattern with every nth pixel turned over (ink to blank and
// blank to ink): n = 8 moves it about an eighth of the ink of both away.
std::vector<std::string> PatternWorn(char image, int n) {
    std::vector<std::string> rows = Pattern(image);
    int k = 0;
    for (std::string& row : rows) {
        for (char& px : row) {
            if (++k % n == 0) {
                px = px == '#' ? '.' : '#';
            }
        }
    }
    return rows;
}

struct WornCase {
    const char* name;
    int every;        // the nth pixel of each glyph's digit image is turned over
    bool digit_alts;  // whether the glyphs' alternates hold the digits
    const char* expected;
};

void PrintTo(const WornCase& c, std::ostream* os) {
    *os << c.name;
}

class WornWordAmongFiguresTest : public PostProcTest,
                                 public ::testing::WithParamInterface<WornCase> {};

// A word of no digits of its own between figures, its letters drawn as the
// page's 2 and 1 worn: read as those digits only when the classifier also
// thought of them and the images are still near.
TEST_P(WornWordAmongFiguresTest, ReadsTheLine) {
    const WornCase& c = GetParam();
    LoadMain({"the", "door", "hall"});
    TestPage& page = Page();
    RELine* line = LineBelowSureDigits(page);
    int x = 10;
    WordAdd(page, line, "34", &x);
    WordRecord* w = page.Word(line);
    for (const auto& [code, digit] : {std::pair{'d', '2'}, std::pair{'r', '1'}}) {
        GlyphRecord* g =
            page.Glyph(w, static_cast<uint8_t>(code), x, 100, PatternWorn(digit, c.every), kPoor);
        if (c.digit_alts) {
            page.Alts(g, {static_cast<uint8_t>(code), static_cast<uint8_t>(digit)});
        }
        x += 14;
    }
    x += 12;
    WordAdd(page, line, "56", &x);
    SweepsExpect(Context(), page, line, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WornWordAmongFiguresTest,
    ::testing::Values(WornCase{"WornDigitsTheClassifierSaw", 8, true, "34 21 56"},
                      WornCase{"WornDigitsTheClassifierDidNotSee", 8, false, "34 dr 56"},
                      WornCase{"ImagesTooFarApart", 3, true, "34 dr 56"}),
    [](const ::testing::TestParamInfo<WornCase>& info) { return info.param.name; });

// Drawn digits for the 3 read as an 8: an 8 closed on the left by its two
// bowls, a 3 open there between its arms, and an 8 whose upper bowl broke
// on the left.
const std::vector<std::string> kEight = {
    "...####...", "..#....#..", ".#......#.", ".#......#.", ".#......#.", ".#......#.",
    "..#....#..", "...####...", "..#....#..", ".#......#.", ".#......#.", ".#......#.",
    ".#......#.", ".#......#.", "..#....#..", "...####...",
};
const std::vector<std::string> kThree = {
    "..#####...", ".#.....#..", "........#.", "........#.", "........#.", "........#.",
    ".......#..", "...####...", ".......#..", "........#.", "........#.", "........#.",
    "........#.", "........#.", ".#.....#..", "..#####...",
};
const std::vector<std::string> kEightBrokenAbove = {
    "...####...", ".......#..", "........#.", "........#.", "........#.", "........#.",
    "..#....#..", "...####...", "..#....#..", ".#......#.", ".#......#.", ".#......#.",
    ".#......#.", ".#......#.", "..#....#..", "...####...",
};

struct EightCase {
    const char* name;
    const std::vector<std::string>* image;  // drawn for the glyph read 8
    const char* before;                     // the word's glyphs before it
    const char* after;                      // and after it
    const char* expected;
};

class OpenEightTest : public PostProcTest, public ::testing::WithParamInterface<EightCase> {};

void PrintTo(const EightCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(OpenEightTest, ReadsTheFigure) {
    const EightCase& c = GetParam();
    LoadMain({"the", "door", "hall"});
    TestPage& page = Page();
    REBlock* block = page.Block();
    RELine* line = page.Line(block);
    WordRecord* w = page.Word(line);
    int x = 10;
    auto add = [&](char code) {
        if (std::isalnum(static_cast<unsigned char>(code)) != 0) {
            page.Glyph(w, static_cast<uint8_t>(code), x, 100, Pattern(code));
            x += 14;
        } else {
            page.Box(w, static_cast<uint8_t>(code), x, 112, 3, 4);
            x += 5;
        }
    };
    for (const char* p = c.before; *p != 0; ++p) {
        add(*p);
    }
    page.Glyph(w, '8', x, 100, *c.image);
    x += 14;
    for (const char* p = c.after; *p != 0; ++p) {
        add(*p);
    }
    PostProcContext* context = Context();
    PostProcPageSet(context, &page.page);
    PageFigureDigitsRead(context, &page.page, false);
    EXPECT_EQ(LineText(line), c.expected);
    ExpectPageInvariants(page.page);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenEightTest,
    ::testing::Values(EightCase{"ThreeInAFigure", &kThree, "6", "71", "6371"},
                      EightCase{"ThreeAfterThePoint", &kThree, "332.2", "", "332.23"},
                      EightCase{"EightStays", &kEight, "6", "71", "6871"},
                      EightCase{"EightOpenInOneHalfStays", &kEightBrokenAbove, "6", "71", "6871"},
                      EightCase{"NoFigureAlone", &kThree, "", "", "8"},
                      EightCase{"NoFigureWithALetter", &kThree, "a", "4", "a84"}),
    [](const ::testing::TestParamInfo<EightCase>& info) { return info.param.name; });

using GlyphImageDistanceTest = PostProcTest;

TEST_F(GlyphImageDistanceTest, SameImageIsNearAndOthersFar) {
    TestPage& page = Page();
    REBlock* block = page.Block();
    WordRecord* w = page.Word(page.Line(block));
    const GlyphRecord* a = page.Glyph(w, '2', 10, 100, Pattern('2'));
    const GlyphRecord* b = page.Glyph(w, 'd', 31, 101, Pattern('2'));  // other place and offset
    const GlyphRecord* c = page.Glyph(w, '7', 50, 100, Pattern('7'));
    const GlyphRecord* wide = page.Box(w, '8', 70, 100, 30, 16);
    EXPECT_EQ(GlyphImageDistance(a, a->bitmap, b, b->bitmap), 0);
    EXPECT_GT(GlyphImageDistance(a, a->bitmap, c, c->bitmap), 300);
    EXPECT_EQ(GlyphImageDistance(a, a->bitmap, wide, wide->bitmap), 1000);  // sizes too far apart
    EXPECT_EQ(GlyphImageDistance(a, nullptr, b, b->bitmap), 1000);
}

}  // namespace
}  // namespace qel::testing
