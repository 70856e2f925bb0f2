// Word re-segmentation: the context rules on merged runs built by hand (what
// a reading becomes given its pieces and neighbours), and the page step's
// walk (eight lines a call, the words it looks at, its counter table given
// back at the end of a page and when a job is cancelled).
#include "passes/word_reseg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "passes/pass_frame.h"

namespace qel::testing {
namespace {

struct Piece {
    uint8_t code;
    uint8_t score;
    int left;
    int top;
    int width;
    int height;
};

// A word of hand-made pieces and, outside it, the merged glyph of a run.
class ContextRulesTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        page_ = std::make_unique<PageBuilder>();
        REBlock* b = page_->Block({0, 0, 1000, 200});
        line_ = page_->Line(b, {0, 0, 1000, 60}, 30, 20);
        word_ = page_->Word(line_);
        spare_ = page_->Word(line_);
    }
    void TearDown() override {
        page_.reset();
        RecognizerTest::TearDown();
    }
    // Lays out the word, merges [first, last] into a glyph reading `reading`
    // with score `score`, applies the rules and answers the candidate.
    ResegCandidate Apply(const std::vector<Piece>& pieces, int first, int last, uint8_t reading,
                         uint8_t score, uint8_t gap_slack = 0) {
        for (const Piece& p : pieces) {
            page_->Solid(word_, p.left, p.top, p.width, p.height, p.code, p.score);
        }
        for (GlyphRecord* g = word_->first_glyph; g != nullptr; g = g->next) {
            glyphs_.push_back(g);
        }
        GlyphRecord* gm = page_->Solid(spare_, 0, 0, 4, 4, reading, score);
        lattice_ = ResegLattice{};
        lattice_.page = page_->page();
        lattice_.word = word_;
        lattice_.glyphs = glyphs_.data();
        lattice_.count = static_cast<uint8_t>(glyphs_.size());
        lattice_.middle = 25;
        lattice_.average = 40;
        lattice_.gap_slack = gap_slack;
        ResegNode start{};
        ResegCandidate c{};
        c.first = static_cast<uint8_t>(first);
        c.last = static_cast<uint8_t>(last);
        c.glyph = gm;
        c.merged = true;
        ContextRulesApply(&lattice_, &start, &c);
        return c;
    }

    std::unique_ptr<PageBuilder> page_;
    RELine* line_ = nullptr;
    WordRecord* word_ = nullptr;
    WordRecord* spare_ = nullptr;
    std::vector<GlyphRecord*> glyphs_;
    ResegLattice lattice_{};
};

struct RuleCase {
    const char* name;
    std::vector<Piece> pieces;
    int first;
    int last;
    uint8_t reading;
    uint8_t score;
    uint16_t state;
    uint8_t code;       // the merged glyph's code afterwards
    uint8_t new_score;  // its score afterwards
};

