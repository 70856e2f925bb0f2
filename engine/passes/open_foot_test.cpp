// Letters told apart by their foot: hand-drawn b's and h's, alone and on a
// page of words whose own letters show, or do not show, the difference.
#include "passes/open_foot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/drawn_words_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

const Art kSerifH = {
    "###.......", ".##.......", ".##.......", ".##.......", ".##.####..", ".###...##.",
    ".##....##.", ".##....##.", ".##....##.", ".##....##.", "####..####",
};
const Art kThinH = {
    "#......", "#......", "#......", "#......", "#.###..", "##...#.",
    "#....#.", "#....#.", "#....#.", "#....#.", "#....#.",
};
const Art kB = {
    "##.......", "##.......", "##.......", "##.......", "##.####..", "###...##.",
    "##.....##", "##.....##", "##.....##", "###...##.", "##.####..",
};
// A thin b whose bowl broke open at the bottom.
const Art kBrokenB = {
    "#......", "#......", "#......", "#......", "#.###..", "##...#.",
    "#....#.", "#....#.", "#....#.", "#....#.", "#.#....",
};
// A thin b whose bowl lost its bottom stroke yet curves back to the stem.
const Art kThinBowlB = {
    "#.......", "#.......", "#.......", "#.......", "#.###...", "##...#..",
    "#.....#.", "#.....#.", "#.....#.", "#.....#.", "#...#...", "#..#....",
};
const Art kL = {
    "##", "##", "##", "##", "##", "##", "##", "##", "##", "##", "##",
};
const Art kE = {
    "..###..", ".#...#.", "#######", "#......", ".#...#.", "..###..",
};
const Art kO = {
    "..###..", ".#...#.", "#.....#", "#.....#", "#.....#", "#.....#",
    "#.....#", "#.....#", "#.....#", ".#...#.", "..###..",
};

class FootShapeTest : public PostProcTest {};

TEST_F(FootShapeTest, PaperDownToTheBaselineBetweenStemAndLegIsAnOpenFoot) {
    struct Case {
        const char* name;
        const Art* art;
        FootShape shape;
    };
    const Case cases[] = {
        {"a serifed h", &kSerifH, FootShape::kOpen},
        {"a thin h", &kThinH, FootShape::kOpen},
        {"a b", &kB, FootShape::kClosed},
        {"a b broken at the bottom", &kBrokenB, FootShape::kOpen},
        {"a thin b curving back without its bottom", &kThinBowlB, FootShape::kClosed},
        {"an l: no paper right of the stem", &kL, FootShape::kUnknown},
        {"an o: no stem at the left", &kO, FootShape::kClosed},
        {"too few rows", &kE, FootShape::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageFootShape(DrawnGlyphImage(*c.art)), c.shape);
    }
}

// h and b drawn at the glyph's size ('B' a b broken at the bottom), every
// other letter a frame.
void Draw(GlyphRecord* g, char letter) {
    GlyphPaint(g, [&](int x, int y, int w, int h) {
        const bool stem = x < 2;
        const bool right = x >= w - 2 && y >= h / 2;
        const bool arch = y == h / 2 || y == h / 2 + 1;
        const bool foot = y >= h - 2;
        switch (letter) {
            case 'h':
                return stem || right || arch;
            case 'b':
                return stem || right || arch || foot;
            case 'B':
                return stem || right || arch || (foot && x < 4);
            default:
                return x == 0 || y == 0 || x == w - 1 || y == h - 1;
        }
    });
}

class OpenFootTest : public DrawnWordsTest {
  protected:
    void SetUp() override {
        Open({"had", "bad", "the", "this", "then", "about", "number", "bring"}, Draw);
    }
    // A word drawn as `drawn`, read confidently as `read` and verified.
    WordRecord* Verified(const std::string& drawn, const std::string& read) {
        WordRecord* w = Word(drawn, read, {}, 10);
        w->flags = 0;
        return w;
    }
};

TEST_F(OpenFootTest, AnOpenBIsReadAsHWhereThePagesLettersShowTheFoot) {
    struct Case {
        const char* name;
        std::vector<std::string> hs;  // words of h's read well
        std::string page_b;           // how the page's b's are drawn
        std::string drawn;
        std::string read;
        std::string want;
    };
    const Case cases[] = {
        {"an h read as b", {"the", "this", "then"}, "b", "had", "bad", "had"},
        {"a closed b", {"the", "this", "then"}, "b", "bad", "bad", "bad"},
        {"the page's b's break open too", {"the", "this", "then"}, "B", "had", "bad", "bad"},
        {"one h on the page", {"the"}, "b", "had", "bad", "bad"},
        {"a word of two letters", {"the", "this", "then"}, "b", "he", "be", "be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        for (const std::string& word : c.hs) {
            Verified(word, word);
        }
        for (std::string word : {"about", "number", "bring"}) {
            const std::string read = word;
            word[word.find('b')] = c.page_b[0];
            Verified(word, read);
        }
        WordRecord* w = Verified(c.drawn, c.read);
        OpenFootPass(&Page().page);
        EXPECT_EQ(Reads(w), c.want);
        EXPECT_EQ(w->flags & kWordSuspect, 0);
    }
    EXPECT_EQ(OpenFootPass(nullptr), 0);
}

}  // namespace
}  // namespace qel::testing
