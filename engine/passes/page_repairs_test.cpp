// Page repairs of broken y, w, f and T: which repairs a page's merge counts
// call for, and the repairs on words of hand-drawn broken glyphs with the
// real word verification over a small dictionary.
#include "passes/page_repairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "classifier/glyph_samples.h"
#include "classifier/recognizer.h"
#include "passes/pass_frame.h"
#include "passes/recognizer_test_env.h"
#include "passes/word_reseg.h"
#include "support/sweep.h"

namespace qel::testing {
namespace {

// These bits are mixed into a word's flags by the cases. PageRepairPass leaves a word with
// kNoReread or kDottedLeader alone even when kWordSuspect is set beside it, while kVerified1 by
// itself is enough for TaillessYPass to try a word.
constexpr uint16_t kNoReread = 0x0200;
constexpr uint16_t kDottedLeader = 0x2000;
constexpr uint16_t kVerified1 = 0x0400;

// One page's counts and the repair set they must give. Rows are filled by position, so the order
// of the four middle counts matters: checked, merges, splits, other_font.
struct FlagsCase {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> codes;  // code, count
    uint16_t checked = 0;
    uint16_t merges = 0;
    uint16_t splits = 0;
    uint16_t other_font = 0;
    uint16_t set;
};

// Each limit is met from both sides: 'y' and 'v' with 4 + 2 merges call for the y repair and 3 + 2
// do not, and in the row with more merges than splits 3 'y' suffice while 10 'f' do not.
TEST(PageRepairFlagsTest, TheMergeCountsChooseTheRepairs) {
    // In the rows for all four repairs, 3 x 19999 is 59997 and falls 3 short of the 60000 checked
    // glyphs, so the set stays empty. With 64 merges both products pass easily (15 x 64 and 3 x
    // 1000 against 100), which leaves the limit of more than 64 merges as the sole reason for the
    // 0.
    const std::vector<FlagsCase> cases = {
        {"nothing counted", {}, 0, 0, 0, 0, 0},
        {"y and v lead, 6 together", {{'y', 4}, {'v', 2}}, 0, 0, 0, 0, kRepairY},
        {"y and v lead, 5 together", {{'y', 3}, {'v', 2}}, 0, 0, 0, 0, 0},
        {"v first, y third", {{'v', 5}, {'a', 3}, {'y', 2}}, 0, 0, 0, 0, kRepairY},
        // Ties keep the lower code: a, b and c push y and v out of the three.
        {"ties keep the lower codes",
         {{'a', 5}, {'b', 5}, {'c', 5}, {'v', 5}, {'y', 5}},
         0,
         0,
         0,
         0,
         0},
        {"w among the three, 4", {{'m', 9}, {'w', 4}}, 0, 0, 0, 0, kRepairW},
        {"w among the three, 3", {{'m', 9}, {'w', 3}}, 0, 0, 0, 0, 0},
        {"w fourth", {{'a', 9}, {'b', 9}, {'c', 9}, {'w', 4}}, 0, 0, 0, 0, 0},
        // Few merges: a letter needs more than 10 of its own.
        {"few merges, 11 T", {{'T', 11}}, 100, 10, 0, 0, kRepairT},
        {"few merges, 3 T", {{'T', 3}}, 100, 10, 0, 0, 0},
        // Many merges (and not all four): more than 2 suffice, f still 10.
        {"65 merges, 3 T", {{'T', 3}}, 60000, 65, 100, 0, kRepairT},
        {"more merges than splits", {{'y', 3}, {'f', 10}}, 60000, 20, 5, 0, kRepairY},
        {"more merges than splits, 11 f", {{'f', 11}}, 60000, 20, 5, 0, kRepairF},
        {"splits as many as merges", {{'y', 3}}, 60000, 20, 20, 0, 0},
        // All four: products taken wide (3 x 30000 and 15 x 5000 pass 65535).
        {"all four on a large page", {}, 60000, 5000, 0, 30000, kRepairAll},
        {"all four need more than 64 merges", {}, 100, 64, 0, 1000, 0},
        {"all four need the other fonts", {}, 60000, 5000, 0, 19999, 0},
    };
    for (const FlagsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table starts at zero for each row, so codes that a row does not list count as having
        // no merges and nothing carries over from the row before.
        std::array<uint8_t, 256> table{};
        for (auto [code, count] : c.codes) {
            table[code] = count;
        }
        PageMergeCounts counts;
        // PageMergeCounts keeps only a pointer to the counters, so the table has to outlive the
        // call below; both live for one turn of the loop.
        counts.codes = table.data();
        counts.checked_non_rejects = c.checked;
        counts.merges = c.merges;
        counts.split_glyphs = c.splits;
        counts.other_font_glyphs = c.other_font;
        EXPECT_EQ(PageRepairFlags(counts), c.set);
    }
    // Here codes stays null and nothing is checked, so 5000 merges and 30000 glyphs of other fonts
    // would call for all four repairs. The empty set shows that a missing table overrides the
    // other counts.
    PageMergeCounts none;
    none.merges = 5000;
    none.other_font_glyphs = 30000;
    EXPECT_EQ(PageRepairFlags(none), 0) << "no counter table, no repairs";
}

// The counters are bytes: a wrap from 255 to 0 would make the letter merged most often look like
// one that was not merged at all, and its repair would be dropped.
TEST(MergeCodeCountTest, ACounterStopsAt255) {
    std::array<uint8_t, 256> table{};
    table['m'] = 254;
    MergeCodeCountAdd(table.data(), 'm');
    EXPECT_EQ(table['m'], 255);
    MergeCodeCountAdd(table.data(), 'm');
    EXPECT_EQ(table['m'], 255);
    MergeCodeCountAdd(table.data(), 'y');
    EXPECT_EQ(table['y'], 1);
    // A null table has to be accepted without a write; the check is simply that the call returns.
    MergeCodeCountAdd(nullptr, 'y');
}

// A solid box with its reading. Tops count downward, so top 70 with height 30 stands on the
// baseline at 100. A higher score is a poorer reading: 10 is a good one here, and a 'v' after 'b'
// is turned into 'y' at 100 but not at 90.
struct Piece {
    uint8_t code;
    uint8_t score;
    int left;
    int top;
    int width;
    int height;
};

// A line of doubtful words of solid pieces (baseline 100, x-height 20, cap
// height 30) with a dictionary of the words the repairs should make.
class PageRepairTest : public FixtureRecognizerTest {
  public:
    // The dictionary decides what verification can take. It has no "by", "of" or "we", so those
    // cases show the repairs that do without verification. It has both "cover" and "coyer", so a
    // 'v' kept there is kept because the word already reads as a word, not because the other
    // spelling is refused.
    void SetUp() override {
        PostProcTest::SetUp();
        OpenRecognizer(
            {"they", "many", "very", "the", "hello", "style", "they's", "cover", "coyer"});
        block_ = Page().Block();
        line_ = Page().Line(block_);
        line_->high_size = 30;
        line_->low_size = 20;
        ASSERT_EQ(PostProcArenaInit(), 0);
    }
    // Releases in the reverse order of SetUp: the arena goes first, then the recognizer, then the
    // base fixture.
    void TearDown() override {
        PostProcArenaFree();
        CloseRecognizer();
        PostProcTest::TearDown();
    }
    // Appends a word to line_, doubtful unless told otherwise. The words of earlier calls stay on
    // the line, so a test that calls this in a loop builds up one page holding all its cases. Box
    // takes the score last, unlike Piece, where it comes second.
    WordRecord* Word(const std::vector<Piece>& pieces, uint16_t flags = kWordSuspect) {
        WordRecord* w = Page().Word(line_);
        w->flags = flags;
        w->high_size = 30;
        w->low_size = 20;
        for (const Piece& p : pieces) {
            Page().Box(w, p.code, p.left, p.top, p.width, p.height, p.score);
        }
        return w;
    }
    // Follows the chain from first_glyph and returns the records themselves, so that callers can
    // compare identity and order as well as spelling, and can check glyph_count against the real
    // length of the chain.
    std::vector<GlyphRecord*> Glyphs(const WordRecord* w) {
        std::vector<GlyphRecord*> out;
        for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            out.push_back(g);
        }
        return out;
    }

