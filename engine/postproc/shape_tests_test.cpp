/*
 * Checks the shape tests by drawing glyphs as rows of text, where '#' is ink, and comparing the
 * answers with what each drawing should give. The fixture sets up a page with one line and one
 * word, draws glyphs into that word, and hands each test either the bitmap alone or the whole
 * glyph with its word and context. Most tests run a table of drawings, in which the refused shapes
 * matter as much as the accepted ones, since they mark where a shape stops counting. Many tests
 * end with an empty GlyphBits, whose pointer is null and whose height is 0. The last tests leave
 * bitmaps for boxes and hand-filled word buffers, to check what is read from a glyph's place and
 * neighbours.
 */
#include "postproc/shape_tests.h"

#include <gtest/gtest.h>

#include "classifier/word_verify_entry.h"
#include "postproc/glyph_art_test.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

// GoogleTest builds a new fixture for each TEST_F, so nothing drawn in one test reaches another.
// Within a test the drawings share word_ and context_, so a change to either, such as new word
// metrics or a cleared work buffer, holds for the glyphs examined after it.
class ShapeTest : public PostProcTest {
  public:
    // The order matters: the base SetUp comes first, the line is needed to make the word, and
    // PostProcPageSet gets context_ and the page last, once the word stands on the page. A test
    // that needs other word metrics changes word_ afterwards.
    void SetUp() override {
        PostProcTest::SetUp();
        LoadMain({"hello"});
        Context();
        line_ = Page().Line(Page().Block());
        word_ = Page().Word(line_);
        // The two sizes belong to the word and stay the same whatever height a drawing has. A bar
        // of 24 rows and a blot of 12 are therefore judged beside the same 30 and 20 when a test
        // goes through Dispatch.
        word_->high_size = 30;
        word_->low_size = 20;
        PostProcPageSet(context_, &Page().page);
    }
    // Places the drawing at a fixed height and, unless told otherwise, at the same left edge, so
    // the glyphs of one loop lie over each other. A lower score means a better reading: the stem
    // test passes 10 for its well-read letters, while the default of 80 leaves the decision to the
    // shape.
    GlyphRecord* Draw(uint8_t code, const std::vector<std::string>& art, uint8_t score = 80,
                      int left = 16) {
        GlyphRecord* g = Page().Glyph(word_, code, left, 70, art, score);
        return g;
    }
    // Runs the full dispatch with the glyph's own code, so the code given to Draw chooses which
    // family of tests is asked. The result starts zeroed, which means that an answer nobody writes
    // reads as 0, no opinion. The dispatch returns a signed byte, and widening it to int keeps the
    // -1 that the stem test looks for.
    ShapeResult Dispatch(GlyphRecord* g, int* ret = nullptr) {
        ShapeResult r{};
        const int v = ShapeTestDispatch(GlyphCode(g), g, word_, &r, context_);
        if (ret != nullptr) {
            *ret = v;
        }
        return r;
    }
    // The view holds a pointer to the glyph's rows and no copy of them, so it is good only as long
    // as that bitmap stays where it is. Its width counts whole bytes: a drawing 11 columns wide
    // has at least 16 in Cols(), the rest being blank.
    GlyphBits Bits(const GlyphRecord* g) { return GlyphBitsOf(context_, g); }

    RELine* line_ = nullptr;
    WordRecord* word_ = nullptr;
};

// The place of the blank rows decides between the dotted characters, and only a stroke without a
// gap is judged by how its ends spread to the sides.
TEST_F(ShapeTest, DotStemReadsTheGapThirdAndTheTopExtents) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        uint8_t want;
    };
    // The drawings are 18 rows high, so a third is 6 rows. A gap at rows 2 and 3 lies in the upper
    // third and gives 'i', one at rows 14 and 15 lies in the lower third and gives '!', and one at
    // rows 8 and 9 lies in the middle and leaves 127, undecided. Without a gap, a flag to the left
    // alone makes '1', and serifs to both sides make 'I'.
    const Case cases[] = {
        {"dot above", Join({Rows(2, "###"), Rows(2, "   "), Rows(14, "###")}), 'i'},
        {"dot below", Join({Rows(14, "###"), Rows(2, "   "), Rows(2, "###")}), '!'},
        {"gap in the middle", Join({Rows(8, "###"), Rows(2, "   "), Rows(8, "###")}), 127},
        {"plain bar", Rows(18, "###"), 127},
        {"flag to the left", Join({{"   ###", "  ####", " #####", "######"}, Rows(14, "   ###")}),
         '1'},
        {"serifs both ways", Join({Rows(2, "#########"), Rows(14, "   ###   "), Rows(2, "#########")}),
         'I'},
    };
    for (const Case& c : cases) {
        // The trace puts the case's name into each failure message. EXPECT lets the loop go on
        // after a failure, so one run shows how a change affects the whole table.
        SCOPED_TRACE(c.name);
        GlyphRecord* g = Draw('l', c.art);
        EXPECT_EQ(ShapeDotStemOf(Bits(g), 0), c.want);
        // The classifier's entry point takes the glyph, its row width and its height instead of a
        // GlyphBits. Both ways must give the same answer for the same drawing, so a change to one
        // has to reach the other.
        EXPECT_EQ(ShapeDecideDotStem(g, g->bytes_per_row, static_cast<uint16_t>(c.art.size())),
                  c.want);
    }
    GlyphRecord* bar = Draw('l', Rows(18, "###"));
    EXPECT_EQ(ShapeDotStemOf(Bits(bar), kGlyphFlag1), 127) << "flag byte bit 1 asks no further";
}

// Both dots must agree in size and lie over each other with a wide gap between them; each refused
// drawing breaks one of these conditions.
TEST_F(ShapeTest, TwoStackedRoundDotsAreAColon) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // "Alike" leaves some room: dots 3 and 4 columns wide that start one column apart still pass.
    // The i fails because 16 rows stand under a dot of 4, the close dots because a gap of 3 rows
    // is less than their own height of 5, and the sideways pair because columns 0-3 and 8-11 share
    // nothing. The equals sign has two like blocks, but each is 12 wide and only 3 high.
    const Case cases[] = {
        {"colon", Join({Rows(5, "#####"), Rows(12, "     "), Rows(5, "#####")}), true},
        {"colon of a thinner face", Join({Rows(4, " ### "), Rows(9, "     "), Rows(4, "#### ")}),
         true},
        {"i", Join({Rows(4, "####"), Rows(4, "    "), Rows(16, "####")}), false},
        {"dots close together", Join({Rows(5, "#####"), Rows(3, "     "), Rows(5, "#####")}),
         false},
        {"three dots", Join({Rows(4, "####"), Rows(6, "    "), Rows(4, "####"), Rows(6, "    "),
                             Rows(4, "####")}),
         false},
        {"dots apart sideways", Join({Rows(4, "####        "), Rows(8, "            "),
                                      Rows(4, "        ####")}),
         false},
        {"a big and a small dot", Join({Rows(8, "########"), Rows(9, "        "), Rows(3, "###     ")}),
         false},
        {"equals", Join({Rows(3, "############"), Rows(6, "            "), Rows(3, "############")}),
         false},
        {"one blot", Rows(6, "######"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drawn as 'i' on purpose. The test sees only the bitmap, so the code the classifier gave
        // cannot sway it.
        EXPECT_EQ(ColonShapeIs(Bits(Draw('i', c.art))), c.want);
    }
    EXPECT_FALSE(ColonShapeIs(GlyphBits{}));
}

// The side on which the arms lie names the bracket: arms reaching left from a bar on the right
// make ']', and the mirror image makes '['.
TEST_F(ShapeTest, ABarWithArmsPointingOneWayIsABracket) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        uint8_t want;
    };
    const Case cases[] = {
        {"closing bracket", Join({Rows(1, "########"), Rows(14, "     ###"), Rows(1, "########")}),
         ']'},
        {"heavy closing bracket",
         Join({Rows(3, "##########"), Rows(12, "      ####"), Rows(3, "##########")}), ']'},
        {"opening bracket", Join({Rows(2, "#######"), Rows(14, "###    "), Rows(2, "#######")}),
         '['},
        {"sans l", Rows(18, "###"), 0},
        {"serif I", Join({Rows(2, "#########"), Rows(14, "   ###   "), Rows(2, "#########")}),
         0},
        {"serif l", Join({Rows(2, "######   "), Rows(14, "   ###   "), Rows(2, "#########")}),
         0},
        {"arms apart", Join({Rows(2, "######   "), Rows(14, "   ###   "), Rows(2, "   ######")}),
         0},
        {"one arm", Join({Rows(2, "######"), Rows(16, "   ###")}), 0},
        {"dotted", Join({Rows(2, "   ###"), Rows(3, "      "), Rows(12, "   ###"),
                         Rows(1, "######")}),
         0},
        {"too short", Join({Rows(1, "######"), Rows(8, "   ###"), Rows(1, "######")}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BracketShapeOf(Bits(Draw('l', c.art))), c.want);
    }
    EXPECT_EQ(BracketShapeOf(GlyphBits{}), 0);
}

