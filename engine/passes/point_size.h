// Point sizes of a page (page step 5 of the word pass). Every word's size
// comes from its high character height (capitals and ascenders) and the
// page's vertical resolution: 30 pixels at 300 dpi measure 9.6 points, so a
// size in tenths of a point is highSize x 96 / (yDpi / 10). The lines' sizes
// are clustered over the page so that lines of one size agree, snapped to the
// page's dominant size when close to it, and smoothed from word to word
// along each line so that a stray tall or short word keeps its line's size.
// Each word's size in whole points goes to its WordRecord size byte (its own
// measure in tenths to joinKind), each line's to its style record, and the
// page's size is the answer.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// A page without a vertical resolution of 10 dpi or more counts as 300 dpi
// (as the word pass's height test does), so sizes always have a divisor.
constexpr uint16_t kPointSizeDefaultDivisor = 30;
// At most this many distinct values per line and clusters per page.
constexpr int kSizeVoteMax = 20;

// yDpi / 10, or kPointSizeDefaultDivisor below 10 dpi.
uint16_t PointSizeDivisor(const REPage* page);

// A word's own size in tenths of a point from a high character height: 0
// for a height of 0; never above INT16_MAX (joinKind holds it).
uint16_t SizeTenths(uint8_t high_size, uint16_t divisor);

// Whole points from tenths, rounded, at most 255.
uint8_t SizePoints(uint32_t tenths);

// The most frequent of n values (the earliest on ties; a value that would be
// the 21st distinct one is ignored); 0 when n is 0.
uint16_t SizeMode(const uint16_t* values, uint32_t n);

// The work record of one line.
struct LineSizeRecord {
    uint16_t mode;       // tenths: the line's most frequent word size, 0 none
    uint16_t clustered;  // tenths: the line's size after the page's clustering
    uint8_t cluster;     // work: the line's cluster, kSizeNoCluster for none
    RELine* line;
};
constexpr uint8_t kSizeNoCluster = 0xFF;

// Clusters the lines' modes over the page (entries of 0 take part only
// through their neighbours), writes every line's `clustered` and answers the
// dominant size in tenths: the center of the largest cluster, 0 when no line
// has a size.
uint16_t PagePointSize(LineSizeRecord* lines, uint32_t n);

// Page step 5: every word's size; answers the page's point size, 0 when
// nothing could be measured. Declared for the pass frame in pass_steps.h.
uint8_t PointSizeEstimate(REPage* page);

}  // namespace qel
