// The first pass band scan over pages drawn in code.
#include "analysis/band_scan.h"

#include <gtest/gtest.h>

#include "analysis/layout_test_support.h"

namespace qel::testing {
namespace {

class BandScanTest : public FirstPassTest {
  protected:
    LayoutContext* Scan(const Page& page, uint16_t dpi = 300) {
        return ScanThen(page, dpi, [](LayoutContext*) {});
    }
};

TEST_F(BandScanTest, AllWhiteGivesNothing) {
    LayoutContext* c = Scan(BlankPage(800, 600));
    EXPECT_EQ(c->blobs, nullptr);
    EXPECT_EQ(c->speck_counters[kSpeckTotal], 0);
    EXPECT_EQ(c->solid_boxes, nullptr);
}

TEST_F(BandScanTest, LoneSpeckCountedNotABlob) {
    Page p = BlankPage(800, 600);
    p.Set(100, 100);
    p.Set(300, 200);  // the same pixel in two rows is still one speck
    p.Set(300, 201);
    p.Set(500, 300);  // two different one-pixel bytes above each other: a blob
    p.Set(501, 301);
    LayoutContext* c = Scan(p);
    EXPECT_EQ(BlobRects(c->blobs), (std::vector<TestRect>{{62, 300, 62, 301}}));
    EXPECT_EQ(c->speck_counters[kSpeckTotal], 2);
    EXPECT_EQ(c->column_specks[12], 1);
    EXPECT_EQ(c->row_group_specks[200 / 8], 1);
}

TEST_F(BandScanTest, WordsBecomeBlobsSortedByLeft) {
    Page p = BlankPage(1600, 400);
    FillRect(p, 80, 100, 200, 130);   // columns 10..24
    FillRect(p, 216, 105, 300, 130);  // columns 27..37, a white byte column between
    FillRect(p, 800, 50, 880, 60);    // columns 100..109, rows 50..59
    FillRect(p, 0, 0, 16, 3);         // ink on the first rows is kept
    LayoutContext* c = Scan(p);
    EXPECT_EQ(BlobRects(c->blobs),
              (std::vector<TestRect>{
                  {0, 0, 1, 2}, {10, 100, 24, 129}, {27, 105, 37, 129}, {100, 50, 109, 59}}));
}

TEST_F(BandScanTest, WordsWithFarTopsSplitEvenWhenTouching) {
    Page p = BlankPage(1600, 600);
    FillRect(p, 80, 100, 160, 120);   // columns 10..19, rows 100..119
    FillRect(p, 160, 300, 240, 320);  // columns 20..29, rows 300..319 (columns touch)
    FillRect(p, 80, 200, 88, 320);    // a stem in column 10 keeps ink in the row
    LayoutContext* c = Scan(p);
    auto rects = BlobRects(c->blobs);
    ASSERT_GE(rects.size(), 2u);
    EXPECT_NE(std::find(rects.begin(), rects.end(), TestRect{20, 300, 29, 319}), rects.end());
}

TEST_F(BandScanTest, SolidRunsLongerThanSixColumnsBecomeBoxes) {
    Page p = BlankPage(1600, 400);
    FillRect(p, 80, 100, 80 + 7 * 8, 103);    // 7 solid bytes: a box
    FillRect(p, 400, 100, 400 + 6 * 8, 103);  // exactly 6: none
    LayoutContext* c = Scan(p);
    EXPECT_EQ(BlobRects(c->solid_boxes), (std::vector<TestRect>{{10, 100, 16, 102}}));
}

TEST_F(BandScanTest, LongVerticalInkBecomesAStroke) {
    Page p = BlankPage(800, 600);
    FillRect(p, 100, 50, 102, 250);   // 200 rows in column 12
    FillRect(p, 300, 50, 302, 150);   // 100 rows: too short
    FillRect(p, 500, 400, 502, 600);  // runs off the page: never reported
    LayoutContext* c = Scan(p);
    ASSERT_NE(c->vertical_strokes, nullptr);
    EXPECT_EQ(c->vertical_strokes->next, nullptr);
    EXPECT_EQ(c->vertical_strokes->left, 12);
    EXPECT_EQ(c->vertical_strokes->top, 50);
    EXPECT_EQ(c->vertical_strokes->bottom, 249);
}

TEST_F(BandScanTest, SpeckColumnCounterWrapsAt256) {
    Page p = BlankPage(400, 256 * 4 + 40);
    for (int i = 0; i < 256; ++i) {
        p.Set(40, 10 + 4 * i);
    }
    LayoutContext* c = Scan(p);
    EXPECT_EQ(c->column_specks[5], 0);
    EXPECT_EQ(c->speck_counters[kSpeckTotal], 256);
    EXPECT_EQ(c->blobs, nullptr);
}

TEST_F(BandScanTest, MergeKeepsLeftOrderAndPutsNewInFront) {
    Page p = BlankPage(64, 40);
    image_ = ImageFromPage(p);
    ctx_ = LayoutContextCreate(image_);
    Status st = LayoutPhaseRun(ctx_, [&] {
        auto mk = [&](int l, int t) {
            Blob* b = LayoutNew<Blob>(ctx_);
            b->left = b->right = static_cast<int16_t>(l);
            b->top = b->bottom = static_cast<int16_t>(t);
            return b;
        };
        BlobListInsert(ctx_, mk(5, 0));
        BlobListInsert(ctx_, mk(2, 0));
        NewBlobInsert(ctx_, mk(5, 1));
        NewBlobInsert(ctx_, mk(1, 1));
        NewBlobInsert(ctx_, mk(9, 1));
        NewBlobsMerge(ctx_);
        return kOk;
    });
    ASSERT_EQ(st, kOk);
    EXPECT_EQ(BlobRects(ctx_->blobs),
              (std::vector<TestRect>{
                  {1, 1, 1, 1}, {2, 0, 2, 0}, {5, 1, 5, 1}, {5, 0, 5, 0}, {9, 1, 9, 1}}));
    EXPECT_EQ(ctx_->new_blobs->next, nullptr);
}

}  // namespace
}  // namespace qel::testing