// The outer edge has to run to a point and come back in two nearly straight lines, which is what
// parts these signs from the curved and braced ones.
TEST_F(ShapeTest, TwoStraightStrokesMeetingAtAPointAreAnAngleBracket) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        uint8_t want;
    };
    // The less-than sign has its point in row 8 of 17. The heavy greater-than sign runs straight
    // down for 7 rows, 17 to 23, with a stroke 8 wide, which still counts as a blunted point. The
    // heavy parenthesis runs straight for 12 rows, 7 to 18, with a stroke only 6 wide, so it is a
    // curve. The slanting parenthesis never turns back, and the diamond has two strokes on most of
    // its rows.
    const Case cases[] = {
        {"less than",
         {"        ###", "       ### ", "      ###  ", "     ###   ", "    ###    ", "   ###     ",
          "  ###      ", " ###       ", "###        ", " ###       ", "  ###      ", "   ###     ",
          "    ###    ", "     ###   ", "      ###  ", "       ### ", "        ###"},
         '<'},
        {"greater than, rough and steep",
         {"##        ", "###       ", " ##       ", " ###      ", "  ###     ", "  ###     ",
          "   ###    ", "   ####   ", "    ###   ", "     ###  ", "     #### ", "      ####",
          "     #####", "     ###  ", "    ####  ", "    ###   ", "   ###    ", "   ###    ",
          "  ####    ", "  ###     ", " ###      ", " ###      ", "###       "},
         '>'},
        {"heavy greater than, its point blunted by the stroke",
         {"   ##          ", " #####         ", " ######        ", "########       ",
          "########       ", " #######       ", "  #######      ", "  #######      ",
          "   #######     ", "   #######     ", "   #######     ", "    #######    ",
          "    ########   ", "     #######   ", "      ######   ", "      #######  ",
          "      ######## ", "       ########", "       ########", "       ########",
          "       ########", "       ########", "       ########", "       ########",
          "      ######## ", "      ######## ", "      ######## ", "     ########  ",
          "     ########  ", "    ########   ", "    ########   ", "   ########    ",
          "   #######     ", "  #######      ", " ########      ", " ########      ",
          " #######       ", " #######       ", "  #####        "},
         '>'},
        {"heavy closing parenthesis",
         {"#####       ", " ######     ", "  ######    ", "   ######   ", "    ######  ",
          "     ###### ", "     ###### ", "      ######", "      ######", "      ######",
          "      ######", "      ######", "      ######", "      ######", "      ######",
          "      ######", "      ######", "      ######", "      ######", "     ###### ",
          "     ###### ", "    ######  ", "   ######   ", "  ######    ", " ######     ",
          "#####       "},
         0},
        {"opening parenthesis",
         {"     ###", "    ### ", "   ###  ", "  ###   ", " ###    ", " ###    ", "###     ",
          "###     ", "###     ", "###     ", "###     ", " ###    ", " ###    ", "  ###   ",
          "   ###  ", "    ### ", "     ###"},
         0},
        {"closing brace",
         {"###     ", "  ##    ", "   ##   ", "   ##   ", "   ##   ", "   ##   ",
          "   ##   ", "   ##   ", "   ##   ", "    ##  ", "     ###", "      ##",
          "     ###", "    ##  ", "   ##   ", "   ##   ", "   ##   ", "   ##   ",
          "   ##   ", "   ##   ", "   ##   ", "  ##    ", "###     "},
         0},
        {"slanting parenthesis",
         {"       ###", "      ### ", "      ### ", "     ###  ", "     ###  ", "    ###   ",
          "    ###   ", "   ###    ", "   ###    ", "  ###     ", "  ###     ", " ###      ",
          " ###      ", "###       ", "###       ", "###       ", "###       "},
         0},
        {"diamond",
         {"    ##    ", "   ####   ", "  ##  ##  ", " ##    ## ", "##      ##", "##      ##",
          " ##    ## ", "  ##  ##  ", "   ####   ", "    ##    ", "    ##    ", "   ####   ",
          "  ##  ##  ", " ##    ## ", "##      ##"},
         0},
        {"too short", {"   ##", "  ## ", " ##  ", "##   ", " ##  ", "  ## ", "   ##"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AngleShapeOf(Bits(Draw('(', c.art))), c.want);
    }
    EXPECT_EQ(AngleShapeOf(GlyphBits{}), 0);
}

// Separates the asterisk from other marks that are also about as wide as high, using the number of
// spokes that reach the edge of the box and the ink where they meet.
TEST_F(ShapeTest, ABlotOfSpokesIsAnAsterisk) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // Five or six spokes pass, and the multiplication sign with its four ends does not. The
    // pinholes case has single blank columns beside the hub, in the row "#### # # ####"; these
    // must not be taken for the open middle of a ring. The smallest drawing, 5 by 3, is refused
    // for its size.
    const Case cases[] = {
        {"six spokes", {"   ##   ##   ", "   ###  ###  ", "    ##  ##   ", "     ####    ",
                        "##### ## ####", "#############", " ##  ###   ##", "    ##  ##   ",
                        "   ###  ###  ", "   ###  ###  ", "   ###  ###  "},
         true},
        {"five spokes", {"     ###     ", "     ###     ", "     ###     ", "#    ###    #",
                         "####  #  ####", "  #########  ", "    #####    ", "   ### ###   ",
                         "  ###   ###  ", "  ##     ##  ", " ##       ## "},
         true},
        {"five spokes with pinholes at the hub",
         {"     ###     ", "     ###     ", "#    ###    #", "#### # # ####", "  #########  ",
          "    ## ##    ", "   ### ###   ", "  ###   ###  ", " ##       ## "},
         true},
        {"ring", {"   #####   ", "  ##   ##  ", " ##     ## ", "##       ##", "##       ##",
                  "##       ##", " ##     ## ", "  ##   ##  ", "   #####   "},
         false},
        {"e", {"   #####   ", "  ##   ##  ", " ##     ## ", "###########", "##         ",
               "##         ", " ##     ## ", "  ##   ##  ", "   #####   "},
         false},
        {"multiplication sign", {"##       ##", " ##     ## ", "  ##   ##  ", "   ## ##   ",
                                 "    ###    ", "   ## ##   ", "  ##   ##  ", " ##     ## ",
                                 "##       ##"},
         false},
        {"caret", {"     ###     ", "    #####    ", "   ### ###   ", "   ##   ##   ",
                   "  ##     ##  ", "  ##     ##  ", " ##       ## ", "##         ##"},
         false},
        {"two quotes", {"###   ###", "###   ###", "###   ###", " ##    ##", " ##    ##",
                        " #     # ", " #     # "},
         false},
        {"too small", {" # # ", "#####", " # # "}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsteriskShapeIs(Bits(Draw(127, c.art))), c.want);
    }
    EXPECT_FALSE(AsteriskShapeIs(GlyphBits{}));
}

