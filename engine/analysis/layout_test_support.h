// Test support for page analysis: an engine fixture with the memory manager
// and the image heap, images filled from drawn pages, and a first pass run
// from begin to end the way the deskew job runs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "analysis/layout_context.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/image_test_support.h"

namespace qel::testing {

class LayoutTest : public ImageTest {
  protected:
    // Bytes held in blocks, leaving out the emergency reserve, which the
    // manager takes again at its next free whatever the test did.
    static uint64_t HeldBytes() {
        return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
    }
    // An image of the page's size (width rounded up to 16) holding its pixels.
    ImageRecord* ImageFromPage(const Page& page, uint16_t x_dpi = 300, uint16_t y_dpi = 300) {
        return PageImageMake(page, x_dpi, y_dpi);
    }
};

// Fills the rectangle of pixels [x0, x1) x [y0, y1) with black.
inline void FillRect(Page& page, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            page.Set(x, y);
        }
    }
}

}  // namespace qel::testing

#include "analysis/band_scan.h"
#include "analysis/layout_memory.h"
#include "analysis/rules_entry.h"

namespace qel::testing {

// The page scan of the first pass the way the deskew job steps it: begin,
// band steps, then the closing of the columns still open and the last merge.
inline void FirstPassScan(LayoutContext* ctx) {
    LayoutHookContext(ctx);
    ColumnArraysAlloc(ctx);
    LayoutScratchOpen(&ctx->scratch);
    ctx->scan_row = static_cast<uint16_t>(ctx->area_top);
    while (ctx->scan_row <= ctx->area_bottom) {
        BandRowsScan(ctx);
    }
    GapColumnsClose(ctx, 0, ctx->width - 1);
    if (ctx->speck_counters[kSpeckSinceCheck] < kNoisySpecks &&
        ctx->speck_counters[kSpeckFlatPending] != 0) {
        RuleChainsFind(ctx);
    }
    NewBlobsMerge(ctx);
}

struct TestRect {
    int left, top, right, bottom;
    bool operator==(const TestRect&) const = default;
};

inline std::vector<TestRect> BlobRects(const Blob* b) {
    std::vector<TestRect> out;
    for (; b != nullptr; b = b->next) {
        out.push_back({b->left, b->top, b->right, b->bottom});
    }
    return out;
}

inline void PrintTo(const TestRect& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

// A page drawn in code, scanned by the first pass inside one phase, with
// whatever pass `then` names run after the scan in the same phase.
class FirstPassTest : public LayoutTest {
  protected:
    template <typename Then>
    LayoutContext* ScanThen(const Page& page, uint16_t dpi, Then then) {
        image_ = ImageFromPage(page, dpi, dpi);
        ctx_ = LayoutContextCreate(image_);
        EXPECT_NE(ctx_, nullptr);
        Status st = LayoutPhaseRun(ctx_, [&] {
            FirstPassScan(ctx_);
            then(ctx_);
            return kOk;
        });
        EXPECT_EQ(st, kOk);
        return ctx_;
    }
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

}  // namespace qel::testing
