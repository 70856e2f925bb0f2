// Levelled copies of a page, the agreement of lines with an estimate, and the
// page estimate on a dense page drawn too steep for the histogram alone,
// also with every allocation failing in turn.
#include "analysis/skew_levelled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

#include "analysis/deskew_test_support.h"
#include "analysis/layout_node_ops.h"
#include "foundation/mem_state.h"

namespace qel::testing {
namespace {

// Every pixel of an image, 1 black.
Page PageOf(ImageRecord* image) {
    Page page = BlankPage(image->width, image->height);
    ImageRect all{0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    EXPECT_EQ(ImageRectLock(image, &all), kOk);
    for (int y = 0; y < image->height; ++y) {
        uint8_t* row = nullptr;
        uint16_t first = 0;
        uint16_t end = 0;
        if (ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end) == kOk) {
            std::copy(row, row + page.stride(), page.bits.begin() + y * page.stride());
        }
    }
    ImageRectUnlock(image, &all);
    return page;
}

int Lift(int slope, int column) {
    return static_cast<int>(std::lround(slope * (8.0 * column + 4) / 1024.0));
}

// Dense "text": lines of glyph boxes 12 x 22 pixels, 4 apart, in words of
// five 18 pixels apart, on baselines of the given slope (1/1024) every 44
// rows, so that every row of the page meets ink every few byte columns.
Page SteepTextPage(int width, int height, int slope) {
    Page page = BlankPage(width, height);
    double t = slope / 1024.0;
    for (int base = -width; base < height + width; base += 44) {
        int x = 40;
        for (int glyph = 0; x + 12 < width - 40; ++glyph) {
            int tall = glyph % 3 == 1 ? 30 : 22;  // ascenders now and then
            for (int dx = 0; dx < 12; ++dx) {
                int yy = base + static_cast<int>(std::lround(t * (x + dx)));
                for (int dy = 0; dy < tall; ++dy) {
                    if (dx < 3 || dx > 8 || dy < 3 || dy > tall - 4) {  // a box outline
                        page.Set(x + dx, yy - dy);
                    }
                }
            }
            x += glyph % 5 == 4 ? 30 : 16;
        }
    }
    return page;
}

class LevelledTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    LayoutContext* ctx_ = nullptr;
};

TEST_F(LevelledTest, CopyMovesEveryByteColumnByItsLiftAndKeepsAllInk) {
    Page page = BlankPage(200, 100);
    std::vector<std::pair<int, int>> dots = {{0, 0},   {199, 99}, {7, 50},  {100, 0},
                                             {100, 99}, {8, 1},   {150, 42}, {0, 99}};
    for (int i = 0; i < 150; ++i) {
        dots.emplace_back((i * 37) % 200, (i * 53) % 100);
    }
    for (auto [x, y] : dots) {
        page.Set(x, y);
    }
    ImageRecord* image = ImageFromPage(page);
    uint64_t ink = InkCount(image);
    for (int slope : {0, 1, 37, -37, 300, -300, 1000}) {
        SCOPED_TRACE(slope);
        ImageRecord* copy = nullptr;
        ASSERT_EQ(LevelledPageMake(image, slope, &copy), kOk);
        int low = 0;
        int high = 0;
        for (int c = 0; c < image->bytes_per_row; ++c) {
            low = std::min(low, Lift(slope, c));
            high = std::max(high, Lift(slope, c));
        }
        EXPECT_EQ(copy->width, image->width);
        EXPECT_EQ(copy->height, 100 + high - low);
        EXPECT_EQ(copy->x_dpi, image->x_dpi);
        Page moved = PageOf(copy);
        for (auto [x, y] : dots) {
            EXPECT_TRUE(moved.Get(x, y - Lift(slope, x / 8) + high)) << x << "," << y;
        }
        EXPECT_EQ(InkCount(copy), ink);
        LevelledPageFree(copy);
    }
    ExpectImageEquals(image, page);
    EXPECT_EQ(ImageListHead(), image);  // no copy left behind
}

// A copy taller than an image may be keeps the middle rows; what falls out
// at the top and bottom is dropped.
TEST_F(LevelledTest, CopyOfATallPageKeepsItsMiddle) {
    Page page = BlankPage(4096, 8000);
    page.Set(2048, 4000);
    page.Set(0, 0);
    page.Set(4095, 7999);
    page.Set(4095, 0);  // rises above the copy
    page.Set(0, 7999);  // falls below it
    ImageRecord* image = ImageFromPage(page);
    ImageRecord* copy = nullptr;
    ASSERT_EQ(LevelledPageMake(image, 600, &copy), kOk);
    int high = Lift(600, 511);
    int full = 8000 + high;
    ASSERT_EQ(copy->height, 8192);
    int shift = high - (full - 8192) / 2;
    Page moved = PageOf(copy);
    EXPECT_TRUE(moved.Get(2048, 4000 - Lift(600, 256) + shift));
    EXPECT_TRUE(moved.Get(0, shift - Lift(600, 0)));
    EXPECT_TRUE(moved.Get(4095, 7999 - high + shift));
    EXPECT_EQ(InkCount(copy), 3u);
    LevelledPageFree(copy);
}

// Blobs 40 rows tall chained into one line along a baseline of the given
// slope (1/1024 per pixel), one blob of 3 byte columns every 4.
LayoutNode* SlopedLine(LayoutContext* c, int top, double slope) {
    LayoutNode* line = nullptr;
    for (int x = 0; x < 160; x += 4) {
        int bottom = top + 40 + static_cast<int>(std::lround(slope / 128.0 * (x + 1)));
        Blob* b = LayoutNew<Blob>(c);
        *b = Blob{static_cast<int16_t>(x),
                  static_cast<int16_t>(bottom - 39),
                  static_cast<int16_t>(x + 2),
                  static_cast<int16_t>(bottom),
                  nullptr,
                  0};
        LayoutNode* w = WordFromBlob(c, b);
        if (line == nullptr) {
            line = LineFromWord(c, w);
        } else {
            LineWordAdd(line, w);
        }
    }
    return line;
}

// Lines within reach of an estimate agree with it; the centre follows the
// agreeing lines' slopes, not the bin it started from, and lines far off do
// not pull it.
TEST_F(LevelledTest, AgreeingLinesAndTheirCentre) {
    ctx_ = LayoutContextCreate(ImageFromPage(BlankPage(2048, 2048)));
    ASSERT_NE(ctx_, nullptr);
    SkewSupport near{};
    SkewSupport far{};
    ASSERT_EQ(LayoutPhaseRun(ctx_,
                             [&] {
                                 LayoutNode** link = &ctx_->finished_lines;
                                 int top = 100;
                                 for (double s : {44.0, 44.0, 44.0, 44.0, 46.0, 120.0, -30.0}) {
                                     *link = SlopedLine(ctx_, top, s);
                                     link = &(*link)->next;
                                     top += 200;
                                 }
                                 near = SkewLinesNear(ctx_, 44, 6, 3);
                                 far = SkewLinesNear(ctx_, 0, 6, 3);
                                 return kOk;
                             }),
              kOk);
    EXPECT_EQ(near.lines, 5);
    EXPECT_NEAR(near.centre, 44.4, 0.6);
    EXPECT_EQ(far.lines, 0);
    EXPECT_EQ(far.centre, 0);
}

// Without a page to level, the reading is only rounded: from its centre,
// but never more than a unit from its bin.
TEST(SkewPageEstimateTest, ReadingIsRoundedWithinAUnitOfItsBin) {
    struct Case {
        SkewReading first;
        int32_t want;
    };
    const Case cases[] = {
        {{8, 30, 8.6}, 9},    {{-8, 30, -8.6}, -9}, {{8, 30, 8.4}, 8},  {{40, 30, 45}, 41},
        {{-40, 30, -45}, -41}, {{40, 0, 40.9}, 40},  {{0, 0, 0}, 0},     {{290, 3, 290.7}, 291},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkewPageEstimate(nullptr, c.first), c.want) << c.first.skew << " " << c.first.centre;
    }
}

