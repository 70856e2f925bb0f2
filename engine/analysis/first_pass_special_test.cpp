// The first pass over pages without text: all white, all black, noise, and a
// sweep of allocation failures through a whole first pass.
#include <gtest/gtest.h>

#include "analysis/first_pass_test_support.h"
#include "analysis/layout_node_ops.h"
#include "foundation/image_test_support.h"

namespace qel::testing {
namespace {

// Runs the whole first pass on pages built in memory and checks the lists it leaves in the
// context. Run stores image and context in the fixture and overwrites both pointers without
// freeing them, so a test that loops over pages frees the context, then the image, and nulls both
// before the next round. The allocation sweep bypasses Run: it shares one image across its rounds
// and makes and frees a context of its own in each.
class FirstPassSpecialTest : public LayoutTest {
  protected:
    Status Run(const Page& page, uint16_t dpi = 300) {
        image_ = ImageFromPage(page, dpi, dpi);
        ctx_ = LayoutContextCreate(image_);
        // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a Status.
        EXPECT_NE(ctx_, nullptr);
        // FirstPassRun returns nothing and the lambda answers kOk, so a failure inside the pass
        // can reach the test only as the status of LayoutPhaseRun.
        return LayoutPhaseRun(ctx_, [&] {
            FirstPassRun(ctx_);
            return kOk;
        });
    }
    void TearDown() override {
        // Null after the looping tests and the sweep, which free their contexts themselves.
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

Page Noise(int width, int height, int per_mille, uint32_t seed) {
    Page p = BlankPage(width, height);
    uint32_t s = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same page on every run.
            s = s * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the upper 16 are
            // used. With per_mille 300, remainders 0 to 299 set the pixel, about three in ten.
            if ((s >> 16) % 1000 < static_cast<uint32_t>(per_mille)) {
                p.Set(x, y);
            }
        }
    }
    return p;
}

TEST_F(FirstPassSpecialTest, AllWhitePageSucceedsWithNothingFound) {
    ASSERT_EQ(Run(BlankPage(2544, 3300)), kOk);
    EXPECT_EQ(ctx_->finished_lines, nullptr);
    EXPECT_EQ(ctx_->graphics, nullptr);
    EXPECT_EQ(ctx_->picture_regions, nullptr);
}

TEST_F(FirstPassSpecialTest, AllBlackPageIsOneGraphic) {
    Page p = BlankPage(2544, 3300);
    std::fill(p.bits.begin(), p.bits.end(), 0xFF);
    ASSERT_EQ(Run(p), kOk);
    EXPECT_EQ(ctx_->finished_lines, nullptr);
    ASSERT_EQ(NodeListCount(ctx_->graphics), 1);
    // Left and right count byte columns, inclusive: 2544 / 8 = 318 columns, so the last is 317,
    // and the last of 3300 rows is 3299.
    EXPECT_EQ((TestRect{ctx_->graphics->left, ctx_->graphics->top, ctx_->graphics->right,
                        ctx_->graphics->bottom}),
              (TestRect{0, 0, 317, 3299}));
    EXPECT_EQ(ctx_->graphics->flags & kNodeDense, kNodeDense);
}

TEST_F(FirstPassSpecialTest, NoisePagesSucceed) {
    for (int per_mille : {2, 30, 80, 300}) {
        ASSERT_EQ(Run(Noise(2544, 3300, per_mille, 7)), kOk) << per_mille;
        ASSERT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     TextLinesPass(ctx_);
                                     return kOk;
                                 }),
                  kOk);
        if (per_mille == 2) {
            // Sparse noise is mostly single-pixel specks, counted, not blobs.
            EXPECT_GT(ctx_->speck_counters[kSpeckTotal], 100);
        }
        // Nulled after freeing, so that TearDown does not free the same context again if a later
        // round stops at an ASSERT.
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
        image_ = nullptr;
    }
}

TEST_F(FirstPassSpecialTest, SpecksConcentratedInOneAreaAreFound) {
    Page p = BlankPage(1600, 2000);
    uint32_t s = 99;
    for (int n = 0; n < 3000; ++n) {
        s = s * 1103515245u + 12345u;
        int x = 400 + static_cast<int>((s >> 8) % 600);
        s = s * 1103515245u + 12345u;
        int y = 500 + static_cast<int>((s >> 8) % 800);
        // A draw of x = 617, y = 1003 sets pixel (619, 1000). Draws that land on the same spot
        // merge, so there can be fewer than 3000 specks.
        p.Set(x - x % 8 + 3, y - y % 4);  // one pixel alone in its byte and rows
    }
    ASSERT_EQ(Run(p), kOk);
    ASSERT_NE(ctx_->speck_area, nullptr);
    // x is drawn from 400 to 999, which is byte columns 50 to 124, and y from 500 to 1299. The
    // tolerances are therefore 2 byte columns sideways and 16 rows vertically.
    EXPECT_NEAR(ctx_->speck_area->left, 50, 2);
    EXPECT_NEAR(ctx_->speck_area->right, 125, 2);
    EXPECT_NEAR(ctx_->speck_area->top, 500, 16);
    EXPECT_NEAR(ctx_->speck_area->bottom, 1300, 16);
}

