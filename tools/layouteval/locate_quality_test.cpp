// Our engine's locate job against the ground truth of every pagerender test
// layout, through the runner's region listing (qelrun --regions). Built only
// with SCRIVIX_LOCATE_READY=ON. The minimum matches per layout are what the
// engine's locate job reached when this was written: every truth text zone
// of every layout (seed 1, 300 dpi letter); lower one only for a known reason.
// LAYOUTEVAL_QELRUN in the environment names another build's runner.
//
// Locate method 1 (multiple columns, the default) must find each layout's
// text zones (IoU 0.9 or better, alone or as runs merged into one zone; see
// README.md), keep the truth's reading order and lose no text inside a
// picture. Locate method 2 (single column) reads a page as one column: on a
// one-column layout it must do as well as method 1, and on a multi-column
// page its zones must not keep the columns apart in the truth's order. Two
// one-column layouts are held to the second rule: single-column zoning drops
// no edge noise, so the margin specks widen the body zone, and the text
// beside the halftone joins the column rather than standing apart.
#include <gtest/gtest.h>

#include <cstdlib>

#include "evaluate.h"
#include "layout_pages.h"
#include "runners.h"
#include "support/temp_dir.h"

namespace layouteval {
namespace {

// How the runner is told to use locate method 2; a runner that refuses it
// skips the method-2 checks with a note.
const std::vector<std::string> kMethodTwo = {"--locate-method", "2"};

struct QualityCase {
    const char* layout;
    int min_matched;       // method 1: truth text zones matched, at least
    int max_order_errors;  // method 1
    bool one_column;       // method 2 must then match method 1
};

void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.layout;
}

class LayoutevalLocateQuality : public ::testing::TestWithParam<QualityCase> {};

// The runner of this build, or another one named by LAYOUTEVAL_QELRUN in the
// environment.
std::string Qelrun() {
    const char* other = std::getenv("LAYOUTEVAL_QELRUN");
    return other != nullptr && *other != '\0' ? other : LAYOUTEVAL_QELRUN;
}

Score EngineScore(const RenderedLayout& page, const std::vector<std::string>& extra, bool* ran) {
    std::string error;
    const auto found = EngineZones(Qelrun(), page.image, &error, extra);
    *ran = found.has_value();
    return found ? Evaluate(page.truth.zones, *found) : Score{};
}

TEST_P(LayoutevalLocateQuality, MethodOneFindsTheZonesInOrder) {
    const QualityCase& c = GetParam();
    scrivix::testing::TempDir dir;
    const RenderedLayout page = RenderLayoutPage(c.layout, dir.path().string());
    bool ran = false;
    const Score s = EngineScore(page, {}, &ran);
    ASSERT_TRUE(ran) << "qelrun --regions failed on " << c.layout;
    EXPECT_GE(s.matched, c.min_matched) << "of " << s.truth_text;
    EXPECT_LE(s.order_errors, c.max_order_errors);
    EXPECT_EQ(s.text_in_picture, 0);
}

TEST_P(LayoutevalLocateQuality, MethodTwoReadsOneColumn) {
    const QualityCase& c = GetParam();
    scrivix::testing::TempDir dir;
    const RenderedLayout page = RenderLayoutPage(c.layout, dir.path().string());
    bool ran = false;
    const Score two = EngineScore(page, kMethodTwo, &ran);
    if (!ran) {
        GTEST_SKIP() << "the runner does not take " << kMethodTwo[0];
    }
    EXPECT_EQ(two.text_in_picture, 0);
    if (c.one_column) {
        const Score one = EngineScore(page, {}, &ran);
        ASSERT_TRUE(ran);
        EXPECT_GE(two.matched, one.matched);
        EXPECT_LE(two.order_errors, one.order_errors);
    } else {
        // Columns are not kept apart: fewer of the column zones match than
        // with method 1.
        const Score one = EngineScore(page, {}, &ran);
        ASSERT_TRUE(ran);
        EXPECT_LE(two.matched, one.matched);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutevalLocateQuality,
    ::testing::Values(
        QualityCase{"one-column", 12, 0, true}, QualityCase{"two-column", 13, 0, false},
        QualityCase{"three-column", 14, 0, false}, QualityCase{"headings", 13, 0, true},
        QualityCase{"header-footer", 14, 0, true}, QualityCase{"sidebar", 11, 0, false},
        QualityCase{"ruled-table", 9, 0, true}, QualityCase{"unruled-table", 10, 0, true},
        QualityCase{"picture", 10, 0, true}, QualityCase{"halftone", 10, 0, false},
        QualityCase{"frame", 12, 0, true}, QualityCase{"column-rule", 13, 0, false},
        QualityCase{"underline", 11, 0, true}, QualityCase{"leaders", 5, 0, true},
        QualityCase{"fixed", 9, 0, true}, QualityCase{"specks", 12, 0, false}),
    [](const ::testing::TestParamInfo<QualityCase>& info) {
        std::string n = info.param.layout;
        for (char& ch : n) {
            ch = ch == '-' ? '_' : ch;
        }
        return n;
    });

}  // namespace
}  // namespace layouteval
