// The job tasks' view of page analysis: thin wrappers over the phases and
// the rotation.
#include "analysis/analysis_entry.h"

#include "analysis/deskew_rotate.h"
#include "analysis/layout_phases.h"

namespace qel {

static_assert(kAnalysisRotateDone == kRotateDone);
static_assert(kAnalysisPhaseDone == kLayoutPhaseDone);

Status AnalysisFirstPassBegin(ImageRecord* image, void** layout) {
    LayoutContext* c = nullptr;
    Status st = LayoutBegin(image, &c);
    *layout = c;
    return st != kOk ? st : LayoutScanBegin(c);
}

Status AnalysisFirstPassStep(void* layout) {
    return LayoutScanStep(static_cast<LayoutContext*>(layout));
}

Status AnalysisSkewEstimate(void* layout, int16_t* skew) {
    return SkewEstimate(static_cast<LayoutContext*>(layout), 0, skew);
}

Status AnalysisLayoutFree(void* layout) {
    return LayoutContextFree(static_cast<LayoutContext*>(layout));
}

Status AnalysisRotateBegin(ImageRecord* image, void* layout, int16_t skew, const int16_t* regions,
                           int32_t region_count, void** rotation) {
    constexpr int32_t kMaxRegions = 512;
    RotateRegion boxes[kMaxRegions];
    int32_t n = 0;
    for (int32_t i = 0; regions != nullptr && i < region_count && n < kMaxRegions; ++i) {
        boxes[n++] = {regions[4 * i], regions[4 * i + 1], regions[4 * i + 2], regions[4 * i + 3]};
    }
    RotationState* state = nullptr;
    Status st = DeskewRotateBegin(image, static_cast<LayoutContext*>(layout), skew, &state,
                                  n > 0 ? boxes : nullptr, n);
    *rotation = state;
    return st;
}

Status AnalysisRotateStep(void* rotation) {
    return DeskewRotateStep(static_cast<RotationState*>(rotation));
}

Status AnalysisRotateEnd(void* rotation, int16_t map[kSkewMapFields]) {
    SkewMapParameters p{};
    Status st = DeskewRotateEnd(static_cast<RotationState*>(rotation), &p);
    if (map != nullptr) {
        map[0] = p.skew;
        map[1] = p.x_offset;
        map[2] = p.left_margin;
        map[3] = p.row_shift;
        map[4] = p.height;
    }
    return st;
}

}  // namespace qel
