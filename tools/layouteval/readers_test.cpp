/*
 * Holds the region, hOCR and truth readers to both halves of their contract: good text gives zones
 * in input order with exact corners, bad text gives an empty optional and a message. Good cases
 * ASSERT on the optional and on the size before indexing, since going on would read past the end.
 * Bad cases loop over small inputs with a fresh error string, so a message left by one input
 * cannot pass for the next.
 */
#include <gtest/gtest.h>

#include "hocr_reader.h"
#include "regions_reader.h"
#include "truth_reader.h"

namespace layouteval {
namespace {

// Box has no operator==, so the corners are compared directly; two empty boxes with different
// corners count as different.
bool Same(const Box& a, const Box& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The sample packs in what the reader must tolerate: a blank line, surrounding blanks, a carriage
// return and a page without regions. The last region, 0 0 0 0, is accepted because right may equal
// left.
TEST(LayoutevalRegions, ReadsPagesAndRegionsInOrder) {
    std::string error;
    const auto pages = ReadRegions(
        "page 1\ntext 10 20 300 400\npicture 5 500 600 900\n\n  text 1 2 3 4  \r\npage 2\n"
        "page 3\ntext 0 0 0 0\n",
        &error);
    ASSERT_TRUE(pages) << error;
    ASSERT_EQ(pages->size(), 3u);
    EXPECT_EQ((*pages)[0].page, 1);
    ASSERT_EQ((*pages)[0].zones.size(), 3u);
    EXPECT_FALSE((*pages)[0].zones[0].picture);
    EXPECT_TRUE(Same((*pages)[0].zones[0].box, Box{10, 20, 300, 400}));
    EXPECT_TRUE((*pages)[0].zones[1].picture);
    EXPECT_TRUE(Same((*pages)[0].zones[2].box, Box{1, 2, 3, 4}));
    EXPECT_TRUE((*pages)[1].zones.empty());
    EXPECT_EQ((*pages)[2].zones.size(), 1u);
}

// Pairs an input with the line number its message must name. 99999999999 does not fit in 32 bits,
// and 3x leaves a letter after the number.
TEST(LayoutevalRegions, RefusesMalformedLines) {
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"text 1 2 3 4\n", "line 1"},
        {"page 1\ntext 1 2 3\n", "line 2"},
        {"page 1\ntext 1 2 3 4 5\n", "line 2"},
        {"page 1\ntable 1 2 3 4\n", "line 2"},
        {"page 1\ntext 10 2 3 4\n", "line 2"},  // right before left
        {"page 1\ntext -1 2 3 4\n", "line 2"},
        {"page 1\ntext 1 2 3 99999999999\n", "line 2"},
        {"page 1\ntext 1 2 3x 4\n", "line 2"},
        {"page\n", "line 1"},
        {"page 0\n", "line 1"},
    };
    for (const auto& [text, where] : bad) {
        std::string error;
        EXPECT_FALSE(ReadRegions(text, &error)) << text;
        EXPECT_NE(error.find(where), std::string::npos) << text << ": " << error;
    }
}

// Titles come in both quote styles, and the first area nests a paragraph, a line and a word whose
// own boxes must not add zones.
constexpr const char* kHocr = R"(<body>
  <div class='ocr_page' id='page_1' title='image "p.tif"; bbox 0 0 2550 3300; ppageno 0'>
   <div class='ocr_carea' id='block_1_1' title="bbox 300 306 2249 517">
    <p class='ocr_par' id='par_1_1' lang='eng' title="bbox 300 306 2249 517">
     <span class='ocr_line' id='line_1_1' title="bbox 300 306 2248 349; baseline 0 -9">
      <span class='ocrx_word' id='word_1_1' title='bbox 300 306 380 340; x_wconf 96'>We</span>
   </p></div>
   <div class='ocr_photo' id='block_1_2' title="bbox 490 736 2082 1294"></div>
   <div class="ocr_separator" id='block_1_3' title="bbox 1 2 3 4"></div>
   <div class="ocr_carea" id='block_1_4' title="bbox 300 1324 2249 1480"></div>
  </div></body>)";

TEST(LayoutevalHocr, BlocksAreZonesParagraphsAndLinesAreNot) {
    std::string error;
    const auto zones = ReadHocr(kHocr, &error);
    ASSERT_TRUE(zones) << error;
    // The separator does not count, so index 2 is block_1_4.
    ASSERT_EQ(zones->size(), 3u);
    EXPECT_FALSE((*zones)[0].picture);
    EXPECT_TRUE(Same((*zones)[0].box, Box{300, 306, 2249, 517}));
    EXPECT_TRUE((*zones)[1].picture);
    EXPECT_TRUE(Same((*zones)[1].box, Box{490, 736, 2082, 1294}));
    EXPECT_TRUE(Same((*zones)[2].box, Box{300, 1324, 2249, 1480}));
}

// In turn: no title, no bbox, three numbers, right edge 2 before left edge 5, a tag cut off before
// its end, and a negative edge.
TEST(LayoutevalHocr, RefusesBlocksWithoutABox) {
    for (const char* bad :
         {"<div class='ocr_carea' id='b'>", "<div class='ocr_carea' title='x'>",
          "<div class='ocr_carea' title='bbox 1 2 3'>",
          "<div class='ocr_carea' title='bbox 5 2 3 4'>", "<div class='ocr_carea'",
          "<div class='ocr_photo' title=\"bbox -1 0 1 1\">"}) {
        std::string error;
        EXPECT_FALSE(ReadHocr(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // Finding no blocks is a success, not an error, and a class= without a value must not upset
    // that.
    EXPECT_TRUE(ReadHocr("<html>no blocks class=</html>", &error));
}

// The third zone has no role and a null box; it must be kept, with an empty box.
TEST(LayoutevalTruth, ReadsZonesWithKindsRolesAndBoxes) {
    std::string error;
    const auto page = ReadTruth(
        R"({"image":"p.tif","width":2550,"height":3300,"zones":[
           {"kind":"text","role":"header","box":[300,100,1200,150],"lines":[]},
           {"kind":"picture","role":"solid","box":[400,500,2000,900]},
           {"kind":"text","box":null}]})",
        &error);
    ASSERT_TRUE(page) << error;
    EXPECT_EQ(page->image, "p.tif");
    ASSERT_EQ(page->zones.size(), 3u);
    EXPECT_EQ(page->zones[0].role, "header");
    EXPECT_TRUE(page->zones[0].IsText());
    EXPECT_FALSE(page->zones[1].IsText());
    EXPECT_TRUE(Same(page->zones[1].box, Box{400, 500, 2000, 900}));
    EXPECT_TRUE(page->zones[2].box.Empty());
}

// On a page of 10 by 10 the first box ends at 11, one past the last allowed edge. The last input
// is JSON cut off inside the zones list.
TEST(LayoutevalTruth, RefusesBadTruth) {
    for (const char* bad : {
             R"({"width":10,"height":10,"zones":[{"kind":"text","box":[0,0,11,5]}]})",
             R"({"width":10,"height":10,"zones":[{"kind":"text","box":[0,0,5]}]})",
             R"({"width":10,"height":10,"zones":[{"box":[0,0,5,5]}]})",
             R"({"width":10,"height":10,"zones":[{"kind":"text","box":[5,0,1,5]}]})",
             R"({"width":10,"height":10,"zones":[{"kind":"text","box":[0.5,0,1,5]}]})",
             R"({"width":10,"height":10})",
             R"({"zones":[]})",
             R"({"width":10,"height":10,"zones":[)",
         }) {
        std::string error;
        EXPECT_FALSE(ReadTruth(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
}  // namespace layouteval
