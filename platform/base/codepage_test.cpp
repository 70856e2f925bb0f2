/*
 * Checks the conversions with a round trip of all 256 byte values, a few known characters, bad
 * UTF-8 and the code page 850 table.
 */
#include "platform/base/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Codepage, EveryByteOf1252RoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    std::string utf8 = Cp1252ToUtf8(all);
    Cp1252Text back = Utf8ToCp1252(utf8);
    EXPECT_EQ(back.bytes, all);
    EXPECT_EQ(back.unmapped, 0u);
    EXPECT_FALSE(back.malformed);
}

TEST(Codepage, KnownCharacters) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    } cases[] = {{0x80, "\u20ac"}, {0x92, "\u2019"}, {0x9F, "\u0178"}, {0xE9, "\u00e9"},
                 {0x8A, "\u0160"}, {0x41, "A"},      {0xA0, "\u00a0"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
    }
}

TEST(Codepage, UnmappableAndMalformedTextBecomesTheReplacement) {
    Cp1252Text t = Utf8ToCp1252(
        "a\u4e2d\xff"
        "b\xed\xa0\x80"
        "c\xc0\xaf");
    // U+4E2D is valid but has no 1252 byte, so it gives one mark and is the only one counted as
    // unmapped. FF gives one mark, the surrogate ED A0 80 three and the overlong C0 AF two, since
    // a refused sequence is consumed byte by byte.
    EXPECT_EQ(t.bytes, "a??b???c??");
    EXPECT_EQ(t.unmapped, 1u);
    EXPECT_TRUE(t.malformed);
    // The sequence is cut off after two of its three bytes, and each of the two becomes a
    // replacement.
    EXPECT_EQ(Utf8ToCp1252("x\xe2\x82", '_').bytes, "x__");
}

TEST(Codepage, To850KeepsMeaningWherePossible) {
    // e-acute, u-umlaut, pound, section, German sharp s, curly quotes, S-caron, euro
    std::string in = "\xe9\xfc\xa3\xa7\xdf\x93q\x94\x8a\x80";
    EXPECT_EQ(Cp1252ToCp850(in), "\x82\x81\x9c\xf5\xe1\"q\"S?");
    EXPECT_EQ(Cp1252ToCp850("plain ASCII 123"), "plain ASCII 123");
}

}  // namespace
}  // namespace platform