TEST_F(ContextRulesTest, ReadingsAreJudgedByTheirPiecesAndNeighbours) {
    const std::vector<RuleCase> cases = {
        // "ll" is no 'H': two bars side by side.
        {"bars are no H", {{'l', 30, 10, 0, 3, 30}, {'l', 30, 20, 0, 3, 30}}, 0, 1, 'H', 40,
         kResegOrdinary, 127, 255},
        // bar, dash, bar: a certain 'H' at half its best piece's score.
        {"bar dash bar", {{'l', 30, 10, 0, 3, 30}, {'-', 50, 14, 14, 6, 2}, {'l', 40, 21, 0, 3, 30}},
         0, 2, 'H', 60, kResegCertain, 'H', 15},
        // 't' and 'n' with level tops: a certain 'm'.
        {"t and n", {{'t', 60, 10, 10, 6, 20}, {'n', 70, 17, 10, 12, 20}}, 0, 1, 'm', 50,
         kResegCertain, 'm', 30},
        // 'n', something and a bar whose top is raised: no 'm'.
        {"raised bar", {{'n', 60, 10, 10, 12, 20}, {'.', 70, 23, 28, 2, 2}, {'l', 70, 26, 0, 3, 30}},
         0, 2, 'm', 50, kResegOrdinary, 127, 255},
        // '3' and two marks: a 'y' with its tail.
        {"3 marks to y", {{'3', 80, 10, 10, 10, 20}, {'\'', 90, 21, 0, 2, 4}, {'\'', 90, 24, 0, 2, 4}},
         0, 2, '7', 70, kResegCertain, 'y', 40},
        // 't' and a full stop ending the word: the 'a' pays double.
        {"t. doubled", {{'t', 40, 10, 5, 8, 25}, {'.', 40, 19, 27, 3, 3}}, 0, 1, 'a', 60,
         kResegOrdinary, 'a', 120},
        // The doubled score of 128 or more rejects the reading.
        {"t. rejected", {{'t', 40, 10, 5, 8, 25}, {'.', 40, 19, 27, 3, 3}}, 0, 1, 'a', 128,
         kResegOrdinary, 127, 255},
        // A certain merge of pieces that scored 0 and 1 keeps its own score.
        {"certain keeps", {{'l', 1, 10, 0, 3, 30}, {'-', 0, 14, 14, 6, 2}, {'l', 1, 21, 0, 3, 30}},
         0, 2, 'H', 50, kResegCertain, 'H', 50},
        // Two identical marks merged into one of their kind: a mark pair,
        // which keeps its score.
        {"mark pair", {{'\'', 40, 10, 0, 2, 5}, {'\'', 40, 13, 0, 2, 5}}, 0, 1, '\'', 60,
         kResegMarkPair, '\'', 60},
        // 'n' and a bar whose tops are apart: no 'm'.
        {"n and raised bar", {{'n', 60, 10, 10, 12, 20}, {'l', 70, 23, 0, 3, 30}}, 0, 1, 'm', 50,
         kResegOrdinary, 127, 255},
        // Penalties past a byte reject the reading: an 'H' of four pieces
        // after a small letter pays double its 200.
        {"H among small letters",
         {{'a', 20, 0, 10, 8, 20},
          {'l', 60, 10, 0, 3, 30},
          {'.', 60, 15, 27, 3, 3},
          {'-', 60, 20, 14, 5, 2},
          {'l', 60, 27, 0, 3, 30}},
         1, 4, 'H', 200, kResegOrdinary, 127, 255},
        // Another capital pays 25 more than its 240.
        {"capital among small letters",
         {{'a', 20, 0, 10, 8, 20},
          {'l', 60, 10, 0, 3, 30},
          {'.', 60, 15, 27, 3, 3},
          {'-', 60, 20, 14, 5, 2},
          {'l', 60, 27, 0, 3, 30}},
         1, 4, 'K', 240, kResegOrdinary, 127, 255},
        // An 'm' of three pieces not starting with 'n' pays 20 more than 240.
        {"m of three pays 20",
         {{'r', 60, 10, 10, 6, 20}, {'.', 70, 17, 28, 2, 2}, {'l', 70, 20, 0, 3, 30}}, 0, 2,
         'm', 240, kResegOrdinary, 127, 255},
        {"m of three below a byte",
         {{'r', 60, 10, 10, 6, 20}, {'.', 70, 17, 28, 2, 2}, {'l', 70, 20, 0, 3, 30}}, 0, 2,
         'm', 230, kResegOrdinary, 'm', 250},
        // A one-glyph run is left alone.
        {"one glyph", {{'x', 40, 10, 0, 10, 10}, {'y', 40, 22, 0, 10, 10}}, 0, 0, 'H', 40,
         kResegOrdinary, 'H', 40},
    };
    for (const RuleCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        TearDown();
        glyphs_.clear();
        SetUp();
        ResegCandidate c = Apply(rc.pieces, rc.first, rc.last, rc.reading, rc.score);
        EXPECT_EQ(c.state, rc.state);
        EXPECT_EQ(GlyphCode(c.glyph), rc.code);
        EXPECT_EQ(c.glyph->score, rc.new_score);
    }
}

// On a light page the gap between two pieces counts only past the page's
// slack: the rules that refuse pieces standing apart let them be.
TEST_F(ContextRulesTest, AGapWithinThePagesSlackDoesNotKeepPiecesApart) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        uint8_t reading;
        uint8_t slack;
        uint16_t state;
        uint8_t code;
        uint8_t new_score;
    };
    // 'c' and a bar 4 columns apart; a bar and a mark 6 apart; 'L' and a
    // bar 3 apart.
    const std::vector<Piece> c_bar = {{'c', 40, 10, 10, 6, 20}, {'l', 60, 20, 0, 3, 30}};
    const std::vector<Piece> bar_mark = {{'l', 30, 10, 0, 3, 30}, {'.', 30, 19, 27, 3, 3}};
    const std::vector<Piece> l_bar = {{'L', 30, 10, 0, 10, 30}, {'l', 30, 23, 0, 3, 30}};
    const Case cases[] = {
        {"c and bar apart: no a", c_bar, 'a', 0, kResegOrdinary, 127, 255},
        {"c and bar within a slack of 3: no a yet", c_bar, 'a', 2, kResegOrdinary, 127, 255},
        {"c and bar within a slack of 4", c_bar, 'a', 4, kResegOrdinary, 'a', 50},
        {"bar and mark apart: no L", bar_mark, 'L', 0, kResegOrdinary, 127, 255},
        {"bar and mark within the slack", bar_mark, 'L', 6, kResegOrdinary, 'L', 50},
        {"L and bar apart: no U", l_bar, 'U', 0, kResegOrdinary, 127, 255},
        {"L and bar within the slack", l_bar, 'U', 2, kResegOrdinary, 'U', 50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        glyphs_.clear();
        SetUp();
        ResegCandidate c = Apply(k.pieces, 0, 1, k.reading, 50, k.slack);
        EXPECT_EQ(c.state, k.state);
        EXPECT_EQ(GlyphCode(c.glyph), k.code);
        EXPECT_EQ(c.glyph->score, k.new_score);
    }
}

