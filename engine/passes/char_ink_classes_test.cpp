// The character-class pass on hand-made pages: the class of a reading, a
// class with bold occurrences only, a class whose two sides do not separate,
// word decisions (one-glyph words, a trailing colon, a heading among
// headings, a word without glyphs), kept ink measures and the hyphen carry;
// the stroke width of glyphs and the words it makes bold.
#include "passes/char_ink_classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {
namespace {

constexpr uint8_t kPlainInk = 80;
constexpr uint8_t kBoldInk = 140;

class ClassInkTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
    }
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }
    RELine* Line() {
        left_ = 0;
        return pb_->Line(block_, {0, 0, 3000, 40}, 30, 20);
    }
    // A word of the text's glyphs of ink `ink`; bold sets the word's flag,
    // proto_bold the glyphs' prototype bit.
    WordRecord* Word(RELine* l, const std::string& text, uint8_t ink, bool bold,
                     bool proto_bold = false) {
        WordRecord* w = pb_->Word(l);
        for (char c : text) {
            GlyphRecord* g = pb_->Append(
                w, {static_cast<int16_t>(left_), 0, static_cast<int16_t>(left_ + 10), 30});
            g->code = static_cast<uint8_t>(c);
            g->score = 20;
            g->extra = ink;
            g->flags = proto_bold ? 1 : 0;
            left_ += 12;
        }
        w->flags = bold ? kWordBold : 0;
        w->size = 10;
        left_ += 20;
        return w;
    }
    // Lines of words of "ab" in both weights, so that classes a and b have
    // a bold and a plain side.
    void Background() {
        // Bold lines first: the last line is plain, so that the line after
        // the background is examined.
        for (int i = 0; i < 3; ++i) {
            RELine* b = Line();
            Word(b, "abab", kBoldInk, true, true);
            Word(b, "abab", kBoldInk, true, true);
            RELine* l = Line();
            Word(l, "abab", kPlainInk, false);
            Word(l, "abab", kPlainInk, false);
        }
    }
    void Run() {
        tables_ = std::make_unique<InkClassTables>();
        ClassInkPass(pb_->page(), tables_.get());
    }

    std::unique_ptr<PageBuilder> pb_;
    std::unique_ptr<InkClassTables> tables_;
    REBlock* block_ = nullptr;
    int left_ = 0;
};

TEST_F(ClassInkTest, LettersAndDigitsHaveClasses) {
    struct Case {
        char c;
        int k;
    };
    for (const Case& c : {Case{'0', 0}, Case{'9', 9}, Case{'A', 10}, Case{'Z', 35}, Case{'a', 36},
                          Case{'z', 61}, Case{'.', -1}, Case{'/', -1}, Case{'[', -1}}) {
        EXPECT_EQ(InkClassOf(static_cast<uint8_t>(c.c)), c.k) << c.c;
    }
}

// A class met only in bold words keeps its bold glyphs bold unless one
// lies well below the bold mean and its prototype is plain.
TEST_F(ClassInkTest, AClassWithoutAPlainSideKeepsItsBoldGlyphs) {
    for (const bool proto_bold : {false, true}) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        RELine* l = Line();
        Word(l, "xxxxx", 120, true, true);
        Word(l, "x", 80, true, proto_bold);
        Run();
        const int x = InkClassOf('x');
        EXPECT_EQ(tables_->counts[2][x], proto_bold ? 6u : 5u) << "second-round bold";
        EXPECT_EQ(tables_->counts[3][x], proto_bold ? 0u : 1u) << "second-round plain";
    }
}

// Bold words lighter than the plain ones of the same letters: one
// population, the smaller (bold) side goes and the words turn plain.
TEST_F(ClassInkTest, AClassWhoseBoldIsLighterIsOnePopulation) {
    RELine* l = Line();
    WordRecord* light = Word(l, "xyxy", 80, true);
    for (int i = 0; i < 3; ++i) {
        Word(Line(), "xyxy", 100, false);
    }
    Run();
    EXPECT_EQ(tables_->counts[2][InkClassOf('x')], 0u);
    EXPECT_EQ(light->flags & kWordBold, 0);
}

