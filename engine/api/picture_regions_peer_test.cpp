// Picture files against ImageMagick: every picture region's Group 4 file
// holds exactly ImageMagick's crop of the page file at the picture's place
// (from the byte that holds its left edge, as wide as the picture image).
#include <gtest/gtest.h>

#include <string>

#include "api/picture_regions.h"
#include "api/result_test_support.h"
#include "support/run_program.h"

namespace qel {
namespace {

using scrivix::testing::RunProgram;

constexpr uint16_t kWidth = 1200;
constexpr uint16_t kHeight = 900;

// Rings and stripes, different in every byte of a row.
bool Pattern(int x, int y) {
    int dx = x - 500;
    int dy = y - 400;
    return (dx * dx + dy * dy) / 900 % 3 == 0 || (x * 7 + y * 3) % 23 == 0;
}

class PictureFilesPeerTest : public testing::ResultTest {};

TEST_F(PictureFilesPeerTest, PictureFilesAreImageMagicksCropOfThePage) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    std::string page = folders_.temp.file("page.tif");
    ASSERT_TRUE(qel_test::WriteBytes(page, testing::DrawnTiff(kWidth, kHeight, 300, Pattern)));
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(Handle()), page.c_str(), 1, 0), 0);
    PageGeometryFromImage(page_, page_->image);
    const QelRect rects[] = {
        {96, 40, 608, 300},    // byte-aligned, a multiple of 16 wide
        {203, 350, 517, 611},  // neither
        {0, 700, 1200, 900},   // the page's full width down to its bottom
    };
    for (uint16_t i = 0; i < std::size(rects); ++i) {
        ASSERT_EQ(QelPageTextRgnInsert(Handle(), i, &rects[i]), 0);
        ASSERT_EQ(QelPageTextRgnStyleSet(Handle(), i, 32), 0);
    }
    ASSERT_EQ(PictureRegionsExtract(page_), 0);
    std::vector<testing::RegionView> regions = Regions();
    ASSERT_EQ(regions.size(), std::size(rects));
    for (size_t i = 0; i < regions.size(); ++i) {
        SCOPED_TRACE(i);
        const QelRect& r = rects[i];
        int x = r.left / 8 * 8;
        int w = (r.right - r.left + 15) / 16 * 16;
        ASSERT_LE(x + w, kWidth) << "the case stays inside the page";
        std::string crop = std::to_string(w) + "x" + std::to_string(r.bottom - r.top) + "+" +
                           std::to_string(x) + "+" + std::to_string(r.top);
        auto want = RunProgram({convert, page, "-crop", crop, "+repage", "pbm:-"});
        ASSERT_EQ(want.exit_code, 0) << want.err;
        auto got = RunProgram({convert, regions[i].picture, "pbm:-"});
        ASSERT_EQ(got.exit_code, 0) << got.err;
        EXPECT_EQ(got.out.substr(0, 16), want.out.substr(0, 16)) << "the PBM header";
        EXPECT_TRUE(got.out == want.out) << "the pixels";
    }
}

}  // namespace
}  // namespace qel