// Shows that `blunt` loosens only the count of spoke ends and leaves the other conditions in
// force.
TEST_F(ShapeTest, BluntSpokesAreAnAsteriskOnlyWhenNotchesPartThem) {
    // A heavy typewriter's asterisk: its spokes merge at the box's corners,
    // so they touch the edges four times, but notches stay between them.
    const std::vector<std::string> heavy_star = {
        "           #            ", "          ###           ", "          ####          ",
        "      #   ##### ##      ", "   ##### ##########     ", "   #################    ",
        "   ##################   ", "    ################    ", "     ###############    ",
        "   # ############# ###  ", "  ##################### ", "####################### ",
        "####################### ", "####################### ", "     ############# #### ",
        "     ################   ", "    ##################  ", "   ###################  ",
        "   ##### #############  ", "   ####  ###### ######  ", "   ###    #####  ####   ",
        "         #######  ###   ", "         ######         ", "          #####         ",
        "          ####          "};
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool blunt;
        bool want;
    };
    // The same heavy star is asked twice, so the flag alone turns the answer from false to true.
    // The filled dot and the heavy ring are asked with the flag set and are still refused: the dot
    // has no notches in its outline, and the ring has a blank middle where the spokes should meet.
    const Case cases[] = {
        {"heavy star, blunt allowed", heavy_star, true, true},
        {"heavy star, five ends wanted", heavy_star, false, false},
        {"filled dot",
         {"    #####    ", "  #########  ", " ########### ", "#############", "#############",
          "#############", "#############", " ########### ", "  #########  ", "    #####    "},
         true,
         false},
        {"heavy ring",
         {"   #######   ", "  #########  ", " ####   #### ", "####     ####", "####     ####",
          "####     ####", " ####   #### ", "  #########  ", "   #######   "},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsteriskShapeIs(Bits(Draw(127, c.art)), c.blunt), c.want);
    }
}

// The strokes must end in the corners of the box and cross once in its middle; where the ends lie
// separates a cross from a plus with the same crossing.
TEST_F(ShapeTest, TwoStrokesCrossingCornerToCornerAreACross) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // The accepted drawings are 11 wide and 9 high, and serifs that widen the ends to 4 pixels do
    // no harm. The plus ends in the middle of each side, and the asterisk adds a spoke at the top
    // between the corners. The drawing of 16 by 7 has the right strokes but is over twice as wide
    // as high, and the 5 by 5 one is too small.
    const Case cases[] = {
        {"multiplication sign", {"##       ##", " ##     ## ", "  ##   ##  ", "   ## ##   ",
                                 "    ###    ", "   ## ##   ", "  ##   ##  ", " ##     ## ",
                                 "##       ##"},
         true},
        {"x with serifs", {"####   ####", " ##     ## ", "  ##   ##  ", "   ## ##   ", "    ###    ",
                           "   ## ##   ", "  ##   ##  ", " ##     ## ", "####   ####"},
         true},
        {"plus", {"    ###    ", "    ###    ", "    ###    ", "###########", "###########",
                  "    ###    ", "    ###    ", "    ###    ", "    ###    "},
         false},
        {"ring", {"   #####   ", "  ##   ##  ", " ##     ## ", "##       ##", "##       ##",
                  "##       ##", " ##     ## ", "  ##   ##  ", "   #####   "},
         false},
        {"s", {"  ######  ", " ##    ## ", " ##       ", "  ###     ", "    ####  ", "       ## ",
               "        ##", " ##    ## ", "  ######  "},
         false},
        {"asterisk", {"     ###     ", "     ###     ", "     ###     ", "#    ###    #",
                      "####  #  ####", "  #########  ", "    #####    ", "   ### ###   ",
                      "  ###   ###  ", "  ##     ##  ", " ##       ## "},
         false},
        {"too wide", {"##            ##", "  ##        ##  ", "    ##    ##    ", "      ####      ",
                      "    ##    ##    ", "  ##        ##  ", "##            ##"},
         false},
        {"too small", {"#   #", " # # ", "  #  ", " # # ", "#   #"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrossShapeIs(Bits(Draw('x', c.art))), c.want);
    }
    EXPECT_FALSE(CrossShapeIs(GlyphBits{}));
}

// Both halves of the sign are needed, the bowl on the upper left and the two stems on the right,
// so the drawings are put together from an upper part and a repeated lower row.
TEST_F(ShapeTest, ABowlHungFromTwoStemsIsAPilcrow) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    const std::vector<std::string> stems(9, "     ##  ## ");
    // Takes the upper part by value, so the rows are added to a copy and a shared drawing such as
    // stem_left can be used twice. Eight upper rows and nine added ones make 17 in each of these
    // cases, which keeps height from deciding between them.
    auto under = [](std::vector<std::string> upper, const std::string& row) {
        upper.insert(upper.end(), 9, row);
        return upper;
    };
    auto with_stems = [&](const std::vector<std::string>& upper) {
        return under(upper, stems.front());
    };
    const std::vector<std::string> filled = {"  ##########", " ###########", "#######  ## ",
                                             "#######  ## ", "#######  ## ", "#######  ## ",
                                             " ######  ## ", "  #####  ## "};
    const std::vector<std::string> outlined = {"  ##########", " ##   ## ## ", "##    ## ## ",
                                               "##    ## ## ", "##    ## ## ", " ##   ## ## ",
                                               "  ###### ## ", "     ## ## "};
    const std::vector<std::string> bowl_one_stem = {"  ######### ", " ##     ##  ", "##      ##  ",
                                                    "##      ##  ", "##      ##  ", " ##     ##  ",
                                                    "  #######   ", "        ##  "};
    // A stem down the left with its bowl to the right. It is tried once alone and once over a
    // lower row that also has the two right-hand stems, because those stems must not be enough
    // when a stroke on the left runs down to the foot as well.
    const std::vector<std::string> stem_left = {"########    ", "##     ##   ", "##      ##  ",
                                                "##      ##  ", "##     ##   ", "########    ",
                                                "##          ", "##          "};
    const Case cases[] = {
        {"filled bowl", with_stems(filled), true},
        {"outlined bowl", with_stems(outlined), true},
        {"one stem under the bowl", under(bowl_one_stem, "        ##  "), false},
        {"a stem on the left", under(stem_left, "##          "), false},
        {"a stem on the left beside two", under(stem_left, "##   ##  ## "), false},
        {"two stems without a bowl", std::vector<std::string>(17, "     ##  ## "), false},
        {"too short", {"  ######", "####  ##", "####  ##", " ###  ##", "   #  ##", "   #  ##"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PilcrowShapeIs(Bits(Draw(127, c.art))), c.want);
    }
    EXPECT_FALSE(PilcrowShapeIs(GlyphBits{}));
}

// The sign is told by how often its middle column meets ink, which is once more than for a plain S
// or an 8.
TEST_F(ShapeTest, TwoStackedEssesAreASectionSign) {
    const std::vector<std::string>& section = SectionArt();
    // Going down column 5 of this S there is ink in row 0, in rows 5 and 6 and in row 11. That
    // makes three crossings, one fewer than the least a section sign has.
    const std::vector<std::string> ess = {
        "   ######  ", "  ##    ## ", " ##       ", " ##       ", "  ###     ", "   ####   ",
        "     ###  ", "       ## ", "       ## ", "       ## ", " ##    ## ", "  ######  "};
    const std::vector<std::string> eight = {
        "  ######  ", " ##    ## ", " ##    ## ", "  ##  ##  ", "   ####   ", "  ##  ##  ",
        " ##    ## ", "##      ##", "##      ##", "##      ##", " ##    ## ", "  ######  "};
    EXPECT_TRUE(SectionShapeIs(Bits(Draw('S', section))));
    EXPECT_FALSE(SectionShapeIs(Bits(Draw('S', ess)))) << "three crossings";
    EXPECT_FALSE(SectionShapeIs(Bits(Draw('8', eight)))) << "three crossings, not narrow";
    EXPECT_FALSE(SectionShapeIs(GlyphBits{}));
}

