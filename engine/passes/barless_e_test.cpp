// An 'e' whose bar and lower hairline are gone, read 'o': the shape is told
// from a whole or broken 'o' and from an 'e' read as itself, and the
// dictionary decides whether the word takes the 'e'.
#include "passes/barless_e.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classifier/word_verify_entry.h"
#include "passes/recognizer_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

// The left bowl and the start of the upper arch of a light 'e'.
const Art kBarlessE = {
    "..######..",  //
    ".##....##.",  //
    "##......##",  //
    "##......##",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    ".##.......",  //
    "..####....",  //
};
const Art kClosedO = {
    "..######..",  //
    ".##....##.",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    ".##....##.",  //
    "..######..",  //
};
// An 'o' whose thin top and bottom are gone: two curves, both full height.
const Art kBrokenO = {
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
    "##......##",  //
};
// Only the left bowl: nothing of an arch on the right.
const Art kLeftCurve = {
    "..###.....",  //
    ".##.......",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    "##........",  //
    ".##.......",  //
    "..###.....",  //
};
const Art kSmallBarlessE = {
    ".###.",  //
    "#...#",  //
    "#....",  //
    "#....",  //
    "#....",  //
    ".###.",  //
};

class BarlessETest : public FixtureRecognizerTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"the", "two", "tow", "toe"});
        line_ = Page().Line(Page().Block());
        ASSERT_EQ(PostProcArenaInit(), 0);
    }
    void TearDown() override {
        PostProcArenaFree();
        CloseRecognizer();
        PostProcTest::TearDown();
    }
    // "t", "h" or "w" as boxes, then the round letter drawn from `art`.
    WordRecord* Word(const std::string& first, const Art& art, uint16_t flags) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        w->flags = flags;
        int x = 100;
        for (char ch : first) {
            const int top = ch == 'w' ? 58 : 50;
            p.Box(w, static_cast<uint8_t>(ch), x, top, 8, 70 - top);
            x += 12;
        }
        p.Glyph(w, 'o', x, 58, art);
        return w;
    }
    static std::string Text(const WordRecord* w) {
        std::string text;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            text.push_back(static_cast<char>(GlyphCode(g)));
        }
        return text;
    }
    RELine* line_ = nullptr;
};

TEST_F(BarlessETest, TheDictionaryDecidesWhetherTheShapeReadsE) {
    struct Case {
        const char* first;
        const Art* art;
        uint16_t flags;
        const char* after;
    };
    const Case cases[] = {
        {"th", &kBarlessE, kWordSuspect, "the"},
        // Verified as read, and yet the shape says 'e'.
        {"th", &kBarlessE, 0, "the"},
        {"th", &kClosedO, kWordSuspect, "tho"},
        // "twe" is no word: the reading stays.
        {"tw", &kBarlessE, 0, "two"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        words.push_back(Word(c.first, *c.art, c.flags));
    }
    EXPECT_EQ(BarlessEPass(&Page().page), 2u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << i;
    }
    EXPECT_EQ(words[0]->flags & kWordSuspect, 0);
    EXPECT_EQ(words[3]->flags & kWordSuspect, 0);
    EXPECT_EQ(BarlessEPass(nullptr), 0u);
}

TEST_F(BarlessETest, TellsABarlessEFromTheShapesAnOCanHave) {
    struct Case {
        const char* name;
        const Art* art;
        uint8_t code;
        int left;
        bool barless;
    };
    const Case cases[] = {
        {"barless e read o", &kBarlessE, 'o', 100, true},
        {"barless e off a byte edge", &kBarlessE, 'o', 101, true},
        {"barless e read c", &kBarlessE, 'c', 100, false},
        {"closed o", &kClosedO, 'o', 100, false},
        {"o without its hairlines", &kBrokenO, 'o', 100, false},
        {"left curve alone", &kLeftCurve, 'o', 100, false},
        {"too small to judge", &kSmallBarlessE, 'o', 100, false},
    };
    for (const Case& c : cases) {
        WordRecord* w = Page().Word(line_);
        GlyphRecord* g = Page().Glyph(w, c.code, c.left, 50, *c.art);
        EXPECT_EQ(BarlessEShape(&Page().page, g), c.barless) << c.name;
    }
    EXPECT_FALSE(BarlessEShape(nullptr, nullptr));
}

}  // namespace
}  // namespace qel::testing
