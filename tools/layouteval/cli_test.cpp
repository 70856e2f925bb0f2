// The layouteval program end to end on a rendered page and a hand-made
// regions listing (no other program needed).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "evaluate.h"
#include "layout_pages.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace layouteval {
namespace {

// The whitespace-separated fields of the table row that starts with `name`.
std::vector<std::string> RowOf(const std::string& table, const std::string& name) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) {
            if (w != "|") {
                f.push_back(w);
            }
        }
        if (!f.empty() && f[0] == name) {
            return f;
        }
    }
    return {};
}

TEST(LayoutevalCli, ScoresARegionsListing) {
    scrivix::testing::TempDir dir;
    const RenderedLayout page = RenderLayoutPage("headings", dir.path().string());
    std::vector<Box> text;
    for (const auto& z : page.truth.zones) {
        if (z.IsText()) {
            text.push_back(z.box);
        }
    }
    ASSERT_GE(text.size(), 6u);
    // The truth's text zones, the second and third swapped (one order error),
    // the last left out, and a picture over nothing.
    std::swap(text[1], text[2]);
    text.pop_back();
    std::ofstream listing(dir.file("regions.txt"));
    listing << "page 1\n";
    for (const Box& b : text) {
        listing << "text " << b.x0 << ' ' << b.y0 << ' ' << b.x1 << ' ' << b.y1 << '\n';
    }
    listing << "picture 0 0 10 10\n";
    listing.close();
    const auto run = scrivix::testing::RunProgram(
        {LAYOUTEVAL_PROGRAM, "--regions", dir.file("regions.txt"), page.json});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto row = RowOf(run.out, "headings");
    ASSERT_EQ(row.size(), 10u) << run.out;
    EXPECT_EQ(row[1], std::to_string(text.size() + 1));  // truth text zones
    EXPECT_EQ(row[2], std::to_string(text.size()));      // matched
    EXPECT_EQ(row[3], "0");                              // merged
    EXPECT_EQ(row[4], "1");                              // order errors
    EXPECT_EQ(row[5], "0");                              // text in a picture
    EXPECT_EQ(row[6], "-");                              // tesseract not run
    EXPECT_EQ(RowOf(run.out, "total").size(), 10u);
}

TEST(LayoutevalCli, RefusesBadInput) {
    scrivix::testing::TempDir dir;
    std::ofstream(dir.file("bad.json")) << "{\"zones\":";
    std::ofstream(dir.file("bad.txt")) << "page 1\ntext 1 2\n";
    EXPECT_EQ(scrivix::testing::RunProgram({LAYOUTEVAL_PROGRAM}).exit_code, 2);
    EXPECT_EQ(scrivix::testing::RunProgram({LAYOUTEVAL_PROGRAM, dir.file("bad.json")}).exit_code,
              1);
    const auto run = scrivix::testing::RunProgram(
        {LAYOUTEVAL_PROGRAM, "--regions", dir.file("bad.txt"), dir.file("bad.json")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("line 2"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace layouteval