// The flat foot and the open figure over it are both required; a percent sign fails on its ring.
TEST_F(ShapeTest, AFigureOnAFlatFootLowOnTheRightIsAHalf) {
    const std::vector<std::string>& half = HalfArt();
    const std::vector<std::string>& percent = PercentArt();
    EXPECT_TRUE(HalfShapeIs(Bits(Draw('%', half))));
    EXPECT_FALSE(HalfShapeIs(Bits(Draw('%', percent)))) << "a ring";
    // Works on a copy so that the percent drawing stays as it is. Only the last row changes, to a
    // foot of ten pixels on the right. The ring above it is still closed, so the foot by itself
    // must not make a half.
    std::vector<std::string> closed = percent;  // a ring standing on a flat foot
    closed.back() = "  ###            ########## ";
    EXPECT_FALSE(HalfShapeIs(Bits(Draw('%', closed))));
    // Solid ink, 14 wide and 20 high, has ink low on the right and a flat foot too, but no figure
    // that could be made out there.
    EXPECT_FALSE(HalfShapeIs(Bits(Draw('%', std::vector<std::string>(20, std::string(14, '#'))))))
        << "a blot";
    EXPECT_FALSE(HalfShapeIs(GlyphBits{}));
}

// Looks for three things together: the bar, a single stem under it on the right, and a stroke
// above it that moves left on the way down.
TEST_F(ShapeTest, ABarLowWithAStemUnderItAndASlantOverItIsAFour) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // Caladea's 4 (open at the top) as rendered at 300 dpi, a closed 4, and
    // glyphs with a bar or a stem that are no 4.
    const std::vector<std::string>& open4 = OpenFourArt();
    // The first ink moves from column 10 to column 1 over the ten rows above the bar, one column a
    // row: this is the slant. The bar fills the 16 columns in rows 10 and 11, and the stem goes on
    // below it in columns 11 to 13.
    const std::vector<std::string> closed4 = Join(
        {{"          ####  ", "         #####  ", "        ######  ", "       ### ###  ",
          "      ###  ###  ", "     ###   ###  ", "    ###    ###  ", "   ###     ###  ",
          "  ###      ###  ", " ###       ###  "},
         Rows(2, "################"), Rows(5, "           ###  ")});
    // Has the full-width bar and a stem under it, but the stem stands in the middle, and the ink
    // above the bar stays in columns 7 to 9, so nothing slants.
    const std::vector<std::string> plus = Join(
        {Rows(8, "       ###      "), Rows(2, "################"), Rows(5, "       ###      ")});
    // A closed bowl low in the glyph, but no row has ink across the full 16 columns, so there is
    // no bar for a stem to hang from.
    const std::vector<std::string> six = Join(
        {{"     #######    ", "   ###     ##   ", "  ###           ", " ###            "},
         Rows(3, "###             "),
         {"### ########    ", "#####     ###   ", "####       ### "},
         Rows(4, "###         ### "),
         {" ###       ###  ", "  ###     ###   ", "   ########     "}});
    // Like a 4, this letter has a stroke on the right above a wide bar. Under the bar, however,
    // there are two strokes, the side of the bowl and the stem, where a 4 has one.
    const std::vector<std::string> a_letter = Join(
        {{"   ########     ", "  ##      ###   ", "           ###  ", "           ###  ",
          "   ############ ", " ####      ###  ", "###         ### "},
         Rows(3, "###         ### "),
         {" ###       #### ", "  ######### #### "}});
    // P052's 4 at 12 points: a hairline slant and a foot under its stem.
    const std::vector<std::string> serif4 = {
        "                  #      ", "               ####      ", "              #####      ",
        "              #####      ", "             ######      ", "             ######      ",
        "            ## ####      ", "           ##  ####      ", "           ##  ####      ",
        "          ##   ####      ", "          #    ####      ", "         ##    ####      ",
        "        ##     ####      ", "        ##     ####      ", "       ##      ####      ",
        "       #       ####      ", "      ##       ####      ", "     ##        ####      ",
        "     ##        ####      ", "    ##         ####      ", "   ##          ####      ",
        "   ##          ####      ", "  ##           ####      ", "  ###################### ",
        " ####################### ", " ####################### ", "               ####      ",
        "               ####      ", "               ####      ", "               ####      ",
        "               ####      ", "               ####      ", "              ######     ",
        "            ##########   ", "         ###############  "};
    // The serif 4 shows how far a foot may spread: its stem is 4 wide and its last three rows are
    // 6, 10 and 15. The last case ends with its bar, so no stem hangs under it and it is refused
    // although the bar is full width.
    const Case cases[] = {{"open 4", open4, true},
                          {"serif 4", serif4, true},
                          {"closed 4", closed4, true},
                          {"plus", plus, false},
                          {"six", six, false},
                          {"a", a_letter, false},
                          {"bar at the foot", Join({Rows(10, "        ###     "), Rows(2, "################")}),
                           false}};
    for (const Case& c : cases) {
        EXPECT_EQ(FourShapeIs(Bits(Draw('a', c.art))), c.want) << c.name;
    }
    EXPECT_FALSE(FourShapeIs(GlyphBits{}));
}

// The refused figures each share something with a 3: the S and the 5 have its lower bowl, and the
// J has its open left side.
TEST_F(ShapeTest, AFigureOpenOnItsLeftWithAnArmIsAThree) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // In row 6 of 17, inside the middle third, the spine starts at column 1, within the left
    // quarter of the 16 columns. A 3 must be blank there.
    const std::vector<std::string> s_letter = Join(
        {{"    ########    ", "  ###      ###  ", " ###          # "},
         Rows(3, "###             "),
         {" ####           ", "  ######        ", "    ########    ", "        ######  ",
          "           #### "},
         Rows(3, "             ###"),
         {"#           ### ", " ###      ###  ", "   ########     "}});
    // The left side is open through the first 14 rows and the stroke stands on the right, as in a
    // 3. What it lacks is the arm reaching in from left of the middle at mid-height.
    const std::vector<std::string> j_letter = Join(
        {Rows(14, "          ###   "), {"###       ###   ", " ###     ###    ", "  ########      "}});
    // The upright on the left runs down to row 5 and the bar in row 6 starts at column 2, so the
    // left quarter has ink inside the middle third of the 16 rows.
    const std::vector<std::string> five = Join(
        {{"  ############# "}, Rows(5, "  ###          "),
         {"  ##########    ", "          ###   "}, Rows(5, "           ### "),
         {"###        ###  ", " ###     ###    ", "  ########      "}});
    const Case cases[] = {{"curled 3", CurledThreeArt(), true},
                          {"S", s_letter, false},
                          {"J", j_letter, false},
                          {"5", five, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(ThreeShapeIs(Bits(Draw('S', c.art))), c.want) << c.name;
    }
    EXPECT_FALSE(ThreeShapeIs(GlyphBits{}));
}

// Counting crossings is not enough here, since an accent adds one to a plain e; the glyph must
// also hang together from top to bottom.
TEST_F(ShapeTest, ARingAroundALetterIsAnAtSign) {
    const std::vector<std::string>& at = AtArt();
    const std::vector<std::string>& e = SmallEArt();
    EXPECT_TRUE(AtShapeIs(Bits(Draw('e', at))));
    EXPECT_FALSE(AtShapeIs(Bits(Draw('e', e))));
    // An e with an acute accent is crossed four times too, but in two pieces.
    std::vector<std::string> e_acute = {"       ##   ", "      ##    ", "     ##     ", "            "};
    // The fourth row put before the e is blank, and that row is what makes two pieces. Without it
    // the stroke would sit directly on the letter and the case would no longer test the rule it is
    // meant for.
    e_acute.insert(e_acute.end(), e.begin(), e.end());
    EXPECT_FALSE(AtShapeIs(Bits(Draw('e', e_acute))));
    EXPECT_FALSE(AtShapeIs(GlyphBits{}));
}

