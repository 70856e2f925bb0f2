// The page's skew where the histogram alone is not to be trusted. On a steep,
// dense page a row of the image meets ink every few byte columns, so the
// first pass closes few columns and its blobs are slices through several
// lines; few lines vote, and those that do are short. A copy of the page
// sheared vertically by a trial slope (every byte column moved up or down by
// the slope times its distance from the left edge) has its text near level,
// where the first pass cuts every line apart; the histogram's estimate on that
// copy is what the trial slope left over, and the two add up exactly. The
// trial slope is the page's own estimate when it is steep, or two fixed
// probes either side when few lines agree with it; the copy with the most
// agreeing lines wins and is levelled again until what it leaves over is the
// small slope at which the histogram is most exact.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "foundation/image.h"

namespace qel {

// What one first pass says about the skew.
struct SkewReading {
    int32_t skew;     // the histogram's estimate (1/1024), 0 for none
    int32_t support;  // voting lines whose slope lies near it
    double centre;    // their mean slope before truncation
};

// Estimates beyond this are checked on a copy levelled by them.
constexpr int32_t kSkewSteep = 128;
// With fewer agreeing lines the page is probed either side.
constexpr int32_t kSkewWeakSupport = 10;
// The probes level slopes of about this size, either way.
constexpr int32_t kSkewProbe = 200;
// A levelled copy counts only with at least this many agreeing lines.
constexpr int32_t kSkewMinSupport = 6;

// Reads the histogram of a context whose text lines are built: inside a
// phase (a row lock may abandon it).
SkewReading SkewReadingTake(LayoutContext* context);

// The page's skew from its own first pass's reading: the reading itself where
// it is moderate and well supported, else the best levelled reading. Either
// is rounded to the nearest unit from the mean slope of the lines that agree
// with it. Memory failures on the way keep the best reading found so far.
int32_t SkewPageEstimate(ImageRecord* page, const SkewReading& first);

// A copy of the page whose byte column x is moved up by slope x (8x + 4) /
// 1024 rows (rounded), tall enough for every moved row (at most 8192 rows,
// the middle kept), returned with all its bands locked; free it with
// LevelledPageFree.
Status LevelledPageMake(ImageRecord* page, int32_t slope, ImageRecord** out);
void LevelledPageFree(ImageRecord* copy);

// The reading of the first pass over a copy levelled by slope; its skew is
// what the slope left over.
Status LevelledReading(ImageRecord* page, int32_t slope, SkewReading* out);

}  // namespace qel
