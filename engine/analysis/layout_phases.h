// The phases through which the deskew job drives the first pass over a page:
// begin, the band steps with their closing and last steps, and the skew
// estimate. Each answers 0, 0x1002 for a finished stepped phase, or 0x1001
// when it ran out of memory (its memory then stays in the context's heap).
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/layout_status.h"

namespace qel {

constexpr int32_t kScanMinColumns = 5;  // narrower images are refused
constexpr int32_t kScanMinRows = 33;    // lower images are refused
constexpr int32_t kClosingRows = 10;    // scan-row advance of the closing step
constexpr int32_t kSkewMinKept = 8;     // |skew| must exceed this
constexpr int32_t kSkewMaxKept = 300;   // and stay below this

// Makes the first-pass context of an image; 0x1001 when it cannot be had.
Status LayoutBegin(ImageRecord* image, LayoutContext** out);
// 0x1004 / 0x1005 for an image too narrow / too short; else allocates and
// clears the column arrays, opens the scratch arena and starts the scan.
Status LayoutScanBegin(LayoutContext* context);
// One step: 0 while work remains, 0x1002 after the last step.
Status LayoutScanStep(LayoutContext* context);
// The whole first pass (begin and every step) without progress events, for
// the passes that skew estimation runs over copies of a page: 0, or the
// first failing status.
Status LayoutFirstPassQuiet(LayoutContext* context);
// Builds the text lines, estimates the skew (0 unless 8 < |s| < 300; where
// the histogram's estimate is steep or few lines agree with it, it is checked
// and refined on levelled copies of the page) and closes the scratch arena.
Status SkewEstimate(LayoutContext* context, uint16_t unused, int16_t* skew);
// The same without the skew: the text lines built and the scratch arena
// closed, for an image whose skew was measured before.
Status SkewLinesBuild(LayoutContext* context);

}  // namespace qel
