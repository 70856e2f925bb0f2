/*
 * Checks the page measures against small inputs worked by hand. The early tests pin the parts that
 * have a fixed answer: whitespace folding, edit distance and word splitting. The scoring tests
 * compare raw counts first (characters and errors, words and found) and only then the ratios made
 * from them. SetScore adds up such counts over several pages, so the last test depends on counts
 * and ratios staying separate steps.
 */
#include "isri_measures.h"

#include <gtest/gtest.h>

namespace accuracy {
namespace {

TEST(IsriMeasures, WhitespaceNormalisation) {
    struct Case {
        std::u32string in, want;
    };
    // The fourth input shows most rules at once: blank runs shrink to one, the blank before a line
    // end stays, lines holding nothing or only a tab vanish, and a carriage return with its line
    // feed is one line end. Text left with no visible character becomes empty, without a closing
    // line end.
    const Case cases[] = {
        {U"", U""},
        {U"a", U"a\n"},
        {U"a\n", U"a\n"},
        {U"  a  b \n\n\t\nc\r\nd", U" a b \nc\nd\n"},
        {U"x\ry\fz\v\u00A0w", U"x\ny\nz w\n"},
        {U"\n\n   \n", U""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeWhitespace(c.in), c.want);
    }
}

TEST(IsriMeasures, EditDistanceKnownPairs) {
    EXPECT_EQ(EditDistance(U"kitten", U"sitting"), 3);
    EXPECT_EQ(EditDistance(U"", U"abc"), 3);
    EXPECT_EQ(EditDistance(U"abc", U""), 3);
    EXPECT_EQ(EditDistance(U"flaw", U"lawn"), 2);
    EXPECT_EQ(EditDistance(U"same", U"same"), 0);
    EXPECT_EQ(EditDistance(U"ab", U"ba"), 2);  // no transpositions
}

TEST(IsriMeasures, CharacterAccuracyHandCases) {
    struct Case {
        std::u32string truth, ocr;
        int64_t n, e;
    };
    // Counts are taken after normalisation, so the closing line end is a character too: "hello
    // world" has 11 + 1 = 12. In the last case the accented e costs one substitution and the euro
    // sign read as EUR three more edits, 4 in all.
    const Case cases[] = {
        {U"The cat\n", U"The cat", 8, 0},              // line end added to both
        {U"hello world", U"hallo  world\n\n", 12, 1},  // blank run and blank lines
        {U"abc", U"", 4, 4},                           // nothing read
        {U"ab", U"xxxxxxxx", 3, 8},                    // more errors than characters
        {U"one two\nthree", U"one two three", 14, 1},  // a line end read as a blank
        {U"Line one\n\n\nLine two\n", U"Line one\nLine two", 18, 0},
        {U"caf\u00E9 \u20AC5", U"cafe EUR5", 8, 4},
    };
    for (const auto& c : cases) {
        const CharCount got = ScoreCharacters(c.truth, c.ocr);
        EXPECT_EQ(got.characters, c.n);
        EXPECT_EQ(got.errors, c.e);
    }
    EXPECT_DOUBLE_EQ(CharacterAccuracy({12, 1}), 11.0 / 12.0);
    // The ratio is (n - e) / n and is not cut off at zero: (3 - 8) / 3 = -5/3.
    EXPECT_DOUBLE_EQ(CharacterAccuracy({3, 8}), -5.0 / 3.0);
    // With no truth characters the ratio cannot be formed: no errors count as perfect, some errors
    // as zero.
    EXPECT_DOUBLE_EQ(CharacterAccuracy({0, 0}), 1.0);
    EXPECT_DOUBLE_EQ(CharacterAccuracy({0, 2}), 0.0);
}

TEST(IsriMeasures, WordsAreLetterRunsWithoutCase) {
    EXPECT_EQ(Words(U"Don't stop\u2014it's 3rd-rate, na\u00EFve CAF\u00C9!"),
              (std::vector<std::u32string>{U"don", U"t", U"stop", U"it", U"s", U"rd", U"rate",
                                           U"na\u00EFve", U"caf\u00E9"}));
    // Case folding has to reach past Latin-1 (U+0178 becomes U+00FF), and the ffi ligature opens
    // into three letters.
    EXPECT_EQ(Words(U"\u0160KODA \u0152UVRE \u0178 o\uFB03ce 1234 ..."),
              (std::vector<std::u32string>{U"\u0161koda", U"\u0153uvre", U"\u00FF", U"office"}));
    EXPECT_TRUE(Words(U"12.5% (3) -- ?").empty());
}

TEST(IsriMeasures, WordAccuracyHandCases) {
    struct Case {
        std::u32string truth, ocr;
        int64_t words, found;
    };
    const Case cases[] = {
        {U"The quick brown fox", U"the quick brovvn fox", 4, 3},
        {U"a b c d", U"d c b a", 4, 1},              // order matters
        {U"the the the", U"the", 3, 1},              // each word matched once
        {U"one two", U"one\ntwo three four", 2, 2},  // extra OCR words cost nothing here
        {U"split word", U"sp lit word", 2, 1},
        {U"", U"anything", 0, 0},
        {U"Total 106,375.06 due", U"total due", 2, 2},  // numbers are not words
    };
    for (const auto& c : cases) {
        const WordCount got = ScoreWords(c.truth, c.ocr);
        EXPECT_EQ(got.words, c.words);
        EXPECT_EQ(got.found, c.found);
    }
    EXPECT_DOUBLE_EQ(WordAccuracy({4, 3}), 0.75);
    EXPECT_DOUBLE_EQ(WordAccuracy({0, 0}), 1.0);
}

// A set's figure is its total errors over its total characters: a long
// perfect page and a short failed one give 10/12, not the mean 1/2.
TEST(IsriMeasures, SetFiguresAreTotalsNotMeans) {
    SetScore set;
    set.Add(ScoreCharacters(U"abcdefghi", U"abcdefghi"),
            ScoreWords(U"alpha beta gamma", U"alpha beta gamma"));
    // The empty reading has no line end either, so "x" and its line end are 2 errors on top of the
    // first page's 10 correct characters.
    set.Add(ScoreCharacters(U"x", U""), ScoreWords(U"delta", U""));
    EXPECT_EQ(set.chars.characters, 12);
    EXPECT_EQ(set.chars.errors, 2);
    EXPECT_DOUBLE_EQ(CharacterAccuracy(set.chars), 10.0 / 12.0);
    EXPECT_DOUBLE_EQ(WordAccuracy(set.words), 3.0 / 4.0);
}

}  // namespace
}  // namespace accuracy
