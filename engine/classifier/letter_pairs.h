// Letter pairs and segmentation alternatives: whether two adjacent codes make
// a plausible English pair (which lower-case letter may follow which, and
// which lower-case letters may follow a capital), and the scoring and choice
// among the segmentation alternatives of a word's WordSegEntry (the glyph as
// it is, or runs of pieces cut from it or joined with its neighbours).
//
// Letters here are the ASCII letters a-z and A-Z and the look-alike classes
// 191-194 (l or I) and 217-220 (o or O); punctuation is the CharShapeTable's
// punctuation bit. No other code indexes the pair tables.
#pragma once

#include <cstdint>

#include "classifier/word_seg_entries.h"
#include "qel.h"

namespace qel {

// Answers of CodePairPlausible.
constexpr uint8_t kPairNeither = 0;
constexpr uint8_t kPairPlausible = 1;
constexpr uint8_t kPairImplausible = 2;
constexpr uint8_t kPairPunctuation = 4;

// Mean score of an alternative that cannot be scored.
constexpr uint16_t kSegAltNoMean = 32767;
// SegAltBestChoose: keep the alternative in use.
constexpr uint16_t kSegAltKeep = 65535;
// Alternatives longer than this are not scored.
constexpr uint16_t kSegAltMaxGlyphs = 9;

// 1 plausible, 2 implausible (both letters), 4 both punctuation, 0 otherwise.
// A look-alike class takes the case of the other code of the pair: both lower
// case is tried first, then both upper case, then capital and lower case.
uint8_t CodePairPlausible(uint8_t a, uint8_t b);
// The pair tables proper: a-z followed by a-z, A-Z by A-Z (same rows), a
// capital A-Z by a-z. False for any other code.
bool LowerPairAllowed(uint8_t a, uint8_t b);
bool UpperPairAllowed(uint8_t a, uint8_t b);
bool CapitalPairAllowed(uint8_t capital, uint8_t b);
// 191-194 or 217-220.
bool IsLetterClassCode(uint8_t c);

// Over the first n glyphs of a chain (fewer when the chain ends): the sum of
// their scores; *plausible, *pairs and *punctuation_pairs count the adjacent
// pairs that are plausible, that are letter pairs (plausible or not), and
// that are punctuation pairs. A 207 glyph is read through its first alternate
// in the page's pool; 1, l and I count as 191, 0, O and o as 217.
uint32_t SegAltScore(const REPage* page, const GlyphRecord* first, uint16_t n, uint16_t* plausible,
                     uint16_t* pairs, uint16_t* punctuation_pairs);
// Mean score of alternative index of the entry; kSegAltNoMean when its
// length is 0, the index is no alternative, or its walk (which ends after
// the first glyph that is no piece of a split) ends before its length.
// *non_letters counts its glyphs that are no letter, digit or class.
uint16_t SegAltMeanScore(const WordSegEntry* entry, uint16_t index, uint16_t* non_letters);
// The alternative in use scores poorly against the glyph itself.
bool SegAltCurrentPoor(const REPage* page, const WordSegEntry* entry);
// The alternative to use, or kSegAltKeep; *mean receives its mean score.
uint16_t SegAltBestChoose(const REPage* page, const WordSegEntry* entry, uint16_t* mean);
// SegAltBestChoose finds an alternative with a mean below score / 2.
bool SegAltClearlyBetter(const REPage* page, const WordSegEntry* entry, uint16_t score);
// The alternative in use holds only rejects, or rejects and glyphs whose mean
// score is 145 or more.
bool SegAltWeak(const WordSegEntry* entry);
// The alternative to switch to in word recognition's round, or -1.
int SegAltSwitchChoose(const REPage* page, const WordRecord* word, const WordSegEntry* entry,
                       uint16_t round);

// After WordAlternativesTry: every open entry that covers a marked position
// (positions code_pos up to the next entry's code_pos) gets alt_marked =
// alt_current. marks holds length bytes (at most 256).
void SegEntriesMarkFromAlternatives(WordSegEntry* entries, uint16_t count, const uint8_t* marks,
                                    uint16_t length);
// The codes (at least 2) equal the recognizer's compare buffer, length
// included; false when there is no recognizer. Reads at most n codes and
// never past the buffer.
bool CompareBufferEquals(const uint8_t* codes, uint16_t n);

}  // namespace qel