TEST(GapBeyondSlackTest, AGapShrinksByTheSlackButNotBelowNothing) {
    struct Case {
        int a_right, b_left, slack, gap;
    };
    const Case cases[] = {
        {10, 16, 0, 6}, {10, 16, 4, 2}, {10, 16, 6, 0}, {10, 16, 7, 0},
        {10, 10, 3, 0}, {10, 8, 3, -2},  // touching or overlapping pieces keep their overlap
    };
    for (const Case& c : cases) {
        GlyphRecord a{};
        GlyphRecord b{};
        a.rect = {0, 0, static_cast<int16_t>(c.a_right), 10};
        b.rect = {static_cast<int16_t>(c.b_left), 0, 40, 10};
        EXPECT_EQ(GapBeyondSlack(&a, &b, c.slack), c.gap)
            << c.a_right << " " << c.b_left << " " << c.slack;
    }
}

TEST(DotlessStemTest, AStemNoTallerThanTheSmallLettersHasNoDot) {
    struct Case {
        int height, low, high;
        bool dotless;
    };
    const Case cases[] = {
        {20, 20, 30, true},   // a stem of the small letters' height
        {23, 20, 30, true},   // a serif or a ragged edge above them
        {24, 20, 30, false},  // a fifth above: room for a dot
        {28, 20, 30, false},  // an i with its dot
        {20, 0, 30, false},   // the word has no small-letter height
        {20, 20, 20, false},  // nor one below its capitals
    };
    for (const Case& c : cases) {
        WordRecord w{};
        w.low_size = static_cast<uint8_t>(c.low);
        w.high_size = static_cast<uint8_t>(c.high);
        GlyphRecord g{};
        g.rect = {10, 5, 14, static_cast<int16_t>(5 + c.height)};
        EXPECT_EQ(DotlessStem(&w, &g), c.dotless) << c.height << " " << c.low << " " << c.high;
    }
    EXPECT_FALSE(DotlessStem(nullptr, nullptr));
    // A word of tall letters measured its small letters high: its own 'o'
    // (20 rows) shows the dot of a stem 28 rows tall.
    WordRecord w{};
    w.low_size = 30;
    w.high_size = 44;
    GlyphRecord o{};
    o.code = 'o';
    o.rect = {0, 10, 12, 30};
    GlyphRecord i{};
    i.code = 'i';
    i.rect = {14, 2, 18, 30};
    o.next = &i;
    w.first_glyph = &o;
    EXPECT_FALSE(DotlessStem(&w, &i));
    o.code = 'l';  // no letter of the small letters' height: the word's measure holds
    EXPECT_TRUE(DotlessStem(&w, &i));
}

TEST(DotlessStemTest, AWordHoldsAStemWithoutItsDotOnlyWhereItReadsI) {
    struct Case {
        uint8_t code;
        int height;
        bool holds;
    };
    const Case cases[] = {
        {'i', 20, true},   // the right stem of a broken 'n' read as an i
        {'i', 26, false},  // an i with its dot
        {'l', 20, false},  // a stem read as something else
        {'r', 20, false},
    };
    for (const Case& c : cases) {
        WordRecord w{};
        w.low_size = 20;
        w.high_size = 30;
        GlyphRecord a{};
        a.code = 'a';
        a.rect = {0, 10, 12, 30};
        GlyphRecord g{};
        g.code = c.code;
        g.rect = {14, static_cast<int16_t>(30 - c.height), 17, 30};
        a.next = &g;
        g.prev = &a;
        w.first_glyph = &a;
        EXPECT_EQ(WordHoldsDotlessStem(nullptr, &w), c.holds) << c.code << " " << c.height;
    }
    EXPECT_FALSE(WordHoldsDotlessStem(nullptr, nullptr));
}

TEST(DotlessStemTest, AWordHoldsACapitalIOnlyNextToASmallLetter) {
    struct Case {
        const char* text;
        bool holds;
    };
    const Case cases[] = {
        {"tIre", true},   // between small letters
        {"TIre", true},   // before a small letter
        {"tI", true},     // after one
        {"TIRE", false},  // among capitals
        {"I", false},     // alone
        {"tlre", false},  // a stem read 'l'
        {"t1re", false},  // or a digit
    };
    for (const Case& c : cases) {
        WordRecord w{};
        w.low_size = 20;
        w.high_size = 30;
        std::vector<GlyphRecord> glyphs(std::strlen(c.text));
        for (size_t i = 0; i < glyphs.size(); ++i) {
            glyphs[i].code = static_cast<uint8_t>(c.text[i]);
            glyphs[i].rect = {static_cast<int16_t>(10 * i), 0, static_cast<int16_t>(10 * i + 8), 30};
            glyphs[i].prev = i > 0 ? &glyphs[i - 1] : nullptr;
            glyphs[i].next = i + 1 < glyphs.size() ? &glyphs[i + 1] : nullptr;
        }
        w.first_glyph = glyphs.data();
        EXPECT_EQ(WordHoldsCapitalStemInside(nullptr, &w), c.holds) << c.text;
    }
    EXPECT_FALSE(WordHoldsCapitalStemInside(nullptr, nullptr));
}

