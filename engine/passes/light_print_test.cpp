// Letters of light print that lost a hairline, on hand-drawn words: an 'e'
// without its bar read 'o' (told from a whole or broken 'o' and from an 'e'
// read as itself), and an 'h' apart in its stem and its arch with the right
// leg (told from an 'i' before an 'r'), or with its stem read as one letter
// with the 't' before it; the dictionary decides whether the word takes the
// letter.
#include "passes/light_print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classifier/word_verify_entry.h"
#include "passes/recognizer_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

// A round letter 12 rows high: its top rows, then `middle` repeated, then
// its bottom rows.
Art Round(const Art& top, const std::string& middle, const Art& bottom) {
    Art rows = top;
    rows.resize(12 - bottom.size(), middle);
    rows.insert(rows.end(), bottom.begin(), bottom.end());
    return rows;
}
// The left bowl and the start of the upper arch of a light 'e'.
const Art kBarlessE = Round({"..######..", ".##....##.", "##......##", "##......##"}, "##........",
                            {".##.......", "..####...."});
const Art kClosedO =
    Round({"..######..", ".##....##."}, "##......##", {".##....##.", "..######.."});
// An 'o' whose thin top and bottom are gone: two curves, both full height.
const Art kBrokenO = Round({}, "##......##", {});
// Only the left bowl: nothing of an arch on the right.
const Art kLeftCurve =
    Round({"..###.....", ".##......."}, "##........", {".##.......", "..###....."});
const Art kSmallBarlessE = {
    ".###.",  //
    "#...#",  //
    "#....",  //
    "#....",  //
    "#....",  //
    ".###.",  //
};

class LightPrintTest : public FixtureRecognizerTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer({"the", "two", "tow", "toe", "tire", "tin", "in", "he", "die", "bin", "her",
                        "west", "live", "five", "lid", "for"});
        line_ = Page().Line(Page().Block());
        ASSERT_EQ(PostProcArenaInit(), 0);
    }
    void TearDown() override {
        PostProcArenaFree();
        CloseRecognizer();
        PostProcTest::TearDown();
    }
    // "t", "h" or "w" as boxes, then the round letter drawn from `art`.
    WordRecord* Word(const std::string& first, const Art& art, uint16_t flags,
                     uint8_t round = 'o') {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        w->flags = flags;
        int x = 100;
        for (char ch : first) {
            const int top = ch == 'w' ? 58 : 50;
            p.Box(w, static_cast<uint8_t>(ch), x, top, 8, 70 - top);
            x += 12;
        }
        p.Glyph(w, round, x, 58, art);
        return w;
    }
    // The glyph drawn from `art` (20 rows) before "in".
    WordRecord* BeforeIn(const Art& art, uint8_t code, uint16_t flags, GlyphRecord** glyph) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        w->flags = flags;
        *glyph = p.Glyph(w, code, 100, 50, art);
        p.Box(w, 'i', 114, 50, 3, 20);
        p.Box(w, 'n', 120, 58, 10, 12);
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

TEST_F(LightPrintTest, TheDictionaryDecidesWhetherTheShapeReadsE) {
    struct Case {
        const char* first;
        const Art* art;
        uint16_t flags;
        const char* after;
        uint8_t round = 'o';
    };
    const Case cases[] = {
        {"th", &kBarlessE, kWordSuspect, "the"},
        // Verified as read, and yet the shape says 'e'.
        {"th", &kBarlessE, 0, "the"},
        {"th", &kClosedO, kWordSuspect, "tho"},
        // "twe" is no word: the reading stays.
        {"tw", &kBarlessE, 0, "two"},
        // Read 'c', only a word that does not verify or that the dictionary
        // does not know tries it: a verified "tic" stays though "tie" is a
        // word too.
        {"th", &kBarlessE, kWordSuspect, "the", 'c'},
        {"ti", &kBarlessE, 0, "tic", 'c'},
        {"th", &kBarlessE, 0, "the", 'c'},
        {"Th", &kBarlessE, 0, "Thc", 'c'},  // a name, maybe
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        words.push_back(Word(c.first, *c.art, c.flags, c.round));
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 4u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << i;
    }
    EXPECT_EQ(words[0]->flags & kWordSuspect, 0);
    EXPECT_EQ(words[3]->flags & kWordSuspect, 0);
    EXPECT_EQ(LightPrintPass(nullptr, true), 0u);
}

