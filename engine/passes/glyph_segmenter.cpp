#include "passes/glyph_segmenter.h"

namespace qel {
namespace {

GlyphRecord* NoSplit(GlyphRecord* /*glyph*/, void** /*state*/, WordJob* /*job*/) {
    return nullptr;
}

void NoState(void* /*state*/) {}

constexpr GlyphSegmenter kBuiltIn{NoSplit, NoState};
const GlyphSegmenter* g_segmenter = &kBuiltIn;

}  // namespace

const GlyphSegmenter* GlyphSegmenterSet(const GlyphSegmenter* segmenter) {
    const GlyphSegmenter* before = g_segmenter;
    g_segmenter = segmenter != nullptr ? segmenter : &kBuiltIn;
    return before;
}

GlyphRecord* GlyphSplitNext(GlyphRecord* glyph, void** state, WordJob* job) {
    return g_segmenter->segment(glyph, state, job);
}

void GlyphSplitStateRelease(void** state) {
    if (*state != nullptr) {
        g_segmenter->release(*state);
        *state = nullptr;
    }
}

}  // namespace qel