    REBlock* block_ = nullptr;
    RELine* line_ = nullptr;
};

// The pieces are drawn, repaired with the bits in set, and spelled again. An `after` equal to the
// drawn spelling means that no repair may be made.
struct RepairCase {
    const char* name;
    std::vector<Piece> pieces;
    uint16_t set;
    const char* after;
};

// An 'x' and a tail at its right: "the" + 'x' + ','.
const std::vector<Piece> kTheyPieces = {{'t', 10, 100, 70, 10, 30},
                                        {'h', 10, 113, 70, 12, 30},
                                        {'e', 10, 128, 80, 12, 20},
                                        {'x', 60, 143, 80, 14, 20},
                                        {',', 40, 158, 84, 4, 6}};

TEST_F(PageRepairTest, BrokenLettersAreMergedWhenTheWordIsTaken) {
    // Several rows differ from a neighbour by one distance. The flat mark ends at 106: a stem at
    // 116 is 10 pixels away, a third of its height of 30, and is joined, while one at 117 is not.
    // The ',' starts 1 pixel after the 'x' in "they" and is taken as its tail, but with a gap of 7
    // it is left.
    const std::vector<RepairCase> cases = {
        {"x and its tail: they", kTheyPieces, kRepairAll, "they"},
        {"only the repairs of the set", kTheyPieces, kRepairW | kRepairF | kRepairT, "thex,"},
        {"3 and a mark: many",
         {{'m', 10, 100, 80, 20, 20},
          {'a', 10, 123, 80, 12, 20},
          {'n', 10, 138, 80, 12, 20},
          {'3', 60, 153, 80, 12, 30},
          {'\'', 40, 166, 82, 3, 6}},
         kRepairY,
         "many"},
        {"a final v after r: very",
         {{'v', 10, 100, 80, 12, 20},
          {'e', 10, 115, 80, 12, 20},
          {'r', 10, 130, 80, 10, 20},
          {'v', 60, 143, 80, 12, 20}},
         kRepairAll,
         "very"},
        {"by, its v read poorly",
         {{'b', 10, 100, 70, 12, 30}, {'v', 100, 115, 80, 12, 20}},
         kRepairAll,
         "by"},
        {"bv read well stays",
         {{'b', 10, 100, 70, 12, 30}, {'v', 90, 115, 80, 12, 20}},
         kRepairAll,
         "bv"},
        {"of: a stem and its hook",
         {{'o', 10, 100, 80, 12, 20}, {'r', 60, 115, 70, 6, 30}, {127, 255, 121, 70, 6, 5}},
         kRepairAll,
         "of"},
        {"we: a v and a stroke",
         {{'v', 40, 100, 80, 14, 20}, {127, 255, 115, 80, 6, 20}, {'e', 10, 125, 80, 12, 20}},
         kRepairAll,
         "we"},
        {"The: two arms and a stem",
         {{'-', 60, 100, 70, 8, 3},
          {'l', 20, 108, 70, 4, 30},
          {'-', 60, 112, 70, 8, 3},
          {'h', 10, 123, 70, 12, 30},
          {'e', 10, 138, 80, 12, 20}},
         kRepairAll,
         "The"},
        // The bar broke on both sides of the stem or on its left only; the
        // pieces read well as quotes.
        {"The: a flat left arm and a stem with its right arm",
         {{'\'', 10, 100, 70, 6, 3},
          {'[', 10, 110, 70, 8, 30},
          {'h', 10, 123, 70, 12, 30},
          {'e', 10, 138, 80, 12, 20}},
         kRepairT,
         "The"},
        {"The: flat arms read well on both sides",
         {{'\'', 10, 100, 70, 6, 3},
          {'T', 10, 108, 70, 5, 30},
          {'`', 10, 115, 70, 6, 3},
          {'h', 10, 123, 70, 12, 30},
          {'e', 10, 138, 80, 12, 20}},
         kRepairT,
         "The"},
        {"a stem read T with one arm apart keeps its reading",
         {{'\'', 10, 100, 70, 6, 3},
          {'T', 10, 108, 70, 5, 30},
          {'h', 10, 123, 70, 12, 30},
          {'e', 10, 138, 80, 12, 20}},
         kRepairT,
         "'The"},
        {"an opening quote is taller than wide",
         {{'\'', 10, 100, 70, 4, 8},
          {'[', 10, 108, 70, 8, 30},
          {'h', 10, 123, 70, 12, 30},
          {'e', 10, 138, 80, 12, 20}},
         kRepairT,
         "'[he"},
        {"a flat mark below the stem's top",
         {{'-', 10, 100, 80, 6, 3},
          {'[', 10, 110, 70, 8, 30},
          {'h', 10, 123, 70, 12, 30},
          {'e', 10, 138, 80, 12, 20}},
         kRepairT,
         "-[he"},
        {"a flat mark a third of the stem's height from it",
         {{'\'', 10, 100, 70, 6, 3},
          {'[', 10, 116, 70, 8, 30},
          {'h', 10, 129, 70, 12, 30},
          {'e', 10, 144, 80, 12, 20}},
         kRepairT,
         "The"},
        {"a flat mark too far from the stem",
         {{'\'', 10, 100, 70, 6, 3},
          {'[', 10, 117, 70, 8, 30},
          {'h', 10, 130, 70, 12, 30},
          {'e', 10, 145, 80, 12, 20}},
         kRepairT,
         "'[he"},
        {"a stem as wide as a letter",
         {{'\'', 10, 100, 70, 6, 3},
          {'b', 10, 110, 70, 16, 30},
          {'h', 10, 129, 70, 12, 30},
          {'e', 10, 144, 80, 12, 20}},
         kRepairT,
         "'bhe"},
        {"no word of the dictionary",
         {{'z', 10, 100, 80, 12, 20},
          {'q', 10, 115, 80, 12, 20},
          {'x', 60, 130, 80, 14, 20},
          {',', 40, 145, 84, 4, 6}},
         kRepairAll,
         "zqx,"},
        {"a tail too far away",
         {{'t', 10, 100, 70, 10, 30},
          {'h', 10, 113, 70, 12, 30},
          {'e', 10, 128, 80, 12, 20},
          {'x', 60, 143, 80, 14, 20},
          {',', 40, 164, 84, 4, 6}},
         kRepairAll,
         "thex,"},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(c.pieces);
        // The chain and the spelling are noted before the repair, because WordRepair changes the
        // word in place.
        const std::vector<GlyphRecord*> before = Glyphs(w);
        const std::string was = WordString(w);
        const uint16_t made = WordRepair(&Page().page, w, c.set);
        EXPECT_EQ(WordString(w), c.after);
        // The expected count follows from the spelling: a word mended counts 1, however many
        // pieces were merged, and a word left as drawn counts 0.
        EXPECT_EQ(made, was != c.after ? 1 : 0);
        EXPECT_EQ(w->glyph_count, Glyphs(w).size());
        if (was == c.after) {
            // Comparing pointers is stricter than comparing the spelling: a merge that was tried
            // and refused must put back the very same records in the same order, not copies that
            // read alike.
            EXPECT_EQ(Glyphs(w), before) << "the word keeps its own glyphs";
        }
    }
    // By now the line holds the words of all the cases, so a chain or count broken by an early
    // case is still found here.
    ExpectPageInvariants(Page().page);
}

// Other code may still hold pointers to the old pieces, so a repair must neither free nor
// overwrite them. The test keeps the pointers to 'x' and ',' from before the repair, then looks at
// the word's chain, at newly taken records and at the old contents.
TEST_F(PageRepairTest, ReplacedGlyphsAreOnlyUnlinked) {
    WordRecord* w = Word(kTheyPieces);
    std::vector<GlyphRecord*> before = Glyphs(w);
    ASSERT_EQ(WordRepair(&Page().page, w, kRepairAll), 1);
    ASSERT_EQ(WordString(w), "they");
    GlyphRecord* x = before[3];
    GlyphRecord* tail = before[4];
    // More records taken from the page's heap do not land on the old ones.
    WordRecord* other = Word({{'a', 10, 300, 80, 12, 20}, {'b', 10, 315, 70, 12, 30}});
    for (GlyphRecord* g : Glyphs(other)) {
        EXPECT_NE(g, x);
        EXPECT_NE(g, tail);
    }
    EXPECT_EQ(GlyphCode(x), 'x');
    EXPECT_EQ(GlyphCode(tail), ',');
    EXPECT_EQ(x->rect.left, 143);
    EXPECT_EQ(tail->rect.left, 158);
    for (GlyphRecord* g : Glyphs(w)) {
        EXPECT_NE(g, x);
        EXPECT_NE(g, tail);
    }
    // The fourth glyph is the merged 'y'. Its right edge is that of the ',' piece, 158 + 4 = 162,
    // which shows that the new box covers the tail as well as the 'x'.
    EXPECT_EQ(w->first_glyph->next->next->next->rect.right, 162);
}

// An arc `height` rows tall and `width` columns wide, two pixels thick:
// open to the right ('(') or, mirrored, to the left (')'). With `bar` a
// stroke runs from it across the middle row to `bar` columns.
std::vector<std::string> Arc(int height, int width, bool open_right, int bar = 0) {
    std::vector<std::string> art;
    // For an even height the middle lies between two rows (14.5 for 30 rows), so the arc is
    // symmetric from top to bottom. The height must be more than 1, because t is divided by mid.
    const double mid = (height - 1) / 2.0;
    for (int r = 0; r < height; ++r) {
        const double t = (r - mid) / mid;
        // A parabola in t, which runs from -1 in the top row to 1 in the bottom one. With width 8
        // the ends give x = 6, inking columns 6 and 7, and the middle rows give x = 0, inking
        // columns 0 and 1.
        const int x = static_cast<int>((width - 2) * t * t + 0.5);
        // A bar longer than the arc widens every row, so all rows keep one length: width 8 with
        // bar 12 gives rows of 12 columns.
        std::string row(static_cast<size_t>(std::max(width, bar)), '.');
        row[static_cast<size_t>(x)] = '#';
        row[static_cast<size_t>(x + 1)] = '#';
        if (r == static_cast<int>(mid)) {
            for (int c = 0; c < bar; ++c) {
                row[static_cast<size_t>(c)] = '#';
            }
        }
        // The mirroring comes after the bar is drawn, so in an arc open to the left the bar would
        // start from the right edge.
        if (!open_right) {
            std::reverse(row.begin(), row.end());
        }
        art.push_back(row);
    }
    return art;
}

// Two arcs, the letters around them, and the letter RoundLetterSides must answer, with 0 where
// they are not sides. Height and bottom are set apart so that a case can hang below the baseline:
// height 36 with bottom 106 gives a top of 70, level with the capitals.
struct SidesCase {
    const char* name;
    uint8_t before;  // the letter boxed left of the sides (0 none)
    uint8_t left_code;
    uint8_t right_code;
    int height;
    int gap;
    int right_top;  // the right side's top against the left's
    int bottom;     // the sides' bottom row (the baseline is 100)
    int bar;        // the left side's bar across the middle
    uint8_t after;  // the letter boxed right of the sides (0 none)
    uint8_t made;
};

TEST_F(PageRepairTest, TwoLevelArcsCloseTogetherAreTheSidesOfARoundLetter) {
    // Capitals 30 pixels tall, small letters 20; the arcs are 8 wide.
    const std::vector<SidesCase> cases = {
        {"a capital before small letters", 0, '(', ')', 30, 6, 0, 100, 0, 'u', 'O'},
        {"a capital's sides overshoot the capitals", 0, '(', ')', 33, 6, 0, 101, 0, 'u', 'O'},
        {"a small letter read c and )", 'c', 'c', ')', 20, 4, 0, 100, 0, 'u', 'o'},
        {"a capital C and )", 0, 'C', ')', 30, 5, 1, 100, 0, 'r', 'O'},
        {"beside a figure", '1', '(', ')', 28, 4, 0, 100, 0, 0, '0'},
        {"brackets hang below the letters", 'a', '(', ')', 36, 6, 0, 106, 0, 'b', 0},
        {"brackets taller than capitals", 0, '(', ')', 40, 8, 0, 100, 0, 0, 0},
        {"not level", 0, '(', ')', 30, 6, 5, 100, 0, 'u', 0},
        {"too far apart", 0, '(', ')', 30, 16, 0, 100, 0, 'u', 0},
        {"ink across the middle", 0, 'c', ')', 20, 2, 0, 100, 12, 'u', 0},
        {"no right side", 0, '(', 'l', 30, 6, 0, 100, 0, 'u', 0},
        {"no left side", 0, 'e', ')', 20, 4, 0, 100, 0, 'u', 0},
    };
    // Most refusals break one rule. A gap of 16 is just over half of 30, though the pair is 32
    // wide and within five fourths of its height. A right side 5 lower is beyond an eighth of 30.
    // With a bar of 12 and a gap of 2 the pair is 22 wide, and the bar runs into its middle third,
    // which has to be paper.
    for (const SidesCase& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Page().Word(line_);
        w->high_size = 30;
        w->low_size = 20;
        int left = 100;
        if (c.before != 0) {
            Page().Box(w, c.before, left, 80, 12, 20);
            left += 15;
        }
        const int top = c.bottom - c.height;
        GlyphRecord* a = Page().Glyph(w, c.left_code, left, top, Arc(c.height, 8, true, c.bar), 60);
        // The gap is measured from the left side's real right edge, so a side widened by its bar
        // keeps the gap its case asks for. Without a letter before it, a side 8 wide and a gap of
        // 6 put the right side at 114.
        left = a->rect.right + c.gap;
        GlyphRecord* b =
            Page().Glyph(w, c.right_code, left, top + c.right_top, Arc(c.height, 8, false), 60);
        if (c.after != 0) {
            Page().Box(w, c.after, b->rect.right + 3, 80, 12, 20);
        }
        EXPECT_EQ(RoundLetterSides(&Page().page, w, a, b), c.made);
        // The sides are taken in their order only.
        EXPECT_EQ(RoundLetterSides(&Page().page, w, b, a), 0);
    }
    // Null arguments must answer 0, not be followed.
    EXPECT_EQ(RoundLetterSides(nullptr, nullptr, nullptr, nullptr), 0);
    // A side whose bitmap is narrower than its box is not read.
    WordRecord* w = Page().Word(line_);
    w->high_size = 30;
    w->low_size = 20;
    GlyphRecord* a = Page().Glyph(w, '(', 100, 70, Arc(30, 8, true), 60);
    GlyphRecord* b = Page().Glyph(w, ')', 114, 70, Arc(30, 8, false), 60);
    // The pair has to pass first: the 0 expected below can then come only from the changed row
    // length.
    ASSERT_EQ(RoundLetterSides(&Page().page, w, a, b), 'O');
    b->bytes_per_row = 1;
    EXPECT_EQ(RoundLetterSides(&Page().page, w, a, b), 0);
}

TEST_F(PageRepairTest, AVThatCannotBeCopiedKeepsItsImage) {
    // 170 rows: too tall for a bitmap copy.
    WordRecord* w = Word({{'b', 10, 100, 70, 12, 30}, {'v', 100, 115, 0, 12, 170}});
    GlyphRecord* v = w->first_glyph->next;
    // The pointer is kept because a changed or swapped image would not show in the spelling. The
    // 'v' has the score of 100 that gets "bv" mended elsewhere, so its reading is no reason to
    // skip it.
    uint8_t* bitmap = v->bitmap;
    EXPECT_EQ(WordRepair(&Page().page, w, kRepairAll), 0);
    EXPECT_EQ(WordString(w), "bv");
    EXPECT_EQ(v->bitmap, bitmap);
    EXPECT_EQ(w->first_glyph->next, v);
}

// The five words share one drawing, apart from the score of one 'x', and differ in their flags.
// Two are mended: the doubtful one, and the one with no flags whose 'x' has score 80. The
// unflagged word whose 'x' has score 60 stays as it is.
TEST_F(PageRepairTest, ThePassRepairsDoubtfulWordsAndShortWordsEndingInATail) {
    std::vector<Piece> they = kTheyPieces;
    they[3].score = 80;  // an 'x' read poorly enough to be a y's head
    // Takes the pieces by value, so the shared drawing is not moved. Steps of 100 keep the words
    // apart, as each spans 100 to 162 before its shift.
    auto shifted = [](std::vector<Piece> pieces, int dx) {
        for (Piece& p : pieces) {
            p.left += dx;
        }
        return pieces;
    };
    WordRecord* doubtful = Word(shifted(kTheyPieces, 0));
    WordRecord* clean = Word(shifted(kTheyPieces, 100), 0);
    WordRecord* clean_tail = Word(shifted(they, 200), 0);
    WordRecord* leader = Word(shifted(kTheyPieces, 300), kWordSuspect | kDottedLeader);
    WordRecord* no_reread = Word(shifted(kTheyPieces, 400), kWordSuspect | kNoReread);
    EXPECT_EQ(PageRepairPass(&Page().page, kRepairAll), 2);
    EXPECT_EQ(WordString(doubtful), "they");
    EXPECT_EQ(WordString(clean), "thex,");
    EXPECT_EQ(WordString(clean_tail), "they");
    EXPECT_EQ(WordString(leader), "thex,");
    EXPECT_EQ(WordString(no_reread), "thex,");
    // Without the y repair the clean word's tail is not looked at.
    WordRecord* clean_tail2 = Word(shifted(they, 500), 0);
    // The words left from the first pass are walked again here too, so the 0 also shows that none
    // of them has anything for the w repair.
    EXPECT_EQ(PageRepairPass(&Page().page, kRepairW), 0);
    EXPECT_EQ(WordString(clean_tail2), "thex,");
    ExpectPageInvariants(Page().page);
}

// The word has no doubtful flag, so it is reached only through WordStartsWithBarPiece. Its mark is
// 6 wide and 3 tall, an arm's shape; the quoted word has a mark 4 wide and 8 tall before the same
// stem and must keep its quote.
TEST_F(PageRepairTest, AWordStartingWithATsLeftArmIsRepairedThoughVerified) {
    auto the = [](int dx) {
        return std::vector<Piece>{{'\'', 10, 100 + dx, 70, 6, 3},
                                  {'[', 10, 110 + dx, 70, 8, 30},
                                  {'h', 10, 123 + dx, 70, 12, 30},
                                  {'e', 10, 138 + dx, 80, 12, 20}};
    };
    WordRecord* clean = Word(the(0), 0);
    WordRecord* no_reread = Word(the(100), kNoReread);
    WordRecord* quoted = Word({{'\'', 10, 300, 70, 4, 8},
                               {'[', 10, 308, 70, 8, 30},
                               {'h', 10, 323, 70, 12, 30},
                               {'e', 10, 338, 80, 12, 20}},
                              0);
    EXPECT_TRUE(WordStartsWithBarPiece(&Page().page, clean));
    // The same drawing as the word above, so the flag alone makes the answer false.
    EXPECT_FALSE(WordStartsWithBarPiece(&Page().page, no_reread));
    EXPECT_FALSE(WordStartsWithBarPiece(&Page().page, quoted));
    // Not looked at unless the page calls for the T repair.
    EXPECT_EQ(PageRepairPass(&Page().page, kRepairAll & ~kRepairT), 0);
    EXPECT_EQ(WordString(clean), "'[he");
    EXPECT_EQ(PageRepairPass(&Page().page, kRepairT), 1);
    EXPECT_EQ(WordString(clean), "The");
    EXPECT_EQ(WordString(no_reread), "'[he");
    EXPECT_EQ(WordString(quoted), "'[he");
    ExpectPageInvariants(Page().page);
}

struct TaillessCase {
    const char* name;
    std::vector<Piece> pieces;
    uint16_t flags;
    const char* after;
};

// Small letters 12 wide, 20 tall on the baseline at 100; tall ones 30.
std::vector<Piece> Spelled(const char* text, int v_height = 20) {
    // Letters stand 15 apart and are 12 wide, which leaves gaps of 3. Each 'v' gets score 60 and
    // the rest 10. v_height sets the height of the 'v' alone: 30 puts its top at 70, above the
    // small letters. Capitals and the apostrophe are drawn as boxes of 20.
    std::vector<Piece> out;
    int left = 100;
    for (const char* c = text; *c != 0; ++c) {
        const bool tall = std::string("bdfhklt").find(*c) != std::string::npos;
        const int height = *c == 'v' ? v_height : tall ? 30 : 20;
        out.push_back({static_cast<uint8_t>(*c), static_cast<uint8_t>(*c == 'v' ? 60 : 10), left,
                       100 - height, 12, height});
        left += 15;
    }
    return out;
}

TEST_F(PageRepairTest, AVThatLostItsTailReadsYWhereTheWordIsTaken) {
    // Position matters as well as spelling: in "verv" the first 'v' has no letter before it, so
    // only the last can become 'y', and "vhe" has no candidate at all.
    const std::vector<TaillessCase> cases = {
        {"inside a word", Spelled("stvle"), kWordSuspect, "style"},
        {"at the end", Spelled("thev"), kWordSuspect, "they"},
        {"before an apostrophe", Spelled("thev's"), kWordSuspect, "they's"},
        {"only the v that makes a word", Spelled("verv"), kWordSuspect, "very"},
        {"a word that read as a word", Spelled("thev"), 0, "thev"},
        {"verified once, no word as read", Spelled("stvle"), kVerified1, "style"},
        // A word as read keeps its v though the y makes a word too.
        {"verified once, a word as read", Spelled("cover"), kVerified1, "cover"},
        {"doubtful, a word as read", Spelled("cover"), kWordSuspect, "cover"},
        {"no word with a y either", Spelled("zqv"), kWordSuspect, "zqv"},
        {"a v first in the word", Spelled("vhe"), kWordSuspect, "vhe"},
        {"a v taller than the small letters", Spelled("thev", 30), kWordSuspect, "thev"},
        {"a v before a capital", Spelled("stvLe"), kWordSuspect, "stvLe"},
        {"a word left alone", Spelled("thev"), kWordSuspect | kNoReread, "thev"},
    };
    for (const TaillessCase& c : cases) {
        SCOPED_TRACE(c.name);
        WordRecord* w = Word(c.pieces, c.flags);
        const std::string was = WordString(w);
        // The pass walks the whole page, including the words of earlier cases, so a count of 1
        // also means that none of those was mended again.
        EXPECT_EQ(TaillessYPass(&Page().page), was != c.after ? 1 : 0);
        EXPECT_EQ(WordString(w), c.after);
        EXPECT_EQ(w->glyph_count, Glyphs(w).size());
        // Done once: a second pass finds nothing more in the page.
        EXPECT_EQ(TaillessYPass(&Page().page), 0);
    }
    ExpectPageInvariants(Page().page);
}

// The memory codes a recognize job answers as out of memory.
bool OutOfMemory(Status st) {
    return st == 0x2001 || st == 0x2004 || st == 0x2202 || st == 0x1001;
}

// Every glyph is in at most one word, every word in at most one line.
void ExpectNoRecordInTwoChains(const REPage& page) {
    // Words and glyphs go into one set of addresses, so a record reached by a second path fails at
    // its second insert, whichever chain led to it.
    std::set<const void*> seen;
    for (const REBlock* b = page.first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                EXPECT_TRUE(seen.insert(w).second) << "a word in two lines";
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    EXPECT_TRUE(seen.insert(g).second) << "a glyph in two words";
                }
            }
        }
    }
}