TEST_F(LightPrintTest, TellsABarlessEFromTheShapesAnOCanHave) {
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
        {"barless e read c", &kBarlessE, 'c', 100, true},
        {"barless e read a", &kBarlessE, 'a', 100, false},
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

TEST_F(LightPrintTest, ACReadsEOnlyOnALightPage) {
    WordRecord* w = Word("th", kBarlessE, kWordSuspect, 'c');
    EXPECT_EQ(LightPrintPass(&Page().page, false), 0u);
    EXPECT_EQ(Text(w), "thc");
    EXPECT_EQ(LightPrintPass(&Page().page, true), 1u);
    EXPECT_EQ(Text(w), "the");
}

// The arch and right leg of a broken 'h', 20 rows; a real 'r' on its stem;
// a straight stem.
Art ArchPiece() {
    Art rows = {"####....", ".###....", "..###...", "...###..", "....###."};
    rows.resize(20, ".....###");
    return rows;
}
Art RPiece() {
    Art rows = {"###.####", "######..", "####...."};
    rows.resize(20, "###.....");
    return rows;
}
Art StemPiece() {
    return Art(20, "..###...");
}

TEST_F(LightPrintTest, AStemAndAnArchWithItsLegOnTheRightAreAnH) {
    struct Case {
        const char* name;
        Art piece;
        int stem_top;  // the piece stands on row 70 from row 50
        int gap;
        const char* after;
        uint8_t code = 'r';
    };
    const Case cases[] = {
        {"broken h", ArchPiece(), 40, 3, "the"},
        {"an i before an r", RPiece(), 40, 3, "tire"},
        {"a stem piece", StemPiece(), 40, 3, "tire"},
        {"a stem no taller than the piece", ArchPiece(), 48, 3, "tire"},
        {"too far apart", ArchPiece(), 40, 8, "tire"},
        // A leg without any of its arch, the arch's width off the stem.
        {"a bare leg", Art(20, "###"), 40, 7, "the", 'i'},
        // Its foot serif may read as the bar of a 't'.
        {"a bare leg read t", Art(20, "###"), 40, 7, "the", 't'},
        {"a bare leg too far off", Art(20, "###"), 40, 11, "tiie", 'i'},
        {"a wide stem piece read i", StemPiece(), 40, 7, "tiie", 'i'},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        p.Box(w, 't', 100, 44, 6, 26);
        p.Box(w, 'i', 110, c.stem_top, 3, 70 - c.stem_top);
        p.Glyph(w, c.code, 113 + c.gap, 50, c.piece);
        p.Box(w, 'e', 126 + c.gap, 50, 10, 20);
        words.push_back(w);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 3u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    EXPECT_EQ(words[0]->glyph_count, 3);
    EXPECT_EQ(words[0]->first_glyph->next->rect.left, 110);
    EXPECT_EQ(words[0]->first_glyph->next->rect.right, 124);
}

TEST_F(LightPrintTest, ABrokenHStaysApartWhenTheWordIsNoWord) {
    TestPage& p = Page();
    WordRecord* w = p.Word(line_);
    p.Box(w, 't', 100, 44, 6, 26);
    GlyphRecord* stem = p.Box(w, 'i', 110, 40, 3, 30);
    p.Glyph(w, 'r', 116, 50, ArchPiece());
    p.Box(w, 'a', 129, 50, 10, 20);
    EXPECT_TRUE(BrokenHPieces(&Page().page, stem));
    EXPECT_EQ(LightPrintPass(&Page().page, true), 0u);
    EXPECT_EQ(Text(w), "tira");
    EXPECT_EQ(w->glyph_count, 4);
    EXPECT_FALSE(BrokenHPieces(&Page().page, nullptr));
    EXPECT_FALSE(BrokenHPieces(&Page().page, w->first_glyph->next->next->next));
}

// 30 rows read as one letter: on the left a 't' (its top 8 rows down) or
// the round bowl of a 'd' that came off its stem, columns of no ink, then
// a stem as tall as the glyph.
Art PieceAndStem(const Art& left) {
    Art rows(30 - left.size(), "...........###");
    for (const std::string& row : left) {
        rows.push_back(row + "....###");
    }
    return rows;
}
Art TPiece(int rows) {
    Art t = {".##....", "######."};
    t.resize(rows - 1, ".##....");
    t.push_back("..####.");
    return t;
}
const Art kBowlPiece = [] {
    Art rows = {"....##.", "...#..#", "..#....", "..#....", ".#....."};
    rows.resize(17, "#......");
    for (const char* r : {".#.....", "..#....", "..#....", "...#..#", "....##."}) {
        rows.push_back(r);
    }
    return rows;
}();

TEST_F(LightPrintTest, ATAndAStemReadAsOneLetterBeforeAnArchAreTH) {
    struct Case {
        const char* name;
        Art glyph;
        Art piece;
        char last;
        bool pieces;
        const char* after;
    };
    const Case cases[] = {
        // "die" is a word, and yet the pieces say "the".
        {"t, stem and arch", PieceAndStem(TPiece(22)), ArchPiece(), 'e', true, "the"},
        {"a bowl off its stem", PieceAndStem(kBowlPiece), ArchPiece(), 'e', false, "die"},
        {"a t as tall as the stem", PieceAndStem(TPiece(28)), ArchPiece(), 'e', false, "die"},
        {"a straight stem next", PieceAndStem(TPiece(22)), StemPiece(), 'e', false, "die"},
        {"no word read th", PieceAndStem(TPiece(22)), ArchPiece(), 'a', true, "dia"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        GlyphRecord* g = p.Glyph(w, 'd', 100, 40, c.glyph);
        p.Glyph(w, 'i', 117, 50, c.piece);
        p.Box(w, static_cast<uint8_t>(c.last), 129, 50, 10, 20);
        EXPECT_EQ(TAndHStemPieces(&Page().page, g), c.pieces) << c.name;
        words.push_back(w);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 1u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    const GlyphRecord* t = words[0]->first_glyph;
    EXPECT_EQ(words[0]->glyph_count, 3);
    EXPECT_EQ(t->rect.left, 100);
    EXPECT_EQ(t->rect.right, 106);
    EXPECT_EQ(t->rect.top, 48);
    EXPECT_EQ(t->next->rect.left, 111);
    EXPECT_EQ(t->next->rect.right, 125);
    EXPECT_FALSE(TAndHStemPieces(&Page().page, nullptr));
    EXPECT_FALSE(TAndHStemPieces(&Page().page, words[1]->first_glyph->next->next));
}

// 20 rows: a 't' whose bar kept only its right half, its foot turning
// right; an 'r' on a serif; an 'r' on its bare stem.
const Art kHookedT = [] {
    Art rows = {".##.....", ".######.", ".##....."};
    rows.resize(17, ".##.....");
    for (const char* r : {"..##....", "...####.", "....###."}) {
        rows.push_back(r);
    }
    return rows;
}();
const Art kSerifR = [] {
    Art rows = {"###.###.", ".#####..", ".##....."};
    rows.resize(18, ".##.....");
    rows.push_back(".##.....");
    rows.push_back("#####...");
    return rows;
}();
const Art kSansR = [] {
    Art rows = {".##.###.", ".#####..", ".##....."};
    rows.resize(20, ".##.....");
    return rows;
}();

TEST_F(LightPrintTest, AnRWithTheFootOfATReadsTWhereTheWordTakesIt) {
    struct Case {
        const char* name;
        const Art* first;
        uint8_t code;
        uint16_t flags;
        const char* after;
    };
    const Case cases[] = {
        {"hooked foot", &kHookedT, 'r', kWordSuspect, "tin"},
        {"an r on a serif", &kSerifR, 'r', kWordSuspect, "rin"},
        {"an r on its stem", &kSansR, 'r', kWordSuspect, "rin"},
        {"read n", &kHookedT, 'n', kWordSuspect, "nin"},
        // A word that verifies keeps its 'r'.
        {"a word as read", &kHookedT, 'r', 0, "rin"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        GlyphRecord* g = nullptr;
        words.push_back(BeforeIn(*c.first, c.code, c.flags, &g));
        EXPECT_EQ(HookedFootT(&Page().page, g), c.first == &kHookedT && c.code == 'r') << c.name;
    }
    // With a broken 'h' after it the word takes the 't' only with the 'h',
    // whether it verified as read or not.
    std::vector<WordRecord*> thes;
    for (uint16_t flags : {kWordSuspect, uint16_t{0}}) {
        TestPage& p = Page();
        WordRecord* the = p.Word(line_);
        the->flags = flags;
        p.Glyph(the, 'r', 100, 50, kHookedT);
        p.Box(the, 'i', 110, 40, 3, 30);
        p.Glyph(the, 'r', 116, 50, ArchPiece());
        p.Box(the, 'e', 129, 50, 10, 20);
        thes.push_back(the);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 3u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    EXPECT_EQ(Text(thes[0]), "the");
    EXPECT_EQ(Text(thes[1]), "the");
    EXPECT_FALSE(HookedFootT(&Page().page, nullptr));
}

// 20 rows read 'h': a 'b' whose bowl lost its hairline back to the stem at
// the bottom; an 'h' whose leg stands on a serif.
const Art kOpenB = [] {
    Art rows(8, "##........");
    rows.push_back("##...###..");
    rows.push_back("##..#...#.");
    rows.resize(17, "##......##");
    for (const char* r : {"##.....##.", "##....##..", "##..##...."}) {
        rows.push_back(r);
    }
    return rows;
}();
const Art kSerifH = [] {
    Art rows(8, "##........");
    rows.push_back("##.####...");
    rows.push_back("###...##..");
    rows.resize(18, "##.....##.");
    rows.resize(20, "##....####");
    return rows;
}();

TEST_F(LightPrintTest, AnHWhoseRightSideClosesInReadsBInAWordThatDoesNotVerify) {
    struct Case {
        const char* name;
        const Art* art;
        uint8_t code;
        uint16_t flags;
        bool bowl;
        const char* after;
    };
    const Case cases[] = {
        {"open b", &kOpenB, 'h', kWordSuspect, true, "bin"},
        {"h on a serif", &kSerifH, 'h', kWordSuspect, false, "hin"},
        {"read k", &kOpenB, 'k', kWordSuspect, false, "kin"},
        {"a word as read", &kOpenB, 'h', 0, true, "hin"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        GlyphRecord* g = nullptr;
        words.push_back(BeforeIn(*c.art, c.code, c.flags, &g));
        EXPECT_EQ(ClosingBowlB(&Page().page, g), c.bowl) << c.name;
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 1u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    EXPECT_EQ(words[0]->flags & kWordSuspect, 0);
    EXPECT_FALSE(ClosingBowlB(&Page().page, nullptr));
}

// 20 rows: the leg of an 'h' whose arch is gone but for its start, columns
// apart from the left bowl of an 'e'; an 'n' whose arch joins its legs.
const Art kLegAndBowl = [] {
    Art rows = {"###.....####..", ".###...##....."};
    rows.resize(18, "..##..##......");
    rows.push_back("..##...##.....");
    rows.push_back("..##....####..");
    return rows;
}();
// The same with a leg as wide as a third of its height.
const Art kWideLegAndBowl = Art(20, "..#####..##...");
const Art kWholeN = [] {
    Art rows = {"###########...", ".##......##..."};
    rows.resize(20, "..##.....##...");
    return rows;
}();
// A tall stem, 30 rows, with a dot over it.
const Art kDottedStem = [] {
    Art rows(3, "###");
    rows.resize(6, "...");
    rows.resize(30, "###");
    return rows;
}();
// A tall stem, 30 rows, with a speck of the arch beside it at x-height.
const Art kStemAndSpeck = [] {
    Art rows(10, "###........");
    rows.resize(12, "###......##");
    rows.resize(30, "###........");
    return rows;
}();

TEST_F(LightPrintTest, AStemAndALegJoinedToABowlReadHE) {
    struct Case {
        const char* name;
        const Art* joined;
        const Art* stem;  // null: a box 3 wide
        int stem_top;  // the 'n' stands on row 70 from row 50
        const char* rest;
        const char* after;
        int gap = 3;
    };
    const Case cases[] = {
        {"leg and bowl", &kLegAndBowl, nullptr, 40, "", "the"},
        {"a whole n", &kWholeN, nullptr, 40, "", "tin"},
        {"a dotted stem", &kLegAndBowl, &kDottedStem, 40, "", "tin"},
        {"a stem no taller than the n", &kLegAndBowl, nullptr, 47, "", "tin"},
        {"no word read he", &kLegAndBowl, nullptr, 40, "a", "tina"},
        // "In" read "he": a first stem may be an 'I'.
        {"the first stem", &kLegAndBowl, nullptr, 40, "", "in"},
        // Measured where the stem stands alone.
        {"a speck beside the stem's top", &kLegAndBowl, &kStemAndSpeck, 40, "", "the"},
        // A bare leg stands the width of its lost arch off the stem.
        {"a bare leg off the stem", &kLegAndBowl, nullptr, 40, "", "the", 8},
        {"a wide leg off the stem", &kWideLegAndBowl, nullptr, 40, "", "tin", 8},
    };
    std::vector<WordRecord*> words;
    std::vector<GlyphRecord*> stems;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        if (c.after[0] == 't') {
            p.Box(w, 't', 100, 44, 6, 26);
        }
        stems.push_back(c.stem != nullptr ? p.Glyph(w, 'i', 110, c.stem_top, *c.stem)
                                          : p.Box(w, 'i', 110, c.stem_top, 3, 70 - c.stem_top));
        const int n_left = stems.back()->rect.right + c.gap;
        p.Glyph(w, 'n', n_left, 50, *c.joined);
        for (const char* r = c.rest; *r != 0; ++r) {
            p.Box(w, static_cast<uint8_t>(*r), n_left + 16, 50, 10, 20);
        }
        words.push_back(w);
    }
    EXPECT_TRUE(StemAndLegBowl(&Page().page, stems[4]));
    EXPECT_FALSE(StemAndLegBowl(&Page().page, stems[1]));
    EXPECT_FALSE(StemAndLegBowl(&Page().page, stems[5]));
    EXPECT_FALSE(StemAndLegBowl(&Page().page, nullptr));
    EXPECT_EQ(LightPrintPass(&Page().page, true), 3u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    const GlyphRecord* h = words[0]->first_glyph->next;
    EXPECT_EQ(words[0]->glyph_count, 3);
    EXPECT_EQ(h->rect.left, 110);
    EXPECT_EQ(h->rect.right, 120);
    EXPECT_EQ(h->next->rect.left, 122);
    EXPECT_EQ(h->next->rect.right, 130);
    EXPECT_EQ(words[4]->glyph_count, 4);
}

// A 'T' whose crossbar kept only its ends: a stem 30 rows tall and the
// specks at its top, read as quotes; the rest of the word "he".
TEST_F(LightPrintTest, ArmEndsBesideAStemsTopMakeAT) {
    struct Case {
        const char* name;
        bool left_arm;
        int right_top;     // the right speck's top, the stem's being 40
        int right_height;  // of the right speck
        const char* after;
    };
    const Case cases[] = {
        {"both arm ends", true, 40, 3, "The"},
        {"the right arm end only", false, 41, 3, "The"},
        {"a speck below the top", false, 48, 3, "l'he"},
        {"an apostrophe, too tall", false, 40, 9, "l'he"},
        {"a mark further on", false, 40, 3, "l'h)"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        if (c.left_arm) {
            p.Box(w, '\'', 100, 40, 4, 3);
        }
        p.Box(w, 'l', 108, 40, 6, 30);
        p.Box(w, '\'', 117, c.right_top, 4, c.right_height);
        p.Box(w, 'h', 125, 40, 12, 30);
        p.Box(w, c.after[3] == ')' ? ')' : 'e', 140, 50, 10, 20);
        words.push_back(w);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 2u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    EXPECT_EQ(words[0]->first_glyph->rect.left, 100);
    EXPECT_EQ(words[0]->first_glyph->rect.right, 121);
    EXPECT_EQ(words[1]->first_glyph->rect.left, 108);
}

// An 'H' without its crossbar: a stem 30 rows tall by itself, then a word
// of the right stem and "er", on a line whose other words stand 20 apart.
TEST_F(LightPrintTest, TwoStemsCloserThanTheWordGapsAreAnH) {
    struct Case {
        const char* name;
        int gap;  // between the stems
        Art left;
        int right_top;  // the right stem's, the left one's being 40
        const char* rest;
        uint16_t flags;  // of the right stem's word
        bool first;      // the stems start the line
        const char* after;
        int last_top = 50;  // of the word's last glyph, standing on row 70
    };
    const Art stem(30, "####");
    Art dotted = stem;
    dotted[5] = "....";
    const Case cases[] = {
        {"an H", 12, stem, 40, "er", kWordSuspect, false, "a a a Her"},
        {"an H first on its line", 12, stem, 40, "er", kWordSuspect, true, "Her a a a"},
        {"as far apart as words", 20, stem, 40, "er", kWordSuspect, false, "a a a l ler"},
        {"narrower than a stem", 3, stem, 40, "er", kWordSuspect, false, "a a a l ler"},
        {"a stem with a gap", 12, dotted, 40, "er", kWordSuspect, false, "a a a l ler"},
        {"a shorter right stem", 12, stem, 50, "er", kWordSuspect, false, "a a a l ler"},
        {"no word with an H", 12, stem, 40, "ex", kWordSuspect, false, "a a a l lex"},
        // An 'r' whose arm lost its hairline reads as an 'i' without a dot.
        {"a dotless i", 12, stem, 40, "ei", kWordSuspect, false, "a a a Her"},
        {"a dotted i", 12, stem, 40, "ei", kWordSuspect, false, "a a a l lei", 42},
        // "ler" verified as read: the whole reading still decides.
        {"the right word verifies as read", 12, stem, 40, "er", 0, false, "a a a Her"},
    };
    REBlock* block = Page().Block();
    std::vector<RELine*> lines;
    for (const Case& c : cases) {
        TestPage& p = Page();
        RELine* line = p.Line(block);
        int x = 20;
        const auto others = [&] {
            for (int i = 0; i < 3; ++i) {
                p.Box(p.Word(line), 'a', x, 50, 30, 20);
                x += 50;
            }
        };
        if (!c.first) {
            others();
        }
        const int stem_width = static_cast<int>(c.left[0].size());
        p.Glyph(p.Word(line), 'l', x, 40, c.left);
        x += stem_width + c.gap;
        WordRecord* right = p.Word(line);
        right->flags = c.flags;
        p.Box(right, 'l', x, c.right_top, stem_width, 70 - c.right_top);
        p.Box(right, static_cast<uint8_t>(c.rest[0]), x + stem_width + 3, 50, 10, 20);
        p.Box(right, static_cast<uint8_t>(c.rest[1]), x + stem_width + 16, c.last_top, 6,
              70 - c.last_top);
        x += stem_width + 42;
        if (c.first) {
            others();
        }
        lines.push_back(line);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 4u);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text;
        int count = 0;
        for (const WordRecord* w = lines[i]->first_word; w != nullptr; w = w->next, ++count) {
            text += (text.empty() ? "" : " ") + Text(w);
        }
        EXPECT_EQ(text, cases[i].after) << cases[i].name;
        EXPECT_EQ(lines[i]->word_count, count) << cases[i].name;
    }
    const WordRecord* her = lines[0]->first_word->next->next->next;
    EXPECT_EQ(her->first_glyph->rect.left, 170);
    EXPECT_EQ(her->first_glyph->rect.right, 190);
    EXPECT_EQ(her->rect.left, 170);
    EXPECT_EQ(her->glyph_count, 3);
    EXPECT_EQ(her->blanks_before, 1);
    EXPECT_EQ(lines[1]->first_word->blanks_before, 0);
    EXPECT_FALSE(SplitHStems(&Page().page, lines[0], nullptr));
}

// A 'W' come apart at its hairlines into two pieces read 'A' or 'V' (and a
// speck of its middle apex), then "est".
TEST_F(LightPrintTest, TwoPiecesOfAWMergeWhereTheWordTakesIt) {
    struct Case {
        const char* name;
        const char* pieces;
        int second_top;  // standing on row 70, the first from row 40
        int speck;       // the speck's height at the top, 0 none
        int width;       // of each piece
        const char* after;
    };
    const Case cases[] = {
        {"A and V", "AV", 40, 0, 12, "West"},
        {"A and A with a speck", "AA", 40, 4, 12, "West"},
        {"A and A with the top of the last stroke", "AA", 40, 14, 12, "West"},
        {"a speck half as tall as the pieces", "AA", 40, 15, 12, "AA'est"},
        {"the second piece too short", "AV", 58, 0, 12, "AVest"},
        {"too wide together", "AV", 40, 0, 24, "AVest"},
        {"pieces read otherwise", "AX", 40, 0, 12, "AXest"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        p.Box(w, static_cast<uint8_t>(c.pieces[0]), 100, 40, c.width, 30);
        int x = 101 + c.width;
        p.Box(w, static_cast<uint8_t>(c.pieces[1]), x, c.second_top, c.width, 70 - c.second_top);
        x += c.width + 1;
        if (c.speck > 0) {
            p.Box(w, '\'', x, 40, 3, c.speck);
            x += 4;
        }
        p.Box(w, 'e', x + 2, 50, 10, 20);
        p.Box(w, 's', x + 14, 50, 8, 20);
        p.Box(w, 't', x + 24, 44, 6, 26);
        words.push_back(w);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 3u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    EXPECT_EQ(words[1]->first_glyph->rect.left, 100);
    EXPECT_EQ(words[1]->first_glyph->rect.right, 129);
}

// An 'H' whose crossbar is gone inside its word: two stems read 'I' and
// 'l' standing as far apart as an H's (their middles half their height
// apart or more), then "er". Two letters' stems stand closer.
TEST_F(LightPrintTest, TwoStemsAnHsWidthApartInAWordMergeIntoAnH) {
    Art serifed(30, "...####...");
    serifed.front() = "##########";
    serifed.back() = "##########";
    const Art bare(30, "####");
    Art wide(30, ".#########");
    wide.back() = "##########";
    // The left stem with what is left of the crossbar beside it.
    Art stubbed = serifed;
    stubbed[14] = stubbed[15] = "..########";
    struct Case {
        const char* name;
        const Art* left;
        const Art* right;
        int gap;        // between the two glyphs' boxes
        int right_top;  // the left one's being 40; both stand on row 70
        char first;     // the left glyph's reading
        const char* rest;
        const char* after;
    };
    const Case cases[] = {
        {"serifed stems", &serifed, &serifed, 10, 40, 'I', "er", "Her"},
        {"bare stems", &bare, &bare, 14, 40, 'l', "er", "Her"},
        {"two letters' stems", &serifed, &serifed, 2, 40, 'I', "er", "Iler"},
        {"no word with an H", &serifed, &serifed, 10, 40, 'I', "ex", "Ilex"},
        {"a stem too wide", &wide, &serifed, 10, 40, 'I', "er", "Iler"},
        {"a shorter right stem", &serifed, &serifed, 10, 50, 'I', "er", "Iler"},
        {"read otherwise", &serifed, &serifed, 10, 40, 'A', "er", "Aler"},
        {"a stub of the bar, read t", &stubbed, &serifed, 10, 40, 't', "er", "Her"},
        {"a stub of the bar, read as a stem", &stubbed, &serifed, 10, 40, 'I', "er", "Iler"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        p.Glyph(w, static_cast<uint8_t>(c.first), 100, 40, *c.left);
        int x = 100 + static_cast<int>(c.left->front().size()) + c.gap;
        Art right = *c.right;
        right.resize(static_cast<size_t>(70 - c.right_top));
        p.Glyph(w, 'l', x, c.right_top, right);
        x += static_cast<int>(c.right->front().size()) + 3;
        p.Box(w, static_cast<uint8_t>(c.rest[0]), x, 50, 10, 20);
        p.Box(w, static_cast<uint8_t>(c.rest[1]), x + 13, 50, 8, 20);
        words.push_back(w);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 3u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    EXPECT_EQ(words[0]->first_glyph->rect.left, 100);
    EXPECT_EQ(words[0]->first_glyph->rect.right, 130);
    EXPECT_EQ(words[0]->glyph_count, 3);
}

// An fi ligature of light print that lost its hook and bar: the f's stem
// read 'l' and the dotless i with the end of the hook taken for its dot,
// left of the i's stem and as high as the 'l'. A real i's dot stands over
// its stem; the dictionary decides whether the word takes the 'f'.
TEST_F(LightPrintTest, AnIWithItsDotLeftOfItsStemAfterAStemIsAnFiLigature) {
    const Art kHookEndDot = {
        "##.....", "##.....", "##.....", ".......", ".......", ".......", "....##.",
        "....##.", "....##.", "....##.", "....##.", "....##.", "....##.", "....##.",
        "....##.", "....##.", "....##.", "....##.", "....##.", "....##.",
    };
    const Art kDotOverStem = {
        "....##.", "....##.", ".......", ".......", ".......", ".......", "....##.",
        "....##.", "....##.", "....##.", "....##.", "....##.", "....##.", "....##.",
        "....##.", "....##.", "....##.", "....##.", "....##.", "....##.",
    };
    struct Case {
        const char* name;
        const Art* i;
        int i_top;
        const char* rest;
        bool shape;  // the 'l' and 'i' have the ligature's shape
        const char* after;
    };
    const Case cases[] = {
        {"hook end for a dot", &kHookEndDot, 50, "ve", true, "five"},
        {"real dot over the stem", &kDotOverStem, 50, "ve", false, "live"},
        {"dot left but lower than the l", &kHookEndDot, 55, "ve", false, "live"},
        {"no such word", &kHookEndDot, 50, "d", true, "lid"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        p.Box(w, 'l', 100, 50, 3, 20);
        p.Glyph(w, 'i', 104, c.i_top, *c.i);
        int x = 114;
        for (const char* r = c.rest; *r != 0; ++r) {
            const int top = *r == 'd' ? 50 : 58;
            p.Box(w, static_cast<uint8_t>(*r), x, top, 8, 70 - top);
            x += 10;
        }
        words.push_back(w);
    }
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(FiLigatureStem(&Page().page, words[i]->first_glyph), cases[i].shape);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, true), 1u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
}

// An 'f' whose hook came off: its stem (with the bar) read 't', the end of
// the hook over the next letter read with it as a 'b'. The stem with the
// hook reads 'f' and the letter under it 'o' where the dictionary knows the
// word; an accent stands over a letter's middle, and a letter with an
// ascender has no blank rows under its top.
TEST_F(LightPrintTest, AnFWhoseHookCameOffOverTheNextLetterIsTriedAsF) {
    Art stem(30, "...##...");
    stem[10] = "########";
    const Art ring = {"..######..", ".##....##.", "##......##", "##......##", "##......##",
                      "##......##", "##......##", "##......##", "##......##", "##......##",
                      "##......##", "##......##", "##......##", "##......##", "##......##",
                      "##......##", "##......##", "##......##", ".##....##.", "..######.."};
    auto over = [&](const std::string& top, int top_rows, int blank_rows) {
        Art art(static_cast<size_t>(top_rows), top);
        art.resize(art.size() + static_cast<size_t>(blank_rows), "..........");
        art.insert(art.end(), ring.begin(), ring.end());
        return art;
    };
    const Art hook = over("##........", 4, 6);
    const Art accent = over("....##....", 4, 6);
    const Art ascender = over("##........", 10, 0);
    struct Case {
        const char* name;
        const Art* next;
        char rest;
        bool shape;
        const char* after;
    };
    const Case cases[] = {
        {"hook over an o", &hook, 'r', true, "for"},
        {"accent over the middle", &accent, 'r', false, "tbr"},
        {"no blank under the top", &ascender, 'r', false, "tbr"},
        {"no such word", &hook, 'x', true, "tbx"},
    };
    std::vector<WordRecord*> words;
    for (const Case& c : cases) {
        TestPage& p = Page();
        WordRecord* w = p.Word(line_);
        w->flags = kWordSuspect;
        p.Glyph(w, 't', 100, 40, stem);
        p.Glyph(w, 'b', 110, 70 - static_cast<int>(c.next->size()), *c.next);
        p.Box(w, static_cast<uint8_t>(c.rest), 123, 58, 8, 12);
        words.push_back(w);
    }
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        int blank = 0;
        int body = 0;
        EXPECT_EQ(HookOverLetterAt(&Page().page, words[i]->first_glyph, &blank, &body),
                  cases[i].shape);
    }
    EXPECT_EQ(LightPrintPass(&Page().page, false), 1u);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(Text(words[i]), cases[i].after) << cases[i].name;
    }
    const GlyphRecord* f = words[0]->first_glyph;
    EXPECT_EQ(f->rect.left, 100);
    EXPECT_EQ(f->rect.right, 112);
    EXPECT_EQ(f->next->rect.top, 50);
    EXPECT_EQ(words[0]->glyph_count, 3);
}

}  // namespace
}  // namespace qel::testing
