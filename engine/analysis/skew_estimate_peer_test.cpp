// Our skew estimate against ImageMagick's -deskew on the same rendered pages:
// at every angle our error is not larger than ImageMagick's (both measured in
// units of 1/1024 against the angle the page was rendered at). Our estimate is
// a whole number of units, so an error below one unit always passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/deskew_test_support.h"

namespace qel::testing {
namespace {

class SkewPeerTest : public LayoutTest {
  protected:
    void TearDown() override {
        LayoutContextFree(ctx_);
        LayoutTest::TearDown();
    }
    TempDir dir_;
    LayoutContext* ctx_ = nullptr;
};

// ImageMagick reports the angle it would turn the page by; our skew is the
// tangent of the text's slope in 1/1024, of the opposite sense.
double PeerSkew(const std::string& convert, const std::string& path, bool* ok) {
    scrivix::testing::ProgramResult r = scrivix::testing::RunProgram(
        {convert, path, "-deskew", "40%", "-format", "%[deskew:angle]", "info:"});
    *ok = r.exit_code == 0;
    double degrees = std::atof(r.out.c_str());
    return -1024.0 * std::tan(degrees * M_PI / 180.0);
}

TEST_F(SkewPeerTest, OurErrorIsNotLargerThanImageMagicks) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    struct Case {
        double degrees;
        const char* font;
    };
    const Case cases[] = {{0.3, "Noto Serif"}, {-0.5, "Carlito"},    {1.0, "Noto Sans"},
                          {2.0, "Caladea"},    {-5.0, "Noto Serif"}, {10.0, "Go"},
                          {16.0, "Noto Serif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.degrees << " degrees, " << c.font);
        char angle[32];
        std::snprintf(angle, sizeof angle, "%g", c.degrees);
        std::string error;
        ASSERT_TRUE(
            RenderPage(dir_, {"--skew", angle, "--font", c.font, "--sample", "prose"}, &error))
            << error;
        ImageRecord* image = nullptr;
        ASSERT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
        ASSERT_EQ(ImageFileReadPage(0, dir_.file("page.tif").c_str(), image, 0), kOk);
        int16_t skew = 0;
        int32_t raw = 0;
        ASSERT_EQ(FirstPassPhases(image, &ctx_, &skew, &raw), kOk);
        bool ok = false;
        double peer = PeerSkew(convert, dir_.file("page.tif"), &ok);
        ASSERT_TRUE(ok);
        double want = ExpectedSkew(c.degrees);
        double ours_error = std::abs(raw - want);
        double peer_error = std::abs(peer - want);
        std::printf(
            "skew %5.1f deg: want %8.2f ours %5d (error %5.2f) ImageMagick %8.2f "
            "(error %5.2f)\n",
            c.degrees, want, raw, ours_error, peer, peer_error);
        EXPECT_LE(ours_error, std::max(peer_error, 1.0));
        LayoutContextFree(ctx_);
        ctx_ = nullptr;
        ImageDestroy(image);
    }
}

}  // namespace
}  // namespace qel::testing
