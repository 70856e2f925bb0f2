/*
 * Routes split and release calls through one replaceable function table, whose default adapts the
 * touching-character segmenter to an untyped state pointer.
 */
#include "passes/glyph_segmenter.h"

#include "passes/seg_driver.h"
#include "passes/seg_run_together.h"

namespace qel {
namespace {

GlyphRecord* TouchingSplit(GlyphRecord* glyph, void** state, WordJob* job) {
    // A typed copy, written back below because the call can change the pointer.
    auto* seg_state = static_cast<SegState*>(*state);
    GlyphRecord* pieces = TouchingGlyphSegment(glyph, &seg_state, job);
    *state = seg_state;
    return pieces;
}

void TouchingRelease(void* state) {
    SegStateDrop(static_cast<SegState*>(state));
}

constexpr GlyphSegmenter kBuiltIn{TouchingSplit, TouchingRelease};
const GlyphSegmenter* g_segmenter = &kBuiltIn;

}  // namespace

const GlyphSegmenter* GlyphSegmenterSet(const GlyphSegmenter* segmenter) {
    const GlyphSegmenter* before = g_segmenter;
    // Never left null, so the calls below need no check.
    g_segmenter = segmenter != nullptr ? segmenter : &kBuiltIn;
    return before;
}

GlyphRecord* GlyphSplitNext(GlyphRecord* glyph, void** state, WordJob* job) {
    return g_segmenter->segment(glyph, state, job);
}

void GlyphSplitStateRelease(void** state) {
    if (*state != nullptr) {
        // This goes to the segmenter installed now, so release a state before installing another.
        g_segmenter->release(*state);
        *state = nullptr;
    }
}

int GlyphRunTogetherCut(REPage* page, WordJob* job) {
    return TouchingRunTogetherSegment(page, job);
}

}  // namespace qel