TEST_F(ContextRulesTest, BracketsMakeACertainRoundCharacterThatOutbidsTheWordsAverage) {
    ResegCandidate c = Apply({{'(', 30, 10, 0, 4, 25}, {')', 50, 18, 0, 4, 25}}, 0, 1, 'o', 70);
    EXPECT_EQ(c.state, kResegCertain);
    EXPECT_EQ(lattice_.average, 255);
    EXPECT_EQ(glyphs_[0]->score, 50);
    EXPECT_EQ(glyphs_[1]->score, 50);
    EXPECT_EQ(c.glyph->score, 15);  // half the best piece's score before the change
}

TEST_F(ContextRulesTest, UppercaseAmongLowercaseNeighboursPaysForALongRun) {
    ResegCandidate c = Apply({{'a', 20, 0, 10, 8, 20},
                              {'l', 60, 10, 0, 3, 30},
                              {'.', 60, 15, 27, 3, 3},
                              {'-', 60, 20, 14, 5, 2},
                              {'l', 60, 27, 0, 3, 30}},
                             1, 4, 'K', 60);
    EXPECT_EQ(c.state, kResegOrdinary);
    EXPECT_EQ(c.glyph->score, 85);
}

// Pieces drawn as text on a line whose small letters are 8 high: ink '#',
// the pieces separated by blank columns, read in turn as `codes`.
class ArcPiecesTest : public ContextRulesTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        page_ = std::make_unique<PageBuilder>();
        REBlock* b = page_->Block({0, 0, 1000, 200});
        line_ = page_->Line(b, {0, 0, 1000, 20}, 12, 8);
        word_ = page_->Word(line_);
        spare_ = page_->Word(line_);
    }
    static std::vector<Piece> Drawn(const std::vector<std::string>& rows, const char* codes) {
        size_t width = 0;
        for (const std::string& r : rows) {
            width = std::max(width, r.size());
        }
        auto inked = [&](size_t x, size_t y) { return x < rows[y].size() && rows[y][x] == '#'; };
        std::vector<Piece> pieces;
        size_t x = 0;
        for (const char* code = codes; *code != '\0'; ++code) {
            auto column = [&](size_t at) {
                for (size_t y = 0; y < rows.size(); ++y) {
                    if (inked(at, y)) {
                        return true;
                    }
                }
                return false;
            };
            while (x < width && !column(x)) {
                ++x;
            }
            const size_t left = x;
            while (x < width && column(x)) {
                ++x;
            }
            size_t top = rows.size();
            size_t bottom = 0;
            for (size_t y = 0; y < rows.size(); ++y) {
                for (size_t c = left; c < x; ++c) {
                    if (inked(c, y)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y + 1);
                    }
                }
            }
            pieces.push_back({static_cast<uint8_t>(*code),
                              static_cast<uint8_t>(40 - 10 * pieces.size()),
                              static_cast<int>(left) + 10, static_cast<int>(top) + 4,
                              static_cast<int>(x - left), static_cast<int>(bottom - top)});
        }
        return pieces;
    }
};

// An 'o' whose thin top and bottom did not print comes apart in two arcs;
// read as one round letter they make a certain merge (half the better
// piece's score, 30), as long as they stand as the sides of one small letter.
TEST_F(ArcPiecesTest, TheSidesOfASmallRoundLetterMakeACertainMerge) {
    // clang-format off
    const std::vector<std::string> o = {
        " ##  ## ",
        "##    ##",
        "#      #",
        "#      #",
        "#      #",
        "#      #",
        "##    ##",
        " ##  ## ",
    };
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        const char* codes;
        uint8_t reading;
        bool certain;
    };
    const Case cases[] = {
        {"read t and i", o, "ti", 'o', true},
        {"read c and l", o, "cl", 'o', true},
        {"read ( and i", o, "(i", 'o', true},
        {"read as an a", o, "ti", 'a', false},
        {"read r and i", o, "ri", 'o', false},
        {"a t rising above the small letters",
         {" #      ", " #      ", " ##  ## ", "##    ##", "#      #", "#      #", "#      #",
          "#      #", "##    ##", " ##  ## "},
         "ti", 'o', false},
        {"an i with its dot",
         {"      # ", "        ", " ##  ## ", "##    ##", "#      #", "#      #", "#      #",
          "#      #", "##    ##", " ##  ## "},
         "ti", 'o', false},
        {"sides too far apart",
         {" ##   ## ", "##     ##", "#       #", "#       #", "#       #", "#       #",
          "##     ##", " ##   ## "},
         "ti", 'o', false},
        {"bottoms not level",
         {" ##     ", "##      ", "#       ", "#    ## ", "#     ##", "#      #", "#      #",
          " ##    #", "       #", "      ##", "     ## "},
         "ti", 'o', false},
        {"too wide for one letter",
         {" ####  #### ", "###      ###", "#          #", "#          #", "#          #",
          "#          #", "###      ###", " ####  #### "},
         "ti", 'o', false},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        glyphs_.clear();
        SetUp();
        ResegCandidate c = Apply(Drawn(k.rows, k.codes), 0, 1, k.reading, 50);
        EXPECT_EQ(c.state, k.certain ? kResegCertain : kResegOrdinary);
        EXPECT_EQ(GlyphCode(c.glyph), k.reading);
        EXPECT_EQ(c.glyph->score, k.certain ? 15 : 50);
        EXPECT_EQ(RunJoinsArcs(&lattice_, &c), k.certain);
    }
}

