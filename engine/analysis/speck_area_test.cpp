// The speck area: found where specks concentrate (a speck-covered margin or
// band, beside text or on a blank page), not on a page whose specks are
// spread evenly, so that noisy pages keep their lines for the skew estimate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "analysis/deskew_test_support.h"
#include "analysis/large_objects.h"

namespace qel::testing {
namespace {

struct SpeckBox {
    int x0, y0, x1, y1;  // pixels, exclusive at right and bottom
};

// Draws n specks into the box: each one pixel alone in its byte, with the
// rows next to it white in that byte, as a scanner's dust would leave.
template <typename SetPixel>
void DrawSpecks(const SpeckBox& box, int n, uint32_t seed, SetPixel set) {
    uint32_t s = seed;
    for (int i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        int x = box.x0 + static_cast<int>((s >> 8) % static_cast<uint32_t>(box.x1 - box.x0));
        s = s * 1103515245u + 12345u;
        int y = box.y0 + static_cast<int>((s >> 8) % static_cast<uint32_t>(box.y1 - box.y0));
        set(x - x % 8 + 3, y - y % 4);
    }
}

class SpeckAreaTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        ImageDestroy(image_);
        LayoutTest::TearDown();
    }
    Status Run(const Page& page) {
        image_ = ImageFromPage(page);
        ctx_ = LayoutContextCreate(image_);
        EXPECT_NE(ctx_, nullptr);
        return LayoutPhaseRun(ctx_, [&] {
            FirstPassRun(ctx_);
            return kOk;
        });
    }
    // Renders a page and reads it with the engine's reader.
    ImageRecord* Render(std::vector<std::string> options) {
        std::string error;
        options.push_back("--no-pictures");
        if (!RenderPage(dir_, options, &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        ImageRecord* image = nullptr;
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
        EXPECT_EQ(ImageFileReadPage(0, dir_.file("page.tif").c_str(), image, 0), kOk);
        return image;
    }
    void AddSpecks(ImageRecord* image, const SpeckBox& box, int n, uint32_t seed) {
        ImageRect all{0, 0, static_cast<int16_t>(image->width),
                      static_cast<int16_t>(image->height)};
        ASSERT_EQ(ImageRectLock(image, &all), kOk);
        DrawSpecks(box, n, seed, [&](int x, int y) {
            uint8_t* row = nullptr;
            uint16_t first = 0;
            uint16_t end = 0;
            ASSERT_EQ(ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end), kOk);
            row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        });
        ImageRectUnlock(image, &all);
    }
    TempDir dir_;
    ImageRecord* image_ = nullptr;
    LayoutContext* ctx_ = nullptr;
};

// Byte columns and rows of the area a box of specks should give: the span
// ends one bin after its last non-empty bin.
TestRect AreaOf(const SpeckBox& b) {
    return TestRect{b.x0 / 8, b.y0 - b.y0 % 8, (b.x1 - 1) / 8 + 1, (b.y1 - 1) / 8 * 8 + 8};
}

void ExpectAreaNear(const LayoutNode* area, const TestRect& want) {
    ASSERT_NE(area, nullptr);
    EXPECT_NEAR(area->left, want.left, 1);
    EXPECT_NEAR(area->right, want.right, 1);
    EXPECT_NEAR(area->top, want.top, 16);
    EXPECT_NEAR(area->bottom, want.bottom, 16);
}

TEST_F(SpeckAreaTest, SpecksInOneAreaOfABlankPageAreFound) {
    const SpeckBox kAreas[] = {
        {64, 400, 464, 2800},  // a speck-covered left margin
        {0, 200, 2544, 700},   // a band across the whole width
        {800, 1200, 1600, 2000},
    };
    for (const SpeckBox& box : kAreas) {
        SCOPED_TRACE(::testing::Message()
                     << box.x0 << "," << box.y0 << " " << box.x1 << "," << box.y1);
        Page p = BlankPage(2544, 3300);
        DrawSpecks(box, 4000, 5, [&](int x, int y) { p.Set(x, y); });
        ASSERT_EQ(Run(p), kOk);
        EXPECT_GT(ctx_->speck_counters[kSpeckTotal], 2000);
        ExpectAreaNear(ctx_->speck_area, AreaOf(box));
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
        image_ = nullptr;
    }
}

TEST_F(SpeckAreaTest, SpecksSpreadOverTheWholePageAreNoArea) {
    Page p = BlankPage(2544, 3300);
    DrawSpecks({0, 0, 2544, 3300}, 4000, 11, [&](int x, int y) { p.Set(x, y); });
    ASSERT_EQ(Run(p), kOk);
    EXPECT_GT(ctx_->speck_counters[kSpeckTotal], 2000);
    EXPECT_EQ(ctx_->speck_area, nullptr);
}

TEST(SpeckAreaConcentration, TwiceThePageDensity) {
    struct Case {
        uint32_t total, column_specks;
        int32_t columns, page_columns;
        uint32_t row_specks;
        int32_t groups, page_groups;
        bool concentrated;
    };
    const Case kCases[] = {
        {1000, 1000, 318, 318, 1000, 412, 412, false},  // the whole page
        {1000, 1000, 318, 318, 1000, 206, 412, true},   // all in half the rows
        {1000, 600, 159, 318, 1000, 300, 412, false},   // 1.2 times as dense
        {1000, 500, 40, 318, 500, 40, 412, true},       // two equal clusters
        {60000, 60000, 4096, 4096, 60000, 2048, 8192, true},
        {0, 0, 40, 318, 0, 40, 412, false},
    };
    for (const Case& k : kCases) {
        EXPECT_EQ(SpeckAreaConcentrated(k.total, k.column_specks, k.columns, k.page_columns,
                                        k.row_specks, k.groups, k.page_groups),
                  k.concentrated)
            << k.total << " " << k.columns << "x" << k.groups;
    }
}

// Noisy pages from the page renderer (pepper over the whole page, blots and
// ragged edges): the specks are counted, no area is made of the whole page,
// and every line votes.
TEST_F(SpeckAreaTest, NoisyPagesKeepTheirLinesAndGiveTheSkew) {
    struct NoisyPage {
        double degrees;
        const char* sample;
        const char* font;
        const char* columns;
    };
    const NoisyPage kPages[] = {
        {2.0, "prose", "Noto Serif", "1"},
        {5.0, "letter", "Caladea", "1"},
        {-5.0, "prose", "Noto Sans", "2"},
    };
    for (const NoisyPage& p : kPages) {
        SCOPED_TRACE(::testing::Message() << p.degrees << " degrees, " << p.sample);
        char angle[32];
        std::snprintf(angle, sizeof angle, "%g", p.degrees);
        image_ = Render({"--degrade", "noisy", "--skew", angle, "--sample", p.sample, "--font",
                         p.font, "--columns", p.columns});
        ASSERT_NE(image_, nullptr);
        int16_t skew = 0;
        int32_t raw = 0;
        ASSERT_EQ(FirstPassPhases(image_, &ctx_, &skew, &raw), kOk);
        EXPECT_GT(ctx_->speck_counters[kSpeckTotal], 500);
        EXPECT_EQ(ctx_->speck_area, nullptr);
        int usable = 0;
        for (const LayoutNode* l = ctx_->finished_lines; l != nullptr; l = l->next) {
            int32_t h = 0;
            usable += LineSkewUsable(l, &h);
        }
        EXPECT_GE(usable, 20);
        double want = ExpectedSkew(p.degrees);
        EXPECT_LE(std::abs(raw - want), 2) << "raw estimate " << raw;
        EXPECT_LE(std::abs(skew - want), 2) << "kept estimate " << skew;
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image_);
        image_ = nullptr;
    }
}

// A clean page with a speck-covered left margin: the margin is the area, the
// text beside it is neither trimmed nor kept from voting.
TEST_F(SpeckAreaTest, SpeckCoveredMarginBesideTextIsTheArea) {
    image_ = Render({"--skew", "2", "--margin", "1.5", "--sample", "prose", "--font", "Carlito"});
    ASSERT_NE(image_, nullptr);
    const SpeckBox margin{40, 300, 440, 3000};
    AddSpecks(image_, margin, 3000, 23);
    int16_t skew = 0;
    int32_t raw = 0;
    ASSERT_EQ(FirstPassPhases(image_, &ctx_, &skew, &raw), kOk);
    ExpectAreaNear(ctx_->speck_area, AreaOf(margin));
    int voting = 0;
    for (const LayoutNode* l = ctx_->finished_lines; l != nullptr; l = l->next) {
        int32_t h = 0;
        voting += LineSkewUsable(l, &h) == 1 && LineOutsideSpeckArea(ctx_->speck_area, l) == 1;
    }
    EXPECT_GE(voting, 20);
    EXPECT_LE(std::abs(raw - ExpectedSkew(2)), 2) << "raw estimate " << raw;
}

}  // namespace
}  // namespace qel::testing
