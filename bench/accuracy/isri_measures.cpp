/*
 * Scores OCR text against the truth by characters and by words. ScoreCharacters normalises both
 * texts and counts the edits between them; ScoreWords splits both into folded words and counts
 * those matched in order. Both return plain counts, which can be summed over pages before
 * CharacterAccuracy and WordAccuracy turn them into shares. The functions keep no state between
 * calls.
 */
#include "isri_measures.h"

#include <algorithm>

namespace accuracy {
namespace {

bool IsBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\v' || c == 0xA0;
}
bool IsLineEnd(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\f';
}

// The letters a presentation ligature stands for, or empty.
std::u32string_view LigatureLetters(char32_t c) {
    switch (c) {
        case 0xFB00:
            return U"ff";
        case 0xFB01:
            return U"fi";
        case 0xFB02:
            return U"fl";
        case 0xFB03:
            return U"ffi";
        case 0xFB04:
            return U"ffl";
        case 0xFB05:
        case 0xFB06:
            return U"st";
        default:
            return {};
    }
}

}  // namespace

// Collects one line at a time and writes it out only if it holds something other than blanks.
// Blanks at a line's start or end shrink to one but are not removed: "\t\tab \r\n\n" becomes " ab
// \n".
std::u32string NormalizeWhitespace(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size() + 1);
    std::u32string line;
    bool has_text = false;
    auto end_line = [&] {
        if (has_text) {
            out += line;
            out += U'\n';
        }
        line.clear();
        has_text = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (IsLineEnd(c)) {
            // CR LF is taken as a single line end by skipping the LF.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
                ++i;
            }
            end_line();
        } else if (IsBlank(c)) {
            if (line.empty() || line.back() != U' ') {
                line += U' ';
            }
        } else {
            line += c;
            has_text = true;
        }
    }
    // Closes a last line that has no line end, so "ab" and "ab\n" both give three characters.
    end_line();
    return out;
}

// Dynamic programming over two rows: prev[j] is the cost of turning the part of a read so far into
// the first j characters of b. Swapping the arguments keeps the rows as short as the shorter text
// and is harmless because the distance is symmetric. "abc" and "axc" give 1.
int64_t EditDistance(std::u32string_view a, std::u32string_view b) {
    if (a.size() < b.size()) {
        std::swap(a, b);
    }
    std::vector<int64_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        prev[j] = static_cast<int64_t>(j);
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<int64_t>(i);
        const char32_t ca = a[i - 1];
        for (size_t j = 1; j <= b.size(); ++j) {
            const int64_t subst = prev[j - 1] + (ca == b[j - 1] ? 0 : 1);
            cur[j] = std::min({subst, prev[j] + 1, cur[j - 1] + 1});
        }
        std::swap(prev, cur);
    }
    // After the last swap the finished row is in prev, also when both texts are empty.
    return prev[b.size()];
}

bool IsLetter(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
        return true;
    }
    if (c == 0xAA || c == 0xB5 || c == 0xBA) {
        return true;
    }
    if (c >= 0xC0 && c <= 0xFF) {
        return c != 0xD7 && c != 0xF7;
    }
    if (c >= 0x100 && c <= 0x24F) {
        return true;  // Latin Extended-A and -B: Š š Œ œ Ž ž Ÿ ƒ and their kin
    }
    return !LigatureLetters(c).empty();
}

// In Latin Extended-A the capital comes just before its small letter, on even codes in some ranges
// and odd codes in others. So 0x100 folds to 0x101 and 0x179 to 0x17A, while 0x178 has its small
// letter at 0xFF. Other characters come back unchanged.
char32_t FoldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        return c + 32;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 32;
    }
    if (c == 0x178) {
        return 0xFF;
    }
    const bool even_upper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((even_upper && c % 2 == 0) || (odd_upper && c % 2 == 1)) {
        return c + 1;
    }
    return c;
}

// Any non-letter ends a word, digits and apostrophes included: "Don't" gives "don" and "t".
// Ligatures are spelled out, so a word matches whether or not it was set with one.
std::vector<std::u32string> Words(std::u32string_view text) {
    std::vector<std::u32string> words;
    std::u32string cur;
    for (char32_t c : text) {
        if (!IsLetter(c)) {
            if (!cur.empty()) {
                words.push_back(std::move(cur));
                cur.clear();
            }
            continue;
        }
        const std::u32string_view lig = LigatureLetters(c);
        if (!lig.empty()) {
            cur += lig;
        } else {
            cur += FoldCase(c);
        }
    }
    if (!cur.empty()) {
        words.push_back(std::move(cur));
    }
    return words;
}

CharCount ScoreCharacters(std::u32string_view truth, std::u32string_view ocr) {
    const std::u32string t = NormalizeWhitespace(truth);
    const std::u32string o = NormalizeWhitespace(ocr);
    return {static_cast<int64_t>(t.size()), EditDistance(o, t)};
}

// Longest common subsequence over two rows, whose column 0 stays 0. Order matters: truth "the cat
// sat" read as "cat the sat" finds 2 of 3 words. Extra OCR words do not lower the count.
WordCount ScoreWords(std::u32string_view truth, std::u32string_view ocr) {
    const auto t = Words(truth);
    const auto o = Words(ocr);
    std::vector<int64_t> prev(o.size() + 1, 0), cur(o.size() + 1, 0);
    for (size_t i = 1; i <= t.size(); ++i) {
        for (size_t j = 1; j <= o.size(); ++j) {
            cur[j] = t[i - 1] == o[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
        }
        std::swap(prev, cur);
    }
    return {static_cast<int64_t>(t.size()), prev[o.size()]};
}

// Errors can exceed the truth's length: 4 characters with 6 errors give -0.5.
double CharacterAccuracy(const CharCount& c) {
    if (c.characters == 0) {
        return c.errors == 0 ? 1.0 : 0.0;
    }
    return static_cast<double>(c.characters - c.errors) / static_cast<double>(c.characters);
}

double WordAccuracy(const WordCount& w) {
    if (w.words == 0) {
        return 1.0;
    }
    return static_cast<double>(w.found) / static_cast<double>(w.words);
}

}  // namespace accuracy