// A 4 and a 0 whose sides are apart; `in_brackets` makes the sides
// brackets two rows taller than the figures at both ends.
std::vector<std::string> FourZero(bool in_brackets = false) {
    // clang-format off
    std::vector<std::string> rows = {
        "   #    ##  ## ",
        "  ##   ##    ##",
        " # #   #      #",
        "#  #   #      #",
        "#####  #      #",
        "   #   #      #",
        "   #   #      #",
        "   #   #      #",
        "   #   #      #",
        "   #   ##    ##",
        "   #    ##  ## ",
    };
    // clang-format on
    if (in_brackets) {
        rows.insert(rows.begin(), 2, "        #    # ");
        rows.insert(rows.end(), 2, "        #    # ");
    }
    return rows;
}

// Beside a figure the two sides of a 0 stand level with it and as tall:
// a certain merge read '0'. Brackets stand taller than the figures they
// hold, and beside a letter the pieces are left to the other rules.
TEST_F(ArcPiecesTest, TheSidesOfAZeroBesideAFigureReadZero) {
    const std::vector<std::string> four_zero = FourZero();
    const std::vector<std::string> in_brackets = FourZero(true);
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        const char* codes;
        bool zero;
    };
    const Case cases[] = {
        {"( and 1 after a 4", four_zero, "4(1", true},
        {"c and ] after a 4", four_zero, "4c]", true},
        {"a left side read as a stem", four_zero, "41)", true},
        {"taller than the figure", in_brackets, "4(1", false},
        {"after a letter", four_zero, "a(1", false},
        {"r and 1 after a 4", four_zero, "4r1", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        glyphs_.clear();
        SetUp();
        ResegCandidate c = Apply(Drawn(k.rows, k.codes), 1, 2, 'o', 50);
        EXPECT_EQ(c.state, k.zero ? kResegCertain : kResegOrdinary);
        EXPECT_EQ(GlyphCode(c.glyph), k.zero ? '0' : 'o');
        EXPECT_EQ(c.glyph->score, k.zero ? 10 : 50);
        EXPECT_EQ(RunArcsKind(&lattice_, &c), k.zero ? kArcsZero : kArcsNone);
    }
}

// A figure and the left side of a 0 beside it read together as a pair
// ("4(") would leave the 0's right side alone; such a pair is known.
TEST_F(ArcPiecesTest, APairOfAFigureAndTheLeftSideOfAZeroIsKnown) {
    const std::vector<std::string> four_zero = FourZero();
    const std::vector<std::string> in_brackets = FourZero(true);
    std::vector<std::string> four_arc = four_zero;
    for (std::string& row : four_arc) {
        row.resize(10);
    }
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        const char* codes;
        uint8_t code;
        uint8_t code2;
        bool known;
    };
    const Case cases[] = {
        {"4 and ( before a )", four_zero, "41)", '4', '(', true},
        {"read as a letter pair", four_zero, "41)", 'a', '(', false},
        {"the second of the pair no arc", four_zero, "41)", '4', 'r', false},
        {"brackets taller than the figure", in_brackets, "41)", '4', '(', false},
        {"nothing after the pair", four_arc, "41", '4', '(', false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        glyphs_.clear();
        SetUp();
        ResegCandidate c = Apply(Drawn(k.rows, k.codes), 0, 1, k.code, 10);
        EXPECT_EQ(PairEndsInSideOfZero(&lattice_, &c, k.code, k.code2), k.known);
    }
    EXPECT_FALSE(PairEndsInSideOfZero(nullptr, nullptr, '4', '('));
}