// A word pass over a page of broken letters, with all four repairs called
// for, fails each of its memory requests in turn (a spread sample of them
// unless full sweeps are asked for): every run ends, its begin answers
// success or an out-of-memory code, nothing is left held and the page stays
// sound.
TEST_F(PageRepairTest, AllocationFailuresOverAWordPassOnABrokenPage) {
    // SetUp's arena is given back before the first run, so no run starts with it in hand.
    PostProcArenaFree();
    struct Planned {
        std::vector<Piece> pieces;
        std::vector<std::pair<uint8_t, uint8_t>> readings;
    };
    // Five words at separate places along the line, each needing a repair: "they", "by", "of",
    // "we" and "many".
    const std::vector<std::vector<Piece>> words = {
        kTheyPieces,
        {{'b', 10, 200, 70, 12, 30}, {'v', 100, 215, 80, 12, 20}},
        {{'o', 10, 250, 80, 12, 20}, {'r', 60, 265, 70, 6, 30}, {127, 255, 271, 70, 6, 5}},
        {{'v', 40, 300, 80, 14, 20}, {127, 255, 315, 80, 6, 20}, {'e', 10, 325, 80, 12, 20}},
        {{'m', 10, 360, 80, 20, 20},
         {'a', 10, 383, 80, 12, 20},
         {'n', 10, 398, 80, 12, 20},
         {'3', 60, 413, 80, 12, 30},
         {'\'', 40, 426, 82, 3, 6}},
    };
    // Failures that stop the begin are counted apart from those met after it succeeded, so that
    // the sweep can be shown to have reached both.
    int failed_begins = 0;
    int failed_inside = 0;
    // One full run in which request number fail_at is refused. It sets *completed when no request
    // got that far. An ASSERT in here leaves only the lambda, and *completed then keeps its old
    // value.
    auto run = [&](uint32_t fail_at, bool* completed) {
        // A run repairs its words, so each run draws a new page; block_ and line_ are set again
        // because they pointed into the old one.
        page_.reset();
        block_ = Page().Block();
        std::vector<WordRecord*> made;
        for (int line = 0; line < 2; ++line) {
            line_ = Page().Line(block_);
            line_->high_size = 30;
            line_->low_size = 20;
            for (const std::vector<Piece>& pieces : words) {
                std::vector<Piece> moved = pieces;
                for (Piece& p : moved) {
                    p.top += 50 * line;
                }
                made.push_back(Word(moved));
            }
        }
        REPage* page = &Page().page;
        // Taken after the page is drawn and before any pass, so the comparison at the end of the
        // run covers just what the passes and the context took.
        const uint64_t held = Held();
        RecognizerDegradedSet(ctx_, 1);
        ASSERT_EQ(LinePassBegin(page, ctx_, 0, Context()), 0);
        Status st = kOk;
        // The limit of 1000 steps turns a pass that does not finish into a failed check, since st
        // is then still kOk, instead of a hang.
        for (int i = 0; i < 1000 && st == kOk; ++i) {
            st = LinePassStep(page, ctx_);
        }
        ASSERT_EQ(st, kLinePassDone);
        ASSERT_EQ(LinePassEnd(page, ctx_), 0);
        RecognizerDegradedSet(ctx_, 0);
        // The pieces read as drawn, every word doubtful, and counts that
        // call for all four repairs.
        for (size_t k = 0; k < made.size(); ++k) {
            // The words were made line by line, five to a line, so made[7] is the third word of
            // the second line and takes words[2], the pieces of "of".
            const std::vector<Piece>& pieces = words[k % words.size()];
            GlyphRecord* g = made[k]->first_glyph;
            for (size_t i = 0; i < pieces.size() && g != nullptr; ++i, g = g->next) {
                g->code = pieces[i].code;
                g->score = pieces[i].score;
            }
            made[k]->flags = kWordSuspect;
        }
        // With nothing checked, 100 merges are over the limit of 64 and both products exceed 0, so
        // PageRepairFlags answers all four repairs without the counter table's help.
        ctx_->merge_count = 100;
        ctx_->other_font_glyphs = 1000;
        ctx_->checked_non_rejects = 0;
        // Set right before the begin, so that requests made while drawing the page or in the line
        // pass do not shift which one fails.
        MemFailAfterSet(fail_at);
        const Status begin = WordPassBegin(page, ctx_);
        // The steps run even when the begin failed: the pass must still reach kWordPassDone, and
        // its end must still be called.
        st = kOk;
        for (int i = 0; i < 1000 && st == kOk; ++i) {
            st = WordPassStep(page, ctx_);
        }
        WordPassEnd(page, ctx_);
        *completed = MemRequestCountGet() < fail_at;
        // Switched off only after the request count has been compared, and before the release and
        // the checks, so that these do not run into the planned failure.
        MemFailAfterSet(0);
        failed_begins += begin != kOk ? 1 : 0;
        failed_inside += begin == kOk && !*completed ? 1 : 0;
        RecognizerPageRelease(ctx_);
        EXPECT_TRUE(begin == kOk || OutOfMemory(begin)) << std::hex << begin;
        EXPECT_EQ(st, kWordPassDone);
        // The context's page data is released before this, so a difference means that a failed run
        // kept something.
        EXPECT_EQ(Held(), held);
        ExpectPageInvariants(*page);
        ExpectNoRecordInTwoChains(*page);
    };
    bool completed = false;
    // A run with a limit no pass reaches comes first: it shows that the pass does mend all the
    // words when memory holds, without which the failing runs would prove little.
    run(UINT32_MAX, &completed);
    ASSERT_TRUE(completed);
    std::string repaired;
    for (const WordRecord* w = Page().page.first_block->first_line->first_word; w != nullptr;
         w = w->next) {
        repaired += WordString(w) + " ";
    }
    EXPECT_EQ(repaired, "they by of we many ");
    // The requests of one whole pass, counted from the start of the begin.
    uint32_t requests = 0;
    {
        bool done = false;
        // Doubles n until a run completes, so requests ends as a power of two above the real
        // count: were it 300, n = 256 would fail, 512 would complete, and requests would be 512.
        // Later points beyond the real count just complete.
        for (uint32_t n = 1; n < 100000 && !done; n *= 2) {
            run(n, &done);
            requests = n;
        }
    }
    // Every request of the begin, then a spread over the rest.
    std::vector<uint32_t> points;
    for (uint32_t n = 1; n <= 40; ++n) {
        points.push_back(n);
    }
    for (uint32_t n : scrivix::testing::SweepRange(41, requests, 60)) {
        points.push_back(n);
    }
    for (uint32_t n : points) {
        SCOPED_TRACE("request " + std::to_string(n));
        run(n, &completed);
    }
    // Guards the sweep itself: if the failure hook stopped working, or the pass asked for memory
    // elsewhere, the runs would all pass without testing a failure.
    EXPECT_GT(failed_begins, 3);
    EXPECT_GT(failed_inside, 20);
}

}  // namespace
}  // namespace qel::testing
