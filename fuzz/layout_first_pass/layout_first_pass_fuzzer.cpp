// Fuzz target over page analysis's first pass: the input gives a page size, a
// resolution and pixel bytes (repeated to fill the page); the whole first
// pass and the line clean-up run over it, with the memory manager failing
// one request when the input asks for it. Every run must end with success or
// out of memory, and the context must give back all its memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "analysis/band_scan.h"
#include "analysis/large_objects.h"
#include "analysis/layout_memory.h"
#include "analysis/picture_grids.h"
#include "analysis/rule_lists_tidy.h"
#include "analysis/rules_entry.h"
#include "analysis/text_lines.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"

namespace {

constexpr size_t kHeader = 6;

void FirstPass(qel::LayoutContext* ctx) {
    qel::ColumnArraysAlloc(ctx);
    qel::LayoutScratchOpen(&ctx->scratch);
    ctx->scan_row = 0;
    while (ctx->scan_row <= ctx->area_bottom) {
        qel::BandRowsScan(ctx);
    }
    qel::GapColumnsClose(ctx, 0, ctx->width - 1);
    qel::NewBlobsMerge(ctx);
    if (ctx->speck_counters[qel::kSpeckTotal] > 100 && qel::SpeckAreaFind(ctx) != nullptr) {
        qel::SpeckAreaBlobsTrim(ctx);
    }
    qel::PictureRegionsBuild(ctx);
    qel::LargeObjectsGrow(ctx);
    qel::BarsDissolve(ctx);
    qel::RuleListsTidy(&ctx->vertical_rules, &ctx->horizontal_rules);
    qel::TextLinesBuild(ctx);
    qel::TextLinesPass(ctx);
}

bool Fill(qel::ImageRecord* image, const uint8_t* bits, size_t n) {
    qel::ImageRect all = {0, 0, static_cast<int16_t>(image->width),
                          static_cast<int16_t>(image->height)};
    if (qel::ImageRectLock(image, &all) != qel::kOk) {
        return false;
    }
    size_t k = 0;
    for (uint16_t y = 0; y < image->height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (qel::ImageRowGet(image, 0, y, &row, &first, &end) != qel::kOk) {
            break;
        }
        for (uint16_t x = 0; x < image->bytes_per_row; ++x) {
            row[x] = bits[k++ % n];
        }
    }
    qel::ImageRectUnlock(image, &all);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size <= kHeader) {
        return 0;
    }
    // Pages up to 512 x 608 pixels keep one run well inside the time limit even
    // for the densest patterns of small lines.
    uint16_t width = static_cast<uint16_t>(16 * (1 + data[0] % 32));
    uint16_t height = static_cast<uint16_t>(8 + (data[1] | (data[2] << 8)) % 600);
    uint16_t dpi = static_cast<uint16_t>(50 + data[3] * 2);
    uint32_t fail_at = data[4] < 64 ? data[4] + 1u : 0;
    bool stretch = data[5] & 1;  // rows of the pattern repeat, making tall ink
    qel::MemStateReset();
    if (qel::MemHeapTableInit() != qel::kOk || qel::MemHandleTableInit() != qel::kOk ||
        qel::ImageHeapInit() != qel::kOk) {
        abort();
    }
    qel::ImageRecord* image = nullptr;
    if (qel::ImageCreate(width, height, dpi, dpi, &image) == qel::kOk &&
        Fill(image, data + kHeader,
             stretch ? std::min<size_t>(size - kHeader, width / 8) : size - kHeader)) {
        qel::MemFailAfterSet(fail_at);
        qel::LayoutContext* ctx = qel::LayoutContextCreate(image);
        if (ctx != nullptr) {
            qel::Status st = qel::LayoutPhaseRun(ctx, [&] {
                FirstPass(ctx);
                return qel::kOk;
            });
            if (st != qel::kOk && st != qel::kLayoutOutOfMemory) {
                abort();
            }
            qel::MemFailAfterSet(0);
            qel::LayoutContextFree(ctx);
        }
        qel::MemFailAfterSet(0);
        for (uint16_t b = 0; b < image->band_count; ++b) {
            if (image->bands[b]->lock_count != 0) {
                abort();
            }
        }
    }
    while (qel::ImageListHead() != nullptr) {
        qel::ImageDestroy(qel::ImageListHead());
    }
    qel::ImageHeapTerm();
    qel::MemHandleTableFree();
    qel::MemHeapTableFree();
    qel::MemStateReset();
    return 0;
}
