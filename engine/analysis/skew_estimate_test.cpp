// The peak reading of the skew histogram on hand-made vote tables, and the
// voters on drawn pages (including a page whose only votes are grid boxes, so
// no line gave a mean blob height).
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "analysis/deskew_test_support.h"
#include "analysis/layout_node_ops.h"

namespace qel::testing {
namespace {

struct Histogram {
    std::vector<uint16_t> votes = std::vector<uint16_t>(kSkewBins);
    std::vector<uint16_t> copy = std::vector<uint16_t>(kSkewBins);
    std::vector<int32_t> ties = std::vector<int32_t>(kSkewBins);
    SkewHistogram h{};
    Histogram() {
        h.votes = votes.data() + kSkewBins / 2;
        h.copy = copy.data() + kSkewBins / 2;
        h.ties = ties.data();
    }
    int32_t Read() {
        SkewHistogramTrim(&h);
        copy = votes;
        return h.total > kSkewMinTotal ? SkewFromHistogram(&h) : 0;
    }
};

TEST(SkewHistogramTest, PeakReading) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> bins;  // index, votes
        int32_t want;
    };
    const Case cases[] = {
        {"five votes are too few", {{40, 5}}, 0},
        {"a clear peak", {{40, 6}, {41, 2}, {39, 1}}, 40},
        {"a tie is centred", {{-20, 4}, {-18, 4}, {-19, 1}}, -19},
        {"a tie right of 0 mirrors it", {{20, 4}, {18, 4}, {19, 1}}, 19},
        {"a strong peak is not refined", {{30, 11}, {40, 3}}, 30},
        // A weak peak is moved towards its heavier side, but not past the
        // middle vote of its neighbourhood (a fixed step would reach -294
        // and 298, outside or at the edge of all the votes).
        {"a weak peak stops at its neighbours' middle",
         {{-303, 5}, {-302, 1}, {-301, 1}, {-297, 1}, {-296, 1}, {-295, 1}},
         -302},
        {"the same on the other side",
         {{303, 5}, {302, 1}, {301, 1}, {297, 1}, {296, 1}, {295, 1}},
         302},
    };
    for (const Case& c : cases) {
        Histogram hist;
        for (auto [i, v] : c.bins) {
            hist.h.votes[i] = static_cast<uint16_t>(v);
        }
        EXPECT_EQ(hist.Read(), c.want) << c.what;
    }
}

// Where the middle vote lies beyond the step, the step is taken whole.
TEST(SkewHistogramTest, RefinementKeepsItsStepShortOfTheMiddle) {
    for (int sign : {1, -1}) {
        Histogram hist;
        for (auto [i, v] : {std::pair{40, 2}, {35, 1}, {26, 3}, {24, 2}}) {
            hist.h.copy[sign * i] = static_cast<uint16_t>(v);
        }
        hist.h.low = -1023;
        hist.h.high = 1023;
        hist.h.kept_height = 2;
        hist.h.total = 8;
        // Four neighbours, all on one side, weigh 29: the step is at most 9
        // (right) or 5 (left), and the middle vote at 26 is further away.
        EXPECT_EQ(SkewRefine(&hist.h, sign * 40), sign == 1 ? 35 : -31);
    }
}

TEST(SkewHistogramTest, SingleHighBinIsLoweredOutsideTheCentreOnly) {
    for (int centre : {40, 3}) {
        Histogram hist;
        hist.h.votes[centre - 10] = 1;
        hist.h.votes[centre + 10] = 1;
        hist.h.votes[centre - 1] = 2;
        hist.h.votes[centre] = 3;
        hist.h.votes[centre + 1] = 2;
        SkewHistogramTrim(&hist.h);
        EXPECT_EQ(hist.h.votes[centre], centre == 40 ? 2 : 3) << centre;
    }
}

class SkewVotersTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    LayoutContext* ctx_ = nullptr;
};

// Three grid boxes and no text line: no line gave a mean blob height, every
// box counts as long, and the boxes' slope is the skew.
TEST_F(SkewVotersTest, GridBoxesAloneGiveTheSkewWithoutAnyLine) {
    Page page = BlankPage(1600, 600);
    for (int bar = 0; bar < 3; ++bar) {
        for (int x = 100; x < 1500; ++x) {
            int y0 = 100 + bar * 200 + x * 40 / 1024;
            FillRect(page, x, y0, x + 1, y0 + 14);
        }
    }
    ctx_ = LayoutContextCreate(ImageFromPage(page));
    ASSERT_NE(ctx_, nullptr);
    int32_t skew = 0;
    ASSERT_EQ(
        LayoutPhaseRun(ctx_,
                       [&] {
                           auto* region = LayoutNew<PictureRegion>(ctx_);
                           for (int bar = 0; bar < 3; ++bar) {
                               Blob* box = LayoutNew<Blob>(ctx_);
                               int16_t top = static_cast<int16_t>(100 + bar * 200);
                               *box = Blob{
                                   12, top, 187, static_cast<int16_t>(top + 72), region->boxes, 0};
                               region->boxes = box;
                           }
                           ctx_->picture_regions = region;
                           skew = SkewHistogramBuild(ctx_);
                           return kOk;
                       }),
        kOk);
    EXPECT_NEAR(skew, 40, 2);
}

