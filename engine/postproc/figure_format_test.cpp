// The page's number format, on hand-made lines of boxes: a period is a small
// box on the baseline, a comma one that reaches below it. A sign written
// "c@s" is read as c and drawn as s; read as '~', it is a reject.
#include "postproc/figure_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

// Draws the word with its signs' shapes, then gives the signs their
// readings.
void FigureAdd(TestPage& page, RELine* line, const std::string& spec, int* x) {
    std::string drawn;
    std::vector<std::pair<size_t, uint8_t>> readings;
    for (size_t k = 0; k < spec.size(); ++k) {
        if (k + 2 < spec.size() && spec[k + 1] == '@') {
            readings.emplace_back(drawn.size(),
                                  spec[k] == '~' ? kCodeReject : static_cast<uint8_t>(spec[k]));
            drawn += spec[k + 2];
            k += 2;
            continue;
        }
        drawn += spec[k];
    }
    WordRecord* w = page.Text(line, drawn, *x);
    GlyphRecord* g = w->first_glyph;
    for (size_t i = 0; g != nullptr; ++i, g = g->next) {
        for (const auto& [at, code] : readings) {
            if (at == i) {
                g->code = static_cast<uint8_t>(code);
            }
        }
    }
    *x = w->rect.right + 30;
}

struct FormatCase {
    const char* name;
    std::vector<std::string> sure;  // the page's other figures, one line
    std::vector<std::string> line;  // the line under test
    uint8_t decimal;                // the page's decimal sign found
    std::string expected;           // the line's words after
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class FigureFormatTest : public PostProcTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FigureFormatTest, ReadsTheLine) {
    const FormatCase& c = GetParam();
    TestPage& page = Page();
    REBlock* block = page.Block();
    RELine* sure = page.Line(block);
    int x = 10;
    for (const std::string& w : c.sure) {
        FigureAdd(page, sure, w, &x);
    }
    RELine* line = page.Line(block);
    x = 10;
    for (const std::string& w : c.line) {
        FigureAdd(page, line, w, &x);
    }
    EXPECT_EQ(PageDecimalSign(&page.page), c.decimal);
    PageNumberFormatApply(&page.page);
    std::string got;
    for (const std::string& w : LineWords(line)) {
        got += (got.empty() ? "" : " ") + w;
    }
    EXPECT_EQ(got, c.expected);
    ExpectPageInvariants(page.page);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FigureFormatTest,
    ::testing::Values(
        // A decimal point read as a comma, on pages of points.
        FormatCase{"PointReadAsComma", {"42,335.01", "7,170.52"}, {"191,@.27"}, '.', "191.27"},
        FormatCase{"OneDecimalDigit", {"42,335.01", "1,250,000"}, {"4,@.5"}, '.', "4.5"},
        FormatCase{"InThousands", {"42,335.01", "7,170.52"}, {"1,250,@.50"}, '.', "1,250.50"},
        FormatCase{
            "InASentence", {"42,335.01", "7,170.52"}, {"by", "12,@.5%", "in"}, '.', "by 12.5% in"},
        // And the other way on pages of decimal commas.
        FormatCase{"CommaReadAsPoint", {"42.335,01", "7.170,52"}, {"4.@,50"}, ',', "4,50"},
        // A point the classifier named not, or as a low rule.
        FormatCase{"RejectForPoint", {"42,335.01", "7,170.52"}, {"19~@.99"}, '.', "19.99"},
        FormatCase{"RuleForPoint", {"42,335.01", "7,170.52"}, {"0_@.75"}, '.', "0.75"},
        FormatCase{"RejectForComma", {"42.335,01", "7.170,52"}, {"4~@,50"}, ',', "4,50"},
        // What stays.
        FormatCase{"RejectOfALetterSize",
                   {"42,335.01", "7,170.52"},
                   {"19~@x99"},
                   '.',
                   "19\x7f"
                   "99"},
        FormatCase{"RejectOfThreeDigits",
                   {"42,335.01", "7,170.52"},
                   {"1~@.250"},
                   '.',
                   "1\x7f"
                   "250"},
        FormatCase{"CommaWithItsTail", {"42,335.01", "7,170.52"}, {"191,27"}, '.', "191,27"},
        FormatCase{"PointOnItsBaseline", {"42.335,01", "7.170,52"}, {"4.50"}, ',', "4.50"},
        FormatCase{"ThreeDigitsAfter", {"42,335.01", "7,170.52"}, {"1,@.250"}, '.', "1,250"},
        FormatCase{"OneSureFigure", {"42,335.01"}, {"191,@.27"}, 0, "191,27"},
        FormatCase{"FiguresDisagree", {"42,335.01", "7.170,52"}, {"191,@.27"}, 0, "191,27"},
        FormatCase{"LetterTouchesIt", {"42,335.01", "7,170.52"}, {"A4,@.50"}, '.', "A4,50"},
        FormatCase{"SignOfNoThousands", {"42,335.01", "7,170.52"}, {"12.5,@.50"}, '.', "12.5,50"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qel::testing
