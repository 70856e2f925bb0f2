// libFuzzer target: one glyph handed to the touching-character segmenter
// again and again until it has no split left. The input's first 8 bytes give
// the glyph's width (1..1,000) and height (1..2,000), the word's high and low
// sizes and a switch byte (italic, degraded quality, the font-slot flag 0x80,
// font id 156, one memory request failing); the rest are the glyph's pixels,
// repeated to fill its rows. Every call must leave the glyph as it was, answer
// a chain of at most 255 records inside the page's heaps, classify a bounded
// number of pieces, and hold no pool once its state is given back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "common/recognition_page.h"
#include "foundation/mem_state.h"
#include "passes/seg_driver.h"

namespace {

constexpr int kWidthMax = 1000;
constexpr int kHeightMax = 2000;
constexpr int kCallsMax = 64;
// Piece classifications one call may make: 20 windows of 11 tries (each a
// piece and at most one closing piece) for the search, the same again for
// the half-size retry, and a nested search of the same size for each of at
// most 20 merged runs of a refinement, with the few whole-glyph and part
// readings on top.
constexpr uint32_t kClassifyPerCallMax = 12000;

qel::RecognitionContext* Context() {
    static qel::RecognitionContext* ctx = [] {
        qel::RecognitionContext* c = fuzz_records::TheContext();
        uint16_t slot = 0;
        c->font_set = qel::FontGet(1, &slot);
        if (c->font_set != nullptr) {
            c->font_slots[slot].pinned = 1;
            c->cur_font_slot = slot;
        }
        qel::SegmenterOpen(c);
        return c;
    }();
    return ctx;
}

uint32_t g_most_classified = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qel::RecognitionContext* ctx = Context();
    fuzz_records::Reader in{data, size};
    const int width = ((in.Next() << 8) | in.Next()) % kWidthMax + 1;
    const int height = ((in.Next() << 8) | in.Next()) % kHeightMax + 1;
    const uint8_t high = in.Next();
    const uint8_t low = in.Next();
    const uint8_t switches = in.Next();
    const uint8_t fail_at = in.Next();
    const uint8_t* pixels = data + std::min<size_t>(size, 8);
    const size_t pixel_bytes = size > 8 ? size - 8 : 0;

    const int live = scrivix::fuzz::LiveAllocations();
    qel::MemHeapId records = 0;
    qel::MemHeapId bitmaps = 0;
    fuzz_records::Check(qel::MemHeapCreate(1, 60000, 60000, &records) == 0);
    fuzz_records::Check(qel::MemHeapCreate(1, 65000, 65000, &bitmaps) == 0);
    REPage page{};
    page.record_heap = records;
    page.bitmap_heap = bitmaps;
    page.x_dpi = page.y_dpi = 300;
    page.alt_pool = fuzz_records::Take<uint8_t>(records, qel::kAltPoolBytes);
    fuzz_records::Check(page.alt_pool != nullptr);
    ctx->page = &page;
    ctx->alt_pool_next = qel::kAltPoolFirst;
    const uint16_t degraded_before = ctx->degraded;
    ctx->degraded = (switches & 0x02) != 0 ? 1 : 0;

    // The glyph at a left edge that is not a byte boundary.
    const int left = 3 + (switches >> 5);
    GlyphRecord glyph{};
    glyph.rect = QelRect{static_cast<int16_t>(left), 10, static_cast<int16_t>(left + width),
                         static_cast<int16_t>(10 + height)};
    glyph.bytes_per_row =
        static_cast<uint8_t>(std::min(255, ((left + width - 1) >> 3) - (left >> 3) + 1));
    std::vector<uint8_t> bits(static_cast<size_t>(glyph.bytes_per_row) * height);
    for (size_t i = 0; i < bits.size() && pixel_bytes != 0; ++i) {
        bits[i] = pixels[i % pixel_bytes];
    }
    glyph.bitmap = bits.data();
    glyph.code = qel::kCodeReject;
    glyph.score = 255;
    const GlyphRecord before = glyph;
    const std::vector<uint8_t> bits_before = bits;

    WordRecord word{};
    word.first_glyph = &glyph;
    word.glyph_count = 1;
    word.rect = glyph.rect;
    word.flags = (switches & 0x01) != 0 ? 0x0002 : 0;
    qel::WordJob job{ctx,
                     static_cast<uint16_t>((switches & 0x08) != 0 ? qel::kSegFontMidpoints : 1),
                     &word,
                     high,
                     low,
                     word.flags,
                     0,
                     page.alt_pool,
                     nullptr,
                     nullptr,
                     static_cast<uint8_t>((switches & 0x04) != 0 ? qel::kSegFontFlagLowCuts : 0)};

    qel::SegState* state = nullptr;
    for (int call = 0; call < kCallsMax; ++call) {
        if ((switches & 0x10) != 0 && call == 0) {
            qel::MemStateGet().alloc_count = 0;
            qel::MemStateGet().fail_at = fail_at + 1u;
        }
        ctx->classify_count = 0;
        GlyphRecord* chain = qel::TouchingGlyphSegment(&glyph, &state, &job);
        qel::MemStateGet().fail_at = 0;
        fuzz_records::Check(ctx->classify_count <= kClassifyPerCallMax);
        if (ctx->classify_count > g_most_classified) {
            g_most_classified = ctx->classify_count;
            std::fprintf(stderr, "most classifications in one call: %u\n", g_most_classified);
        }
        fuzz_records::Check(std::memcmp(&before, &glyph, sizeof glyph) == 0);
        fuzz_records::Check(bits == bits_before);
        if (chain == nullptr) {
            break;
        }
        int n = 0;
        for (const GlyphRecord* g = chain; g != nullptr; g = g->next) {
            fuzz_records::Check(++n <= 255);
            fuzz_records::CheckLive(g, sizeof *g);
            const int rows = g->rect.bottom - g->rect.top;
            fuzz_records::Check(rows > 0 && g->bytes_per_row > 0 && g->bitmap != nullptr);
            volatile uint8_t last = g->bitmap[static_cast<size_t>(rows) * g->bytes_per_row - 1];
            (void)last;
        }
    }
    qel::SegStateDrop(state);
    fuzz_records::Check(!qel::SegPoolsHeld());
    fuzz_records::Check(qel::SegmenterGet().job == nullptr);
    ctx->degraded = degraded_before;
    ctx->page = nullptr;
    qel::MemHeapDestroy(records);
    qel::MemHeapDestroy(bitmaps);
    fuzz_records::Check(scrivix::fuzz::LiveAllocations() == live);
    return 0;
}
