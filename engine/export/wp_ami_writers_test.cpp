// The WordPerfect and Ami Pro writers over hand-built pages: their fixed
// structures (prefix, forms, margins, columns, layouts, style sheet), text
// escapes, hyphens, fonts and the paragraph style limit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/engine_test_env.h"
#include "api/qel_test_env.h"
#include "export/export_clock.h"
#include "export/export_page.h"
#include "qel.h"

namespace qel {
namespace {

std::string ReadAll(const std::string& path) {
    // Binary mode keeps carriage returns and zero bytes as they were written. The tests compare
    // line ends and fixed offsets, which a text-mode translation could shift.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads a little-endian word: the bytes FB FF give 0xFFFB. Each byte passes through uint8_t first,
// because a plain char above 127 may be negative and would then set the high bits. The caller must
// make sure that at + 1 lies inside the string.
uint16_t U16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
// Low word first, so 42 00 00 00 gives 66.
uint32_t U32(const std::string& s, size_t at) {
    return U16(s, at) | static_cast<uint32_t>(U16(s, at + 2)) << 16;
}
// Takes a list of numbers so that zero bytes stay in the pattern; a std::string made from a plain
// literal would end at the first of them.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) {
        s += static_cast<char>(v);
    }
    return s;
}

// Shared setup for both writers. A test builds pages with Page, Region and Line, calls Done to
// unlock the page it has just filled, and then calls Export, which returns the bytes of the
// finished file.
class WpAmiTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        // The Ami Pro head carries the time of export as text, so a fixed clock is what lets the
        // test compare that head literally.
        ExportClockFix(true, 1700000000);
    }
    void TearDown() override {
        // The fixed time is set through a free function and outlives this object, so it has to be
        // released here or it would reach later tests.
        ExportClockFix(false, 0);
        testing::EngineTest::TearDown();
    }
    // A recognized page of the given size at 300 dpi, left locked.
    PageRecord* Page(int16_t width = 2550, int16_t height = 3300) {
        PageRecord* page = InsertLocked();
        PageGeometrySet(page, width, height, 1, 300, 300);
        // Order is left, top, right, bottom. The default width gives 300 to 2250; the bottom stays
        // 3000 whatever the height, so a test with another page height sets its own bounds.
        int16_t bounds[4] = {300, 300, static_cast<int16_t>(width - 300), 3000};
        PageBoundsSet(page, bounds);
        page->flags |= kPageRecognized;
        return page;
    }
    PageRegion* Region(PageRecord* page, int16_t l, int16_t t, int16_t r, int16_t b) {
        // AddRegion takes just the top left corner, so the full rectangle is set afterwards.
        PageRegion* region = AddRegion(page, l, t);
        int16_t rect[4] = {l, t, r, b};
        RegionRectSet(region, rect);
        return region;
    }
    // A line at (l, t, r, t + 40) with one run.
    PageLine* Line(PageRegion* region, const std::string& text, uint16_t format, LineStyle style,
                   int16_t l, int16_t t, int16_t r) {
        // The line is added first and then given its place and format, which the writers read to
        // find indents, paragraph ends and alignment.
        PageLine* line = AddLine(region, {{text.c_str(), style}});
        int16_t rect[4] = {l, t, r, static_cast<int16_t>(t + 40)};
        LineRectSet(line, rect);
        line->format = format;
        return line;
    }
    void Done() {
        // Pages count from 0 here, so the newest page is the total less one. At least one page
        // must exist, since 0 - 1 would wrap to 65535. A failed ASSERT leaves this helper but does
        // not stop the test that called it.
        uint16_t n = QelClientPageTotalGet(client_);
        ASSERT_EQ(QelClientPageNUnlock(client_, static_cast<uint16_t>(n - 1)), 0);
    }
    std::string Export(uint16_t format, const std::string& name = "out") {
        std::string path = folders_.temp.file(name);
        // Format 10 is WordPerfect 5.0, 11 is WordPerfect 5.1 and 5 is Ami Pro. EXPECT is used
        // because ASSERT needs a function that returns nothing.
        EXPECT_EQ(QelClientExport(client_, format, path.c_str()), 0) << format;
        return ReadAll(path);
    }
    // The left margin (300-dpi units) of an Ami Pro layout's paper lines.
    static int32_t ExportMarginLeft(const std::string& sam) {
        // Four steps over line ends go past the section name, the height, the width and a 1, and
        // reach the left margin. Two tabs are skipped before the number; 1440 * 5 / 24 gives 300.
        // The first layout in the file is the one read.
        size_t at = sam.find("[rght]\r\n");
        for (int k = 0; k < 4; ++k) {
            at = sam.find("\r\n", at) + 2;
        }
        return std::stoi(sam.substr(at + 2)) * 5 / 24;
    }
    // The document area of a WordPerfect file.
    static std::string Area(const std::string& wp) { return wp.substr(U32(wp, 4)); }

    // Font 1, no attributes, 12 points. Font 1 makes the WordPerfect writer take the serif face
    // from the preferences.
    LineStyle serif12_{1, 0, 12, 0};
};

