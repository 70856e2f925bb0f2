// Short words read as no word while one of their glyphs holds, among the
// alternates the classifier found close to its first reading, the letter
// that makes a dictionary word ("ro" with 't' behind the 'r'; "Tes" with
// 'Y' behind the 'T'). Verification of a word this short says little, so
// the dictionary decides alone, and only when it decides clearly: one
// change of one glyph, to a letter of the glyph's own case, that spells a
// word; among several such changes the one that spells a common word, when
// only one does. Two-letter strings the dictionary knows are many
// (abbreviations, names of letters), so a two-letter word must become a
// common one. Two-letter words that word resegmentation settles on
// their glyphs' readings are read this way, and so are the short runs of
// letters of words that failed verification after the page's other
// repairs ("Tes" between quotes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel.h"

namespace qel {

// Letters a word has at most to be read this way.
constexpr size_t kAltWordLettersMax = 6;
// How many of a glyph's alternates count as close to its first reading.
constexpr size_t kAltWordRanks = 3;

// The close alternates of one letter of the word, best first (0 ends).
using AltWordRanks = std::array<uint8_t, kAltWordRanks>;

// Whether the letters are a dictionary word; *common whether a common one.
using AltWordKnown = bool (*)(std::span<const uint8_t> letters, bool* common);

// The one change of the letters: position and letter.
struct AltWordChange {
    size_t at = 0;
    uint8_t code = 0;
};

// The change that makes the letters (2 to kAltWordLettersMax, read as
// their first readings) a dictionary word, taken from each letter's close
// alternates of its own case; false when the letters are a word already,
// when no change makes one, or when several do and not exactly one of them
// a common word. Two letters only become a common word.
bool AltWordChoose(std::span<const uint8_t> letters, std::span<const AltWordRanks> ranks,
                   AltWordKnown known, AltWordChange* change);

// The main dictionary's answer for AltWordChoose.
bool AltWordInDictionary(std::span<const uint8_t> letters, bool* common);

// The close alternates of a glyph that reads one of them (its code, or for
// a 207 glyph its first alternate) and was not read confidently; all 0
// else.
AltWordRanks GlyphCloseAlternates(const REPage* page, const GlyphRecord* glyph);

// A two-letter word settled on its glyphs' readings: each undecided glyph
// (207) takes its first alternate, or the one close alternate that makes
// the word a dictionary word.
void TwoLetterReadingsSettle(const REPage* page, WordRecord* word);

// The pass over the words that failed verification.
void AlternateWordsPass(REPage* page);

}  // namespace qel
