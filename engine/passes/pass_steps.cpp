// Small entry points of the recognizer's work that the pass frame calls
// (pass_steps.h says where each part of the work lives).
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
