/*
 * Turns characters into zero-terminated sequences of word codes and back, and compares such
 * sequences. Code 0 both ends a sequence and means that a character has no code. Text and
 * recognized words share one lenient set of rules that folds case and drops marks around the word,
 * while WordEncode is stricter and keeps capitals as a mark on the code, which WordDecode
 * restores. These conversions answer 1 for success and 0 for refusal, and a refused call may leave
 * part of a word in the output.
 */
#include "postproc/word_code.h"

namespace qel {
namespace {

constexpr uint8_t kCharReject = 127;
constexpr uint8_t kCharHigh = 128;

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}
bool IsSpaceOrTab(uint8_t c) {
    return c == ' ' || c == '\t';
}
// Characters that stop a scan and make a text no word around a word.
bool IsHardStop(uint8_t c) {
    return c == kCharReject || c >= kCharHigh || IsDigit(c);
}

// The shared rules of text and recognized words over a byte sequence;
// digits_may_lead allows the number case of text words.
int CodesFromBytes(std::span<WordCode> out, std::span<const uint8_t> in, bool digits_may_lead) {
    if (out.empty()) {
        return 0;
    }
    size_t i = 0;
    // Skips opening marks, even those that have a code: "'tis" gives the codes of "tis".
    while (i < in.size() && !WordCharIsLetter(in[i]) && !IsHardStop(in[i])) {
        ++i;
    }
    if (i == in.size()) {
        // With neither letters nor hard stops, only the last character counts: "--" gives a single
        // hyphen, and "-)" is refused.
        if (!in.empty() && WordCodeFromChar(in.back()) != 0 && out.size() >= 2) {
            out[0] = WordCodeFromChar(in.back());
            out[1] = 0;
            return 1;
        }
        return 0;
    }
    if (!WordCharIsLetter(in[i])) {
        // In text a run of digits up to the end succeeds with an empty sequence, so callers must
        // tell it from a word by its zero first code. "(42" passes, "42nd" and "42." do not.
        if (!digits_may_lead || !IsDigit(in[i])) {
            return 0;
        }
        for (size_t k = i; k < in.size(); ++k) {
            if (!IsDigit(in[k])) {
                return 0;
            }
        }
        out[0] = 0;
        return 1;
    }
    size_t n = 0;
    for (; i < in.size() && WordCodeFromChar(in[i]) != 0; ++i) {
        // Keeps one place for the closing zero: an output of 5 holds at most 4 codes.
        if (n + 1 >= out.size()) {
            return 0;
        }
        out[n++] = WordCodeFromChar(in[i]);
    }
    out[n] = 0;
    if (i == in.size()) {
        return 1;
    }
    if (IsHardStop(in[i])) {
        return 0;
    }
    // Only marks may follow the word: "house)." passes, while "and/or" is refused at the "o".
    for (size_t k = i + 1; k < in.size(); ++k) {
        if (IsHardStop(in[k]) || WordCharIsLetter(in[k])) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

bool WordCharIsLetter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

WordCode WordCodeFromChar(uint8_t c) {
    // Both cases land on 1 to 26, so "h" and "H" are both 8.
    if (c >= 'a' && c <= 'z') {
        return static_cast<WordCode>(c - 96);
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<WordCode>(c - 64);
    }
    switch (c) {
        case '&':
            return kWordCodeAmpersand;
        case '\'':
            return kWordCodeApostrophe;
        case '-':
            return kWordCodeHyphen;
        case '.':
            return kWordCodePeriod;
        default:
            return 0;
    }
}

uint8_t WordCodeToChar(WordCode code) {
    WordCode c = code & kWordCodeMask;
    if (c >= 1 && c <= 26) {
        return static_cast<uint8_t>('a' + c - 1);
    }
    // Indexed by distance from the ampersand's code, so the order here must follow the order of
    // the code constants.
    static constexpr char kPunct[] = {'&', '\'', '-', '.'};
    if (c >= kWordCodeAmpersand && c <= kWordCodePeriod) {
        return static_cast<uint8_t>(kPunct[c - kWordCodeAmpersand]);
    }
    return 0;
}

int WordCodesFromText(std::span<WordCode> out, const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t len = 0;
    while (bytes[len] != 0) {
        ++len;
    }
    return CodesFromBytes(out, {bytes, len}, true);
}

int WordCodesFromCharCodes(std::span<WordCode> out, std::span<const uint8_t> codes) {
    // High codes are refused before the shared rules run, which leaves the output untouched.
    for (uint8_t c : codes) {
        if (c >= kCharHigh) {
            return 0;
        }
    }
    return CodesFromBytes(out, codes, false);
}

int WordEncode(std::span<WordCode> out, const char* text) {
    if (text == nullptr || out.empty()) {
        return 0;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    size_t len = 0;
    for (; s[len] != 0; ++len) {
        // Tested only on a character that is not the terminator, so a text of exactly
        // kWordEncodeMaxChars still passes.
        if (len >= kWordEncodeMaxChars) {
            return 0;
        }
        if (WordCodeFromChar(s[len]) == 0 && !IsSpaceOrTab(s[len])) {
            return 0;
        }
    }
    size_t i = 0;
    while (i < len && !WordCharIsLetter(s[i])) {
        ++i;
    }
    if (i == len) {
        return 0;
    }
    size_t n = 0;
    for (; i < len && !IsSpaceOrTab(s[i]); ++i) {
        if (n + 1 >= out.size()) {
            return 0;
        }
        WordCode code = WordCodeFromChar(s[i]);
        out[n++] =
            (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<WordCode>(code + kWordCodeCapital) : code;
    }
    // After the word only blanks may follow: "of the" is refused.
    for (; i < len; ++i) {
        if (!IsSpaceOrTab(s[i])) {
            return 0;
        }
    }
    // Drops one closing period, so "etc." is stored as "etc" and "U.S." as "U.S".
    if (n > 1 && out[n - 1] == kWordCodePeriod) {
        --n;
    }
    out[n] = 0;
    return 1;
}

int WordDecode(std::span<char> out, const WordCode* codes) {
    size_t n = WordCodeLength(codes);
    if (out.size() < n + 1) {
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = WordCodeToChar(codes[i]);
        if ((codes[i] & kWordCodeCapital) != 0 && c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 32);
        }
        out[i] = static_cast<char>(c);
    }
    out[n] = 0;
    return 1;
}

int WordCodePrefixCompare(const WordCode* a, const WordCode* b) {
    size_t i = 0;
    // When b ends first, its zero compares as smaller, so "houses" against "house" gives 1 and the
    // reverse gives -1. This also stops the loop at b's end, provided no code of a is zero under
    // the mask.
    for (; a[i] != 0; ++i) {
        int ca = a[i] & kWordCodeMask;
        int cb = b[i] & kWordCodeMask;
        if (ca != cb) {
            return cb < ca ? 1 : -1;
        }
    }
    return b[i] == 0 ? 0 : -1;
}

int WordCodeCompare(const WordCode* a, const WordCode* b) {
    int r = WordCodePrefixCompare(a, b);
    if (r != 0) {
        return r;
    }
    // Reached only when both match under the mask and so have equal length. The low seven bits
    // then break the tie in reverse: the larger value sorts first.
    for (size_t i = 0; a[i] != 0; ++i) {
        int ca = a[i] & 0x7F;
        int cb = b[i] & 0x7F;
        if (ca != cb) {
            return cb < ca ? -1 : 1;
        }
    }
    return 0;
}

size_t WordCodeLength(const WordCode* codes) {
    size_t n = 0;
    while (codes[n] != 0) {
        ++n;
    }
    return n;
}

}  // namespace qel
