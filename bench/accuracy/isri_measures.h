// The ISRI OCR accuracy measures: character accuracy (n - e) / n by minimum
// edit distance after whitespace normalisation, and word accuracy by the
// longest common subsequence of the word sequences (letters only, without
// case). Figures for a set of pages are totals, never means of pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace accuracy {

// Whitespace normalisation: lines end at LF, CR LF, CR or form feed; blank
// lines are dropped; a run of blanks (space, tab, vertical tab, no-break
// space) becomes one blank; every kept line ends with one line end ('\n'),
// which counts as a character.
std::u32string NormalizeWhitespace(std::u32string_view text);

// Minimum edit distance with unit costs.
int64_t EditDistance(std::u32string_view a, std::u32string_view b);

// Letters: those of Windows-1252 and of Latin Extended-A and -B; the
// presentation ligatures U+FB00..U+FB06 stand for their letters.
bool IsLetter(char32_t c);
char32_t FoldCase(char32_t c);

// The words of a text, case-folded, in order.
std::vector<std::u32string> Words(std::u32string_view text);

struct CharCount {
    int64_t characters = 0;  // n
    int64_t errors = 0;      // e
};

struct WordCount {
    int64_t words = 0;  // ground-truth words
    int64_t found = 0;  // of them in the longest common subsequence
};

CharCount ScoreCharacters(std::u32string_view truth, std::u32string_view ocr);
WordCount ScoreWords(std::u32string_view truth, std::u32string_view ocr);

// (n - e) / n; may be negative when the OCR text adds much. An empty truth
// scores 1 when the OCR text is empty too, else 0.
double CharacterAccuracy(const CharCount& c);
// found / words; 1 for a truth without words.
double WordAccuracy(const WordCount& w);

// The figures of a set of pages.
struct SetScore {
    CharCount chars;
    WordCount words;
    void Add(const CharCount& c, const WordCount& w) {
        chars.characters += c.characters;
        chars.errors += c.errors;
        words.words += w.words;
        words.found += w.found;
    }
};

}  // namespace accuracy
