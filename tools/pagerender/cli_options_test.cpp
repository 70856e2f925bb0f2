/*
 * Parses argument lists and looks at what ends up in CliOptions. The first test mixes many options
 * on one command line, then parses shorter ones into the same object and checks the fields those
 * name. The second starts from a fresh object for each bad list and wants both a refusal and a
 * reason.
 */
#include "cli_options.h"

#include <gtest/gtest.h>

namespace pagerender {
namespace {

TEST(CliOptions, ReadsOptions) {
    CliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(
        {"--fax",       "--size",   "9.5",           "--columns", "3",     "--style",
         "bold-italic", "--skew",   "-1.25",         "--degrade", "noisy", "--seed",
         "99",          "--ragged", "--compression", "packbits",  "-o",    "x/y",
         "--pages",     "3",        "--no-ligatures"},
        &o, &error))
        << error;
    // One switch sets two unequal resolutions, so swapped axes would show here.
    EXPECT_EQ(o.page.dpi_x, 204);
    EXPECT_EQ(o.page.dpi_y, 98);
    EXPECT_EQ(o.page.size_pt, 9.5);
    EXPECT_EQ(o.page.columns, 3);
    EXPECT_EQ(o.page.style, Style::kBoldItalic);
    EXPECT_EQ(o.page.skew_degrees, -1.25);
    // Only the sign is tested, which leaves the strength of the noisy preset free to change.
    EXPECT_GT(o.page.degradation.pepper, 0);
    EXPECT_EQ(o.page.seed, 99u);
    EXPECT_FALSE(o.page.justify);
    EXPECT_FALSE(o.page.ligatures);
    EXPECT_EQ(o.page.compression, Compression::kPackBits);
    EXPECT_EQ(o.out, "x/y");
    EXPECT_EQ(o.pages, 3);
    ASSERT_TRUE(ParseCommandLine({"--dpi", "400x200"}, &o, &error)) << error;
    EXPECT_EQ(o.page.dpi_x, 400);
    EXPECT_EQ(o.page.dpi_y, 200);
    ASSERT_TRUE(ParseCommandLine({"--layout", "sidebar", "--column-rules"}, &o, &error)) << error;
    EXPECT_EQ(o.layout, "sidebar");
    EXPECT_TRUE(o.page.column_rules);
    EXPECT_FALSE(o.whole_pixels);
    ASSERT_TRUE(ParseCommandLine({"--whole-pixels"}, &o, &error)) << error;
    EXPECT_TRUE(o.whole_pixels);
    // A value may begin with a dash: "-8" must be read as the number for --tracking, not as
    // another option.
    ASSERT_TRUE(ParseCommandLine({"--tracking", "-8", "--layout", "scripts"}, &o, &error)) << error;
    EXPECT_EQ(o.page.tracking, -8);
    EXPECT_EQ(o.layout, "scripts");
}

TEST(CliOptions, RejectsBadValues) {
    // The lists differ in why they fail: a number out of range, text or a fraction in place of a
    // number, half a resolution ("300x"), an unknown name, or an option with its value left out
    // ("--seed").
    const std::vector<std::vector<std::string>> bad = {
        {"--size", "5"},       {"--size", "big"},     {"--columns", "4"},
        {"--dpi", "300x"},     {"--style", "heavy"},  {"--degrade", "soggy"},
        {"--skew", "60"},      {"--threshold", "0"},  {"--compression", "jpeg"},
        {"--pages", "0"},      {"--unknown"},         {"--seed"},
        {"--blur", "9"},       {"--pepper", "0.5"},   {"--layout", "four-column"},
        {"--tracking", "-31"}, {"--tracking", "101"}, {"--tracking", "1.5"},
    };
    for (const auto& args : bad) {
        CliOptions o;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace pagerender