// The stem is looked for at the top, where nothing may stand beside it, and the closed bowl below;
// each refused figure lacks one of the two or has a bowl too many.
TEST_F(ShapeTest, AStemOverALowClosedBowlIsASmallB) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // In the plain b the stem stands alone in rows 0 to 4 of 14, which covers the upper fifth, and
    // its serifed relative passes as well. The d has the same bowl with its stem in columns 7 to 9
    // of 10. The 6 closes a bowl but is crossed twice in row 1, where its top curls over. The 8
    // closes two bowls, and the blot closes none.
    const Case cases[] = {
        {"typewriter b, serif on the stem",
         {"#####        ", "#####        ", "  ###        ", "  ###        ", "  ###        ",
          "  ###        ", "  ### ####   ", "  #########  ", "  ####   ### ", "  ###     ###",
          "  ###     ###", "  ###     ###", "  ###     ###", "  ####   ### ", " ########### ",
          " ##### ####  "},
         true},
        {"plain b",
         {"###       ", "###       ", "###       ", "###       ", "###       ", "### ####  ",
          "######### ", "####   ###", "###     ##", "###     ##", "###     ##", "####   ###",
          "######### ", "### ####  "},
         true},
        {"S, open on both sides",
         {"   ######  ", "  ##    ## ", " ##        ", " ##        ", "  ###      ", "   ####    ",
          "     ###   ", "       ##  ", "        ## ", "        ## ", " ##    ##  ", "  ######   "},
         false},
        {"6, curled right at its top",
         {"    ####  ", "   ##  ## ", "  ##      ", " ##       ", " ##       ", "## ####   ",
          "#######   ", "###   ##  ", "##     ## ", "##     ## ", "##     ## ", " ##   ##  ",
          "  #####   "},
         false},
        {"d, its stem on the right",
         {"       ###", "       ###", "       ###", "       ###", "       ###", "  #### ###",
          " #########", "###   ####", "##     ###", "##     ###", "##     ###", "###   ####",
          " #########", "  #### ###"},
         false},
        {"8, two bowls",
         {"  ######  ", " ##    ## ", " ##    ## ", " ##    ## ", "  ##  ##  ", "   ####   ",
          "  ##  ##  ", " ##    ## ", "##      ##", "##      ##", "##      ##", " ##    ## ",
          "  ######  "},
         false},
        {"o, too low to hold a stem",
         {"  ####  ", " ##  ## ", "##    ##", "##    ##", "##    ##", " ##  ## ", "  ####  "},
         false},
        {"a blot", Rows(14, "##########"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StemBowlShapeIs(Bits(Draw('S', c.art))), c.want);
    }
    EXPECT_FALSE(StemBowlShapeIs(GlyphBits{}));
}

// Names the mark from its own rows only; the letter below is drawn in to show that it does not
// disturb the answer.
TEST_F(ShapeTest, TheAccentDrawnAboveALetterNamesItsMark) {
    const std::vector<std::string>& e = SmallEArt();
    struct Case {
        const char* name;
        std::vector<std::string> mark;
        AccentMark want;
    };
    // A lean may be steep: the eighth row of the steep acute starts only 3 columns left of the
    // first, while the upright stroke does not move and gets no name. A flag that splits the head
    // into two runs of ink leaves an acute an acute. Two blots make a diaeresis only if they stand
    // on the same rows; the dot and stroke that lie in rows 0-1 and 2-3 do not.
    const Case cases[] = {
        {"acute", {"       ###  ", "      ###   ", "     ###    ", "    ###     "}, kAccentAcute},
        {"grave", {"  ###       ", "   ###      ", "    ###     ", "     ###    "}, kAccentGrave},
        {"acute with a flag on its head",
         {"      #   ##", "     ##### ", "     ####  ", "    ####   ", "    ###    ", "    #      "},
         kAccentAcute},
        {"steep acute",
         {"     ##  ", "    ###  ", "    ###  ", "   ###   ", "   ##    ", "   ##    ", "  ##     ",
          "  ##     "},
         kAccentAcute},
        {"upright stroke", Rows(6, "    ##    "), kAccentNone},
        {"circumflex", {"     ##     ", "    ####    ", "   ##  ##   ", "  ##    ##  "},
         kAccentCircumflex},
        {"diaeresis", Rows(3, "  ###  ###  "), kAccentDiaeresis},
        {"diaeresis of dots standing apart", Rows(4, "####     ####"), kAccentDiaeresis},
        {"tilde", {" ###     ## ", "#####   ### ", "##  ####### ", "#     ###   "}, kAccentTilde},
        {"ring", {"   ####   ", "  ##  ##  ", "  ##  ##  ", "   ####   "}, kAccentRing},
        {"one dot", Rows(3, "    ###     "), kAccentNone},
        {"dot and stroke apart, not side by side",
         {"  ##        ", "  ##        ", "        ##  ", "        ##  "},
         kAccentNone},
        {"three dots", Rows(3, "## ## ##"), kAccentNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is copied because the case is const, then a blank row and the e are put under
        // it. The range ends at the mark's own last row, so neither the blank row nor the letter
        // belongs to what is read.
        std::vector<std::string> art = c.mark;
        art.push_back("            ");
        art.insert(art.end(), e.begin(), e.end());
        const int mark_rows = static_cast<int>(c.mark.size());
        EXPECT_EQ(AccentMarkOf(Bits(Draw(130, art)), 0, mark_rows), c.want);
    }
    // The range asks for four rows of a bitmap that has none. The answer must come without a read
    // through the null pointer.
    EXPECT_EQ(AccentMarkOf(GlyphBits{}, 0, 4), kAccentNone);
}

// The lean is measured by the middle of the stroke on each row, so a stroke whose width changes on
// the way down is not taken for a leaning one.
TEST_F(ShapeTest, AStrokeLeaningRightGoingDownIsAGrave) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // The short grave sits just on the limit: its middle goes from 1.5 to 3.5, which is 2 columns
    // in 4 rows, exactly half. The steep stroke makes the same move in 6 rows, a third, and is
    // refused here. The italic apostrophe leans the other way, and the stroke that turns back ends
    // where it could have started.
    const Case cases[] = {
        {"grave", {"#####     ", " #####    ", "  ####    ", "  #####   ", "   ####   ",
                   "    ####  ", "     #### "},
         true},
        {"short grave", {"####  ", " #### ", " #### ", "  ####"}, true},
        {"steep stroke", {"####  ", "####  ", " #### ", " #### ", "  ####", "  ####"}, false},
        {"straight apostrophe", Join({Rows(7, " #### "), Rows(4, "  ### "), Rows(1, "  ##  ")}),
         false},
        {"tapered apostrophe", Join({Rows(8, "####"), Rows(2, "### "), Rows(2, " ## ")}), false},
        {"italic apostrophe", {"   ####", "   ####", "  #### ", "  ###  ", " ###   ", " ##    "},
         false},
        {"closing quote", {" ###", "####", "####", " ###", "  ##", " ## ", "##  "}, false},
        {"lean that turns back", {"###    ", " ###   ", "  ###  ", "   ### ", "  ###  ", " ###   "},
         false},
        {"two strokes", {"##    ", " ##   ", "      ", "   ## ", "    ##"}, false},
        {"too short", {"###   ", "  ### ", "   ###"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GraveShapeIs(Bits(Draw('\'', c.art))), c.want);
    }
    EXPECT_FALSE(GraveShapeIs(GlyphBits{}));
}

// Complements the colon test: two dots of one size are a colon, and a lower block that is clearly
// longer has a tail.
TEST_F(ShapeTest, ACommaTallerThanItsDotIsASemicolon) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // The semicolon's comma has 8 rows against a dot of 5 and is 5 wide, so it is both taller than
    // the dot and taller than wide. A lower dot of 5 rows over one of 4 is only a single row
    // taller, short of the two that are needed. The wide blot is two rows taller than its dot, but
    // its 5 rows are fewer than its 7 columns.
    const Case cases[] = {
        {"semicolon", Join({Rows(5, " ### "), Rows(12, "     "), Rows(5, "#####"), Rows(2, "  ###"),
                            Rows(1, "   # ")}),
         true},
        {"thin tail", Join({Rows(3, "### "), Rows(10, "    "), Rows(4, "####"), Rows(4, "  # ")}),
         true},
        {"colon", Join({Rows(5, "#####"), Rows(12, "     "), Rows(5, "#####")}), false},
        {"lower dot a row taller", Join({Rows(4, "####"), Rows(10, "    "), Rows(5, "####")}),
         false},
        {"lower blot wide", Join({Rows(3, "###    "), Rows(8, "       "), Rows(5, "#######")}),
         false},
        {"one blot", Rows(9, "####"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SemicolonShapeIs(Bits(Draw(':', c.art))), c.want);
    }
    EXPECT_FALSE(SemicolonShapeIs(GlyphBits{}));
}

// The left edge decides. The right sides of a B and an 8 can look alike, so the drawings differ
// mainly in whether the first ink stays in one column past the waist.
TEST_F(ShapeTest, AStraightLeftStemIsNoEight) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    const std::vector<std::string> bowl = {"###     ##", "###      #", "###      #", "###     ##"};
    // Starts a column further in at its top and bottom rows, the way a round bowl does. Set into
    // the same layout of 15 rows as the B, it leaves the left edge as the thing that differs.
    const std::vector<std::string> eight_bowl = {" ##     ##", "##       #", "##       #",
                                                 " ##     ##"};
    // At these widths a sixteenth is less than a pixel, so the allowance is one pixel. The
    // thickened 8 starts at column 0 in its bowls and at column 2 in its waist, one pixel too
    // many. The wide serifs of the second B start two columns left of its stem, but they fill only
    // the first and last row, which lie in the sixths left out. The solid blot has a straight edge
    // but no row crossed twice.
    const Case cases[] = {
        {"B", Join({{"########  "}, bowl, {"######### "}, bowl, bowl, {"######### "}}), true},
        {"B with wide serifs",
         Join({{"##########  "}, Rows(4, "  ###     ##"), {"  ######### "}, Rows(8, "  ###     ##"),
               {"########### "}}),
         true},
        {"8",
         Join({{"  ######  "}, eight_bowl, {"   ####   "}, eight_bowl, eight_bowl,
               {"  ######  "}}),
         false},
        {"8 thickened, its waist a pixel or two in",
         Join({Rows(2, " ######## "), Rows(4, "####  ####"), Rows(3, "  ######  "),
               Rows(6, "####  ####"), Rows(2, " ######## ")}),
         false},
        {"stem in the middle", Join({Rows(2, "##########"), Rows(10, "    ##    "),
                                     Rows(2, "##########")}),
         false},
        {"solid blot", Rows(15, "##########"), false},
        {"too short", Rows(6, "##  ##"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LeftStemShapeIs(Bits(Draw('8', c.art))), c.want);
    }
    EXPECT_FALSE(LeftStemShapeIs(GlyphBits{}));
}

// Reads the column between the stems, where only the two bars should leave ink.
TEST_F(ShapeTest, TwoBarsAcrossTwoStemsAreAHash) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // In the first hash, column 4 has ink in rows 3-4 and 8-9 and nowhere else: two runs of 2
    // rows, under the quarter of 13 rows. The 8 has ink there in rows 0, 4 and 10, and the H only
    // in rows 4-5. In the last case the upper bar is the top row itself, so the blank above it is
    // missing.
    const Case cases[] = {
        {"hash",
         {"  ##  ## ", "  ##  ## ", "  ##  ## ", "#########", "#########", "  ##  ## ", "  ##  ## ",
          " ##  ##  ", "#########", "#########", " ##  ##  ", " ##  ##  ", " ##  ##  "},
         true},
        {"slanted stems",
         {"   ##   ##", "   ##   ##", "##########", "##########", "  ##   ## ", "  ##   ## ",
          "##########", "##########", " ##   ##  ", " ##   ##  "},
         true},
        {"eight",
         {"  #####  ", " ##   ## ", " ##   ## ", " ##   ## ", "  #####  ", " ##   ## ", "##     ##",
          "##     ##", "##     ##", " ##   ## ", "  #####  "},
         false},
        {"H",
         {"##     ##", "##     ##", "##     ##", "##     ##", "#########", "#########", "##     ##",
          "##     ##", "##     ##", "##     ##", "##     ##"},
         false},
        {"bars reach the top",
         {"#########", "#########", "  ##  ## ", "  ##  ## ", "  ##  ## ", "  ##  ## ", " ##  ##  ",
          "#########", "#########", " ##  ##  ", " ##  ##  "},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HashShapeIs(Bits(Draw('#', c.art))), c.want);
    }
    EXPECT_FALSE(HashShapeIs(GlyphBits{}));
}