class SteepPageTest : public LayoutTest {
  protected:
    // The skew the deskew job keeps for the page, and the histogram's own.
    void Estimate(ImageRecord* image, int16_t* skew, int32_t* raw) {
        LayoutContext* ctx = nullptr;
        ASSERT_EQ(FirstPassPhases(image, &ctx, skew, raw), kOk);
        LayoutContextFree(ctx);
    }
};

// A dense page at about 15 degrees either way: the histogram alone is off or
// finds nothing; the levelled copies give the slope to a unit.
TEST_F(SteepPageTest, DenseSteepPagesAreFoundOnLevelledCopies) {
    for (int slope : {275, -275, 240}) {
        SCOPED_TRACE(slope);
        ImageRecord* image = ImageFromPage(SteepTextPage(1600, 1400, slope));
        int16_t skew = 0;
        int32_t raw = 0;
        Estimate(image, &skew, &raw);
        EXPECT_NEAR(skew, slope, 1) << "histogram alone " << raw;
        EXPECT_GT(std::abs(raw - slope), 1) << "the histogram alone finds this page";
        std::printf("[ steep    ] slope %d: histogram %d, kept %d\n", slope, raw, skew);
        ImageDestroy(image);
    }
}

// Every run of the estimate on a steep page with the n-th allocation failing
// keeps an estimate (the best found before the failure, or the histogram's),
// leaves no copy, no locked band and no byte behind, and the page unchanged.
TEST_F(SteepPageTest, AllocationFailureSweep) {
    Page page = SteepTextPage(900, 700, 260);
    ImageRecord* image = ImageFromPage(page);
    SkewReading first{};
    LayoutContext* ctx = nullptr;
    ASSERT_EQ(LayoutBegin(image, &ctx), kOk);
    ASSERT_EQ(LayoutFirstPassQuiet(ctx), kOk);
    ASSERT_EQ(LayoutPhaseRun(ctx,
                             [&] {
                                 TextLinesBuild(ctx);
                                 first = SkewReadingTake(ctx);
                                 return kOk;
                             }),
              kOk);
    LayoutContextFree(ctx);
    uint64_t baseline = HeldBytes();
    MemFailAfterSet(10000000);
    int32_t whole = SkewPageEstimate(image, first);
    uint32_t requests = MemRequestCountGet();
    MemFailAfterSet(0);
    EXPECT_NEAR(whole, 260, 1) << "histogram alone " << first.skew;
    ASSERT_GT(requests, 10u);
    int32_t alone = SkewPageEstimate(nullptr, first);
    int kept_whole = 0;
    for (uint32_t n = 1; n <= requests + 1; n += 5) {
        MemFailAfterSet(n);
        int32_t s = SkewPageEstimate(image, first);
        MemFailAfterSet(0);
        kept_whole += s == whole ? 1 : 0;
        EXPECT_TRUE(s == alone || std::abs(s - whole) <= 4) << s << " at " << n;
        ASSERT_EQ(ImageListHead(), image) << "a copy left behind at " << n;
        for (uint16_t b = 0; b < image->band_count; ++b) {
            ASSERT_EQ(image->bands[b]->lock_count, 0) << "band " << b << " at " << n;
        }
        ASSERT_EQ(HeldBytes(), baseline) << "bytes left behind when request " << n << " failed";
    }
    EXPECT_GT(kept_whole, 0);
    std::printf("[ sweep    ] %u requests, %d runs kept the whole estimate\n", requests, kept_whole);
    ExpectImageEquals(image, page);
}

}  // namespace
}  // namespace qel::testing