// Tiny pages (below what the deskew job accepts) and random drawn pages: the
// first pass keeps every box inside the page and every list in its order.
TEST_F(FirstPassSpecialTest, BoxesStayInsideThePageAndListsSorted) {
    struct Case {
        int width, height;
        uint32_t seed;
    };
    const Case cases[] = {{32, 8, 1}, {32, 33, 2}, {48, 40, 3}, {800, 600, 4}, {1200, 900, 5}};
    for (const Case& k : cases) {
        Page p = DrawPage(k.width, k.height, k.seed);
        ASSERT_EQ(Run(p), kOk) << k.width;
        int32_t last_top = INT32_MIN;
        for (const LayoutNode* l = ctx_->finished_lines; l != nullptr; l = l->next) {
            // Lines with equal tops are allowed; only a step back up the page fails.
            EXPECT_GE(l->top, last_top);
            last_top = l->top;
            EXPECT_GE(l->left, 0);
            EXPECT_LT(l->right, ctx_->width);
            EXPECT_GE(l->top, 0);
            EXPECT_LT(l->bottom, ctx_->height);
            for (const LayoutNode* w = LineFirstWord(l); w != nullptr; w = w->next) {
                EXPECT_TRUE(w->next == nullptr || w->left <= w->next->left);
            }
        }
        for (const Blob* b = ctx_->blobs; b != nullptr; b = b->next) {
            EXPECT_TRUE(b->next == nullptr || b->left <= b->next->left);
        }
        ASSERT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     TextLinesPass(ctx_);
                                     return kOk;
                                 }),
                  kOk);
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
        image_ = nullptr;
    }
}

// Every run of the first pass and the line clean-up with the n-th allocation
// failing ends with
// success or 0x1001, the image's rows are all unlocked, and freeing the
// context gives back every byte.
TEST_F(FirstPassSpecialTest, AllocationFailureSweep) {
    Page page = DrawPage(1200, 900, 5);
    FillRect(page, 200, 300, 800, 303);  // a rule
    FillRect(page, 900, 100, 903, 800);  // a bar
    image_ = ImageFromPage(page);
    // Taken with the image already held, so a round matches it only when everything except the
    // image has been given back.
    uint64_t baseline = HeldBytes();
    uint32_t requests = 0;
    {
        // A limit meant to lie far above what one run requests, so nothing fails while counting.
        MemFailAfterSet(1000000);  // counts the requests of one whole run
        LayoutContext* ctx = LayoutContextCreate(image_);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(LayoutPhaseRun(ctx,
                                 [&] {
                                     FirstPassRun(ctx);
                                     TextLinesPass(ctx);
                                     return kOk;
                                 }),
                  kOk);
        requests = MemRequestCountGet();
        MemFailAfterSet(0);
        LayoutContextFree(ctx);
    }
    ASSERT_GT(requests, 3u);
    int failed = 0;
    // Starts at 1 because 0 switches the failure off. The extra round at requests + 1 puts the
    // failure just past the counted run.
    for (uint32_t n = 1; n <= requests + 1; ++n) {
        MemFailAfterSet(n);
        LayoutContext* ctx = LayoutContextCreate(image_);
        // Stands when creating the context is itself the request that fails, since no phase then
        // runs to give a status.
        Status st = kLayoutOutOfMemory;
        if (ctx != nullptr) {
            st = LayoutPhaseRun(ctx, [&] {
                FirstPassRun(ctx);
                TextLinesPass(ctx);
                return kOk;
            });
        }
        MemFailAfterSet(0);
        EXPECT_TRUE(st == kOk || st == kLayoutOutOfMemory) << n;
        failed += st == kLayoutOutOfMemory ? 1 : 0;
        // Checked before the context is freed, so the locks must already be released when the
        // phase ends.
        for (uint16_t b = 0; b < image_->band_count; ++b) {
            ASSERT_EQ(image_->bands[b]->lock_count, 0) << "band " << b << " at " << n;
        }
        LayoutContextFree(ctx);
        // ASSERT, since bytes left by one round would put every later round off the baseline too.
        ASSERT_EQ(HeldBytes(), baseline) << "bytes left behind when request " << n << " failed";
    }
    // Without a single failed run the sweep would have exercised no error path.
    EXPECT_GT(failed, 0);
    std::printf("[ sweep    ] %u requests, %d runs ended with 0x1001\n", requests, failed);
    ExpectImageEquals(image_, page);  // the first pass never writes the page
}

}  // namespace
}  // namespace qel::testing