// The steep stroke, which the plain reading refuses, returns here with the opposite answer: 2
// columns in 6 rows is just a third. The typewriter grave moves 4 columns in 11 rows, more than a
// third but less than half. The upright one moves 2 in 12 and fails even this limit.
TEST_F(ShapeTest, ASteepGraveLeansAThirdOfItsHeight) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    // Read steep: the stroke must still run right going down, by a third of
    // its height at least.
    const Case cases[] = {
        {"typewriter grave",
         {"###    ", "###    ", "####   ", " ###   ", " ###   ", "  ###  ", "  ###  ", "   ### ",
          "   ### ", "    ###", "    ###"},
         true},
        {"steep stroke", {"####  ", "####  ", " #### ", " #### ", "  ####", "  ####"}, true},
        {"too upright", Join({Rows(4, "###  "), Rows(4, " ### "), Rows(4, "  ###")}), false},
        {"straight apostrophe", Join({Rows(7, " #### "), Rows(4, "  ### "), Rows(1, "  ##  ")}),
         false},
        {"italic apostrophe",
         {"   ####", "   ####", "  #### ", "  ###  ", " ###   ", " ##    "},
         false},
        {"lean that turns back",
         {"###    ", " ###   ", "  ###  ", "   ### ", "  ###  ", " ###   "},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GraveShapeIs(Bits(Draw('\'', c.art)), true), c.want);
    }
}

