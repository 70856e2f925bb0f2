// Codes of a capital and digits on one line, as read: the words of a line
// of boxes, each glyph read as its character.
#include "postproc/figure_codes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

struct CodesCase {
    const char* name;
    std::vector<std::string> line;
    // The line's words after the pass, joined by single spaces; a case that must stay repeats its
    // input here.
    std::string expected;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case prints its name instead
// of raw bytes.
void PrintTo(const CodesCase& c, std::ostream* os) {
    *os << c.name;
}

class FigureCodesTest : public PostProcTest, public ::testing::WithParamInterface<CodesCase> {};

TEST_P(FigureCodesTest, ReadsTheLine) {
    const CodesCase& c = GetParam();
    TestPage& page = Page();
    RELine* line = page.Line(page.Block());
    int x = 10;
    for (const std::string& w : c.line) {
        // Each word starts 30 past the right edge of the one before, so boxes never overlap.
        x = page.Text(line, w, x)->rect.right + 30;
    }
    PageCodeCapitalsApply(&page.page);
    std::string got;
    for (const std::string& w : LineWords(line)) {
        got += (got.empty() ? "" : " ") + w;
    }
    EXPECT_EQ(got, c.expected);
    ExpectPageInvariants(page.page);
}

// Codes are counted per number of digits after the first glyph: "030" has two, like "D10" and
// "D20", so D reaches the two siblings needed. "012" also has two, but "Q2" and "Q3" have one, so
// it finds no siblings and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, FigureCodesTest,
    ::testing::Values(
        CodesCase{"ZeroForQ", {"Region", "01", "Q2", "Q3", "Q4"}, "Region Q1 Q2 Q3 Q4"},
        CodesCase{"OForQ", {"Q1", "Q2", "O3"}, "Q1 Q2 Q3"},
        CodesCase{"LongerCodes", {"D10", "D20", "030"}, "D10 D20 D30"},
        // What stays.
        CodesCase{"OneSibling", {"01", "Q2", "03"}, "01 Q2 03"},
        CodesCase{"SiblingsDisagree", {"01", "Q2", "Q3", "D4"}, "01 Q2 Q3 D4"},
        CodesCase{"CapitalOfNoRound", {"01", "A2", "A3"}, "01 A2 A3"},
        CodesCase{"OtherLength", {"012", "Q2", "Q3"}, "012 Q2 Q3"},
        CodesCase{"NoDigitsAfter", {"Ox", "Q2", "Q3"}, "Ox Q2 Q3"}),
    [](const ::testing::TestParamInfo<CodesCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel::testing
