/*
 * Checks truth reading, box matching and character alignment on inputs small enough to work by
 * hand. The alignment tests give the expected truth index for each read character, and the
 * correctness test gives a string of ones and zeros that Flags turns into booleans. The box tests
 * place a few rectangles with round areas around the one-half limit. The JSON tests feed short
 * page descriptions and follow one line from its words to its font, marks and sizes.
 */
#include "line_truth.h"

#include <gtest/gtest.h>

namespace accuracy {
namespace {

// One flag per character: '1' is true, anything else false.
std::vector<bool> Flags(const std::string& pattern) {
    std::vector<bool> v;
    for (char c : pattern) {
        v.push_back(c == '1');
    }
    return v;
}

TEST(TableForms, FoldsWhatTheCharacterTableCannotWrite) {
    // The last part holds characters that must come through unchanged: the per mille sign, the
    // euro sign and the accented e.
    EXPECT_EQ(TableForms(U"\u201CYes\u201D\u2014\u2018no\u2019\u2026 1\u20132 5\u2030 \u20AC1 caf\u00E9"),
              U"\"Yes\"--'no'... 1-2 5\u2030 \u20AC1 caf\u00E9");
}

TEST(CorrectCharacters, MarksSubstitutionsAndInsertionsOnly) {
    struct Case {
        std::u32string ocr, truth;
        std::string right;
    } cases[] = {
        {U"word", U"word", "1111"},
        {U"w0rd", U"word", "1011"},     // substitution
        {U"woord", U"word", "11011"},   // insertion (either o may be the extra one)
        {U"wrd", U"word", "111"},       // a deletion leaves every read character right
        {U"", U"word", ""},
        {U"abc", U"", "000"},
        {U"rn", U"m", "00"},            // one letter read as two
    };
    // The flags belong to the read characters alone, so a letter missing from the reading has no
    // place to show.
    for (const auto& c : cases) {
        auto got = CorrectCharacters(c.ocr, c.truth);
        // An assertion that ends the test, because the special case below indexes into the result.
        ASSERT_EQ(got.size(), c.ocr.size());
        if (c.ocr == U"woord") {
            // Exactly one of the two o's is the insertion.
            EXPECT_TRUE(got[0] && got[3] && got[4]);
            // Which o is extra depends on the walk through the table, and either answer has the
            // same single edit, so the test fixes only that they differ.
            EXPECT_NE(got[1], got[2]);
            continue;
        }
        EXPECT_EQ(got, Flags(c.right)) << c.right;
    }
}

TEST(AlignCharacters, PairsMatchesAndSubstitutesAndLeavesInsertionsOut) {
    struct Case {
        std::u32string ocr, truth;
        std::vector<int64_t> pair;
    } cases[] = {
        {U"word", U"word", {0, 1, 2, 3}},
        {U"w0rd", U"word", {0, 1, 2, 3}},
        {U"wrd", U"word", {0, 2, 3}},
        {U"x2,", U"x\u00B2,", {0, 1, 2}},
        {U"QelTM", U"Qel\u2122", {0, 1, 2, -1, 3}},
        {U"", U"word", {}},
        {U"ab", U"", {-1, -1}},
    };
    // In "QelTM" the trademark sign can pair with one letter only: M substitutes for it and T is
    // left as an insertion, 2 edits in all. In "wrd" the missing o shows as the jump from index 0
    // to 2.
    for (const auto& c : cases) {
        EXPECT_EQ(AlignCharacters(c.ocr, c.truth), c.pair);
    }
}

// Of as short alignments, one that pairs characters the preference allows:
// a raised s read for a raised 3 whose comma was lost.
TEST(AlignCharacters, APreferencePicksAmongAlignmentsOfAsFewEdits) {
    // Both readings of "xs so" cost 2 edits: drop the 3 and read s for the comma, or read s for
    // the 3 and drop the comma. The first gives index 2, the second index 1. The "word" case shows
    // that equal characters pair up whatever the preference says.
    struct Case {
        std::u32string ocr, truth;
        std::vector<int64_t> plain, preferred;
    } cases[] = {
        {U"xs so", U"x3, so", {0, 2, 3, 4, 5}, {0, 1, 3, 4, 5}},
        {U"Oe", U"O2.", {0, 2}, {0, 1}},
        {U"word", U"word", {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    // The second character of each ocr line and of each truth line are the
    // raised ones.
    const auto raised = [](size_t i, size_t j) { return (i == 1) == (j == 1); };
    for (const auto& c : cases) {
        EXPECT_EQ(AlignCharacters(c.ocr, c.truth), c.plain);
        EXPECT_EQ(AlignCharacters(c.ocr, c.truth, raised), c.preferred);
    }
}

TEST(BestTruthLine, TakesTheLargestOverlapOfAtLeastHalf) {
    std::vector<TruthLine> lines(3);
    lines[0].box = {0, 0, 100, 20};
    lines[1].box = {0, 30, 100, 50};
    lines[2].box = {200, 0, 300, 20};
    EXPECT_EQ(BestTruthLine({0, 2, 100, 22}, lines), 0);
    // Taller than the line on both sides, yet it covers the whole line, and the smaller area is
    // the one that counts.
    EXPECT_EQ(BestTruthLine({0, 28, 100, 52}, lines), 1);
    EXPECT_EQ(BestTruthLine({0, 15, 100, 35}, lines), -1);  // a quarter of each
    EXPECT_EQ(BestTruthLine({500, 500, 600, 520}, lines), -1);
    // A box without area shares none, so it finds no partner even at the corner of a line.
    EXPECT_EQ(BestTruthLine({0, 0, 0, 0}, lines), -1);
    EXPECT_EQ(BestTruthLine({0, 0, 100, 20}, {}), -1);
    // A small box inside a large one shares all of the smaller.
    const std::vector<Box> words{{0, 0, 40, 20}, {50, 0, 60, 10}};
    EXPECT_EQ(BestBox({0, 5, 30, 20}, words), 0);
    // Covers all 100 units of the second box, which is the smaller one, although that is little of
    // its own 2250.
    EXPECT_EQ(BestBox({45, 0, 120, 30}, words), 1);
    // Shares 5 x 20 = 100 with the first box and 5 x 10 = 50 with the second; its own area is 400,
    // so even the larger share falls short of 200.
    EXPECT_EQ(BestBox({35, 0, 55, 20}, words), -1);  // a quarter of itself at most
}

TEST(ReadFontIds, SplitsSharedSets) {
    // The list mixes a comment, an empty line, padded ids, a CRLF line end and a line without
    // bars; only the two complete lines may yield an entry.
    const auto ids = ReadFontIds(
        "# comment\n\n1   | serif | Liberation Serif Regular\n"
        "13  | serif | Nimbus Roman Regular + FreeSerif Regular\r\nbad line\n");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.at(1), std::vector<std::string>{"Liberation Serif Regular"});
    EXPECT_EQ(ids.at(13),
              (std::vector<std::string>{"Nimbus Roman Regular", "FreeSerif Regular"}));
    EXPECT_EQ(FaceName("Go Mono", "bold-italic"), "Go Mono Bold Italic");
    EXPECT_EQ(FaceName("Go", "regular"), "Go Regular");
}

TEST(ReadTruthLines, TakesTextZonesAndTheFontOfMostCharacters) {
    const std::string json = R"({"fonts": [
        {"family": "Caladea", "style": "regular"}, {"family": "Caladea", "style": "bold"}],
      "zones": [
        {"kind": "text", "lines": [
          {"box": [10, 10, 200, 30], "words": [
            {"text": "Hi", "font": 1}, {"text": "there", "font": 0}]},
          {"box": null, "words": [{"text": "gone", "font": 0}]}]},
        {"kind": "picture", "lines": [{"box": [0, 0, 5, 5], "words": []}]},
        {"kind": "heading", "lines": [
          {"box": [10, 40, 90, 60], "words": [{"text": "Big", "font": 7}]}]}]})";
    std::string error;
    const auto lines = ReadTruthLines(json, &error);
    ASSERT_TRUE(lines) << error;
    // The line without a box and the picture zone are left out, which leaves one text line and one
    // heading.
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].text, U"Hi there");
    EXPECT_EQ((*lines)[0].family, "Caladea");
    // "there" brings 5 characters to font 0 and "Hi" only 2 to font 1, so the later but longer
    // word decides.
    EXPECT_EQ((*lines)[0].style, "regular");
    EXPECT_EQ((*lines)[1].text, U"Big");
    EXPECT_EQ((*lines)[1].family, "");  // font index out of range
    // JSON that breaks off must give no result at all, not the zones read so far.
    EXPECT_FALSE(ReadTruthLines("{\"zones\": [", &error));
}