// The answer is a count, and 0 stands for any shape that is not made of solid strokes, so a caller
// may use it as a yes or no as well.
TEST_F(ShapeTest, SolidBlotsSideBySideAreTheStrokesOfAQuote) {
    const std::vector<std::string> stroke = {" ### ", "#####", "#####", "#####", " ####",
                                             "  ###", "  ## ", "  ## ", " ##  ", "##   "};
    std::vector<std::string> pair;
    std::vector<std::string> apart;
    // Both pairs are built from the same stroke, row by row, so the space between them is the only
    // difference. Two columns keep them a pair; a space more than twice as wide as a stroke does
    // not.
    for (const std::string& r : stroke) {
        pair.push_back(r + "  " + r);
        apart.push_back(r + "            " + r);
    }
    struct Case {
        const char* name;
        std::vector<std::string> art;
        int want;
    };
    // The hollow stroke has the outline of a good blot, but its middle rows are crossed twice. The
    // caret starts as one run and forks, and the wide blot is 9 across and only 3 high. The dot
    // under a stroke fails on the blank rows between them, since each row in the range needs its
    // ink.
    const Case cases[] = {
        {"one stroke", stroke, 1},
        {"two strokes", pair, 2},
        {"strokes far apart", apart, 0},
        {"ring", {" #### ", "##  ##", "#    #", "#    #", "##  ##", " #### "}, 0},
        {"tilde", {" ##    #", "#### ###", "#  ###  "}, 0},
        {"caret", {"  ##  ", " #### ", "##  ##", "#    #"}, 0},
        {"wide blot", Rows(3, "#########"), 0},
        {"hollow stroke", {"####", "#  #", "#  #", "#  #", "####"}, 0},
        {"three strokes", Join({Rows(6, "## ## ##")}), 0},
        {"stroke and dot under it", Join({Rows(5, "###"), Rows(2, "   "), Rows(2, "###")}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GlyphBits bits = Bits(Draw('e', c.art));
        EXPECT_EQ(QuoteBlotsOf(bits, 0, bits.h), c.want);
    }
    // Rows outside the range are not read.
    const GlyphBits two = Bits(Draw('l', Join({stroke, Rows(4, "     "), Rows(5, " ### ")})));
    // The same glyph is read twice. Rows 0 to 9 hold just the stroke and give 1; the full 19 rows
    // take in 4 blank rows and a second block below, and the answer drops to 0. A caller therefore
    // has to cut the range to the block it wants.
    EXPECT_EQ(QuoteBlotsOf(two, 0, 10), 1);
    EXPECT_EQ(QuoteBlotsOf(two, 0, two.h), 0);
    EXPECT_EQ(QuoteBlotsOf(GlyphBits{}, 0, 5), 0);
}

// The two edges start at -1, a value no row can have, so the checks below show that they were
// written.
TEST_F(ShapeTest, TwoBlocksOfRowsAreFoundWithTheirEdges) {
    int upper_end = -1;
    int lower_start = -1;
    EXPECT_TRUE(TwoRowBlocksOf(Bits(Draw('l', Join({Rows(4, "##"), Rows(3, "  "), Rows(5, "##")}))),
                               &upper_end, &lower_start));
    // Blocks of 4 and 5 rows with 3 blank rows between them give 4 and 7. Rows [0, 4) are then the
    // upper block, and 7 - 4 is the height of the gap, with nothing to add or take away.
    EXPECT_EQ(upper_end, 4);
    EXPECT_EQ(lower_start, 7);
    // One block and three blocks are both refused, because the answer promises exactly two. The
    // edges are not looked at after a refusal, so nothing here says what they hold then.
    EXPECT_FALSE(TwoRowBlocksOf(Bits(Draw('l', Rows(8, "##"))), &upper_end, &lower_start));
    EXPECT_FALSE(TwoRowBlocksOf(
        Bits(Draw('l', Join({Rows(2, "##"), Rows(2, "  "), Rows(2, "##"), Rows(2, "  "), Rows(2, "##")}))),
        &upper_end, &lower_start));
    EXPECT_FALSE(TwoRowBlocksOf(GlyphBits{}, &upper_end, &lower_start));
}

// Two of the refused drawings are made from the question mark itself by changing three rows, so
// each shows one condition failing while the rest of the figure stays right.
TEST_F(ShapeTest, AQuestionMarkHasItsDotApartUnderAHookOfTwoStrokes) {
    std::vector<std::string> joined = QuestionMarkArt();  // the dot run into the stem
    // operator[] on a vector checks no bounds. This loop and the next one need the drawing to keep
    // at least 18 rows, with the gap in rows 12 to 14 and the dot in rows 15 to 17; a new drawing
    // of another height needs new numbers here.
    for (int r = 12; r < 15; ++r) {
        joined[r] = "     ##    ";
    }
    std::vector<std::string> bar = QuestionMarkArt();  // a bar under it, not a dot
    for (int r = 15; r < 18; ++r) {
        bar[r] = "###########";
    }
    // Has the same gap and a dot 3 wide, well within half of 11 columns. It fails on the hook: no
    // row over the dot is crossed twice.
    const std::vector<std::string> exclamation =
        Join({Rows(12, "    ###    "), Rows(3, "           "), Rows(3, "    ###    ")});
    struct Case {
        const char* name;
        std::vector<std::string> art;
        bool want;
    };
    const Case cases[] = {
        {"question mark", QuestionMarkArt(), true},
        {"seven", SevenArt(), false},
        {"dot joined to the hook", joined, false},
        {"bar under the hook", bar, false},
        {"exclamation mark: one stroke over the dot", exclamation, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The width is passed in because the bitmap knows it only in whole bytes. Half of 11
        // columns allows a dot of 5, while half of Cols(), at least 16, would let one of 8
        // through.
        EXPECT_EQ(QuestionMarkShapeIs(Bits(Draw('?', c.art)), 11), c.want);
    }
    EXPECT_FALSE(QuestionMarkShapeIs(GlyphBits{}, 11));
}

// Goes through the dispatch, so the returned kind and the eight bytes are checked together. They
// say different things: the kind classes the stroke, and the bytes carry the decision or the set
// still open.
TEST_F(ShapeTest, StemTestKeepsTheSetsOfStemCharacters) {
    int ret = 0;
    // Under five rows: no opinion.
    ShapeResult r = Dispatch(Draw('l', Rows(4, "##")), &ret);
    EXPECT_EQ(r.b[0], 0);
    EXPECT_EQ(ret, 0);
    // A plain bar: kind 1, "1", "I" and "l" possible.
    r = Dispatch(Draw('l', Rows(24, "###")), &ret);
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(r.b[0], 127);
    EXPECT_EQ(r.b[2], '1');
    EXPECT_EQ(r.b[3], 'I');
    EXPECT_EQ(r.b[5], 'l');
    // Slot 4, for 'i', was left silent and not set to 0. Even so, ShapeResultAllows refuses 'i'
    // below: once byte 0 says that a set remains, only the characters named in it are allowed.
    EXPECT_EQ(r.b[4], kShapeSilent);
    EXPECT_EQ(ShapeResultAllows('l', r), 1);
    EXPECT_EQ(ShapeResultAllows('i', r), 0);
    EXPECT_EQ(ShapeResultIs('I', r), 1);
    EXPECT_EQ(ShapeResultIs('t', r), 0);
    // A well-read l wider than half its height keeps its code with 1 and l.
    r = Dispatch(Draw('l', Rows(12, "#######"), 10), &ret);
    // The drawing is 7 wide and 12 high, so it is wider than half its height. The -1 lies outside
    // the stem kinds, yet the bytes still hold a set, so a negative return does not mean that the
    // result is empty.
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(r.b[0], 127);
    EXPECT_EQ(r.b[2], '1');
    EXPECT_EQ(r.b[5], 'l');
    r = Dispatch(Draw('t', Rows(12, "#######"), 10), &ret);
    // The same drawing and score read as t come back with 0 and a decided code, where the drawing
    // of four rows gave 0 with no opinion. Only byte 0 tells these two apart.
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(r.b[0], 't');
    // A stroke with a dot reads i; one with its gap low reads !.
    r = Dispatch(Draw('l', Join({Rows(3, "###"), Rows(2, "   "), Rows(19, "###")})), &ret);
    // The gap lies in rows 3 and 4 of 24, near the top. The next drawing is this one turned upside
    // down and gives the other dotted character.
    EXPECT_EQ(r.b[0], 'i');
    r = Dispatch(Draw('l', Join({Rows(19, "###"), Rows(2, "   "), Rows(3, "###")})), &ret);
    EXPECT_EQ(r.b[0], '!');
    // Serifs at the top and the bottom on both sides: I.
    r = Dispatch(Draw('l', Join({Rows(3, "###########"), Rows(18, "    ###    "),
                                 Rows(3, "###########")})),
                 &ret);
    // The serif bands are 3 rows each, well under a third of the 24 rows. The drawing after this
    // has a band of 10 rows, more than the 8 that a third allows, and the test withdraws.
    EXPECT_EQ(ret, 2);
    EXPECT_EQ(r.b[0], 'I');
    // Any band taller than a third of the glyph: no opinion.
    r = Dispatch(Draw('l', Join({Rows(10, "#########"), Rows(14, "   ###   ")})), &ret);
    EXPECT_EQ(r.b[0], 0);
}

// The three drawings are the same in their first and last three rows and differ only in rows 3 to
// 7, so the answer has to come from the right side and the middle of the bowl.
TEST_F(ShapeTest, RoundTestTellsRingsFromOpenBowls) {
    const std::vector<std::string> o = {
        "   #####   ", "  #######  ", " ###   ### ", "###     ###", "###     ###", "###     ###",
        "###     ###", "###     ###", " ###   ### ", "  #######  ", "   #####   "};
    const std::vector<std::string> c = {
        "   #####   ", "  #######  ", " ###   ### ", "###        ", "###        ", "###        ",
        "###        ", "###        ", " ###   ### ", "  #######  ", "   #####   "};
    const std::vector<std::string> e = {
        "   #####   ", "  #######  ", " ###   ### ", "###     ###", "###########", "###########",
        "###        ", "###        ", " ###   ### ", "  #######  ", "   #####   "};
    struct Case {
        const char* name;
        std::vector<std::string> art;
        uint8_t want;
    };
    const Case cases[] = {{"ring", o, 'o'}, {"open bowl", c, 'c'}, {"bar inside", e, 'e'}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each drawing is passed in as 'o', so c and e can only come from the bitmap.
        ShapeResult r = Dispatch(Draw('o', k.art));
        EXPECT_EQ(r.b[0], k.want);
        // A decided round letter rules out the other two. The check after the loop shows the limit
        // of this: a code outside the family, here 'x', is still allowed, so a yes is no proof
        // that the shape test had anything to say about that code.
        for (uint8_t code : {'c', 'e', 'o'}) {
            EXPECT_EQ(ShapeResultAllows(code, r), code == k.want ? 1 : 0) << code;
        }
        EXPECT_EQ(ShapeResultAllows('x', r), 1);
    }
}

TEST_F(ShapeTest, RtflReadsTheArmAndTheBar) {
    // An r whose arm stands apart from the stem at the top: the gap in the
    // upper third.
    GlyphRecord* r = Draw('r', Join({{"     ####"}, Rows(2, "         "), Rows(15, "###      ")}));
    // The arm fills row 0, rows 1 and 2 are blank, and the stem takes the other 15 of 18 rows, so
    // the gap lies within the upper 6. ShapeDotStemOf reads a gap this high as the dot of an i, so
    // the two tests are not interchangeable.
    EXPECT_EQ(ShapeRtflOf(Bits(r)), 'r');
    // A bitmap with rows but no ink is a different case from the empty view below it. Both must
    // end in 127, undecided, and not in a letter.
    GlyphRecord* blank = Draw('r', Rows(6, "    "));
    EXPECT_EQ(ShapeRtflOf(Bits(blank)), 127) << "no ink, no stem";
    EXPECT_EQ(ShapeRtflOf(GlyphBits{}), 127);
}

// Puts the shared buffer and the word into known states step by step. The blocks depend on their
// order, since later ones keep what earlier ones set.
TEST_F(ShapeTest, SmallTestsOfTheNeighbourhood) {
    // The i-dot test: a dot separated by a blank row measures 20.
    WordWorkBuffer* b = context_->wbuf;
    // Clears the whole work buffer so that the fields set next are the only ones with values. The
    // pass switch has to be turned on by hand, or the measure would stay 0.
    std::memset(b, 0, sizeof(*b));
    b->shape_switch = 1;
    b->x_height = 20;
    GlyphRecord* i = Draw('i', Join({Rows(3, "###"), Rows(2, "   "), Rows(20, "###")}));
    uint16_t m = 0;
    EXPECT_EQ(StemWaistRatio(i, word_, b, context_, &m), 0);
    EXPECT_EQ(m, 20);
    b->shape_switch = 0;
    // The status is 0 both times, so only the measure tells a caller whether there was anything to
    // read. It still holds 20 from the call before, which proves that the 0 is written and not
    // just left over.
    EXPECT_EQ(StemWaistRatio(i, word_, b, context_, &m), 0);
    EXPECT_EQ(m, 0) << "bitmaps are not read outside the pass";
    // The round class of a raised ring, and no opinion for a glyph of no height.
    word_->baseline_offset = 30;
    // With the word's top at 70 and an offset of 30, the line the letters stand on is at 100. The
    // boxes of 80 + 20 and 70 + 30 both end there and differ in height alone, while the raised
    // ring ends at 78.
    word_->rect.top = 70;
    GlyphRecord* degree = Page().Box(word_, 'o', 40, 70, 8, 8);
    EXPECT_EQ(RoundClassOf(context_, word_, degree), 1);
    // The height is the last number, here 0. Answering 0 for it keeps this case apart from the
    // classes 1 to 6.
    GlyphRecord* flat = Page().Box(word_, 'o', 60, 90, 8, 0);
    EXPECT_EQ(RoundClassOf(context_, word_, flat), 0);
    GlyphRecord* small = Page().Box(word_, 'o', 80, 80, 20, 20);
    EXPECT_EQ(RoundClassOf(context_, word_, small), 3) << "no aspect record for the font";
    GlyphRecord* tall = Page().Box(word_, 'O', 110, 70, 20, 30);
    EXPECT_EQ(RoundClassOf(context_, word_, tall), 5);
    // The dollar test: a stroke through an S.
    GlyphRecord* dollar = Draw('S', Join({Rows(2, "    #    "), Rows(10, " ####### "),
                                          Rows(2, "    #    ")}));
    // The thin stroke sticks out for two rows above and below a body 7 wide. The plain block has
    // the same 14 rows and no such ends, so height alone does not make a dollar sign.
    EXPECT_EQ(DollarShapeTest(context_, dollar), 1);
    GlyphRecord* plain = Draw('S', Rows(14, "#########"));
    EXPECT_EQ(DollarShapeTest(context_, plain), 0);
    EXPECT_EQ(IsStemLikeCode('l') + IsStemLikeCode(192) + IsStemLikeCode('i'), 2);
    EXPECT_EQ(IsRoundLikeCode('0') + IsRoundLikeCode(219) + IsRoundLikeCode('c'), 2);
}

// The three questions are asked about the same buffer, so one row of the table shows how they
// differ for one text and position.
TEST_F(ShapeTest, StemContextClassAndNumberContexts) {
    struct Case {
        const char* text;
        int at;
        int stem_kind;
        int digit_span;
        int number;
    };
    // Letters of one case on both sides give 3 or 1, and mixed case gives 7 in either order. A
    // digit next to the 1 gives 5 and is also the only thing that makes the two number tests say
    // yes. The "(1)" has its own kind, 8, but does not count as a number.
    const Case cases[] = {
        {"a1b", 1, 3, 0, 0},   {"A1B", 1, 1, 0, 0},  {"21.", 1, 5, 1, 1}, {"(1)", 1, 8, 0, 0},
        {"A1b", 1, 7, 0, 0},   {"a1B", 1, 7, 0, 0},  {" 12", 1, 5, 1, 1}, {"x1", 1, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WordRecord* w = Page().Text(line_, c.text, 300);
        PostProcContext* ctx = context_;
        WordWorkBuffer* b = ctx->wbuf;
        // The buffer is filled by hand for each text. Clearing it first removes the longer text of
        // a case before and also supplies the zero that ends the new one, because the copy below
        // takes only the characters.
        std::memset(b, 0, sizeof(*b));
        b->word = w;
        b->cap_height = 30;
        b->x_height = 20;
        b->first_letter = 255;
        std::memcpy(b->text, c.text, std::strlen(c.text));
        GlyphRecord* g = w->first_glyph;
        // Walks to the glyph at the tested position. The word needs more glyphs than `at`, or the
        // walk would run off the end of the list.
        for (int i = 0; i < c.at; ++i) {
            g = g->next;
        }
        b->glyph = g;
        b->pos = static_cast<uint16_t>(c.at);
        b->text_at = static_cast<uint16_t>(c.at);
        // Looks one character back, so `at` must be at least 1. At the end of the text the next
        // character is given as a space: for "x1" the neighbours are 'x' and ' '.
        b->prev_char = static_cast<uint8_t>(c.text[c.at - 1]);
        b->next_char = c.text[c.at + 1] != 0 ? static_cast<uint8_t>(c.text[c.at + 1]) : ' ';
        EXPECT_EQ(StemContextKind(b, ctx), c.stem_kind);
        EXPECT_EQ(DigitSpanContext(b), c.digit_span);
        EXPECT_EQ(NumberContext(b, ctx), c.number);
    }
    WordRecord* run = Page().Text(line_, "Ill5", 600);
    uint8_t count = 0;
    uint8_t code = 0;
    // The run includes the glyph it starts from: I, l and l make 3. The code reported is that of
    // the glyph that ended the run, here the 5.
    StemRunAfter(context_, run->first_glyph, &count, &code);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(code, '5');
}

}  // namespace
}  // namespace qel::testing