TEST_F(WpAmiTest, WordPerfectPrefixVersionsAndEmptyDocument) {
    // No page has been added, so this is the shortest file the writer makes.
    std::string empty = Export(11);
    // Stops the test before the fixed offsets below would read past the end.
    ASSERT_GE(empty.size(), 66u);
    EXPECT_EQ(empty.substr(0, 4), "\xFFWPC");
    EXPECT_EQ(U32(empty, 4), 66u) << "no pictures: the document area follows the prefix";
    EXPECT_EQ(empty[8], 1);
    EXPECT_EQ(empty[9], 10);
    EXPECT_EQ(empty[11], 1);
    EXPECT_EQ(U16(empty, 16), 0xFFFB);
    EXPECT_EQ(U16(empty, 18), 5);
    // The block from offset 16 to the end of the prefix is 50 bytes long: 16 + 50 = 66, where the
    // document area begins.
    EXPECT_EQ(U16(empty, 20), 50);
    EXPECT_EQ(empty.substr(26, 40), std::string(40, '\0')) << "slot 1 is zero";
    std::string area = Area(empty);
    // Paper form of letter paper, margins of 300 (no margin functions), a hard return.
    ASSERT_EQ(area.size(), 252u + 1u);
    EXPECT_EQ(area.substr(0, 2), "\xD0\x0B");
    // The length counts what follows the length word, closing bytes included: 4 + 248 = 252, and
    // the hard return makes 253.
    EXPECT_EQ(U16(area, 2), 248);
    // Skips the 4 opening bytes and the first form descriptor of 95 bytes. Height comes before
    // width, in 1200ths of an inch: 11 inches are 13200.
    EXPECT_EQ(U16(area, 4 + 95), 13200);
    EXPECT_EQ(U16(area, 4 + 95 + 2), 10200);
    EXPECT_EQ(area.back(), '\x0A');
    EXPECT_EQ(Export(10)[11], 0) << "5.0 has minor version 0";
    // The 5.0 paper function lacks 51 bytes that 5.1 has, hence 201 in place of 252.
    EXPECT_EQ(Area(Export(10)).size(), 201u + 1u);
}

TEST_F(WpAmiTest, WordPerfectLegalPaperMarginsAndFiftyJustification) {
    PageRecord* page = Page(2550, 4200);
    PageRegion* region = Region(page, 400, 400, 2000, 600);
    Line(region, "Justified words of a legal page that go on and on", kLineJustified, serif12_,
         400, 400, 2000);
    Line(region, "to the end.", kLineParagraphEnd | kLineJustified, serif12_, 400, 450, 900);
    PageRegion* right = Region(page, 1500, 700, 2000, 750);
    Line(right, "Right", kLineRight | kLineParagraphEnd, serif12_, 1500, 700, 2000);
    PageRegion* left = Region(page, 400, 800, 2000, 850);
    Line(left, "Left", kLineParagraphEnd, serif12_, 400, 800, 1000);
    // Bounds drawn in to the regions give margins other than one inch, without which the writer
    // would leave the margin functions out.
    int16_t bounds[4] = {400, 400, 2000, 850};
    PageBoundsSet(page, bounds);
    Done();
    std::string v51 = Area(Export(11));
    EXPECT_EQ(U16(v51, 4 + 95), 16800) << "the second form descriptor is legal paper";
    EXPECT_EQ(U16(v51, 4 + 95 + 2), 10200);
    size_t margins = v51.find(Bytes({0xD0, 0x01, 12, 0}));
    ASSERT_NE(margins, std::string::npos) << "left margin 390 is not 300";
    // The new left margin follows the 2 code bytes, the length word and two zero words, so it is
    // at offset 8. Multiplying by 4 turns 300ths into 1200ths: 390 becomes 1560.
    EXPECT_EQ(U16(v51, margins + 8), 390 * 4);
    // Subcode 5 is the function for the top and bottom margins.
    EXPECT_NE(v51.find(Bytes({0xD0, 0x05, 12, 0})), std::string::npos);
    EXPECT_NE(v51.find(Bytes({0xD0, 6, 6, 0, 0, 3, 6, 0, 6, 0xD0})), std::string::npos)
        << "right justification";
    std::string v50 = Area(Export(10));
    EXPECT_EQ(v50.find(Bytes({0xD0, 6})), std::string::npos) << "5.0 has no justification function";
    // The writer starts out fully justified, so the left-aligned paragraph needs a change, which
    // 5.0 writes as a single byte.
    EXPECT_NE(v50.find("\x82"), std::string::npos);
}