// A round capital whose thin top and bottom did not print comes apart as
// the 'o' does, into pieces as tall as the capitals (12 here): joined and
// read as a round capital they make a certain merge. Brackets rise above
// the capitals and below the line.
TEST_F(ArcPiecesTest, TheSidesOfARoundCapitalMakeACertainMerge) {
    // clang-format off
    const std::vector<std::string> o = {
        "  ##   ##  ",
        " ##     ## ",
        "##       ##",
        "#         #",
        "#         #",
        "#         #",
        "#         #",
        "#         #",
        "#         #",
        "##       ##",
        " ##     ## ",
        "  ##   ##  ",
    };
    const std::vector<std::string> g = {
        "  ##   ##  ",
        " ##     #  ",
        "##         ",
        "#          ",
        "#          ",
        "#          ",
        "#      ####",
        "#        # ",
        "#        # ",
        "##       # ",
        " ##     ## ",
        "  ##   ##  ",
    };
    std::vector<std::string> brackets = o;
    brackets.insert(brackets.begin(), 2, "#         #");
    brackets.insert(brackets.end(), 2, "#         #");
    std::vector<std::string> wide = o;
    for (std::string& row : wide) {
        row.insert(5, "      ");
    }
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        const char* codes;
        uint8_t reading;
        bool certain;
    };
    const Case cases[] = {
        {"O read C and )", o, "C)", 'O', true},
        {"O read t and i", o, "ti", 'O', true},
        {"G read ( and 4", g, "(4", 'G', true},
        {"read as a D", o, "C)", 'D', false},
        {"r and i", o, "ri", 'O', false},
        {"brackets taller than the capitals", brackets, "[]", 'O', false},
        {"sides too far apart", wide, "C)", 'O', false},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        glyphs_.clear();
        SetUp();
        ResegCandidate c = Apply(Drawn(k.rows, k.codes), 0, 1, k.reading, 50);
        EXPECT_EQ(c.state, k.certain ? kResegCertain : kResegOrdinary);
        EXPECT_EQ(GlyphCode(c.glyph), k.reading);
        EXPECT_EQ(c.glyph->score, k.certain ? 15 : 50);
        EXPECT_EQ(RunArcsKind(&lattice_, &c), k.certain ? kArcsCapital : kArcsNone);
    }
}

// A bowl whose thin top and bottom did not print leaves its stem and its
// far side apart, the side read as a bracket; no taller than the small
// letters, it is no bracket, and the two join however wide the bowl's
// inside left them apart.
TEST_F(ArcPiecesTest, TheSidesOfAnOpenBowlJoin) {
    // clang-format off
    const std::vector<std::string> b = {
        "#       ", "#       ", "#       ", "#       ",
        "#   ##  ", "#     # ", "#      #", "#      #",
        "#      #", "#      #", "#     # ", "#   ##  ",
    };
    const std::vector<std::string> p = {
        "##  ##  ", "#     # ", "#      #", "#      #",
        "#      #", "#      #", "#     # ", "#   ##  ",
        "#       ", "#       ", "#       ", "##      ",
    };
    const std::vector<std::string> d = {
        "       #", "       #", "       #", "       #",
        "  ##   #", " #     #", "#      #", "#      #",
        "#      #", "#      #", " #     #", "  ##   #",
    };
    const std::vector<std::string> o = {
        " ##    ## ", "#        #", "#        #", "#        #",
        "#        #", "#        #", "#        #", " ##    ## ",
    };
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        const char* codes;
        bool joins;
    };
    const Case cases[] = {
        {"b: a stem rising above a right arc", b, "l)", true},
        {"p: a stem going below a right arc, read t", p, "t)", true},
        {"d: a left arc before a stem", d, "(l", true},
        {"o: two arcs with a wide inside", o, "()", true},
        {"d: a narrow left arc read c", d, "cl", true},
        {"d: a narrow left arc read t", d, "ti", true},
        {"a c as wide as a letter before an l",
         {"       #", "       #", "       #", "       #", "  #### #", " #     #",
          "#      #", "#      #", "#      #", "#      #", " #     #", "  #### #"},
         "cl", false},
        {"a t rising above the small letters",
         {"  #    #", "  #    #", "  #    #", " ###   #", "  #    #", "  #    #",
          "  #    #", "  #    #", "  #    #", "  #    #", "  #    #", "   #   #"},
         "ti", false},
        {"a narrow arc read c before a letter", d, "ce", false},
        {"pieces read as letters", b, "li", false},
        {"a bracket taller than the small letters",
         {"#      #", "#     # ", "#    #  ", "#    #  ", "#    #  ", "#    #  ",
          "#    #  ", "#    #  ", "#    #  ", "#    #  ", "#     # ", "#      #"},
         "l)", false},
        {"a stem ending above the arc's bottom",
         {"#       ", "#       ", "#       ", "#       ", "#   ##  ", "#     # ",
          "#      #", "#      #", "       #", "       #", "      # ", "    ##  "},
         "l)", false},
        {"arcs not level",
         {" ##       ", "#         ", "#         ", "#       ##", "#         #",
          "#         #", "#         #", " ##       #", "          #", "        ## "},
         "()", false},
        {"too far apart for one bowl",
         {" ##       ## ", "#           #", "#           #", "#           #",
          "#           #", "#           #", "#           #", " ##       ## "},
         "()", false},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        glyphs_.clear();
        SetUp();
        Apply(Drawn(k.rows, k.codes), 0, 1, 'o', 50);
        EXPECT_EQ(OpenBowlPieces(page_->page(), word_, glyphs_[0], glyphs_[1]), k.joins);
    }
    EXPECT_FALSE(OpenBowlPieces(page_->page(), nullptr, glyphs_[0], glyphs_[1]));
}