TEST(ReadTruthLines, GivesEveryCharacterItsGlyphsScriptMark) {
    const std::string json = R"({"fonts": [], "zones": [{"kind": "text", "lines": [
        {"box": [0, 0, 100, 20], "words": [
          {"text": "fix2", "glyphs": [{"text": "fi"}, {"text": "x"},
                                      {"text": "2", "script": "super"}]},
          {"text": "CO2", "glyphs": [{"text": "C"}, {"text": "O"},
                                     {"text": "2", "script": "sub"}]}]},
        {"box": [0, 30, 100, 50], "words": [
          {"text": "odd", "glyphs": [{"text": "o"}, {"text": "d", "script": "super"}]}]}]}]})";
    std::string error;
    const auto lines = ReadTruthLines(json, &error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 2u);
    using S = Script;
    // Eight marks for "fix2 CO2": the fi glyph takes two, and the fifth belongs to the blank
    // between the words.
    EXPECT_EQ((*lines)[0].script, (std::vector<Script>{S::kNone, S::kNone, S::kNone, S::kSuper,
                                                       S::kNone, S::kNone, S::kNone, S::kSub}));
    EXPECT_TRUE((*lines)[1].script.empty());  // the glyphs do not spell the word
}

TEST(ReadTruthLines, GivesEachWordItsBoxBaselineAndHighSize) {
    const std::string json = R"({"fonts": [], "zones": [{"kind": "text", "lines": [
        {"box": [0, 0, 300, 40], "words": [
          {"text": "Ax2", "box": [0, 5, 60, 35], "baseline": 35, "glyphs": [
            {"text": "A", "box": [0, 10, 20, 35]}, {"text": "x", "box": [20, 20, 40, 35]},
            {"text": "2", "box": [40, 5, 55, 18], "script": "super"}]},
          {"text": "ox", "box": [70, 20, 110, 35], "baseline": 35, "glyphs": [
            {"text": "o", "box": [70, 20, 90, 35]}, {"text": "x", "box": [90, 20, 110, 35]}]},
          {"text": "bd", "box": null, "baseline": 36, "glyphs": [
            {"text": "b", "box": null}, {"text": "d", "box": [140, 8, 160, 36]}]}]}]}]})";
    std::string error;
    const auto lines = ReadTruthLines(json, &error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), 1u);
    const std::vector<TruthWord>& w = (*lines)[0].words;
    // Must stop the test on a mismatch, since the loop below indexes the expected rows by word.
    ASSERT_EQ(w.size(), 3u);
    struct Want {
        bool has_box;
        int64_t baseline;
        size_t start, length;
        int64_t high;
    };
    // The raised 2 is no high character; "ox" takes the line's tallest.
    const Want want[] = {{true, 35, 0, 3, 25}, {true, 35, 4, 2, 28}, {false, 36, 7, 2, 28}};
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].has_box, want[i].has_box);
        EXPECT_EQ(w[i].baseline, want[i].baseline);
        EXPECT_EQ(w[i].start, want[i].start);
        EXPECT_EQ(w[i].length, want[i].length);
        EXPECT_EQ(w[i].high, want[i].high);
    }
    EXPECT_EQ(w[0].box.y0, 5);
    EXPECT_EQ(w[0].box.x1, 60);
}

}  // namespace
}  // namespace accuracy