TEST_F(WpAmiTest, WordPerfectThreeColumnsAndLongRunsKeptWhole) {
    PageRecord* page = Page();
    const char* words[3] = {"First", "Second", "Third"};
    for (int c = 0; c < 3; ++c) {
        // Left edges are 300, 980 and 1660. With a width of 600 this leaves gaps of 80 between the
        // columns.
        int16_t l = static_cast<int16_t>(300 + c * 680);
        PageRegion* region = Region(page, l, 300, static_cast<int16_t>(l + 600), 1300);
        for (int k = 0; k < 20; ++k) {
            std::string text = std::string(words[c]) + " column line " + std::to_string(k);
            Line(region, text, k == 19 ? kLineParagraphEnd : 0, serif12_, l,
                 static_cast<int16_t>(300 + k * 50), static_cast<int16_t>(l + 600));
        }
    }
    std::string longtext;
    for (int k = 0; k < 300; ++k) {
        longtext += '\xE9';
    }
    // Lies below the columns and spans the page, so it has to come out after the columns are
    // switched off.
    PageRegion* below = Region(page, 300, 1400, 2250, 1440);
    Line(below, longtext, kLineParagraphEnd, serif12_, 300, 1400, 2250);
    Done();
    std::string area = Area(Export(11));
    size_t def = area.find(Bytes({0xD2, 0x01, 198, 0}));
    ASSERT_NE(def, std::string::npos);
    // 4 opening bytes and 97 zeros come before the column count.
    EXPECT_EQ(area[def + 101], 3) << "three columns";
    EXPECT_EQ(area.substr(def + 198, 4), Bytes({198, 0, 1, 0xD2}));
    // The search starts behind the 202 bytes of the definition, whose column positions could hold
    // the same byte value.
    size_t on = area.find('\x87', def + 202);
    size_t off = area.find('\x88', on);
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    size_t first = area.find("First column line 0", on);
    size_t second = area.find("Second column line 0", on);
    size_t third = area.find("Third column line 19", on);
    // A column is written from top to bottom before the next one begins.
    EXPECT_TRUE(first < second && second < third && third < off);
    EXPECT_EQ(area[off + 1], '\x0A');
    std::string written;
    for (int k = 0; k < 300; ++k) {
        written += "\xC0\x29\x01\xC0";
    }
    EXPECT_NE(area.find(written), std::string::npos) << "a run of 1200 output bytes is not cut";
}

TEST_F(WpAmiTest, WordPerfectHyphensAndCharacters) {
    PageRecord* page = Page();
    PageRegion* region = Region(page, 300, 300, 2250, 500);
    Line(region, "the infor-", 0, serif12_, 300, 300, 2250);
    Line(region, "mation caf\xE9 well-known xyzq-", 0, serif12_, 300, 350, 2250);
    Line(region, "abc.", kLineParagraphEnd, serif12_, 300, 400, 900);
    Done();
    std::string area = Area(Export(11));
    EXPECT_NE(area.find("infor\xAC" "mation"), std::string::npos) << "a known word gets a soft hyphen";
    EXPECT_NE(area.find("caf\xC0\x29\x01\xC0"), std::string::npos) << "233 is set 1 character 41";
    EXPECT_NE(area.find("well\xA9known"), std::string::npos);
    // The literal is in two parts because the letters a, b and c are hex digits and would
    // otherwise be read as part of the escape.
    EXPECT_NE(area.find("xyzq\xA9" "abc"), std::string::npos)
        << "an unknown word keeps a hard hyphen and no soft return";
}

