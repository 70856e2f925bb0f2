// The pass-through bodies of the recognizer's work that the pass frame
// calls (pass_steps.h says what each one does today). Each is replaced by
// the full work where it is built; the frame does not change.
#include "passes/pass_steps.h"

#include <algorithm>

#include "passes/font_width_stats.h"
#include "passes/word_baselines.h"

namespace qel {
namespace {

constexpr uint16_t kDefaultTenthsDivisor = 30;  // a page without a resolution counts as 300 dpi

}  // namespace

void WordStyleScan(REPage* /*page*/) {}

void FontWidthStatsMake(REPage* page) {
    FontWidthStatsCollect(page);
}

void SegmenterPoolsRelease() {}

void SampleVerifyPass(REPage* /*page*/) {}

void SampleRelabelPass(REPage* /*page*/) {}

uint8_t PointSizeEstimate(REPage* page) {
    if (page == nullptr) {
        return 0;
    }
    uint16_t r = static_cast<uint16_t>(page->y_dpi / 10);
    if (r == 0) {
        r = kDefaultTenthsDivisor;
    }
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                uint32_t high = w->high_size != 0 ? w->high_size : l->high_size;
                uint32_t tenths = high * 96 / r;
                w->join_kind = static_cast<int16_t>(std::min<uint32_t>(tenths, INT16_MAX));
                w->size = static_cast<uint8_t>(std::min<uint32_t>((tenths + 5) / 10, 255));
            }
        }
    }
    return 0;
}

void WordWeightClassify(REPage* /*page*/, uint8_t /*point_size*/, uint16_t /*dominant_font*/) {}

// Of the line analysis only the baselines are built: post-processing reads
// every word's baseline.
void GarbageTextRemove(REPage* page, uint16_t /*mode*/) {
    PageBaselinesAssign(page);
}

void UnknownGlyphsRetry(REPage* /*page*/) {}

void SampleGroupsCompact() {}

void AdaptiveRecognizePass(REPage* /*page*/) {}

}  // namespace qel
