// Tests of the string helpers, the character classes and column counts.
#include "foundation/string_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/char_class.h"
#include "foundation/column_counts.h"

namespace qel {
namespace {

// Each case gives the expected sign, not a byte difference, because both functions reduce their
// result to -1, 0 or 1. Null may stand only in a, since the failure message streams b without a
// null check.
TEST(StringUtilTest, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int exact;
        int no_case;
    } cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "ABC", 1, 0},
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"\xE9t\xE9", "\xC9T\xC9", 1, 0},  // Windows-1252 e acute
        {"", "", 0, 0},
        {nullptr, "a", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringCompare(c.a, c.b), c.exact) << (c.a ? c.a : "null") << " " << c.b;
        EXPECT_EQ(StringCompareNoCase(c.a, c.b), c.no_case) << (c.a ? c.a : "null") << " " << c.b;
    }
}

TEST(StringUtilTest, CompareNoCaseN) {
    EXPECT_EQ(StringCompareNoCaseN("Hello", "HELP", 3), 0);
    // This function answers the raw difference, here -4, where the two above would answer -1.
    EXPECT_EQ(StringCompareNoCaseN("Hello", "HELP", 4), 'L' - 'P');
    EXPECT_EQ(StringCompareNoCaseN("abc", "ABCDEF", 10), 0);  // a prefix compares equal
    EXPECT_EQ(StringCompareNoCaseN("b", "a", 0), 0);
}

TEST(StringUtilTest, CopyAndAppendNeverOverrun) {
    // Six bytes hold five characters and the NUL, so "hello" is the longest text that fits. The
    // array overloads take the size from the type.
    char small[6];
    EXPECT_TRUE(StringCopy(small, "hello"));
    EXPECT_STREQ(small, "hello");
    EXPECT_FALSE(StringCopy(small, "hello!"));
    EXPECT_STREQ(small, "hello");  // cut, and reported
    EXPECT_TRUE(StringCopy(small, "ab"));
    EXPECT_TRUE(StringAppend(small, "cde"));
    EXPECT_STREQ(small, "abcde");
    EXPECT_FALSE(StringAppend(small, "f"));
    EXPECT_STREQ(small, "abcde");  // unchanged
    EXPECT_EQ(StringLength(small), 5u);
    EXPECT_EQ(StringLength(nullptr), 0u);
    // A null source still empties the destination, so the old text does not survive the failed
    // copy.
    EXPECT_FALSE(StringCopy(small, nullptr));
    EXPECT_STREQ(small, "");
}

TEST(CharClassTest, AllBytes) {
    for (int c = 0; c < 256; ++c) {
        auto b = static_cast<uint8_t>(c);
        bool ascii_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        // In Windows-1252 the letters run from 192 to 255 apart from the multiplication sign 215
        // and the division sign 247.
        bool high_letter = c >= 192 && c != 215 && c != 247;
        EXPECT_EQ(CharIsDigit(b), digit) << c;
        EXPECT_EQ(CharIsLetter(b), ascii_letter || high_letter) << c;
        EXPECT_EQ(CharIsLetterOrDigit(b), ascii_letter || digit || high_letter) << c;
        if (c >= 'a' && c <= 'z') {
            EXPECT_EQ(CharToUpper(b), c - 32);
        }
    }
    EXPECT_EQ(CharToUpper(0xE0), 0xC0);  // a grave
    EXPECT_EQ(CharToUpper(0xF7), 0xF7);  // division sign
    EXPECT_EQ(CharToUpper(0xFF), 0x9F);  // y diaeresis
    EXPECT_EQ(CharToUpper(0x9C), 0x8C);  // oe
    EXPECT_EQ(CharToUpper(0xDF), 0xDF);  // sharp s has no single upper case
    EXPECT_EQ(CharToUpper('1'), '1');
}

TEST(ColumnCountsTest, CountsSetBitsAndWraps) {
    std::vector<uint8_t> counts(16, 0);
    // Bits are counted from the most significant one: 0x81 sets columns 0 and 7 of the first byte,
    // and 0x40 sets column 1 of the second, which is counter 9.
    const uint8_t row[2] = {0x81, 0x40};
    ColumnCountsAddRow(counts.data(), row, 2);
    std::vector<uint8_t> want = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(counts, want);

    std::vector<uint8_t> all(8, 0);
    const uint8_t full = 0xFF;
    ColumnCountsAddRow(all.data(), &full, 1);
    EXPECT_EQ(all, std::vector<uint8_t>(8, 1));
    // The loop starts at 1 because one row has already been added; 255 more make 256, which brings
    // an 8-bit counter back to 0.
    for (int i = 1; i < 256; ++i) {
        ColumnCountsAddRow(all.data(), &full, 1);
    }
    EXPECT_EQ(all, std::vector<uint8_t>(8, 0));  // the 256th addition wraps
}

TEST(ColumnCountsTest, EveryByteOnEveryCounterValueAddsAsBitByBit) {
    // Counters at every value around the wraps, rows of every byte.
    std::vector<uint8_t> counts(8 * 256);
    for (size_t i = 0; i < counts.size(); ++i) {
        // The i / 8 term spreads the start values. For bit k of byte j the seed is 41 * j + 37 * k
        // modulo 256, and as 41 is odd, each bit position meets all 256 values over the 256 bytes.
        // Without the term the factor would be 40, giving just 32 values.
        counts[i] = static_cast<uint8_t>(i * 37 + i / 8);
    }
    std::vector<uint8_t> want = counts;
    std::vector<uint8_t> row(256);
    for (int b = 0; b < 256; ++b) {
        row[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
    }
    // The middle pass shifts both pointers by one and takes 254 bytes instead of 255, which tests
    // another alignment and length. Counts carry over from pass to pass in both vectors.
    for (int pass = 0; pass < 3; ++pass) {
        ColumnCountsAddRow(counts.data() + pass % 2, row.data() + pass % 2,
                           static_cast<uint16_t>(255 - pass % 2));
        for (int j = 0; j < 255 - pass % 2; ++j) {
            for (int k = 0; k < 8; ++k) {
                if ((row[static_cast<size_t>(j + pass % 2)] >> (7 - k)) & 1) {
                    // The expected result is built one bit at a time, with the same shift of the
                    // counters as in the call.
                    uint8_t& c = want[static_cast<size_t>(8 * j + k + pass % 2)];
                    c = static_cast<uint8_t>(c + 1);
                }
            }
        }
        // The whole vectors are compared, so a write to the counters beyond the last byte's eight
        // would show as well. ASSERT stops at the first bad pass, since later ones would inherit
        // its difference.
        ASSERT_EQ(counts, want) << "pass " << pass;
    }
}

}  // namespace
}  // namespace qel