TEST_F(WpAmiTest, AmiProEmptyDocumentIsHeadLayoutStyleAndStart) {
    std::string sam = Export(5);
    // Sizes are in 1440ths of an inch: 15840 by 12240 is letter paper, 1440 is a margin of one
    // inch and 10800 is the width less the right margin.
    std::string head =
        "[ver]\r\n\t4\r\n[sty]\r\n\t\r\n[lang]\r\n\t1\r\n[desc]\r\n\t\r\n\t\r\n\t\r\n\t\r\n\t\r\n"
        "\t1700000000\r\n\t1\r\n\t1700000000\r\n[docopts]\r\n\t5\r\n\t1\r\n[lay]\r\n\tStandard\r\n"
        "\t513\r\n\t[rght]\r\n\t\t15840\r\n\t\t12240\r\n\t\t1\r\n\t\t1440\r\n\t\t1440\r\n\t\t1\r\n"
        "\t\t1440\r\n\t\t1440\r\n\t\t1\r\n\t\t1\r\n\t\t0\r\n\t\t1\r\n\t\t1\r\n\t\t2\r\n\t\t1\r\n"
        "\t\t1440\r\n\t\t10800\r\n\t\t5\r\n\t\t1\r\n\t\t720\r\n\t\t1\r\n\t\t1440\r\n";
    EXPECT_EQ(sam.substr(0, head.size()), head);
    EXPECT_NE(sam.find("[tag]\r\n\tBody Text\r\n\t2\r\n"), std::string::npos);
    // The second search starts one character after the first match, so finding nothing means a
    // single style.
    EXPECT_EQ(sam.find("[tag]", sam.find("[tag]") + 1), std::string::npos) << "one style";
    std::string tail = "[l1]\r\n\t0\r\n[edoc]\r\n";
    ASSERT_GE(sam.size(), tail.size());
    EXPECT_EQ(sam.substr(sam.size() - tail.size()), tail) << "no text follows";
}

TEST_F(WpAmiTest, AmiProEscapesHyphensAndFonts) {
    PageRecord* page = Page();
    PageRegion* region = Region(page, 300, 300, 2250, 600);
    Line(region, "the infor-", 0, serif12_, 300, 300, 2250);
    Line(region, "mation a<b[c", 0, serif12_, 300, 350, 2250);
    PageLine* fonts = AddLine(region, {{"caf\xE9 ", serif12_}, {"sans", LineStyle{2, 1, 10, 0}}});
    int16_t rect[4] = {300, 400, 900, 440};
    LineRectSet(fonts, rect);
    fonts->format = kLineParagraphEnd;
    Done();
    std::string sam = Export(5);
    // The 8 characters skipped are the section name and its line end. Cutting there keeps the
    // style sheet out of the searches.
    std::string text = sam.substr(sam.find("[edoc]\r\n") + 8);
    // The joined word loses its hyphen but keeps the line break, a less-than sign is doubled, and
    // an opening bracket is wrapped in angle brackets.
    EXPECT_NE(text.find("the infor\r\nmation a<<b<[>c \r\n"), std::string::npos) << text;
    // 233 is written as a character 128 lower: 105, the letter i.
    EXPECT_NE(text.find("caf<\\i>"), std::string::npos) << text;
    char sans = static_cast<char>(0x22 + 32);
    // 200 is the size of 10 points in 20ths of a point.
    std::string font = std::string("<:f200,") + sans;
    size_t at = text.find(font);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find(",0,0,0><+!>sans", at), std::string::npos) << text;
}

TEST_F(WpAmiTest, AmiProPagesLayoutsAndColumns) {
    for (int p = 0; p < 2; ++p) {
        PageRecord* page = Page();
        PageRegion* region = Region(page, 300, 300, 2250, 340);
        Line(region, "page " + std::to_string(p + 1), kLineParagraphEnd, serif12_, 300, 300, 900);
        // Called once for each page, since Done unlocks just the newest one.
        Done();
    }
    PageRecord* page = Page();
    for (int c = 0; c < 2; ++c) {
        int16_t l = static_cast<int16_t>(300 + c * 1000);
        PageRegion* region = Region(page, l, 300, static_cast<int16_t>(l + 900), 1300);
        for (int k = 0; k < 20; ++k) {
            Line(region, "column " + std::to_string(c) + " line " + std::to_string(k),
                 k == 19 ? kLineParagraphEnd : 0, serif12_, l, static_cast<int16_t>(300 + k * 50),
                 static_cast<int16_t>(l + 900));
        }
    }
    Done();
    std::string sam = Export(5);
    size_t p1 = sam.find("page 1");
    size_t np1 = sam.find("<:p</@>1>\r\n\r\n");
    size_t p2 = sam.find("page 2");
    size_t np2 = sam.find("<:p</@>2>\r\n\r\n");
    size_t c0 = sam.find("column 0 line 0");
    // Each page number mark stands between its page and the next, and the last page has none
    // before its columns.
    EXPECT_TRUE(p1 < np1 && np1 < p2 && p2 < np2 && np2 < c0) << sam.substr(sam.find("[edoc]"));
    size_t lay2 = sam.find("[lay]\r\n\t2\r\n");
    ASSERT_NE(lay2, std::string::npos);
    EXPECT_LT(lay2, sam.find("[tag]"));
    // Two columns: each inset 72 from its share of the text width on both sides.
    size_t cols = sam.find("\t\t1\r\n\t\t2\r\n\t\t2\r\n", lay2);  // ..., 1, 2, n
    ASSERT_NE(cols, std::string::npos);
    int32_t left = ExportMarginLeft(sam);
    // The offset 15 skips three lines of 5 characters. With a left margin of 300 the expected
    // number is 372 * 24 / 5 = 1785.
    EXPECT_EQ(sam.substr(cols + 15, 2 + std::to_string((left + 72) * 24 / 5).size()),
              "\t\t" + std::to_string((left + 72) * 24 / 5));
}

