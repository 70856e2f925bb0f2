// The recognizer's operations on the lines and blocks of a recognition page
// and its small services: the character heights of a line, the joining of a
// sparse page's blocks for the line pass and their splitting back, the block
// and line that hold a word, and a few tallies and tests that several passes
// share.
#pragma once

#include <cstdint>

#include "classifier/classifier_state.h"
#include "qel.h"

namespace qel {

// WordRecord flags.
constexpr uint16_t kWordBold = 0x0001;
constexpr uint16_t kWordItalic = 0x0002;
constexpr uint16_t kWordSuspect = 0x0080;
constexpr uint16_t kWordHoldsReject = 0x0100;
constexpr uint16_t kWordNoReread = 0x0200;
constexpr uint16_t kWordVerified1 = 0x0400;
constexpr uint16_t kWordVerified2 = 0x0800;
constexpr uint16_t kWordSmallSize = 0x1000;
constexpr uint16_t kWordDottedLeader = 0x2000;
constexpr uint16_t kWordAfterDropped = 0x4000;

// RELine::flags: segmentation measured the line as fixed pitch (the value
// analysis gives it).
constexpr uint16_t kLineFixedPitch = 0x0001;

constexpr int kWordAltCodesMax = 256;

// Records in a chain, counted in full (a word's glyphs, a line's words, a
// block's lines): the records' own count fields are narrower and may lag.
uint32_t WordGlyphTotal(const WordRecord* word);
uint32_t LineWordTotal(const RELine* line);
uint32_t BlockLineTotal(const REBlock* block);

// Estimates the line's high and low character sizes from its glyphs.
void LineSizesEstimate(RELine* line);
bool LineSizeDoubtful(const RELine* line);
// Unlinks the words without glyphs; their flag 0x4000 goes to the next word.
void LineEmptyWordsDrop(RELine* line);

// Joins every block's lines into the first block (the rest of the chain is
// kept in the recognizer for BlocksSplitBack) and splits them back.
void BlocksJoin(REPage* page);
void BlocksSplitBack(REPage* page);
// Sets the recognizer's current block and line to those holding the word.
void WordBlockLineLocate(REPage* page, const WordRecord* word);

// Raises the count of `code` among the first n slots of codes, or takes the
// first slot holding 127 for it.
void CodeTally(uint8_t* codes, uint8_t* counts, uint8_t code, uint16_t n);
// 1 when min(n, 10) blocks of 32,000 bytes can be had at once.
int MemoryAvailableCheck(uint16_t n);
// The font of the page's highest-scoring font slot, 0 when none scores.
uint16_t FontDominantGet();
uint8_t GlyphInkDensity(const GlyphRecord* glyph);
// The word's codes for word alternatives: every glyph's code, and after a
// 207 its alternates and a 0. Answers the length, 0 when they pass 256 bytes.
uint16_t WordAltCodesWrite(const uint8_t* pool, const WordRecord* word, uint8_t* buffer);
// The glyph's height ratio to candidate i's prototype (returned) and its
// width ratio (width_ratio), both 0 unless the reading is a letter or digit
// of shapeGroupA with prototype ratios.
uint8_t CandidateSizeRatios(const ClassCandidate* candidates, uint16_t index,
                            const uint8_t* features, uint16_t glyph_height, uint16_t glyph_width,
                            uint8_t* width_ratio, uint16_t line_size);
// Empties a word of mostly rejects and punctuation (its records stay).
void WordNoiseDrop(WordRecord* word, uint16_t limit);

}  // namespace qel
