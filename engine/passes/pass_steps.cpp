// The pass-through bodies of the recognizer's work that the pass frame
// calls (pass_steps.h says what each one does today). Each is replaced by
// the full work where it is built; the frame does not change.
#include "passes/pass_steps.h"

#include "passes/font_width_stats.h"
#include "passes/seg_pools.h"

namespace qel {

void FontWidthStatsMake(REPage* page) {
    FontWidthStatsCollect(page);
}

void SegmenterPoolsRelease() {
    SegPoolsFree();
}

}  // namespace qel
