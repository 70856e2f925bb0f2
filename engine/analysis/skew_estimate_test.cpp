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
    };
    for (const Case& c : cases) {
        Histogram hist;
        for (auto [i, v] : c.bins) {
            hist.h.votes[i] = static_cast<uint16_t>(v);
        }
        EXPECT_EQ(hist.Read(), c.want) << c.what;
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