TEST_F(WpAmiTest, AmiProStylesStopAtTwoHundred) {
    PageRecord* page = Page();
    PageRegion* region = Region(page, 300, 300, 2250, 3000);
    // Paragraphs of two lines whose left and first-line indents all differ.
    for (int k = 0; k < 230; ++k) {
        // The remainder sets the left indent and the quotient the first-line indent, so no pair
        // repeats: k = 0 gives 300 and 375, k = 21 gives 375 and 525. That asks for 230 styles,
        // more than the limit.
        auto l2 = static_cast<int16_t>(300 + 75 * (k % 20));
        auto l1 = static_cast<int16_t>(l2 + 75 * (k / 20 + 1));
        auto t = static_cast<int16_t>(300 + k * 12);
        Line(region, "indented", kLineFirstIndent, serif12_, l1, t, 2250);
        Line(region, "paragraph", kLineParagraphEnd, serif12_, l2, static_cast<int16_t>(t + 6), 2250);
    }
    Done();
    std::string sam = Export(5);
    EXPECT_NE(sam.find("[tag]\r\n\tStyle 200\r\n"), std::string::npos);
    EXPECT_EQ(sam.find("Style 201"), std::string::npos);
}

TEST_F(WpAmiTest, AmiProNamesThePicturesAnImageFileCanHold) {
    // A recognized page can cut pictures of a few rows; they are left out
    // instead of failing the whole document.
    std::string big = folders_.temp.file("big.tif");
    std::string thin = folders_.temp.file("thin.tif");
    ASSERT_TRUE(qel_test::WriteBytes(big, qel_test::BilevelTiff({{64, 48, 300, 300}})));
    // Only 12 rows high, against 48 in the other file; this is the picture that has to be left
    // out.
    ASSERT_TRUE(qel_test::WriteBytes(thin, qel_test::BilevelTiff({{64, 12, 300, 300}})));
    PageRecord* page = Page();
    Line(Region(page, 300, 300, 2250, 340), "Above.", kLineParagraphEnd, serif12_, 300, 300, 900);
    PageRegion* a = Region(page, 800, 400, 1600, 800);
    RegionStyleSet(a, kRegionStylePicture);
    ASSERT_EQ(RegionPictureNameSet(a, thin.c_str()), kOk);
    PageRegion* b = Region(page, 800, 900, 1600, 1300);
    RegionStyleSet(b, kRegionStylePicture);
    ASSERT_EQ(RegionPictureNameSet(b, big.c_str()), kOk);
    Line(Region(page, 300, 1400, 2250, 1440), "Below.", kLineParagraphEnd, serif12_, 300, 1400,
         900);
    Done();
    std::string sam = Export(5, "doc.sam");
    std::string text = sam.substr(sam.find("[edoc]\r\n") + 8);
    EXPECT_NE(text.find("Above."), std::string::npos) << text;
    EXPECT_NE(text.find("Below."), std::string::npos) << text;
    // Neither paragraph contains a bracket, so the first one in the text opens the picture's name.
    size_t open = text.find('[');
    ASSERT_NE(open, std::string::npos) << text;
    size_t close = text.find(']', open);
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(text.find("]\r\n\r\n", close + 1), std::string::npos) << "one picture named";
    EXPECT_NE(text.find("<+B>"), std::string::npos) << "the picture is centred";
}

}  // namespace
}  // namespace qel
