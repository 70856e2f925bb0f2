// Large objects, bars, the speck area and the dash test over drawn pages.
#include "analysis/large_objects.h"

#include <gtest/gtest.h>

#include "analysis/layout_node_ops.h"
#include "analysis/layout_test_support.h"

namespace qel::testing {
namespace {

class LargeObjectsTest : public FirstPassTest {
  protected:
    LayoutContext* Grow(const Page& page) {
        return ScanThen(page, 300, [](LayoutContext* c) { LargeObjectsGrow(c); });
    }
};

TEST_F(LargeObjectsTest, PhotographBecomesOnePictureCandidate) {
    Page p = BlankPage(1600, 800);
    // Each row's dashes lie 13 pixels further right than those above, modulo 40. Dashes 29 pixels
    // long thus overlap the row above by 16 and hang together as one mass.
    for (int y = 200; y < 400; ++y) {
        int shift = (y * 13) % 40;
        for (int x = 400 + shift; x + 29 <= 800; x += 40) {
            FillRect(p, x, y, x + 29, y + 1);
        }
    }
    LayoutContext* c = Grow(p);
    ASSERT_EQ(NodeListCount(c->picture_candidates), 1);
    const LayoutNode* word = LineFirstWord(c->picture_candidates);
    // Left is a byte column, 400 / 8 = 50, while top and bottom are pixel rows. FillRect leaves
    // out its end row, hence 399.
    EXPECT_EQ(word->left, 50);
    EXPECT_EQ(word->top, 200);
    EXPECT_EQ(word->bottom, 399);
    EXPECT_EQ(c->graphics, nullptr);
}

TEST_F(LargeObjectsTest, BigTextGivesItsBlobsBackMarkedUsed) {
    Page p = BlankPage(1600, 800);
    for (int letter = 0; letter < 6; ++letter) {
        // The strokes of the first letter fall in byte columns 25, 26-27 and 28, leaving no empty
        // column inside a letter. That makes the four columns a seed needs. The next letter starts
        // in column 35.
        int x = 200 + letter * 80;
        for (int stroke = 0; stroke < 3; ++stroke) {
            FillRect(p, x + stroke * 14, 200, x + stroke * 14 + 4, 320);
        }
    }
    LayoutContext* c = Grow(p);
    EXPECT_EQ(c->picture_candidates, nullptr);
    EXPECT_EQ(c->graphics, nullptr);
    ASSERT_EQ(BlobListCount(c->blobs), 6);
    for (const Blob* b = c->blobs; b != nullptr; b = b->next) {
        // Without the mark the same blobs would be picked as seeds again.
        EXPECT_EQ(b->flags & kBlobUsed, kBlobUsed);
    }
}

TEST_F(LargeObjectsTest, SolidBlockIsADenseGraphicAndThinTallBlobsAreBars) {
    Page p = BlankPage(1600, 800);
    // The box is 30 byte columns by 200 rows, 6000 cells in all, so fewer than 9000 can be
    // uncovered and the dense mark is certain.
    FillRect(p, 400, 200, 640, 400);    // solid: irregular runs
    FillRect(p, 1200, 100, 1204, 300);  // 200 rows, one byte column: a bar
    LayoutContext* c = Grow(p);
    ASSERT_EQ(NodeListCount(c->graphics), 1);
    EXPECT_EQ(c->graphics->flags & kNodeDense, kNodeDense);
    ASSERT_EQ(NodeListCount(c->vertical_rules), 1);
    EXPECT_EQ(c->vertical_rules->left, 150);
    EXPECT_EQ(c->vertical_rules->bottom, 299);
}

TEST_F(LargeObjectsTest, DashTestNeedsFourEvenDashes) {
    for (int dashes : {4, 3}) {
        Page p = BlankPage(800, 100);
        for (int i = 0; i < dashes; ++i) {
            FillRect(p, 80 + i * 24, 50, 80 + i * 24 + 12, 53);
        }
        image_ = ImageFromPage(p);
        ctx_ = LayoutContextCreate(image_);
        // The box spans columns 10 to 21 for both counts. Four dashes reach column 20 and three
        // only column 17, so the number of dashes is what differs.
        Blob blob{10, 50, 21, 52, nullptr, 0};
        // Neither possible answer, so a test that never ran would show.
        int answer = -1;
        ASSERT_EQ(LayoutPhaseRun(ctx_,
                                 [&] {
                                     answer = DashedRuleTest(ctx_, &blob);
                                     return kOk;
                                 }),
                  kOk);
        EXPECT_EQ(answer, dashes == 4 ? 1 : 0) << dashes;
        // The context goes first because freeing it may still look at the image.
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
    }
}

TEST(DenseSpan, HalfTheSpecksInALongEnoughSpan) {
    std::vector<uint8_t> bins(300, 0);
    auto cluster = [&](int from) {
        for (int i = from; i < from + 40; ++i) {
            bins[i] = 1;
        }
    };
    cluster(10);
    cluster(100);
    int32_t first = 0;
    int32_t end = 0;
    // Each cluster has 40 of the 80 specks and is 40 bins long, so both limits are met exactly.
    // The earlier cluster is the one reported, with an exclusive end.
    DenseSpanFind(bins.data(), 300, 80, 8, 40, &first, &end);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(end, 50);
    // Each cluster now has 40 of 120, a third.
    cluster(200);  // three clusters: none holds half
    DenseSpanFind(bins.data(), 300, 120, 8, 40, &first, &end);
    EXPECT_LE(end, first);
    bins[55] = 1;  // a gap of fewer than 8 empty bins is bridged
    // The total is passed as 80 again, so 41 specks are enough. Bins 50 to 54 are the bridged gap,
    // and the end lies one past bin 55.
    DenseSpanFind(bins.data(), 300, 80, 8, 40, &first, &end);
    EXPECT_EQ(end, 56);
}

TEST_F(LargeObjectsTest, SpeckBlobTrimKeepsTheSolidInk) {
    Page p = BlankPage(800, 200);
    FillRect(p, 160, 60, 240, 100);  // solid ink, columns 20..29, rows 60..99
    p.Set(130, 40);                  // specks round it inside the blob's box
    p.Set(250, 120);
    image_ = ImageFromPage(p);
    ctx_ = LayoutContextCreate(image_);
    Blob b{16, 40, 31, 120, nullptr, 0};
    int answer = -1;
    ASSERT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 answer = SpeckBlobTrim(ctx_, &b);
                                 return kOk;
                             }),
              kOk);
    // The left edge moved from column 16 to 20, so the caller has to sort the blob in again.
    EXPECT_EQ(answer, 2);
    EXPECT_EQ((TestRect{b.left, b.top, b.right, b.bottom}), (TestRect{20, 60, 29, 99}));
}

}  // namespace
}  // namespace qel::testing
