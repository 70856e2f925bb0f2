// Skew estimation: every usable text line, every long solid box of a picture
// grid and every long solid box of the page votes with its least-squares
// slope into a histogram; the skew is read off the cleaned histogram's peak.
// Slopes are in 1/1024 (rows per pixel x 1024), positive descending right.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

constexpr int32_t kSkewBins = 2048;       // indices -1024..1023
constexpr int32_t kSkewMaxVote = 1022;    // slopes beyond this do not vote
constexpr int32_t kSkewFitScale = 128;    // byte-column slope to 1/1024 per pixel
constexpr int32_t kSkewMinTotal = 5;      // more votes than this give a skew
constexpr int32_t kSkewMinLineBlobs = 5;  // a voting line holds 5..250 blobs
constexpr int32_t kSkewMaxLineBlobs = 250;

// Everything read off one histogram. votes and copy point at the centre
// (index 0) of two arrays of kSkewBins bins; ties has room for kSkewBins.
struct SkewHistogram {
    uint16_t* votes;
    uint16_t* copy;
    int16_t low;
    int16_t high;
    int16_t first_peak;
    int16_t last_peak;
    int16_t kept_height;  // as the trimming found it, never updated
    int16_t peak_height;
    int16_t peak_count;
    int16_t total;
    int32_t* ties;  // bin indices of the tied peak
};

// The page's skew from its finished lines and solid boxes, or 0. A memory
// failure answers 0; a row-lock failure abandons the phase.
int16_t SkewHistogramBuild(LayoutContext* context);

// Voters: 1 on success. LineSkewUsable writes the mean blob height.
// LineSlopeFit fits the bottoms of the blobs of about that height, refitted
// without those that lie far off the fitted baseline.
int LineSkewUsable(const LayoutNode* line, int32_t* height);
int LineOutsideSpeckArea(const LayoutNode* speck_area, const LayoutNode* line);
int LineSlopeFit(const LayoutNode* line, int32_t height, int32_t* slope);
// The same fit's slope in 1/1024 before it is truncated to a whole unit, and
// its weight: the spread of the fitted points across the line (the sum of
// squared distances from their mean column), to which the slope's precision
// is proportional.
int LineSlopeExact(const LayoutNode* line, int32_t height, double* slope,
                   double* weight = nullptr);
int BoxSlopeFit(LayoutContext* context, const Blob* box, int32_t* slope);

// How many voting lines agree with a skew: those whose exact slope lies
// within reach of it, and the weighted mean exact slope of those within
// centre_reach (the skew itself when there are none).
struct SkewSupport {
    int32_t lines;
    double centre;
};
SkewSupport SkewLinesNear(LayoutContext* context, int32_t skew, double reach, double centre_reach);

// Reading the peak.
void SkewHistogramTrim(SkewHistogram* h);
int32_t SkewFromHistogram(SkewHistogram* h);
int32_t SkewPeakCenter(SkewHistogram* h);
int32_t SkewRefine(const SkewHistogram* h, int32_t s);

}  // namespace qel
