/*
 * Converts text between Windows-1252, UTF-8 and code page 850 by tables and bit arithmetic, with
 * no state kept between calls. On the way to UTF-8 a byte becomes a code point and then one to
 * three bytes. On the way back one sequence is decoded at a time, and its code point is looked up
 * in the same table the forward direction indexes, so the two directions agree. Code page 850 is
 * reached straight from 1252, without going through Unicode.
 */
#include "platform/base/codepage.h"

#include <array>

namespace platform {
namespace {

// Code points of 1252 bytes 0x80 to 0x9F; 0xA0 to 0xFF are Latin-1.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// 850 bytes for 1252 bytes 0x80 to 0xFF.
constexpr std::array<uint8_t, 128> k1252To850 = {
    0x3F, 0x3F, 0x2C, 0x9F, 0x22, 0x2E, 0x3F, 0x3F, 0x5E, 0x3F, 0x53, 0x3C, 0x4F, 0x3F, 0x5A, 0x3F,
    0x3F, 0x27, 0x27, 0x22, 0x22, 0x3F, 0x2D, 0x2D, 0x7E, 0x3F, 0x73, 0x3E, 0x6F, 0x3F, 0x7A, 0x59,
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98};

// cp must be below 0x10000, as there is no four-byte form; the highest value the 1252 table yields
// is 0x2122. For example 0x20AC is written as E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at pos; answers false (and consumes one byte) for
// a malformed, overlong or surrogate sequence.
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& cp) {
    auto b = static_cast<uint8_t>(s[pos]);
    // The top bits of the lead byte give the length: 110 means two, 1110 three, 11110 four. A
    // continuation byte in lead position gives 0 and is refused.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return false;
    }
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < len; ++i) {
        auto c = static_cast<uint8_t>(s[pos + i]);
        if ((c & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is tried again as
            // a start and a valid character there is not lost.
            ++pos;
            return false;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. C0 AF decodes to 0x2F, below
    // the 0x80 a two-byte form must reach, so it is refused as overlong.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return false;
    }
    pos += len;
    return true;
}

}  // namespace

char32_t Cp1252ToCodePoint(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0) {
        return kHigh1252[byte - 0x80];
    }
    return byte;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        AppendUtf8(out, Cp1252ToCodePoint(static_cast<uint8_t>(c)));
    }
    return out;
}

Cp1252Text Utf8ToCp1252(std::string_view utf8, char replacement) {
    Cp1252Text out;
    out.bytes.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        if (!DecodeUtf8(utf8, pos, cp)) {
            out.malformed = true;
            out.bytes += replacement;
            continue;
        }
        // These code points equal their 1252 byte. 0x80 to 0x9F must go through the table instead:
        // U+0080 is not in it and counts as unmapped, because byte 0x80 is the euro sign.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.bytes += static_cast<char>(cp);
            continue;
        }
        bool mapped = false;
        for (size_t i = 0; i < kHigh1252.size() && !mapped; ++i) {
            if (kHigh1252[i] == cp) {
                out.bytes += static_cast<char>(0x80 + i);
                mapped = true;
            }
        }
        if (!mapped) {
            out.bytes += replacement;
            ++out.unmapped;
        }
    }
    return out;
}

std::string Cp1252ToCp850(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        auto b = static_cast<uint8_t>(c);
        if (b >= 0x80) {
            c = static_cast<char>(k1252To850[b - 0x80]);
        }
    }
    return out;
}

}  // namespace platform