// Without memory for its votes the histogram gives no reading: the phase is
// abandoned, never answered as a level page.
TEST_F(SkewVotersTest, NoMemoryForTheVotesAbandonsThePhase) {
    Page page = BlankPage(1600, 600);
    for (int x = 100; x < 1500; ++x) {
        int y0 = 100 + x * 40 / 1024;
        FillRect(page, x, y0, x + 1, y0 + 14);
    }
    ctx_ = LayoutContextCreate(ImageFromPage(page));
    ASSERT_NE(ctx_, nullptr);
    int32_t skew = 9999;
    MemFailAfterSet(1);
    Status st = LayoutPhaseRun(ctx_, [&] {
        skew = SkewHistogramBuild(ctx_);
        return kOk;
    });
    MemFailAfterSet(0);
    EXPECT_EQ(st, kLayoutOutOfMemory);
    EXPECT_EQ(skew, 9999);
}

// Blobs given as left, width and bottom (byte columns and rows), all 40 rows
// tall, chained into one line of one word each; answers LineSlopeFit's slope.
int32_t FittedSlope(LayoutContext* c, const std::vector<std::tuple<int, int, int>>& blobs) {
    int32_t slope = 9999;
    Status st = LayoutPhaseRun(c, [&] {
        LayoutNode* line = nullptr;
        for (auto [left, width, bottom] : blobs) {
            Blob* b = LayoutNew<Blob>(c);
            *b = Blob{static_cast<int16_t>(left),
                      static_cast<int16_t>(bottom - 39),
                      static_cast<int16_t>(left + width - 1),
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
        EXPECT_EQ(LineSlopeFit(line, 40, &slope), 1);
        return kOk;
    });
    EXPECT_EQ(st, kOk);
    return slope;
}

// The baseline of a line rising 200/1024 per pixel (200/128 rows per byte
// column), at byte column x.
int RisingBase(int x) {
    return 900 - x * 200 / 128;
}

// Two pieces of the line above, at the line's left end, would tilt a plain
// least-squares fit by about 10 units; they are left out.
TEST_F(SkewVotersTest, BlobsFarOffTheBaselineDoNotTiltTheFit) {
    ctx_ = LayoutContextCreate(ImageFromPage(BlankPage(2048, 1024)));
    ASSERT_NE(ctx_, nullptr);
    std::vector<std::tuple<int, int, int>> blobs;
    for (int x = 0; x < 128; x += 4) {
        blobs.emplace_back(x, 3, RisingBase(x) - (x < 8 ? 30 : 0));
    }
    EXPECT_NEAR(FittedSlope(ctx_, blobs), -200, 1);
}

// On a rising line a blob's bottom is its base's left end; with the narrow
// blobs on the left and the wide ones on the right, taking the bottom at the
// middle column would flatten the fit by about 9 units.
TEST_F(SkewVotersTest, BottomsOfWideBlobsAreTakenAtTheirLowEnd) {
    ctx_ = LayoutContextCreate(ImageFromPage(BlankPage(2048, 1024)));
    ASSERT_NE(ctx_, nullptr);
    std::vector<std::tuple<int, int, int>> rising;
    std::vector<std::tuple<int, int, int>> falling;
    for (int x = 0; x < 160; x += 12) {
        int width = x < 80 ? 2 : 10;
        rising.emplace_back(x, width, RisingBase(x));
        falling.emplace_back(x, width, 2 * RisingBase(0) - RisingBase(x + width - 1));
    }
    EXPECT_NEAR(FittedSlope(ctx_, rising), -200, 1);
    EXPECT_NEAR(FittedSlope(ctx_, falling), 200, 1);
}

TEST_F(SkewVotersTest, LinesWithTooFewOrTooManyBlobsDoNotVote) {
    LayoutContext* c = LayoutContextCreate(ImageFromPage(BlankPage(320, 64)));
    ctx_ = c;
    for (int n : {4, 5, 250, 251}) {
        Status st = LayoutPhaseRun(c, [&] {
            LayoutNode* line = nullptr;
            for (int i = 0; i < n; ++i) {
                Blob* b = LayoutNew<Blob>(c);
                *b = Blob{
                    static_cast<int16_t>(4 * i), 10, static_cast<int16_t>(4 * i), 30, nullptr, 0};
                LayoutNode* w = WordFromBlob(c, b);
                if (line == nullptr) {
                    line = LineFromWord(c, w);
                } else {
                    LineWordAdd(line, w);
                }
            }
            int32_t h = 0;
            EXPECT_EQ(LineSkewUsable(line, &h), n >= 5 && n <= 250 ? 1 : 0) << n;
            return kOk;
        });
        ASSERT_EQ(st, kOk);
    }
}

TEST_F(SkewVotersTest, PhasesRefuseTinyImagesAndKeepOnlyMeaningfulSkews) {
    for (auto [w, h, want] :
         {std::tuple{32, 64, kLayoutTooNarrow}, {48, 32, kLayoutTooShort}, {48, 33, kOk}}) {
        ImageRecord* image = ImageFromPage(BlankPage(w, h));
        LayoutContext* c = nullptr;
        ASSERT_EQ(LayoutBegin(image, &c), kOk);
        EXPECT_EQ(LayoutScanBegin(c), want) << w << "x" << h;
        LayoutContextFree(c);
    }
}

}  // namespace
}  // namespace qel::testing
