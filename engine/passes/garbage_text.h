// Removal of what segmentation took for text but is not (page step 8):
// specks, rules, picture fragments and scanner noise that read as rejects,
// marks, thin strokes or badly scored letters. Block by block every line is
// analysed (its weak words counted, the words at its ends classified, and
// its baselines and scripts set, word_baselines.h), then whole blocks, whole
// lines, the noisy ends of lines and the noise in a block's margins are
// taken out. An emptied line or block keeps its record, without words or
// lines, in its chain; the words and glyphs taken out are unlinked only and
// stay in the record heap until the page is released (record_release.h).
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

class RemovedRecords;

// Bits of a line's ends (LineAnalyze).
constexpr uint8_t kEndLastNoise = 0x01;
constexpr uint8_t kEndFirstNoisy = 0x02;
constexpr uint8_t kEndLastDoubtful = 0x04;

// Word classes.
constexpr uint8_t kWordClean = 0;
constexpr uint8_t kWordNoise = 1;
constexpr uint8_t kWordPoorLetters = 2;  // WordClass: letters only, but read badly
constexpr uint8_t kWordDoubtful = 4;     // WordNoiseClass

// LineGlyphStats' answer for a line of noise words.
constexpr uint32_t kLineOfNoise = 65535;

// Glyph tallies of a line's words (dotted leaders left out).
struct LineGlyphCounts {
    uint32_t glyphs = 0;
    uint32_t rejects = 0;
    uint32_t thin = 0;
    uint32_t marks = 0;
    uint32_t alnum = 0;
};

// A word is weak with fewer than 3 glyphs or the suspect flag.
bool WordWeak(const WordRecord* word);
// Weak words only: 0 clean, 1 noise, 4 doubtful; 0 for the others.
uint8_t WordNoiseClass(const REPage* page, const RELine* line, const WordRecord* word);
// 0 good, 1 noise, 2 letters only but badly scored.
uint8_t WordClass(const REPage* page, const WordRecord* word);
// The mark code that makes a one-glyph word legitimate (a bullet, a flat
// dash, a sure asterisk), or 0.
uint8_t WordMarkClass(const REPage* page, const WordRecord* word);
// The line's tallies and the mean score of its read glyphs (128 when none
// is read), or kLineOfNoise for a line of noise words.
uint32_t LineGlyphStats(const REPage* page, const RELine* line, LineGlyphCounts* counts);
// Whether a line of `words` words, `weak` of them weak, is garbage.
bool LineGarbage(const RELine* line, uint32_t words, uint32_t weak);
// Counts the line's weak words and classifies its end words (kEnd* bits),
// then sets the line's baselines and splits its scripts (glyphs taken out go
// to `removed`). False, with weak and ends 0, when the baselines' work block
// could not be had: the line then counts as clean.
bool LineAnalyze(REPage* page, RELine* line, uint32_t* weak, uint8_t* ends,
                 RemovedRecords* removed);

// Page step 8 (the mode is not used).
void GarbageTextRemove(REPage* page, uint16_t mode);

}  // namespace qel
