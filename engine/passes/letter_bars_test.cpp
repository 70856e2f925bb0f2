// An e told from a c by how far down its right side closes: hand-drawn
// bowls, and the page step that reads an open e of a failed word as c where
// the page's own e's close further down than its c's.
#include "passes/letter_bars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

// Broken print: the e's thin bar is lost, its bowl still closes on the
// right down to the middle.
const Art kBarlessE = {
    "...####...", "..#....#..", ".#......#.", "#.......##", "#.......##", "#.......##",
    "#.........", "#.........", "#.........", ".#.....#..", "..#####...",
};
const Art kE = {
    "...####...", "..#....#..", ".#......#.", "#.......##", "##########", "#.........",
    "#.........", "#.........", "#.........", ".#.....#..", "..#####...",
};
// A c whose upper end ends in a blot.
const Art kBlottedC = {
    "...####...", "..#....##.", ".#.....###", "#.......##", "#.........", "#.........",
    "#.........", "#.........", "#.........", ".#.....#..", "..#####...",
};
const Art kSmall = {"###", "#..", "###"};
const Art kNoRightSide = {
    "##....", "##....", "##....", "##....", "##....", "##....", "######",
};

class LetterBarsImageTest : public PostProcTest {};

TEST_F(LetterBarsImageTest, TheRightSideClosesDownToTheBarOnlyInAnE) {
    struct Case {
        const char* name;
        const Art* art;
        int reach;  // percent of the height; -1 unjudged
    };
    const Case cases[] = {
        {"an e whose bar broke", &kBarlessE, 54},
        {"an e with its bar", &kE, 45},
        {"a c blotted at its upper end", &kBlottedC, 36},
        {"too small to judge", &kSmall, -1},
        {"no ink on the right in the upper half", &kNoRightSide, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageRightReach(DrawnGlyphImage(*c.art)), c.reach);
    }
}

// An e closes its right side down to the middle; a c only its top.
void DrawBowl(GlyphRecord* g, int closed_percent) {
    GlyphPaint(g, [&](int x, int y, int w, int h) {
        const bool left = x < 2 && y > 0 && y < h - 1;
        const bool top = y < 2 && x < w - 1;
        const bool bottom = y >= h - 2 && x < w - 1;
        const bool right = x >= w - 2 && 100 * y < closed_percent * h;
        return left || top || bottom || right;
    });
}

// Letters other than e and c drawn each with an image of its own: a frame
// round a pattern that the letter's code sets.
void Draw(GlyphRecord* g, char letter) {
    if (letter == 'e' || letter == 'c' || letter == 'E' || letter == 'C') {
        // 'E' draws an e closed only as far as a c, 'C' a c closed as far
        // as an e.
        DrawBowl(g, letter == 'e' || letter == 'C' ? 55 : 30);
        return;
    }
    GlyphPaint(g, [&](int x, int y, int w, int h) {
        const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
        return frame || ((letter * 7 + (x / 2) * 3 + (y / 2) * 5) % 4) == 0;
    });
}

class LetterBarsTest : public DrawnWordsTest {
  protected:
    void SetUp() override {
        Open({"seven", "eleven", "cocoa", "circus", "copies", "cables", "need"}, Draw);
    }
};

TEST_F(LetterBarsTest, AnOpenEOfAFailedWordIsReadAsC) {
    struct Case {
        const char* name;
        std::string drawn;
        std::string read;
        bool verified;  // the word passed verification as read
        std::string want;
    };
    const Case cases[] = {
        {"a c read e: the word verifies as c", "copies", "eopies", false, "copies"},
        {"an e read e: closed as the page's e's", "eopies", "eopies", false, "eopies"},
        {"a c read e in a word that verified", "copies", "eopies", true, "eopies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        for (const char* word : {"seven", "eleven", "need", "seven", "cocoa", "circus"}) {
            Word(word, word);
        }
        WordRecord* w = Word(c.drawn, c.read);
        if (c.verified) {
            w->flags = 0;
        }
        LetterBarsPass(&Page().page);
        EXPECT_EQ(Reads(w), c.want);
    }
}

// Where the page's e's close no further down than its c's, the reach
// tells them not apart and nothing changes.
TEST_F(LetterBarsTest, APageWhoseEsAndCsCloseAlikeDecidesNothing) {
    for (const char* word : {"seven", "eleven", "need", "seven"}) {
        Word(word, word);
    }
    Word("CoCoa", "cocoa");
    Word("CirCus", "circus");
    WordRecord* w = Word("Eopies", "eopies");
    EXPECT_EQ(LetterBarsPass(&Page().page), 0);
    EXPECT_EQ(Reads(w), "eopies");
    EXPECT_EQ(LetterBarsPass(nullptr), 0);
}

}  // namespace
}  // namespace qel::testing
