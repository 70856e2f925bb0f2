// The text forms byte for byte: one small page per way the text writers lay
// out a paragraph or a table, each export compared with its expected file in
// tests/fixtures/export (EXPORT_FIXTURES_WRITE=1 writes them anew, to be
// read and checked by eye before they are committed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "api/engine_test_env.h"
#include "export/export_page.h"
#include "qel.h"

namespace qel {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TextFormsTest : public testing::EngineTest {
  protected:
    // method 2: the page's text bounds are every region's left reference,
    // so indented regions are laid out centred, right or justified.
    PageRecord* Page(uint8_t locate_state = 0) {
        PageRecord* page = InsertLocked();
        PageLocateStateSet(page, locate_state);
        PageGeometrySet(page, 2550, 3300, 1, 300, 300);
        int16_t bounds[4] = {300, 300, 2250, 1200};
        PageBoundsSet(page, bounds);
        page->flags |= kPageRecognized;
        return page;
    }
    void Done() {
        uint16_t n = QelClientPageTotalGet(client_);
        ASSERT_EQ(QelClientPageNUnlock(client_, static_cast<uint16_t>(n - 1)), 0);
    }
    PageRegion* R(PageRecord* page, int16_t l, int16_t t, int16_t r, int16_t b) {
        PageRegion* region = AddRegion(page, l, t);
        int16_t rect[4] = {l, t, r, b};
        RegionRectSet(region, rect);
        return region;
    }
    PageLine* L(PageRegion* region, const char* text, uint16_t format, int16_t l, int16_t t,
                int16_t r, int tab = -1) {
        PageLine* line = AddLine(region, {{text, LineStyle{1, 0, 12, 0}}});
        int16_t rect[4] = {l, t, r, static_cast<int16_t>(t + 40)};
        LineRectSet(line, rect);
        line->format = format;
        if (tab >= 0) {
            LineTabStopSet(line, static_cast<uint16_t>(tab));
        }
        return line;
    }
    PageRecord* page_ = nullptr;
    void Stop(PageRegion* region, uint16_t x, uint8_t kind) {
        TabStop* stop = nullptr;
        ASSERT_EQ(TabStopCreate(region->heap, &stop), kOk);
        TabStopSet(stop, x, kind);
        ASSERT_EQ(ArrayListInsert(region->tab_stops, ListCount(region->tab_stops), stop), kOk);
    }
    // Exports the client in the format and compares with NAME.FORMAT.txt.
    void Check(const std::string& name, uint16_t format) {
        std::string path = folders_.temp.file("out" + std::to_string(format));
        ASSERT_EQ(QelClientExport(client_, format, path.c_str()), 0) << name << " " << format;
        std::string got = ReadAll(path);
        // Picture names hold the output's folder, which differs from run to run.
        std::string folder = folders_.temp.path().string() + "/";
        for (size_t at = got.find(folder); at != std::string::npos; at = got.find(folder)) {
            got.replace(at, folder.size(), "DIR/");
        }
        std::string fixture = std::string(SCRIVIX_SOURCE_DIR) + "/tests/fixtures/export/" + name +
                              "." + std::to_string(format) + ".txt";
        if (std::getenv("EXPORT_FIXTURES_WRITE") != nullptr) {
            std::ofstream(fixture, std::ios::binary) << got;
            return;
        }
        EXPECT_EQ(got, ReadAll(fixture)) << fixture;
    }
};

constexpr uint16_t kPlain = 2;
constexpr uint16_t kLines = 3;
constexpr uint16_t kColumns = 8;
constexpr uint16_t kTabs = 14;

TEST_F(TextFormsTest, Paragraph) {
    PageRegion* r = R(Page(), 300, 300, 2250, 400);
    L(r, "A plain paragraph of two lines whose", 0, 300, 300, 2100);
    L(r, "words run on to here.", kLineParagraphEnd, 300, 350, 1300);
    Done();
    Check("paragraph", kPlain);
    Check("paragraph", kLines);
}

TEST_F(TextFormsTest, CentredAndRight) {
    PageRecord* page = Page(2);
    L(R(page, 900, 300, 1650, 340), "A centred heading", kLineCentred | kLineParagraphEnd, 900,
      300, 1650);
    L(R(page, 1700, 400, 2250, 440), "set right", kLineRight | kLineParagraphEnd, 1700, 400, 2250);
    PageRegion* body = R(page, 300, 500, 2250, 540);
    L(body, "Body text under them.", kLineParagraphEnd, 300, 500, 1200);
    Done();
    Check("centred_right", kPlain);
    Check("centred_right", kLines);
}

TEST_F(TextFormsTest, Justified) {
    PageRecord* page = Page(2);
    L(R(page, 300, 200, 2250, 240), "Flush left above.", kLineParagraphEnd, 300, 200, 900);
    PageRegion* r = R(page, 450, 300, 2250, 450);
    L(r, "Justified lines are widened to the column edge", kLineJustified, 450, 300, 2250);
    L(r, "by spreading their gaps evenly over the line", kLineJustified, 450, 350, 2250);
    L(r, "but the last line is not.", kLineJustified | kLineParagraphEnd, 450, 400, 1200);
    Done();
    Check("justified", kLines);
}

TEST_F(TextFormsTest, ListAndFirstLineIndent) {
    PageRecord* page = Page();
    PageRegion* list = R(page, 300, 300, 2250, 420);
    L(list, "1.", kLineListItem | kLineRowContinues, 300, 300, 340);
    L(list, "The first item of the list", kLineParagraphEnd, 400, 300, 1300);
    L(list, "2.", kLineListItem | kLineRowContinues, 300, 360, 340);
    L(list, "The second item", kLineParagraphEnd, 400, 360, 1000);
    PageRegion* para = R(page, 300, 500, 2250, 600);
    L(para, "An indented first line opens", kLineFirstIndent, 450, 500, 2000);
    L(para, "this paragraph of two lines.", kLineParagraphEnd, 300, 550, 1300);
    Done();
    Check("list_indent", kPlain);
    Check("list_indent", kLines);
}

TEST_F(TextFormsTest, Tables) {
    page_ = Page();
    PageRegion* r = R(page_, 300, 300, 2250, 420);
    Stop(r, 900, 0);
    Stop(r, 1500, 1);
    const char* cells[2][3] = {{"Item", "Count", "Price"}, {"Paper", "12", "4.50"}};
    for (int row = 0; row < 2; ++row) {
        auto t = static_cast<int16_t>(300 + row * 60);
        L(r, cells[row][0], kLineTableRow | kLineRowStart | kLineRowContinues, 300, t, 500);
        L(r, cells[row][1], kLineTableRow | kLineRowContinues | kLineHasTab, 900, t, 1000, 0);
        L(r, cells[row][2], kLineTableRow | kLineParagraphEnd | kLineHasTab, 1400, t, 1500, 1);
    }
    // A crowded row: each cell ends where the next one starts.
    PageRegion* crowded = R(page_, 300, 500, 2250, 540);
    Stop(crowded, 420, 0);
    Stop(crowded, 540, 0);
    L(crowded, "Widest", kLineTableRow | kLineRowStart | kLineRowContinues, 300, 500, 420);
    L(crowded, "Tight", kLineTableRow | kLineRowContinues | kLineHasTab, 420, 500, 540, 0);
    L(crowded, "Cells", kLineTableRow | kLineParagraphEnd | kLineHasTab, 540, 500, 660, 1);
    Done();
    Check("table", kLines);
    Check("table", kTabs);
}

TEST_F(TextFormsTest, ColumnOrder) {
    PageRecord* page = Page();
    const char* texts[2][2] = {{"Column one, top.", "Column one, foot."},
                               {"Column two, top.", "Column two, foot."}};
    for (int c = 0; c < 2; ++c) {
        auto l = static_cast<int16_t>(300 + c * 1000);
        for (int k = 0; k < 2; ++k) {
            auto t = static_cast<int16_t>(300 + k * 200);
            PageRegion* r = R(page, l, t, static_cast<int16_t>(l + 900), static_cast<int16_t>(t + 90));
            L(r, texts[c][k], kLineParagraphEnd, l, t, static_cast<int16_t>(l + 700));
        }
    }
    Done();
    Check("columns", kColumns);
    Check("columns", kLines);
}

TEST_F(TextFormsTest, PicturesAndPageBreaks) {
    std::string tif = folders_.temp.file("picture.tif");
    ASSERT_TRUE(qel_test::WriteBytes(tif, qel_test::BilevelTiff({{64, 48, 300, 300}})));
    PageRecord* page = Page();
    L(R(page, 300, 300, 2250, 340), "Text above the picture.", kLineParagraphEnd, 300, 300, 1200);
    PageRegion* picture = R(page, 800, 400, 1600, 800);
    RegionStyleSet(picture, kRegionStylePicture);
    ASSERT_EQ(RegionPictureNameSet(picture, tif.c_str()), kOk);
    L(R(page, 300, 900, 2250, 940), "Text below it.", kLineParagraphEnd, 300, 900, 900);
    Done();
    L(R(Page(), 300, 300, 2250, 340), "The second page.", kLineParagraphEnd, 300, 300, 900);
    Done();
    Check("pictures_pages", kPlain);
    Check("pictures_pages", kLines);
}

}  // namespace
}  // namespace qel
