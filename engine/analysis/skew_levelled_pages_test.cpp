// Steep and slight skews on dense prose pages from the page renderer (9, 11
// and 14 pt, one to three columns, with and without a picture): the deskew
// job leaves every page level to within 2/1024 by the projection check, and a
// page at 16.5 degrees is not rotated. A few pages run by default; with
// SCRIVIX_SKEW_TABLE=full every layout and angle runs and the residuals are
// printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "analysis/steep_pages_test_support.h"

namespace qel::testing {
namespace {

// Pages on which the histogram alone found nothing (11 pt at -15 and 16
// degrees), missed by 4 to 12 units (12, 15 and 10 degrees), answered beyond
// the range (-16 degrees) or would have rotated a 16.5 degree page by -291;
// and slight skews either way.
const SteepCase kChosen[] = {
    {{11, 2, false}, -15},  {{11, 1, true}, 16},  {{11, 3, false}, 12},  {{14, 2, true}, 15},
    {{14, 3, true}, -16},   {{9, 2, false}, 10},  {{14, 1, false}, 16.5}, {{9, 3, true}, -5},
    {{11, 3, true}, -0.5},  {{14, 1, true}, 0.5},
};

class SteepRendererPagesTest : public LayoutTest {
  protected:
    // Renders the case into the temporary folder and reads it.
    ImageRecord* Render(const SteepCase& c, std::string* error) {
        auto key = c.layout.picture ? 1 : 0;
        if (markup_[key].empty()) {
            markup_[key] = SteepMarkup(dir_, c.layout.picture, error);
            if (markup_[key].empty()) {
                return nullptr;
            }
            WriteFile(dir_.file(key ? "picture.txt" : "prose.txt"),
                      std::vector<uint8_t>(markup_[key].begin(), markup_[key].end()));
        }
        char degrees[32];
        std::snprintf(degrees, sizeof degrees, "%g", c.degrees);
        if (!RenderPage(dir_,
                        {"--text", dir_.file(key ? "picture.txt" : "prose.txt"), "--markup",
                         "--seed", "5", "--size", std::to_string(c.layout.size), "--columns",
                         std::to_string(c.layout.columns), "--skew", degrees},
                        error)) {
            return nullptr;
        }
        ImageRecord* image = nullptr;
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
        EXPECT_EQ(ImageFileReadPage(0, dir_.file("page.tif").c_str(), image, 0), kOk);
        return image;
    }
    TempDir dir_;
    std::map<int, std::string> markup_;
};

TEST_F(SteepRendererPagesTest, DeskewLeavesEveryPageLevel) {
    std::vector<SteepCase> cases(std::begin(kChosen), std::end(kChosen));
    if (SkewTableFull()) {
        cases = SteepTable();
    }
    for (const SteepCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layout.size << " pt, " << c.layout.columns
                                          << " columns, picture " << c.layout.picture << ", "
                                          << c.degrees << " degrees");
        std::string error;
        ImageRecord* image = Render(c, &error);
        ASSERT_NE(image, nullptr) << error;
        ASSERT_GE(TruthTextLines(dir_.file("page.json")), 15);
        SteepRowPrint("renderer", c, SteepDeskewCheck(image, c.degrees));
        ImageDestroy(image);
    }
}

}  // namespace
}  // namespace qel::testing