// A page of lines of words, some suspect.
class ResegPassTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ASSERT_EQ(RecognizerOpen(&ctx_, Write(Bytes(Contents(4))).c_str()), 0);
        page_ = std::make_unique<PageBuilder>();
    }
    void TearDown() override {
        WordResegmentReset(ctx_);
        page_.reset();
        RecognizerTest::TearDown();
    }
    void Lines(int count, uint16_t flags, int glyphs = 3) {
        REBlock* b = page_->Block({0, 0, 1000, 4000});
        for (int i = 0; i < count; ++i) {
            int top = 40 * static_cast<int>(lines_++);
            RELine* l = page_->Line(b, {0, static_cast<int16_t>(top), 1000,
                                        static_cast<int16_t>(top + 30)},
                                    30, 20);
            WordRecord* w = page_->Word(l);
            for (int g = 0; g < glyphs; ++g) {
                page_->Solid(w, 10 + 14 * g, top, 10, 30, 'x', 200);
            }
            w->flags = flags;
        }
    }
    int CallsToFinish() {
        int calls = 0;
        uint16_t answer = 1;
        while (answer != 0 && calls < 100) {
            answer = WordResegmentPass(page_->page());
            ++calls;
            if (answer != 0) {
                EXPECT_NE(ctx_->merge_code_counts, nullptr);
            }
        }
        return calls;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> page_;
    unsigned lines_ = 0;
};

TEST_F(ResegPassTest, EightLinesACallAndTheCountersGoBackAtTheEnd) {
    const std::vector<std::pair<int, int>> cases = {{1, 1}, {8, 1}, {9, 2}, {16, 2}, {20, 3}};
    for (auto [lines, calls] : cases) {
        SCOPED_TRACE(lines);
        page_ = std::make_unique<PageBuilder>();
        lines_ = 0;
        Lines(lines, 0);
        EXPECT_EQ(CallsToFinish(), calls);
        EXPECT_EQ(ctx_->merge_code_counts, nullptr);
        EXPECT_EQ(ctx_->merge_code_counts_handle, 0);
    }
}

TEST_F(ResegPassTest, ACancelledStepStartsAfreshOnTheNextPage) {
    Lines(20, 0);
    EXPECT_EQ(WordResegmentPass(page_->page()), 1);
    EXPECT_NE(ctx_->merge_code_counts_handle, 0);
    LiveCounts before_reset = Live();
    WordResegmentReset(ctx_);
    EXPECT_EQ(ctx_->merge_code_counts_handle, 0);
    EXPECT_EQ(Live().handles, before_reset.handles - 1);
    // The same page again walks all its lines from the start.
    EXPECT_EQ(CallsToFinish(), 3);
}

TEST_F(ResegPassTest, WordsThatAreNotDoubtfulOrAreOneGlyphStayAsTheyAre) {
    Lines(2, 0);
    Lines(2, kWordSuspect | kWordNoReread);
    Lines(2, kWordSuspect | kWordDottedLeader);
    Lines(2, kWordSuspect, 1);
    std::vector<std::vector<GlyphRecord*>> before;
    for (RELine* l = page_->page()->first_block->first_line; l != nullptr; l = l->next) {
        before.emplace_back();
        for (GlyphRecord* g = l->first_word->first_glyph; g != nullptr; g = g->next) {
            before.back().push_back(g);
        }
    }
    ctx_->merge_count = 0;
    CallsToFinish();
    EXPECT_EQ(ctx_->merge_count, 0);
    size_t i = 0;
    for (RELine* l = page_->page()->first_block->first_line; l != nullptr; l = l->next, ++i) {
        std::vector<GlyphRecord*> now;
        for (GlyphRecord* g = l->first_word->first_glyph; g != nullptr; g = g->next) {
            now.push_back(g);
        }
        EXPECT_EQ(now, before[i]);
    }
    ExpectPageSound(page_->page());
}

TEST_F(ResegPassTest, AnUnreadableDoubtfulWordKeepsItsGlyphsAndGivesBackItsMerges) {
    Lines(3, kWordSuspect, 4);
    std::vector<GlyphRecord*> before;
    for (GlyphRecord* g = page_->page()->first_block->first_line->first_word->first_glyph;
         g != nullptr; g = g->next) {
        before.push_back(g);
    }
    LiveCounts live = Live();
    CallsToFinish();
    std::vector<GlyphRecord*> now;
    for (GlyphRecord* g = page_->page()->first_block->first_line->first_word->first_glyph;
         g != nullptr; g = g->next) {
        now.push_back(g);
    }
    EXPECT_EQ(now, before);
    EXPECT_EQ(Live(), live);
    ExpectPageSound(page_->page());
}

