/*
 * Checks the WordCode conversions and the two dictionary comparisons with small tables of texts
 * and expected results. Unencoded output is compared as a list of decimal codes, while WordEncode
 * is checked by decoding its result back to text, which also shows that the case bits survive. The
 * ordering test builds its operands with WordEncode, so a fault in encoding can show up there too.
 */
#include "postproc/word_code.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// Reads up to the NUL, so the codes must be terminated. A space follows each code, the last
// included: 3, 1, 20, 0 gives "3 1 20 ".
std::string Codes(const WordCode* c) {
    std::string s;
    for (; *c != 0; ++c) {
        s += std::to_string(*c) + " ";
    }
    return s;
}

TEST(WordCodesFromText, FollowsTheWordRules) {
    struct Case {
        const char* text;
        int result;
        const char* codes;
    } cases[] = {
        {"cat", 1, "3 1 20 "},
        {"Cat,", 1, "3 1 20 "},            // a trailing comma is dropped
        {"(don't)", 1, "4 15 14 28 20 "},  // leading and trailing marks are passed over
        {"123", 1, ""},                    // a number
        {"(123", 1, ""},
        {"12a", 0, ""},        // digits then a letter
        {"a1", 0, ""},         // a digit ends the word
        {"two words", 0, ""},  // a letter after the separating space
        {"--", 1, "29 "},      // only punctuation: the last mark's code
        {"!?", 0, ""},
        {"caf\xe9", 0, ""},  // accented letters have no code
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        WordCode out[kWordCodeBufferBytes] = {};
        EXPECT_EQ(WordCodesFromText(out, c.text), c.result) << c.text;
        // A refused text has no codes to compare, so the third column counts only in rows that
        // expect 1.
        if (c.result == 1) {
            EXPECT_EQ(Codes(out), c.codes) << c.text;
        }
    }
}

TEST(WordCodesFromText, RefusesWhatDoesNotFitTheBuffer) {
    // Room for three codes and the NUL: "abc" just fits, "abcd" would need five.
    WordCode out[4];
    EXPECT_EQ(WordCodesFromText(out, "abc"), 1);
    EXPECT_EQ(WordCodesFromText(out, "abcd"), 0);
}

TEST(WordCodesFromCharCodes, RefusesLeadingDigitsAndEngineCodes) {
    WordCode out[kWordCodeBufferBytes];
    const uint8_t number[] = {'1', '2'};
    const uint8_t lookalike[] = {'c', 191, 't'};
    const uint8_t word[] = {'c', 'a', 't', '.'};
    EXPECT_EQ(WordCodesFromCharCodes(out, number), 0);
    EXPECT_EQ(WordCodesFromCharCodes(out, lookalike), 0);
    EXPECT_EQ(WordCodesFromCharCodes(out, word), 1);
    // The final period stays as code 30 here, while WordEncode drops it from "etc.".
    EXPECT_EQ(Codes(out), "3 1 20 30 ");
}

TEST(WordEncode, KeepsCaseDropsOneFinalPeriodAndRefusesOthers) {
    struct Case {
        const char* text;
        int result;
        const char* decoded;
    } cases[] = {
        {"McCoy", 1, "McCoy"}, {"etc.", 1, "etc"}, {"  word\t ", 1, "word"}, {"a b", 0, ""},
        {"abc1", 0, ""},       {"...", 0, ""},     {"-x-", 1, "x-"},         {"A.B.", 1, "A.B"},
    };
    for (const Case& c : cases) {
        WordCode out[kWordEncodeMaxChars + 2] = {};
        EXPECT_EQ(WordEncode(out, c.text), c.result) << c.text;
        if (c.result == 1) {
            char text[kWordEncodeMaxChars + 2];
            // A failed decode must stop the test, as text is uninitialized and is read next.
            ASSERT_EQ(WordDecode(text, out), 1);
            EXPECT_STREQ(text, c.decoded);
        }
    }
    std::string longest(80, 'a');
    WordCode out[kWordEncodeMaxChars + 2];
    EXPECT_EQ(WordEncode(out, longest.c_str()), 1);
    EXPECT_EQ(WordEncode(out, (longest + "a").c_str()), 0);
}

TEST(WordCodeCompare, SortsCaseInsensitivelyWithCapitalsFirst) {
    // The string keeps its full 82 zero-filled elements, so its size is not the word's length; the
    // NUL marks the end.
    auto enc = [](const char* t) {
        std::basic_string<WordCode> s(kWordEncodeMaxChars + 2, 0);
        EXPECT_EQ(WordEncode(std::span<WordCode>(s.data(), s.size()), t), 1);
        return s;
    };
    auto cat = enc("cat"), Cat = enc("Cat"), cats = enc("cats"), dog = enc("dog");
    // 'C' is 3 + 64 = 67, and its low six bits equal those of 'c', so only the case step separates
    // the two.
    EXPECT_EQ(WordCodeCompare(Cat.data(), cat.data()), -1);
    EXPECT_EQ(WordCodeCompare(cat.data(), Cat.data()), 1);
    EXPECT_EQ(WordCodeCompare(cat.data(), cat.data()), 0);
    EXPECT_EQ(WordCodeCompare(cat.data(), cats.data()), -1);
    EXPECT_EQ(WordCodeCompare(dog.data(), cats.data()), 1);
    EXPECT_EQ(WordCodePrefixCompare(cat.data(), Cat.data()), 0);
    // At the 's' (19) the shorter word has its NUL, the smaller code, hence +1.
    EXPECT_EQ(WordCodePrefixCompare(cats.data(), cat.data()), 1);
    EXPECT_EQ(WordCodePrefixCompare(cat.data(), cats.data()), -1);
}

}  // namespace
}  // namespace qel
