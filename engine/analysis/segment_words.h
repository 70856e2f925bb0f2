// Word segmentation of the recognition page: fixed pitch decided block by
// block, every line's glyphs cut into words (by centre distances on
// fixed-pitch lines, by blank gaps read from a histogram elsewhere), blanks
// before each word counted, doubtful joins and splits marked, dotted leaders
// cut out and large initials marked; then the line metrics, the flag
// propagation and the split of merged lines that end segmentation.
#pragma once

#include <cstdint>

#include "analysis/segment.h"

namespace qel {

struct SpacingParams {
    int16_t high;
    int16_t low;
    int16_t letter_limit;
    int16_t word_gap;    // gaps at or above it may split words
    int16_t sure_gap;    // gaps at or above it are word spaces
    int16_t least_gap;   // the base for counting blanks
    uint16_t word_count;
};

// Letter quality: pitch and words of every line of every block; 0 or the code
// of a failed allocation.
Status BlockWordsSegment(REBlock* first);
// Draft quality.
Status DraftBlockWordsSegment(REBlock* first);
// Centre distances measured on the line's first word (0 when none); sets the
// pitch, the fixed flag and the space threshold of a fixed-pitch line.
int32_t LinePitchDetect(RELine* line);
Status LineWordsSplitFixed(RELine* line);
Status LineWordsSplitProportional(RELine* line);
// Fills the gaps of params; answers the gap mode used (0 boxes, 1 bitmaps).
int32_t LineGapThreshold(WordRecord* first, SpacingParams* params, int32_t mode);
// Blank pixels between a's ink and b's ink on the rows both cover, never
// negative.
int32_t BlobGapMeasure(const GlyphRecord* a, const GlyphRecord* b, int32_t h);

// Line metrics: the high and low heights of every line, smoothed per block.
void LineHeightsEstimate(REBlock* first);
void LineHeightsMeasure(RELine* line, bool first_of_block);
void LineHeightsSmooth(REBlock* block);
void BlockFlagsPropagate(REBlock* first);
// Splits lines that hold a taller object or a second text row.
void SplitMergedLines(REPage* page);
// Cuts the word's tall glyphs at the row; the part above it (side 1) or
// below it (side 2) goes to a new word, which is answered (null when
// nothing was cut, or with *st set when memory was short).
WordRecord* WordCutAtRow(WordRecord* word, int32_t row, int32_t side, Status* st);

}  // namespace qel