TEST_F(ClassInkTest, WordsFollowTheirCharacters) {
    struct Case {
        const char* text;
        uint8_t ink;
        bool bold_before;
        bool bold_after;
    };
    const Case cases[] = {
        {"abba", kBoldInk, false, true},
        {"abba", kPlainInk, true, false},
        // A trailing colon votes bold: a bold-looking a, a plain-looking b.
        {"ab:", 0, false, true},
        {"ab,", 0, false, false},
    };
    for (const Case& c : cases) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        Background();
        RELine* l = Line();
        WordRecord* w = Word(l, c.text, c.ink, c.bold_before);
        if (c.ink == 0) {
            w->first_glyph->extra = kBoldInk;
            w->first_glyph->next->extra = kPlainInk;
        }
        Run();
        EXPECT_EQ((w->flags & kWordBold) != 0, c.bold_after) << c.text << " " << int(c.ink);
    }
}

// A word of one glyph is decided only by its neighbours.
TEST_F(ClassInkTest, AOneGlyphWordFollowsOnlyItsNeighbours) {
    Background();
    RELine* alone = Line();
    WordRecord* single = Word(alone, "a", kBoldInk, false);
    RELine* between = Line();
    Word(between, "abab", kBoldInk, true);
    WordRecord* middle = Word(between, "a", kPlainInk, false);
    Word(between, "abab", kBoldInk, true);
    Run();
    EXPECT_EQ(single->flags & kWordBold, 0);
    EXPECT_EQ(middle->flags & kWordBold, kWordBold);
}

// A heading line of bold words between two bold lines is left as it is,
// however plain its characters look; between plain lines it is examined.
TEST_F(ClassInkTest, AHeadingAmongHeadingsIsNotExamined) {
    for (const bool among : {true, false}) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        Background();
        Word(Line(), "abab", among ? kBoldInk : kPlainInk, among);
        RELine* heading = Line();
        WordRecord* w = Word(heading, "abab", kPlainInk, true);
        Word(heading, "abab", kPlainInk, true);
        Word(Line(), "abab", among ? kBoldInk : kPlainInk, among);
        Run();
        EXPECT_EQ((w->flags & kWordBold) != 0, among);
        EXPECT_EQ((heading->flags & kRELineAllBold) != 0, true) << "set by the first round";
    }
}

// A word without glyphs between two others: its mean ink is 0, no division.
TEST_F(ClassInkTest, AWordWithoutGlyphsHasNoInk) {
    Background();
    RELine* l = Line();
    Word(l, "abab", kPlainInk, false);
    WordRecord* empty = Word(l, "", 0, true);
    Word(l, "abab", kPlainInk, false);
    Run();
    EXPECT_EQ(empty->flags & kWordBold, 0);
}

// A glyph made after the line pass (extra 0) is measured from its bitmap as
// the line pass measures: a solid block is all ink, a frame of it less.
TEST_F(ClassInkTest, AGlyphWithoutAnInkMeasureIsMeasuredFromItsBitmap) {
    RELine* l = Line();
    WordRecord* w = pb_->Word(l);
    GlyphRecord* solid = pb_->Solid(w, 0, 0, 16, 30, 'a', 20);
    GlyphRecord* frame = pb_->Glyph(w, 40, 0,
                                    {"################", "#..............#", "#..............#",
                                     "#..............#", "#..............#", "#..............#",
                                     "#..............#", "#..............#", "################"},
                                    'a', 20);
    GlyphRecord* measured = pb_->Solid(w, 80, 0, 16, 30, 'a', 20);
    measured->extra = 77;
    EXPECT_GT(GlyphInk(solid, 30), GlyphInk(frame, 30));
    EXPECT_GT(GlyphInk(frame, 30), 0);
    EXPECT_EQ(GlyphInk(measured, 30), 77) << "the line pass's measure stays";
    EXPECT_EQ(solid->extra, 0) << "the glyph is not changed";
}

