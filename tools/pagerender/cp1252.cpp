/*
 * Converts between Windows-1252, UTF-8 and code points, and reduces text to what a page can show.
 * Windows-1252 bytes equal their code points except from 0x80 to 0x9F, so one 32-entry table
 * serves both directions. The decoders don't stop at bad input: they put U+FFFD in its place and
 * go on, and FilterToCp1252 later turns that into '?'. The functions share no changing state.
 */
#include "cp1252.h"

#include <array>

namespace pagerender {
namespace {

// 0x80-0x9F of Windows-1252; 0 marks the unassigned bytes.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kNoBreakSpace = 0xA0;
constexpr char32_t kSoftHyphen = 0xAD;

}  // namespace

char32_t Cp1252ToUnicode(uint8_t byte) {
    // The range matches the table's 32 entries: 0x80 reads entry 0, 0x9F entry 31.
    if (byte >= 0x80 && byte < 0xA0) {
        return kHighControls[byte - 0x80];
    }
    return byte;
}

int UnicodeToCp1252(char32_t c) {
    // Code points 0x80 to 0x9F are left out because they are control characters in Unicode; they
    // match nothing in the table and end at -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return static_cast<int>(c);
    }
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] != 0 && kHighControls[i] == c) {
            // The position gives the byte back: U+20AC is entry 0, so 0x80; U+0178 is entry 31, so
            // 0x9F.
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

bool IsPrintableCp1252(char32_t c) {
    // Control characters have to be refused here, since UnicodeToCp1252 maps those below 0x80 to
    // themselves.
    if (c <= 0x20 || c == 0x7F || c == kNoBreakSpace || c == kSoftHyphen) {
        return false;
    }
    return UnicodeToCp1252(c) >= 0;
}

std::u32string DecodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs a sequence of this length; a lower result was written
        // with too many bytes.
        char32_t min = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            // The mask strips the length bits from the lead byte. For C3 A9 that leaves 3, and the
            // loop below makes (3 << 6) | 0x29 = 0xE9.
            extra = 1, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, c = b0 & 0x07, min = 0x10000;
        } else {
            // A continuation byte without a lead byte, or a byte from 0xF8 up, costs one
            // replacement and one byte.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        for (; j <= static_cast<size_t>(extra); ++j) {
            if (i + j >= bytes.size()) {
                break;
            }
            const auto b = static_cast<uint8_t>(bytes[i + j]);
            if ((b & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        // A sequence cut short yields one U+FFFD, and only the bytes that fitted are skipped. In
        // E2 41 the 41 is read again and survives as 'A'.
        if (j != static_cast<size_t>(extra) + 1) {
            out.push_back(kReplacement);
            i += j;
            continue;
        }
        // Refuses overlong forms, values past the end of Unicode and surrogates. C0 80 decodes to
        // 0, which is below 0x80, so it is replaced.
        const bool bad = c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
        out.push_back(bad ? kReplacement : c);
        i += j;
    }
    return out;
}

std::u32string DecodeCp1252(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const char32_t c = Cp1252ToUnicode(static_cast<uint8_t>(ch));
        // Zero means unassigned unless the byte itself was zero, which stays a zero character.
        out.push_back(c == 0 && ch != 0 ? kReplacement : c);
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC takes this branch: its top 4, middle 6 and low 6 bits give E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u32string FilterToCp1252(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r') {
            // In a CR LF pair the CR is skipped and the LF kept, giving one line end; a CR alone
            // becomes a line end itself.
            if (i + 1 < text.size() && text[i + 1] == U'\n') {
                continue;
            }
            out.push_back(U'\n');
        } else if (c == U'\n') {
            out.push_back(c);
        } else if (c == U'\t' || c == U' ' || c == kNoBreakSpace) {
            out.push_back(U' ');
        } else if (IsPrintableCp1252(c)) {
            out.push_back(c);
        } else if (c >= 0x20 && c != 0x7F && c != kSoftHyphen && !(c >= 0x80 && c < 0xA0)) {
            // Visible characters without a Windows-1252 byte end here, such as U+03A9. What fails
            // this last test too is dropped without a trace.
            out.push_back(U'?');
        }
    }
    return out;
}

}  // namespace pagerender
