// The last pass of the bold weight step: the bold flags the word and line
// rules set are checked against the ink density of every letter and digit,
// compared with the same character elsewhere on the page. For each of 62
// character classes the mean and variance of the ink of its bold and of its
// plain occurrences are measured, both populations are refined once, and
// each word's characters then vote whether the word looks bold or plain,
// smoothed along the line and carried across a hyphenated line end.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// RELine::flags: every word of the line is bold (set or cleared for every
// line by ClassInkPass).
constexpr uint16_t kRELineAllBold = 0x0080;

constexpr int kInkClasses = 62;

// The class of a reading: '0'-'9' 0-9, 'A'-'Z' 10-35, 'a'-'z' 36-61; -1 for
// any other reading.
int InkClassOf(uint8_t reading);

// The tables of one run, zero-filled: eight rows of sums (first-round bold
// sum, bold sum of squares, plain sum, plain sum of squares, then the same
// for the second round) and four rows of counts (first-round bold and plain,
// second-round bold and plain). Sums of 64 bits and counts of 32, so that
// no page wraps them. After each round rows 0-3 hold the class statistics:
// bold mean A, bold variance B, plain mean C, plain variance D.
struct InkClassTables {
    uint64_t sums[8][kInkClasses];
    uint32_t counts[4][kInkClasses];
};

// The ink density of a glyph: its extra byte as the line pass measured it,
// or for a glyph made since (extra 0) the same measure taken from its bitmap
// (0 when it has none).
uint8_t GlyphInk(const GlyphRecord* glyph, uint8_t high_size);

// Words whose letters and digits are clearly heavier than the same
// characters elsewhere on the page (their mean ink against the classes'
// page medians at least kWordInkBoldPercent) get the bold flag: the bold
// words inside a line of plain ones, which the line rules do not see.
constexpr uint32_t kWordInkBoldPercent = 118;
void WordInkRule(REPage* page);

// Runs the four steps over the page: statistics, refinement, word decisions
// with smoothing, hyphen carry. The tables must be zero-filled.
void ClassInkPass(REPage* page, InkClassTables* tables);

}  // namespace qel
