// Times the first pass of page analysis and the line clean-up on 300 dpi
// letter pages from the page renderer: a clean page, the same page at 5
// degrees, and a noisy one. Prints the time per page; there is no peer for
// this stage alone (the deskew job's benchmark compares the whole job).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/band_scan.h"
#include "analysis/large_objects.h"
#include "analysis/layout_memory.h"
#include "analysis/picture_grids.h"
#include "analysis/rule_lists_tidy.h"
#include "analysis/rules_entry.h"
#include "analysis/text_lines.h"
#include "font_list.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "page_render.h"

namespace {

// Draws the prose page with a fixed seed, so that the cases differ only in the skew and
// degradation asked for. A failure ends the process, which is why callers check nothing.
pagerender::Bitmap Render(double skew, const char* degrade) {
    std::string error;
    auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
    if (!fonts) {
        std::fprintf(stderr, "font list: %s\n", error.c_str());
        std::exit(1);
    }
    pagerender::PageOptions options;
    options.skew_degrees = skew;
    options.seed = 3;
    pagerender::DegradationPreset(degrade, &options.degradation);
    pagerender::PageContent content;
    content.sample = "prose";
    pagerender::RenderedPage page;
    if (!pagerender::RenderPage(options, content, &*fonts, &page, &error)) {
        std::fprintf(stderr, "render: %s\n", error.c_str());
        std::exit(1);
    }
    return page.image;
}

// Copies a rendered bitmap into a new engine image, which the caller must release with
// ImageDestroy. Sizes pass through uint16_t and, for the rectangle, int16_t, so neither side may
// exceed 32767; a letter page at 300 dpi is 2550 by 3300.
qel::ImageRecord* ImageOf(const pagerender::Bitmap& bitmap) {
    qel::ImageRecord* image = nullptr;
    if (qel::ImageCreate(static_cast<uint16_t>(bitmap.width), static_cast<uint16_t>(bitmap.height),
                         300, 300, &image) != qel::kOk) {
        std::exit(1);
    }
    qel::ImageRect all = {0, 0, static_cast<int16_t>(image->width),
                          static_cast<int16_t>(image->height)};
    // The whole image is locked while row pointers are fetched and written, and the same rectangle
    // is unlocked afterwards.
    qel::ImageRectLock(image, &all);
    for (int y = 0; y < bitmap.height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        qel::ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end);
        // Row y takes the bytes from y * stride up to (y + 1) * stride, so the image row must have
        // room for a full bitmap stride.
        std::copy(bitmap.bits.begin() + static_cast<long>(y) * bitmap.stride,
                  bitmap.bits.begin() + static_cast<long>(y + 1) * bitmap.stride, row);
    }
    qel::ImageRectUnlock(image, &all);
    return image;
}

// Runs the stages in sequence on one context, which carries the state from each to the next; the
// order of the calls is therefore part of the work.
void FirstPass(qel::LayoutContext* ctx, bool cleanup) {
    qel::ColumnArraysAlloc(ctx);
    qel::LayoutScratchOpen(&ctx->scratch);
    // The loop relies on BandRowsScan moving scan_row forward; the row at area_bottom is still
    // scanned.
    while (ctx->scan_row <= ctx->area_bottom) {
        qel::BandRowsScan(ctx);
    }
    qel::GapColumnsClose(ctx, 0, ctx->width - 1);
    qel::NewBlobsMerge(ctx);
    // With 100 specks or fewer the search for a speck area is not even made, so clean and noisy
    // pages can take different paths here.
    if (ctx->speck_counters[qel::kSpeckTotal] > 100 && qel::SpeckAreaFind(ctx) != nullptr) {
        qel::SpeckAreaBlobsTrim(ctx);
    }
    qel::PictureRegionsBuild(ctx);
    qel::LargeObjectsGrow(ctx);
    qel::BarsDissolve(ctx);
    qel::RuleListsTidy(&ctx->vertical_rules, &ctx->horizontal_rules);
    qel::TextLinesBuild(ctx);
    if (cleanup) {
        qel::TextLinesPass(ctx);
    }
}

// The memory tables and the image heap must be up before ImageOf creates the image, and they are
// taken down in reverse order after it is destroyed. Rendering and copying the page happen before
// the timed loop.
void Run(benchmark::State& state, double skew, const char* degrade, bool cleanup) {
    qel::MemStateReset();
    qel::MemHeapTableInit();
    qel::MemHandleTableInit();
    qel::ImageHeapInit();
    qel::ImageRecord* image = ImageOf(Render(skew, degrade));
    for (auto _ : state) {
        // Each iteration needs a fresh context because the pass changes it; creating and freeing
        // it are thus part of the measured time.
        qel::LayoutContext* ctx = qel::LayoutContextCreate(image);
        qel::Status st = qel::LayoutPhaseRun(ctx, [&] {
            FirstPass(ctx, cleanup);
            return qel::kOk;
        });
        if (st != qel::kOk) {
            // SkipWithError does not leave the function, so the context is still freed below
            // before the loop ends.
            state.SkipWithError("first pass failed");
        }
        qel::LayoutContextFree(ctx);
    }
    qel::ImageDestroy(image);
    qel::ImageHeapTerm();
    qel::MemHandleTableFree();
    qel::MemHeapTableFree();
}

void BM_FirstPassClean(benchmark::State& s) {
    Run(s, 0, "clean", false);
}
void BM_FirstPassSkewed5(benchmark::State& s) {
    Run(s, 5, "clean", false);
}
void BM_FirstPassNoisy(benchmark::State& s) {
    Run(s, 0, "noisy", false);
}
// Its time less that of BM_FirstPassClean is roughly the cost of TextLinesPass, the one step that
// the flag adds.
void BM_FirstPassAndCleanupClean(benchmark::State& s) {
    Run(s, 0, "clean", true);
}

BENCHMARK(BM_FirstPassClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPassSkewed5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPassNoisy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPassAndCleanupClean)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