// Kept measures answer as GlyphInk does, asked again or at another high
// size, and the line pass's measure still comes first.
TEST_F(ClassInkTest, KeptInkMeasuresAnswerAsTheGlyphsOwn) {
    RELine* l = Line();
    WordRecord* w = pb_->Word(l);
    GlyphRecord* frame = pb_->Glyph(w, 0, 0,
                                    {"##########", "#........#", "#........#", "#........#",
                                     "#........#", "##########"},
                                    'a', 20);
    GlyphRecord* solid = pb_->Solid(w, 40, 0, 10, 6, 'a', 20);
    GlyphInkMeasures inks;
    for (int round = 0; round < 2; ++round) {
        for (const uint8_t high : {uint8_t{6}, uint8_t{30}, uint8_t{6}}) {
            EXPECT_EQ(inks.Of(frame, high), GlyphInk(frame, high)) << int{high};
            EXPECT_EQ(inks.Of(solid, high), GlyphInk(solid, high)) << int{high};
        }
    }
    EXPECT_GT(inks.Of(solid, 6), inks.Of(frame, 6)) << "each glyph its own measure";
    solid->extra = 77;
    EXPECT_EQ(inks.Of(solid, 6), 77) << "the line pass's measure stays first";
}

TEST_F(ClassInkTest, AHyphenatedWordCarriesItsWeightToTheNextLine) {
    for (const bool bold : {true, false}) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        Background();
        RELine* first = Line();
        Word(first, "abab", bold ? kBoldInk : kPlainInk, bold);
        Word(first, "ab-", bold ? kBoldInk : kPlainInk, bold);
        RELine* second = Line();
        WordRecord* next = Word(second, "b", kPlainInk, !bold);
        Word(second, "abab", kPlainInk, false);
        Run();
        EXPECT_EQ((next->flags & kWordBold) != 0, bold);
    }
}

// Stems `stem` pixels wide in a glyph 30 rows high, `stems` of them.
std::vector<std::string> Stems(int stem, int stems) {
    std::string row;
    for (int k = 0; k < stems; ++k) {
        row += ".." + std::string(static_cast<size_t>(stem), '#');
    }
    return std::vector<std::string>(30, row + "..");
}

TEST_F(ClassInkTest, AGlyphsStrokeIsItsInkOverItsRuns) {
    RELine* l = Line();
    WordRecord* w = pb_->Word(l);
    struct Case {
        int stem;
        int stems;
        uint8_t stroke;  // sixteenths of a pixel
    };
    for (const Case& c : {Case{4, 1, 64}, Case{3, 2, 48}, Case{20, 1, 255}}) {
        EXPECT_EQ(GlyphStroke(pb_->Glyph(w, left_, 0, Stems(c.stem, c.stems), 'n', 20)), c.stroke)
            << c.stem << " x " << c.stems;
        left_ += 60;
    }
    GlyphRecord* bare = pb_->Append(w, {static_cast<int16_t>(left_), 0,
                                        static_cast<int16_t>(left_ + 10), 30});
    EXPECT_EQ(GlyphStroke(bare), 0) << "no bitmap";
}

// A word whose stems are wider than the same letters' on the rest of the
// page is bold; the fewer its letters, the wider they must be.
TEST_F(ClassInkTest, AWordOfWiderStrokesIsBold) {
    struct Case {
        int stem;  // the page's stems are 9 pixels wide
        const char* text;
        bool bold;
    };
    const Case cases[] = {
        {10, "ababa", true},  // 111 %
        {10, "ab", false},
        {11, "ab", true},  // 122 %
        {9, "ababab", false},
        {8, "ababab", false},
    };
    for (const Case& c : cases) {
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 3000, 3000});
        for (int i = 0; i < 4; ++i) {
            RELine* l = Line();
            for (int k = 0; k < 2; ++k) {
                WordRecord* w = pb_->Word(l);
                for (const char ch : std::string("abab")) {
                    pb_->Glyph(w, left_, 0, Stems(9, 1), static_cast<uint8_t>(ch), 20);
                    left_ += 20;
                }
                left_ += 20;
            }
        }
        RELine* l = Line();
        WordRecord* w = pb_->Word(l);
        for (const char ch : std::string(c.text)) {
            pb_->Glyph(w, left_, 0, Stems(c.stem, 1), static_cast<uint8_t>(ch), 20);
            left_ += 20;
        }
        WordStrokeRule(pb_->page());
        EXPECT_EQ((w->flags & kWordBold) != 0, c.bold) << c.stem << " " << c.text;
        EXPECT_EQ(pb_->page()->first_block->first_line->first_word->flags & kWordBold, 0);
    }
}

}  // namespace
}  // namespace qel::testing
