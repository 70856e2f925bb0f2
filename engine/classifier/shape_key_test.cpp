/*
 * Tests the way from a zone grid to a shape key, and from a key to its candidate characters. Drawn
 * grids are turned into feature vectors and described, with expected counts that can be checked by
 * counting cells in the drawings; some steps are also called directly on a cell grid. For the
 * lookup, the database writer first encodes small key sets into the two byte layouts, which are
 * then searched. The last test damages such sets one byte at a time to see that the checker
 * refuses them.
 */
#include "classifier/shape_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classifier/vqdb_writer.h"

namespace qel::testing {
namespace {

// A feature vector whose zones are ink ('#', 255) or background ('.', 0).
std::array<uint8_t, 84> Grid(const std::vector<std::string>& rows, uint8_t h = 100,
                             uint8_t w = 80) {
    // The 81 zones come first, row by row, then the height and width at 81 and 82. Byte 83 stays
    // 0, as the description reads bytes 0-82.
    std::array<uint8_t, 84> f{};
    // The drawing must have at least nine rows of nine characters; nothing here checks its size.
    for (size_t r = 0; r < 9; ++r)
        for (size_t c = 0; c < 9; ++c)
            f[9 * r + c] = rows[r][c] == '#' ? 255 : 0;
    f[81] = h;
    f[82] = w;
    return f;
}

ShapeDescription Describe(const std::array<uint8_t, 84>& f) {
    ShapeDescription d;
    ShapeKeyCompute(f.data(), &d);
    return d;
}

const std::vector<std::string> kRing = {
    "..#####..",  //
    ".#.....#.",  //
    "#.......#",  //
    "#.......#",  //
    "#.......#",  //
    "#.......#",  //
    "#.......#",  //
    ".#.....#.",  //
    "..#####..",  //
};

TEST(ShapeKey, AClosedRingIsOneHoleWithFourCorners) {
    ShapeDescription d = Describe(Grid(kRing));
    // Rows 1 and 7 enclose 5 cells each and rows 2-6 enclose 7 each: 5 + 35 + 5 = 45.
    EXPECT_EQ(d.cell_counts[15], 45);
    // The background outside the ring falls into four corners of three cells, such as (0,0), (0,1)
    // and (1,0).
    for (size_t e : {2u, 5u, 8u, 11u}) {
        EXPECT_EQ(d.cell_counts[e], 3) << e;
    }
    // Counts are unsigned, so a sum of 0 proves that every other entry up to 17 is 0.
    int others = 0;
    for (size_t e = 0; e < 18; ++e) {
        others += e == 2 || e == 5 || e == 8 || e == 11 || e == 15 ? 0 : d.cell_counts[e];
    }
    EXPECT_EQ(others, 0);
    EXPECT_EQ(d.key[5], 0);
    EXPECT_EQ(d.cell_counts[18], 100 / 10 - 5);
    EXPECT_EQ(d.cell_counts[19], 80 / 10 - 5);
    // Levels: entry 15 (45) is level 3, entries 2, 5, 8, 11 level 1, the
    // height measure 5 level 2, the width measure 3 level 1.
    EXPECT_EQ(d.key[0], 0b00'00'01'00);
    // A byte packs four two-bit levels with the lowest entry in the top pair. Byte 1 covers
    // entries 4-7, so level 1 of entry 5 lands in its second pair.
    EXPECT_EQ(d.key[1], 0b00'01'00'00);
    EXPECT_EQ(d.key[2], 0b01'00'00'01);
    EXPECT_EQ(d.key[3], 0b00'00'00'11);
    EXPECT_EQ(d.key[4], 0b00'00'10'01);
}

TEST(ShapeKey, TheShapeOfAnESetsHoleAboveRightOpening) {
    std::vector<std::string> e = kRing;
    e[3] = "#########";
    e[4] = "#........";
    e[5] = "#........";
    ShapeDescription d = Describe(Grid(e));
    // The bar in row 3 closes the hole after rows 1 and 2: 5 + 7 = 12 cells.
    EXPECT_EQ(d.cell_counts[15], 12);
    // The opening takes 8 cells in each of rows 4 and 5, then 7 in row 6 and 5 in row 7, making
    // 28. The last two rows have ink on their right but join the opening from above.
    EXPECT_EQ(d.cell_counts[3], 28);
    EXPECT_NE(d.key[5] & kHoleAboveRightOpening, 0);
    EXPECT_EQ(d.key[5] & kHoleAboveLeftOpening, 0);
}

// With a sum of 0 the threshold is 0 too, and a zone equal to the threshold counts as ink, so no
// background is left to count.
TEST(ShapeKey, AnAllZeroGridIsAllInk) {
    std::array<uint8_t, 84> f{};
    f[81] = 160;
    f[82] = 40;
    ShapeDescription d = Describe(f);
    for (size_t e = 0; e < 18; ++e) {
        EXPECT_EQ(d.cell_counts[e], 0) << e;
    }
    EXPECT_EQ(d.key[5], 0);
    // 160 / 10 - 5 = 11.
    EXPECT_EQ(d.cell_counts[18], 11);
    // 40 / 10 - 5 would be -1; the measure stops at 0.
    EXPECT_EQ(d.cell_counts[19], 0);
}

TEST(ShapeKey, AThresholdValueIsInk) {
    // Sum 81 x 3 = 243: threshold 2, so a zone of 2 is ink and 1 is not.
    std::array<uint8_t, 84> f{};
    f.fill(3);
    for (int r = 0; r < 9; ++r) {
        f[static_cast<size_t>(9 * r)] = 1;  // column 0: background
        f[static_cast<size_t>(9 * r + 1)] = 5;
    }
    f[static_cast<size_t>(9 * 4 + 2)] = 2;
    ShapeDescription d = Describe(f);
    EXPECT_EQ(d.cell_counts[0], 0);  // one cell deep from the left: no opening
}

TEST(ShapeKey, ShallowOpeningsAreNotMarked) {
    std::vector<std::string> g = {
        ".########", ".########", ".########", ".########", ".########",
        ".########", ".########", ".########", ".########",
    };
    ShapeGrid grid{};
    auto f = Grid(g);
    int sum = 0;
    for (int i = 0; i < 81; ++i) sum += f[static_cast<size_t>(i)];
    // The threshold is two thirds of the mean zone. Here 72 zones of 255 sum to 18360, and 36720 /
    // 243 gives 151, so 255 is ink and 0 is background.
    for (size_t i = 0; i < 81; ++i) grid[i] = f[i] >= 2 * sum / 243 ? kInkCell : 0;
    // Called directly, so the side bits can be read before the later steps work on the grid.
    ShapeGridSidesMark(&grid);
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(grid[static_cast<size_t>(9 * r)] & kOpenLeft, 0) << r;
    }
    // One row with two leading background cells marks every row's run.
    g[4] = "..#######";
    f = Grid(g);
    // The grid is rebuilt because marking wrote into it. Grid yields just 0 and 255, so a test
    // against 0 is enough here.
    for (size_t i = 0; i < 81; ++i) grid[i] = f[i] != 0 ? kInkCell : 0;
    ShapeGridSidesMark(&grid);
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(grid[static_cast<size_t>(9 * r)] & kOpenLeft, kOpenLeft) << r;
    }
    EXPECT_EQ(grid[9 * 4 + 1] & kOpenLeft, kOpenLeft);
}

TEST(ShapeKey, HoleBandsDecideWhichHolesAreCounted) {
    // Holes in rows 1-2 (row band 0) and row 5 (row band 1), in columns 1,
    // 3 and 5 (column bands 0, 1, 2).
    std::vector<std::string> g = {
        "#########",  //
        "#.#.#.###",  //
        "#.#.#.###",  //
        "#########",  //
        "#########",  //
        "#.#.#####",  //
        "#########",  //
        "#########",  //
        "#########",  //
    };
    // The expected counts fit a cell value of 16 + 2 x row band + column band. Row band 0 with
    // column band 2 and row band 1 with column band 0 both give 18, which is why entry 17 adds two
    // holes together.
    ShapeDescription d = Describe(Grid(g));
    EXPECT_EQ(d.cell_counts[15], 2);      // band 0, column band 0
    EXPECT_EQ(d.cell_counts[16], 2);      // band 0, column band 1
    EXPECT_EQ(d.cell_counts[17], 2 + 1);  // band 0 / column band 2, band 1 / column band 0
    // Row band 1, column band 1 (value 19) is in no count.
}

TEST(ShapeKey, SplitTestsFindTwoRunsInAColumnOrRow) {
    ShapeGrid g{};
    g.fill(kInkCell);
    // Column 2 now holds the value in rows 1 and 3 with ink between them: two runs going down the
    // column, but a single cell in either row.
    g[9 * 1 + 2] = 4;
    g[9 * 3 + 2] = 4;
    EXPECT_EQ(ShapeRegionSplitInColumn(4, 2, 2, 1, 3, g), 1);
    EXPECT_EQ(ShapeRegionSplitInRow(4, 2, 2, 1, 3, g), 0);
    // Filling row 2 joins the two runs into one, so the column no longer counts as split.
    g[9 * 2 + 2] = 4;
    EXPECT_EQ(ShapeRegionSplitInColumn(4, 2, 2, 1, 3, g), 0);
}

// Encodes the entries with the writer and looks the key up in the result, so writer and lookup
// must agree on the layout. The checks use EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<uint8_t> Codes(const std::vector<VqdbShapeKeyEntry>& entries,
                           std::array<uint8_t, 6> key) {
    std::vector<uint8_t> lists;
    std::vector<uint8_t> index;
    std::string error;
    EXPECT_TRUE(VqdbWriteShapeKeySets(entries, &lists, &index, &error)) << error;
    std::array<uint8_t, kShapeCodesMax> codes{};
    uint16_t n = ShapeKeyLookup(lists, index, key.data(), codes.data());
    EXPECT_LE(n, kShapeCodesMax);
    return {codes.begin(), codes.begin() + n};
}

std::vector<uint8_t> Str(const char* s) {
    return {s, s + std::char_traits<char>::length(s)};
}

TEST(ShapeKeyLookup, ExactAndNearSearch) {
    // Levels 0x55 are four level-1 entries; one level step is distance 1.
    const std::vector<VqdbShapeKeyEntry> sets = {
        {{0x55, 0x55, 0x55, 0x55, 0x55, 0x00}, "ab"},
        {{0x55, 0x55, 0x55, 0x55, 0x55, 0x03}, "bc"},  // distance 2 from the first
        {{0x55, 0x55, 0x55, 0x55, 0x56, 0x03}, "de"},
        {{0xAA, 0x00, 0x00, 0x00, 0x00, 0x00}, "xyz"},  // the last first-level group
    };
    struct Case {
        const char* name;
        std::array<uint8_t, 6> key;
        const char* answer;
    };
    // An equal key ends the search: the first case answers "ab" alone although the key of "bc" is
    // just 2 away. In the last case the closest key is the third, 39 level steps and 6 flag bits
    // away, 45 in all and far past the limit of 5.
    const Case cases[] = {
        {"equal key alone", {0x55, 0x55, 0x55, 0x55, 0x55, 0x00}, "ab"},
        {"equal key, second", {0x55, 0x55, 0x55, 0x55, 0x55, 0x03}, "bc"},
        // Distances 3, 1 and 2.
        {"nearest only", {0x55, 0x55, 0x55, 0x55, 0x55, 0x07}, "bc"},
        // Distances 1, 1 and 2: the union of the first two, in order.
        {"union in order", {0x55, 0x55, 0x55, 0x55, 0x55, 0x01}, "abc"},
        // Distances 7, 5 and 6: taken; then 8, 6 and 7: nothing.
        {"distance 5", {0x55, 0x55, 0x55, 0x55, 0x54, 0xF3}, "bc"},
        {"distance 6", {0x55, 0x55, 0x55, 0x55, 0x54, 0xF7}, ""},
        {"the last group is reached as a near key", {0xAA, 0x00, 0x00, 0x00, 0x00, 0x10}, "xyz"},
        {"no key near", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Codes(sets, c.key), Str(c.answer));
    }
}

TEST(ShapeKeyLookup, TheUnionHoldsEachCharacterOnceAndAtMostTheAlphabet) {
    std::vector<VqdbShapeKeyEntry> sets;
    for (uint8_t k = 0; k < 40; ++k) {
        // Each list names the whole alphabet, rotated by k % 7 so that the orders differ: k = 2
        // starts at index 2 and ends with the characters of indexes 0 and 1.
        std::string all(kShapeAlphabet + k % 7, kShapeAlphabet + kShapeAlphabetSize);
        all += std::string(kShapeAlphabet, kShapeAlphabet + k % 7);
        sets.push_back({{0, 0, 0, k, 0, 0}, all});
    }
    // Stored keys all have flags of 0, so a key with flags 0x0F equals none of them and forces the
    // near search. The entry of k = 0 lies four flag bits away, within the limit of 5.
    std::vector<uint8_t> codes = Codes(sets, {0, 0, 0, 0, 0, 0x0F});
    EXPECT_EQ(codes.size(), kShapeAlphabetSize);
    // With 53 codes, each from the alphabet and none repeated, the answer must be the alphabet
    // itself.
    for (uint8_t c : codes) {
        EXPECT_GE(ShapeAlphabetIndex(c), 0);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), c), 1);
    }
}

TEST(ShapeKeyLookup, TheWriterRefusesWhatTheListsCannotName) {
    std::vector<uint8_t> lists;
    std::vector<uint8_t> index;
    std::string error;
    // In order: "C" has no index in the alphabet, "a1" fails on its second character, "aa" repeats
    // one, and an empty list names nothing.
    for (const char* chars : {"C", "a1", "aa", ""}) {
        EXPECT_FALSE(VqdbWriteShapeKeySets({{{1, 2, 3, 4, 5, 6}, chars}}, &lists, &index, &error))
            << chars;
    }
    // One key may not be given two lists, even when their characters differ.
    EXPECT_FALSE(VqdbWriteShapeKeySets({{{1, 2, 3, 4, 5, 6}, "a"}, {{1, 2, 3, 4, 5, 6}, "b"}},
                                       &lists, &index, &error));
    // No entries at all is a valid input: the sets are written, and a lookup in them finds
    // nothing.
    EXPECT_TRUE(VqdbWriteShapeKeySets({}, &lists, &index, &error)) << error;
    std::array<uint8_t, kShapeCodesMax> codes{};
    uint8_t key[6] = {};
    EXPECT_EQ(ShapeKeyLookup(lists, index, key, codes.data()), 0);
}

TEST(ShapeKeySetsOk, RefusesBrokenSets) {
    std::vector<uint8_t> lists;
    std::vector<uint8_t> index;
    std::string error;
    // The first two keys share bytes 0-1 and so form one first-level group, while the third has
    // its own. That gives the patches both a group of two entries and a boundary between groups to
    // break.
    ASSERT_TRUE(VqdbWriteShapeKeySets({{{1, 2, 3, 4, 5, 6}, "abcde"},
                                       {{1, 2, 3, 5, 0, 0}, "b"},
                                       {{2, 0, 0, 0, 0, 0}, "xy"}},
                                      &lists, &index, &error))
        << error;
    ASSERT_TRUE(ShapeKeySetsOk(lists, index));
    // index: {0, 2}, {0x0102, 0}, {0x0200, 2}, end {0, 3}; second level at
    // 16: {0x0304, 0}, {0x0305, 8}, {0x0000, 11}, end {0, 15}. lists: the
    // record of "abcde" at 0 (head at 2, indexes 3-7), "b" at 8, "xy" at 11.
    struct Patch {
        const char* name;
        bool in_index;
        size_t at;
        uint8_t value;
    };
    // Two-byte numbers are stored low byte first. Setting byte 9 to 1 turns 0x0200 into 0x0100,
    // below 0x0102 before it; byte 21 turns 0x0305 into 0x0205, below 0x0304. In the lists, 27 is
    // the index of "a", so writing it over the index of "b" repeats "a". A count of 6 needs 2 + 1
    // + 6 = 9 bytes where the group has 8.
    const Patch patches[] = {
        {"first level out of order", true, 9, 0x01},
        {"second level out of order", true, 21, 0x02},
        {"entry number outside the index", true, 14, 9},
        {"group end before its start", true, 6, 3},
        {"offset outside the lists", true, 30, 200},
        {"a list index above 52", false, 3, 53},
        {"a character twice", false, 4, 27},
        {"a count that runs past its group", false, 2, 0xC0 | 6},
        {"records that do not fill their group", false, 2, 0x40},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        // Fresh copies keep the patches apart, so a refusal comes from this one changed byte.
        std::vector<uint8_t> l = lists;
        std::vector<uint8_t> ix = index;
        (p.in_index ? ix : l)[p.at] = p.value;
        EXPECT_FALSE(ShapeKeySetsOk(l, ix));
        std::array<uint8_t, kShapeCodesMax> codes{};
        uint8_t key[6] = {1, 2, 3, 4, 5, 6};
        // Even in sets the checker refuses, a lookup must stay within the answer buffer; which
        // codes it gives is left open.
        EXPECT_LE(ShapeKeyLookup(l, ix, key, codes.data()), kShapeCodesMax);
    }
}

}  // namespace
}  // namespace qel::testing
