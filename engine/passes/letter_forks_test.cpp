// Letters told apart by where their stem meets the top: hand-drawn capitals,
// forked and straight, in words that failed verification or passed it.
#include "passes/letter_forks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

// A heavy serifed Y whose crotch is filled for a row under its arms' tops.
const Art kHeavyY = {
    "###.....###", "###.....###", ".##########", "..##...##..", "..##...##..",
    "...##.##...", "...##.##...", "....###....", "....###....", "....###....",
    "....###....", "....###....", "..#######..",
};
const Art kThinY = {
    "#.......#", ".#.....#.", "..#...#..", "...#.#...", "....#....",
    "....#....", "....#....", "....#....", "....#....", "....#....",
};
// A T whose bar ends in serifs that hang down beside the stem.
const Art kSerifT = {
    "###########", "###########", "##..###..##", "#...###...#", "....###....",
    "....###....", "....###....", "....###....", "....###....", "....###....",
    "....###....", "....###....", "..#######..",
};
// A T with a pixel of paper bitten out of its stem's edge below the bar.
const Art kNickedT = {
    "#########", "#########", "....##...", "...###...", "...###...",
    "...###...", "...###...", "...###...", "...###...", "..#####..",
};
// Two dots over a stem with a row of paper between: an i with a diaeresis.
const Art kDotsOverStem = {
    "##...##", "##...##", ".......", "..###..", "..###..", "..###..",
    "..###..", "..###..", "..###..", "..###..", "..###..", ".#####.",
};
const Art kE = {
    "######", "##....", "##....", "#####.", "##....", "##....", "##....", "######",
};

class LetterForksTest : public PostProcTest {};

TEST_F(LetterForksTest, PaperOverTheStemBetweenArmsIsAFork) {
    struct Case {
        const char* name;
        const Art* art;
        bool forks;
    };
    const Case cases[] = {
        {"a heavy Y, its crotch filled a row", &kHeavyY, true},
        {"a thin Y", &kThinY, true},
        {"a serifed T: paper beside the stem, not over it", &kSerifT, false},
        {"a T nicked at its stem's edge", &kNickedT, false},
        {"an E: no stem two thirds down", &kE, false},
        {"dots over a stem, paper between", &kDotsOverStem, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageForksAboveStem(DrawnGlyphImage(*c.art)), c.forks);
    }
}

constexpr uint8_t kSeeAlternates = 207;  // a glyph left between the readings of its alternates

TEST_F(LetterForksTest, AForkedTOfAFailedWordIsReadAsY) {
    struct Case {
        const char* name;
        const Art* first;
        uint8_t code;
        std::vector<uint8_t> alternates;
        bool verified;
        uint8_t expected;
    };
    const Case cases[] = {
        {"a forked T in a failed word", &kHeavyY, 'T', {}, false, 'Y'},
        {"a forked glyph left between T and Y", &kHeavyY, kSeeAlternates, {'T', 'Y'}, false, 'Y'},
        {"a forked glyph left between Y and T", &kHeavyY, kSeeAlternates, {'Y', 'T'}, false, 'Y'},
        {"a forked glyph left between I and T",
         &kHeavyY,
         kSeeAlternates,
         {'I', 'T'},
         false,
         kSeeAlternates},
        {"a forked T in a word that verified", &kHeavyY, 'T', {}, true, 'T'},
        {"a straight T in a failed word", &kSerifT, 'T', {}, false, 'T'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        WordRecord* w = page.Word(page.Line(page.Block()));
        GlyphRecord* first = page.Glyph(w, c.code, 10, 10, *c.first);
        if (!c.alternates.empty()) {
            page.Alts(first, c.alternates);
        }
        page.Glyph(w, 'e', 24, 15, kE);
        w->flags = c.verified ? 0 : kWordSuspect;
        EXPECT_EQ(LetterForksPass(&page.page), c.expected == 'Y' ? 1 : 0);
        EXPECT_EQ(GlyphCode(first), c.expected);
    }
    EXPECT_EQ(LetterForksPass(nullptr), 0);
}

}  // namespace
}  // namespace qel::testing
