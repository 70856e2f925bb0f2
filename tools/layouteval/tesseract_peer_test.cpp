// The harness against tesseract on rendered test layouts: the numbers it
// gives for tesseract's own page segmentation must be sane.
#include <gtest/gtest.h>

#include "evaluate.h"
#include "layout_pages.h"
#include "runners.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace layouteval {
namespace {

Score TesseractScore(const std::string& tesseract, const RenderedLayout& page) {
    std::string error;
    const auto found = TesseractZones(tesseract, page.image, &error);
    EXPECT_TRUE(found) << error;
    return found ? Evaluate(page.truth.zones, *found) : Score{};
}

// A plain one-column page: tesseract's blocks are the paragraphs, in order.
TEST(LayoutevalTesseract, MatchesTheOneColumnBody) {
    SCRIVIX_REQUIRE_PEER(tesseract, "tesseract");
    scrivix::testing::TempDir dir;
    const RenderedLayout page = RenderLayoutPage("one-column", dir.path().string());
    const Score s = TesseractScore(tesseract, page);
    EXPECT_GE(s.truth_text, 8);
    EXPECT_GE(s.matched, s.truth_text - 1);
    EXPECT_EQ(s.order_errors, 0);
    EXPECT_EQ(s.text_in_picture, 0);
}

// A halftone picture between paragraphs: found as a picture, with no text
// lost inside it, and the paragraphs around it still matched.
TEST(LayoutevalTesseract, FindsTheHalftoneAsAPicture) {
    SCRIVIX_REQUIRE_PEER(tesseract, "tesseract");
    scrivix::testing::TempDir dir;
    const RenderedLayout page = RenderLayoutPage("halftone", dir.path().string());
    std::string error;
    const auto found = TesseractZones(tesseract, page.image, &error);
    ASSERT_TRUE(found) << error;
    Box picture;
    for (const auto& z : page.truth.zones) {
        if (!z.IsText()) {
            picture = z.box;
        }
    }
    double best = 0;
    for (const auto& z : *found) {
        if (z.picture) {
            best = std::max(best, Iou(z.box, picture));
        }
    }
    EXPECT_GT(best, 0.8);
    const Score s = Evaluate(page.truth.zones, *found);
    EXPECT_EQ(s.text_in_picture, 0);
    EXPECT_GE(s.matched, s.truth_text - 2);
    EXPECT_EQ(s.order_errors, 0);
}

}  // namespace
}  // namespace layouteval
