// Text or picture from the horizontal black runs of a box: text is made of
// thin strokes, pictures and filled graphics of middle-length or very long
// runs, halftones and noise of very short ones. Run lengths are pixels + 1,
// scaled thresholds T10 and T56 follow the page's x resolution (rounded up).
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

struct RunStats {
    uint32_t length_total;
    uint32_t short_runs;  // length 2 or less
    uint32_t long_runs;   // length T56 or more
    uint32_t long_units;  // sum of length / T56 over the long runs
    uint32_t middle_total;
    uint32_t run_count;
};

// Box answers of BlockRunsClassify and LineTextTest.
constexpr int kRunsPicture = 0;
constexpr int kRunsText = 1;
constexpr int kRunsIrregular = 2;

// The rectangle is inclusive, in byte columns and rows.
void BlockRunStatsGet(LayoutContext* context, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, RunStats* out);
int BlockRunsClassify(LayoutContext* context, const LayoutNode* box, uint16_t* mean);
int BlockRunsClassifyRect(LayoutContext* context, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, uint16_t* mean);
int WordRunsMediumTest(LayoutContext* context, const LayoutNode* box, uint16_t* mean);
int LineTextTest(LayoutContext* context, const LayoutNode* line, int mode);
int RowProfileTest(LayoutContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   int mode);
// The classification of given statistics at a resolution (tests, callers
// that gather their own statistics).
int RunStatsClassify(const RunStats& s, uint16_t x_dpi, uint16_t* mean);

}  // namespace qel
