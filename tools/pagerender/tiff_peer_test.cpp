/*
 * Checks the written TIFF files against independent readers, the command-line tools tiffinfo and
 * tiffcp. For each of three compressions it renders a small page, writes it, matches the tags
 * tiffinfo prints, then has tiffcp unpack the file and compares the pixels read back with those
 * rendered.
 */
#include <gtest/gtest.h>

#include "page_render.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tiff_io.h"

namespace pagerender {
namespace {

RenderedPage SmallPage(Compression c) {
    PageOptions o;
    o.page_width_in = 4;
    o.page_height_in = 3;
    o.margin_in = 0.5;
    o.skew_degrees = 1;
    o.compression = c;
    std::string error;
    RenderedPage page;
    auto fonts = FontList::Load(DefaultFontListPath(), &error);
    EXPECT_TRUE(fonts) << error;
    EXPECT_TRUE(RenderPage(o, {"prose", U"", false}, &*fonts, &page, &error)) << error;
    return page;
}

// libtiff's own tools read what we write: tiffinfo reports the page, and
// tiffcp decodes it into an uncompressed copy with the same pixels.
TEST(TiffPeer, TiffinfoAndTiffcpReadOurPages) {
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo");
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    scrivix::testing::TempDir dir;
    struct Want {
        Compression c;
        const char* name;
    };
    // Each pass overwrites p.tif and plain.tif in the same directory; a failed ASSERT ends the
    // whole test, not just the pass.
    for (const Want& want :
         {Want{Compression::kGroup4, "CCITT Group 4"}, Want{Compression::kGroup3, "CCITT Group 3"},
          Want{Compression::kPackBits, "PackBits"}}) {
        RenderedPage page = SmallPage(want.c);
        std::string error;
        ASSERT_TRUE(WritePage(page, dir.file("p"), &error)) << error;
        const auto info = scrivix::testing::RunProgram({tiffinfo, dir.file("p.tif")});
        ASSERT_EQ(info.exit_code, 0) << info.err;
        EXPECT_NE(info.out.find(want.name), std::string::npos) << info.out;
        // Follows from SmallPage at 300 dpi: 4 in x 300 = 1200 and 3 in x 300 = 900.
        EXPECT_NE(info.out.find("Image Width: 1200 Image Length: 900"), std::string::npos);
        EXPECT_NE(info.out.find("300, 300 pixels/inch"), std::string::npos);
        EXPECT_NE(info.out.find("min-is-white"), std::string::npos);
        const auto cp = scrivix::testing::RunProgram(
            {tiffcp, "-c", "none", dir.file("p.tif"), dir.file("plain.tif")});
        ASSERT_EQ(cp.exit_code, 0) << cp.err;
        Bitmap copy;
        ASSERT_TRUE(ReadTiff(dir.file("plain.tif"), &copy, &error)) << error;
        // Compares whole bytes, padding included; ReadTiff zeroes the padding, so the rendered
        // page must have it zero too.
        EXPECT_EQ(copy.bits, page.image.bits);
    }
}

}  // namespace
}  // namespace pagerender
