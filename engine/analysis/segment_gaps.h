// The gap statistics of word spacing, shared by the segmentation of lines
// into words and by the respacing of recognized lines: the two histograms of
// a line's (or a word's) glyph gaps, the letter-gap peak and its cluster, the
// word gap and the valley after it, and the small helpers of word cutting.
// Internal to page analysis.
#pragma once

#include <cstdint>

#include "analysis/scratch_pool.h"
#include "analysis/segment_words.h"
#include "qel.h"

namespace qel {

// Bins from -6 to last (inclusive); counts are 16-bit, so a line of more than
// 255 equal distances (a long listing) keeps counting.
struct GapHist {
    uint16_t* bins = nullptr;
    int32_t last = 0;
    uint16_t at(int32_t i) const { return i < -6 || i > last ? 0 : bins[i + 6]; }
    void add(int32_t i, uint16_t v) {
        if (i >= -6 && i <= last) {
            bins[i + 6] = static_cast<uint16_t>(bins[i + 6] + v);
        }
    }
};

// Zeroed bins -6..last under the mark; false when the pool has no room.
bool GapHistMake(ScratchFrame* mark, int32_t last, GapHist* h);
void GapHistClear(GapHist* h);
// The first non-empty bin of the histogram at or above from (last + 1 when none).
int32_t GapHistFirstFilled(const GapHist& a, int32_t from);

struct GapStats {
    int32_t word_gap;
    int32_t valley;
    int32_t peak;
    int32_t peak_height;
    int32_t left_edge;
    int32_t end;
    int32_t wide;
    int32_t count;
    int32_t sum;  // then the mean
    int32_t limit;
    GapHist a;
    GapHist b;
    bool use_a;
    const GapHist& H() const { return use_a ? a : b; }
};

// The gaps of the first word's glyphs and on through the following words.
// Respacing (respace true) leaves out every pair with a '1' or an 'l' and
// counts every gap at or above the end as wide.
void GapHistogramFill(WordRecord* first, GapStats* s, int32_t h, int32_t mode, bool respace);
void GapPeakFind(GapStats* s);
// Respacing lets the word gap skip a one-bin hole above the letter cluster
// and halves the distance to a far gap cluster without the letter-limit floor.
void WordGapFind(GapStats* s, int32_t h, bool respace);
void GapValleyFind(GapStats* s);
// The thresholds of a line. Respacing measures bitmap gaps only, with no
// box-gap retry and the respacing word gap.
int32_t LineGapThresholdRun(WordRecord* first, SpacingParams* p, int32_t mode, bool respace);

int16_t Clamp16(int32_t v);
// Blanks before a word: gap / lo, at least 1 and at most 255 (lo of 0 or
// less counts as 1).
uint8_t Blanks(int32_t gap, int32_t lo);
// Shortfall of the two glyphs below a third of h in width.
int32_t NarrowShortfall(const GlyphRecord* a, const GlyphRecord* b, int32_t h);

}  // namespace qel
