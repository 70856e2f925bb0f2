// The retry of unknown characters, run in page step 8 in degraded quality
// after the removal of noise text: doubtful words get a second chance.
// Stray marks hanging below the baseline or too small for the word's font
// leave their words; a reject is read again from a copy cut down to its
// main band of rows; 'd', 'h', 'n' and 'm' are read again with their word;
// and a word that stays doubtful is recognized again as a whole on a copy,
// which replaces it only when the copy comes out no longer doubtful.
// Removed glyphs and the copies' records stay in the page's heap: the
// page's glyph samples may still name them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel.h"

namespace qel {

// Word flags: a glyph was removed from the word.
constexpr uint16_t kWordGlyphRemoved = 0x0040;
// WordRetry modes: bit 1 lets GlyphRetry work on glyphs that are not
// rejects, bit 2 allows the retry of the word's worst glyph.
constexpr uint16_t kRetryPunctuationAtEnd = 1;
constexpr uint16_t kRetryShortWord = 2;
constexpr uint16_t kRetrySuspectWord = 3;

// Words shorter than this are retried as short words.
constexpr int kRetryShortWordGlyphs = 5;
// One retry of a word looks at no more than kRetryWalkPerGlyph records a
// glyph the word held when it began, plus kRetryWalkExtra: a glyph read
// again may rebuild the word's chain.
constexpr size_t kRetryWalkPerGlyph = 4;
constexpr size_t kRetryWalkExtra = 16;

void UnknownsRetryPass(REPage* page);
// The number of glyphs whose reading the retry changed; *changed = 1 when a
// glyph was taken out as noise.
uint16_t WordRetry(REPage* page, RELine* line, WordRecord* word, uint16_t* changed, uint16_t mode);
// 1 when the glyph's reading changed.
uint16_t GlyphRetry(REPage* page, WordRecord* word, GlyphRecord* g, uint16_t mode);
// 1 when the glyph was taken out of its word.
uint16_t StrayGlyphDrop(RELine* line, WordRecord* word, GlyphRecord* g);
uint16_t GlyphTooSmallForFont(const RELine* line, const WordRecord* word, const GlyphRecord* g);
uint16_t GlyphBelowNeighbour(const WordRecord* word, const GlyphRecord* n, const GlyphRecord* g);
uint16_t LastWordFarGap(const RELine* line, const WordRecord* word);
// Cuts the glyph down to its upper or lower part of rows: *copy is the
// glyph reading nothing, its top or bottom moved and its bitmap address
// inside the glyph's. 0 when the glyph has one band of rows, is 256 rows or
// taller, or neither part is clearly a stray mark.
uint16_t GlyphRowBandsTrim(const WordRecord* word, const GlyphRecord* g, GlyphRecord* copy);

void WordRerecognize(REPage* page, RELine* line, WordRecord* word);
// A copy of the word with copies of its glyphs, bitmaps and alternates
// strings (a glyph's string is never shared with its copy), font 0; null
// (nothing kept) without room for a record or a bitmap.
WordRecord* WordCopy(REPage* page, const WordRecord* word);
void WordCopyCrossCheck(REPage* page, WordRecord* word, WordRecord* copy);
// True when the word's glyph and its copy, which the glyph's own font reads
// again as the same plain code c with copy_score, both take half the better
// of their scores. Only a word that verified without doubt gains that: there
// the dictionary vouches for the reading beside the second look. In a word
// in doubt the same font agreeing with itself is no second witness, and
// sure-looking glyphs there hid the page's doubt: light print whose doubt
// is counted is read again from a thickened copy. Never for a copy read in
// doubt, nor for 'c', 'm', 'v' or a round or upright-stroke code.
bool AgreementLowersScore(const WordRecord* word, uint8_t c, uint8_t copy_score);
// The glyphs of the page being read whose scores the agreement lowered so
// far; the word pass sets the count to 0 when it begins a page.
uint16_t UnknownsRetryAgreed();
void UnknownsRetryAgreedReset();
// The word's glyph o and its copy k read two different plain characters.
// A word that verified, with or without doubt (word_verified: not suspect),
// keeps o's reading, with k's as an alternate; in a suspect word o takes k's reading when it scores
// better (and is no vertical bar, 'c' or 'm', and o no '/'), keeping its old one as an alternate.
void CrossCheckDisagree(REPage* page, WordRecord* word, bool word_verified, GlyphRecord* o,
                        const GlyphRecord* k);
// True when o's reading `from` giving way to `to` would turn a digit into
// something else in a number: a word whose other glyphs read digits and no
// letter. Another font's reading never does that to a number.
bool DigitOfNumberLost(const REPage* page, const WordRecord* word, const GlyphRecord* o,
                       uint8_t from, uint8_t to);
// True when o's reading `from` giving way to `to` loses what the glyph or
// its word vouch for: a digit of a number (DigitOfNumberLost), a sign inside
// or at the end of a number made a letter ("12:" is no "12g"), a letter
// with an accent made something that is no letter ("café" is no "caf@"), or
// a stop or comma that sits low made an apostrophe or quote ("4(b)," is no
// "4(b)'").
bool ReadingLost(const REPage* page, const WordRecord* word, const GlyphRecord* o, uint8_t from,
                 uint8_t to);
uint16_t WordCopyRecognize(REPage* page, WordRecord* copy);
void WordCopyFree(REPage* page, WordRecord* copy);

}  // namespace qel
