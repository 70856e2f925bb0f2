// The entry points of page analysis that the job tasks of the engine
// interface call: the first pass in steps, the skew estimate, the rotation in
// steps, and the freeing of a page's layout. The interface layer sees only
// these and opaque pointers, so the layering stays one way.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "qel.h"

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
// Readies a scanned first pass for locating as AnalysisSkewEstimate does,
// without measuring the skew again (the image's skew is known).
Status AnalysisSkewKnown(void* layout);
// Frees a layout (null accepted); answers the heap's status.
Status AnalysisLayoutFree(void* layout);
// The rotation of a skewed image: begin (regions: left, top, right, bottom in
// pixels, 4 values each, or null), steps until 0x1007, end (map may be null).
Status AnalysisRotateBegin(ImageRecord* image, void* layout, int16_t skew, const int16_t* regions,
                           int32_t region_count, void** rotation);
Status AnalysisRotateStep(void* rotation);
Status AnalysisRotateEnd(void* rotation, int16_t map[kSkewMapFields]);

// --- locating ----------------------------------------------------------------

constexpr uint16_t kAnalysisLayoutColumns = 1;       // multiple columns (locate method 1)
constexpr uint16_t kAnalysisLayoutSingleColumn = 0;  // one column (locate method 2)

// Locates a page from its finished first pass (which is not changed): the
// copy into a new located layout, its begin, both steps and its finish, all
// in one call. *located is set whenever a layout was made (the caller frees
// it, also after a failure). The page image comes out as it went in.
// Answers 0 or the failing phase's code (0x1001 when out of memory).
Status AnalysisLocate(ImageRecord* image, void* first_pass, uint16_t mode, void** located);
// A deep copy of a located layout that is not yet prepared for recognition
// (AnalysisRecognizePrepare), to be prepared and segmented in its place
// while the located one is kept; located is not changed. *out is null
// unless the copy was made. Answers 0, 0x1006 for a null or prepared
// layout, or 0x1001 when out of memory.
Status AnalysisLayoutCopy(const void* located, void** out);

// One caller region for page analysis: flags and a rectangle in pixels
// (right and bottom exclusive).
struct AnalysisRegion {
    uint16_t flags;
    int16_t rect[4];
};
constexpr uint16_t kAnalysisRegionMarkWords = 0x0001;
constexpr uint16_t kAnalysisRegionInserted = 0x0002;

// Locates only inside the regions on a first-pass layout (whose image is set
// to image first): 0x1002 when done, 0x1001 when out of memory.
Status AnalysisLocateInRegions(ImageRecord* image, void* first_pass, const AnalysisRegion* regions,
                               int32_t count);
// A new layout (*out, set whenever one was made) with one zone per caller
// region, cut from the located layout (not changed) and prepared for
// recognition. map: the page's five skew-map values and their on flag.
Status AnalysisRegionLayoutBuild(ImageRecord* image, void* located, const AnalysisRegion* regions,
                                 int32_t count, const int16_t map[kSkewMapFields], uint16_t map_on,
                                 void** out);
// Prepares a located layout for recognition (lines of a block merged, rule
// pieces and grid strokes erased from its image).
Status AnalysisRecognizePrepare(void* layout);

// --- segmentation ----------------------------------------------------------------

constexpr Status kAnalysisSegmentDone = 0x1205;

// Cuts a prepared layout into a recognition page: begin (*context is set
// whenever a page was made; mode 1 for draft quality), steps until 0x1205,
// end (hands the page over; the layout's image gets back what preparing
// erased). Abandon releases a context whose end will not run, page and all.
Status AnalysisSegmentBegin(void* layout, ImageRecord* image, uint16_t mode, void** context);
Status AnalysisSegmentStep(void* context);
Status AnalysisSegmentEnd(void* context, REPage** page, int16_t skew);
void AnalysisSegmentAbandon(void* context);
// Destroys a recognition page's two heaps (null does nothing).
Status AnalysisREPageDestroy(REPage* page);

// A located zone: rectangle in pixels (right and bottom exclusive) and kind.
struct AnalysisZone {
    int16_t rect[4];
    bool picture;
};
// The zones of a layout in reading order: n from 0; false past the last.
bool AnalysisZoneGet(void* layout, int32_t n, AnalysisZone* out);
int32_t AnalysisZoneCount(void* layout);

}  // namespace qel
