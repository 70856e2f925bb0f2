// Segmentation against the page renderer's truth: ink in glyph bitmaps,
// lines, words, glyph counts, fixed pitch, leaders and underlines, on the
// test layouts clean and degraded, at several resolutions, on a fax page
// and on pages turned a little. Each page is a test of its own; each prints
// its row of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vector>

#include "analysis/segment_truth_test_support.h"

namespace qel {
namespace {

// One rendered page and how strictly it is judged. The options go to the renderer as they stand.
// The line figure applies when `clean` and `roman` are both set, the word and glyph figures when
// words_exact is set as well; entries that stop after row_scale leave it on.
struct QualityCase {
    const char* name;
    std::vector<std::string> options;
    bool clean;     // held to the clean-page figures
    bool roman;     // regular or bold body text of 10-12 pt
    int row_scale;  // 2 for fax pages
    bool words_exact = true;  // held to the word and glyph figures
};

std::vector<QualityCase> Cases() {
    std::vector<QualityCase> out;
    const char* layouts[] = {"one-column", "two-column",  "three-column", "headings",
                             "header-footer", "sidebar",  "ruled-table",  "unruled-table",
                             "picture",    "halftone",    "frame",        "column-rule",
                             "underline",  "leaders",     "fixed",        "specks"};
    for (const char* l : layouts) {
        // Underlines joining words, 400 specks and a fixed-pitch paragraph
        // inside a proportional zone are reported only.
        bool exact = std::string(l) != "underline" && std::string(l) != "specks" &&
                     std::string(l) != "fixed";
        out.push_back({l, {"--layout", l, "--seed", "7"}, true, true, 1, exact});
    }
    // Not clean, so the line, word and glyph floors are skipped and the roman flag has no effect
    // here. The lower ink floor still applies, except to noisy.
    for (const char* d : {"thin", "heavy", "broken", "touching", "noisy"}) {
        out.push_back({d, {"--layout", "one-column", "--degrade", d, "--seed", "3"}, false, true, 1});
    }
    out.push_back({"mono", {"--layout", "one-column", "--font", "Go Mono", "--seed", "2"}, true, true, 1});
    const char* fixed_seeds[][2] = {
        {"fixed-seed1", "1"}, {"fixed-seed2", "2"}, {"fixed-seed3", "3"}};
    // Further seeds of the fixed layout, again without word and glyph floors; their fixed blocks,
    // leaders and underlines are still checked.
    for (const auto& f : fixed_seeds) {
        out.push_back({f[0], {"--layout", "fixed", "--seed", f[1]}, true, true, 1, false});
    }
    out.push_back({"bold", {"--layout", "one-column", "--style", "bold", "--seed", "4"}, true, true, 1});
    // Clean but not roman: italic must keep 99.5 % of its ink, while its line, word and glyph
    // counts are only printed.
    out.push_back({"italic", {"--layout", "one-column", "--style", "italic", "--seed", "4"}, true, false, 1});
    out.push_back({"200dpi", {"--layout", "two-column", "--dpi", "200", "--seed", "5"}, true, true, 1});
    out.push_back({"600dpi", {"--layout", "one-column", "--dpi", "600", "--seed", "5"}, true, true, 1});
    // With clean and roman both off, the scores checked here are those for fixed pitch, leaders
    // and underlines. The row scale of 2 goes to the truth reader.
    out.push_back({"fax", {"--layout", "one-column", "--fax", "--seed", "6"}, false, false, 2});
    out.push_back({"skew0.3", {"--layout", "one-column", "--skew", "0.3", "--seed", "8"}, true, true, 1});
    out.push_back({"skew0.4", {"--layout", "two-column", "--skew", "-0.4", "--seed", "8"}, true, true, 1});
    return out;
}

// SegmentTest already brings the gtest fixture base, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second one.
class SegmentQualityTest : public testing::SegmentTest,
                           public ::testing::WithParamInterface<QualityCase> {};

TEST_P(SegmentQualityTest, AgainstTheTruth) {
    std::printf("%-14s %7s %9s %8s %9s %9s %6s %7s %7s %6s\n", "page", "ink%", "lines", "zones",
                "words", "glyphs", "fixed", "leader", "underl", "uFalse");
    const QualityCase& c = GetParam();
    // ASSERT, since the steps after it read the page built here. A failure ends this page and lets
    // the other cases run.
    ASSERT_TRUE(Render(c.options));
    ASSERT_EQ(Locate(), kOk);
    // Taken after Locate and compared after Segment: segmentation must leave the page image as it
    // found it.
    uint64_t before = testing::ImageChecksum(image_);
    ASSERT_EQ(Segment(), kOk);
    EXPECT_EQ(testing::ImageChecksum(image_), before);
    testing::ExpectPageInvariants(page_, image_);
    testing::Truth truth = testing::TruthRead(dir_.file("page.json"), c.row_scale);
    testing::SegmentScorer scorer(truth, image_, page_);
    testing::SegmentScores s = scorer.Score(page_);
    // Any value of SEGMENT_DUMP, even an empty one, lists the blocks and lines. `cell` and `space`
    // are the lower and upper thresholds the words were cut at.
    if (std::getenv("SEGMENT_DUMP") != nullptr) {
        for (const REBlock* b = page_->first_block; b != nullptr; b = b->next) {
            std::printf("  block (%d,%d,%d,%d) flags %04x pitch %d lines %d\n", b->rect.left,
                        b->rect.top, b->rect.right, b->rect.bottom, b->flags, b->pitch,
                        b->line_count);
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                std::printf(
                    "    line (%d,%d,%d,%d) hi %d lo %d flags %04x words %d cell %d space %d\n",
                    l->rect.left, l->rect.top, l->rect.right, l->rect.bottom, l->high_size,
                    l->low_size, l->flags, l->word_count, l->cell_width, l->space_threshold);
            }
        }
    }
    std::printf(
        "%-14s %7.3f %4d/%-4d %3d/%-3d %4d/%-4d %4d/%-4d %2d/%-2d%s %3d/%-3d %3d/%-3d %4d\n",
        c.name, 100 * s.ink, s.lines_right, s.lines_total, s.zones_line_count_ok, s.zones_counted,
        s.words_exact, s.words_total, s.glyph_words_ok, s.glyph_words, s.fixed_blocks_ok,
        s.fixed_blocks, s.proportional_flagged ? "!" : " ", s.leaders_ok, s.leaders, s.underline_ok,
        s.underline_words, s.underline_false);
    // Clean pages: 99.5 % of the text ink; degraded ones 99 % (noisy and
    // fax pages are reported only).
    if (c.clean) {
        EXPECT_GE(s.ink, 0.995);
    } else if (std::string(c.name) != "noisy" && std::string(c.name) != "fax") {
        // The exemptions go by name: renaming the noisy or fax case would put it under this floor.
        EXPECT_GE(s.ink, 0.99);
    }
    EXPECT_EQ(s.proportional_flagged, 0) << "no proportional block is fixed pitch";
    EXPECT_EQ(s.fixed_blocks_ok, s.fixed_blocks) << "fixed blocks carry 0x0001 and their pitch";
    EXPECT_EQ(s.leaders_ok, s.leaders) << "leaders are single 0x2000 words";
    EXPECT_EQ(s.underline_false, 0) << "only underlined words carry 0x0004";
    if (c.clean && c.roman) {
        EXPECT_GE(s.lines_right * 100, s.lines_total * 95);
        if (c.words_exact) {
            EXPECT_GE(s.words_exact * 100, s.words_total * 99);
            // Per mille, for a floor of 99.5 %: 199 of 200 words.
            EXPECT_GE(s.glyph_words_ok * 1000, s.glyph_words * 995);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, SegmentQualityTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<QualityCase>& info) {
                             std::string name = info.param.name;
                             // gtest accepts letters, digits and underscores in parameter names
                             // and wants them unique. skew0.3 becomes skew0_3, so two names that
                             // differ in punctuation alone would collide.
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace qel