// A page of ten words of four glyphs: `doubtful` of them suspect, `narrow`
// glyphs of each of the first `narrow_words` words 5 columns wide and
// `narrow_height` rows high (the rest 12 wide, 30 high, the word's height),
// the glyphs `gap` columns apart. A page has a gap slack when more than half its words are doubtful and
// more than a fifth of their glyphs narrow pieces, or, read from a copy
// thickened because its print measured light, when more than a tenth are.
TEST_F(ResegPassTest, OnlyAPageOfDoubtfulWordsOfNarrowPiecesHasAGapSlack) {
    struct Case {
        const char* name;
        int doubtful;
        int narrow;
        int narrow_height;
        int gap;
        uint8_t slack;
        bool thickened = false;  // read from a thickened copy of a light page
        int narrow_words = 10;   // words with narrow pieces, of 10
    };
    const Case cases[] = {
        {"light page", 8, 2, 30, 5, 5},
        {"light page, stems half the word's height", 8, 2, 15, 5, 5},
        {"light page, wide gaps, held to the join reach", 8, 2, 30, 12, 7},
        {"light page, touching glyphs", 8, 2, 30, 0, 0},
        {"half its words doubtful", 5, 2, 30, 5, 0},
        {"no narrow pieces", 8, 0, 30, 5, 0},
        {"narrow marks are no pieces", 8, 2, 14, 5, 0},
        {"clean page", 1, 0, 30, 2, 0},
        // Thickened, the pieces read into words: a tenth of the glyphs
        // narrow pieces is enough.
        {"thickened, few words doubtful", 1, 2, 30, 4, 4, true},
        {"thickened, 6 narrow pieces of 40", 1, 1, 30, 4, 4, true, 6},
        {"not thickened, 6 narrow pieces of 40", 8, 1, 30, 4, 0, false, 6},
        {"thickened, 4 narrow pieces of 40", 1, 1, 30, 4, 0, true, 4},
        {"thickened, narrow marks", 1, 2, 14, 4, 0, true},
        {"thickened clean page", 1, 0, 30, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page_ = std::make_unique<PageBuilder>();
        REBlock* b = page_->Block({0, 0, 1000, 1000});
        for (int i = 0; i < 10; ++i) {
            int top = 40 * i;
            RELine* l = page_->Line(
                b, {0, static_cast<int16_t>(top), 1000, static_cast<int16_t>(top + 30)}, 30, 20);
            WordRecord* w = page_->Word(l);
            int left = 10;
            const int narrow = i < c.narrow_words ? c.narrow : 0;
            for (int g = 0; g < 4; ++g) {
                int width = g < narrow ? 5 : 12;
                int height = g < narrow ? c.narrow_height : 30;
                page_->Solid(w, left, top, width, height, 'x', 60);
                left += width + c.gap;
            }
            w->flags = i < c.doubtful ? kWordSuspect : 0;
        }
        EXPECT_EQ(PageGapSlack(page_->page(), c.thickened), c.slack);
        // A thickened page is light just when its letters are in pieces
        // (the thickened cases all have gaps to give a slack).
        if (c.thickened) {
            EXPECT_EQ(PageLettersInPieces(page_->page()), c.slack > 0);
        }
    }
    EXPECT_EQ(PageGapSlack(nullptr), 0);
    EXPECT_EQ(PageGapSlack(nullptr, true), 0);
    EXPECT_FALSE(PageLettersInPieces(nullptr));
}

TEST_F(ResegPassTest, APointOrCommaBelowARaisedSignStaysApartFromIt) {
    // The raised sign: rows 100..114, columns 100..114. Then the mark.
    struct Case {
        const char* name;
        uint8_t sign;
        uint8_t mark;
        int left, top, w, h;
        bool apart;
    };
    const Case cases[] = {
        {"comma after a rejected asterisk", 127, ',', 116, 125, 8, 12, true},
        {"point after a quote", '\'', '.', 116, 122, 6, 6, true},
        {"comma close under the sign", 127, ',', 116, 116, 8, 12, false},
        {"comma under the sign's middle", 127, ',', 104, 125, 8, 12, false},
        {"a mark as big as the sign", 127, ',', 116, 125, 16, 16, false},
        {"a letter after the sign", 127, 'o', 116, 125, 8, 8, false},
        {"a piece read as a letter", 'r', ',', 116, 125, 8, 12, false},
        {"an asterisk read as a letter, a mark's height up", 'x', ',', 116, 127, 8, 12, true},
        {"a comma read as a quote", 127, '\'', 116, 125, 8, 12, true},
        {"a quote level with the sign", 127, '\'', 116, 100, 8, 12, false},
        {"a round piece read as a quote", 127, '\'', 116, 125, 10, 10, false},
        {"tail of a comma after its head", '.', ',', 116, 125, 8, 12, false},
    };
    REBlock* b = page_->Block({0, 0, 1000, 400});
    RELine* l = page_->Line(b, {0, 90, 1000, 150}, 30, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = page_->Word(l);
        GlyphRecord* sign = page_->Solid(w, 100, 100, 15, 15, c.sign, 40);
        GlyphRecord* mark = page_->Solid(w, c.left, c.top, c.w, c.h, c.mark, 100);
        EXPECT_EQ(MarkEndsRaisedSign(page_->page(), sign, mark), c.apart);
    }
}

}  // namespace
}  // namespace qel::testing
