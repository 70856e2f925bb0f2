// The entry points of page analysis that the job tasks of the engine
// interface call: the first pass in steps, the skew estimate, the rotation in
// steps, and the freeing of a page's layout. The interface layer sees only
// these and opaque pointers, so the layering stays one way.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

struct ImageRecord;

constexpr int kSkewMapFields = 5;  // skew, x offset, left margin, row shift, height
constexpr Status kAnalysisRotateDone = 0x1007;
constexpr Status kAnalysisPhaseDone = 0x1002;

// Makes the first-pass layout of an image and starts its scan: 0, 0x1001,
// 0x1004 or 0x1005. *layout is set whenever a layout was made.
Status AnalysisFirstPassBegin(ImageRecord* image, void** layout);
// One step of the first pass: 0 while work remains, 0x1002 when done.
Status AnalysisFirstPassStep(void* layout);
// The skew of a scanned first pass (0 when none is to be corrected).
Status AnalysisSkewEstimate(void* layout, int16_t* skew);
// Frees a layout (null accepted); answers the heap's status.
Status AnalysisLayoutFree(void* layout);
// The rotation of a skewed image: begin (regions: left, top, right, bottom in
// pixels, 4 values each, or null), steps until 0x1007, end (map may be null).
Status AnalysisRotateBegin(ImageRecord* image, void* layout, int16_t skew, const int16_t* regions,
                           int32_t region_count, void** rotation);
Status AnalysisRotateStep(void* rotation);
Status AnalysisRotateEnd(void* rotation, int16_t map[kSkewMapFields]);

}  // namespace qel
