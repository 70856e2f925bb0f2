// The runner's command line and its words for engine codes.
#include <gtest/gtest.h>

#include "run_options.h"
#include "status_words.h"

namespace qelrun {
namespace {

// Runs a table of command lines through the parser. The format column is compared only for
// accepted rows; a refused row just has to leave a message, so its format value has no effect.
TEST(RunOptions, ParsesAndRefuses) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        uint16_t format;
    } cases[] = {
        {{"-o", "a.vqf", "in.tif"}, true, 12},
        {{"--format", "vqx", "-o", "a.vqx", "in.tif", "b.tif"}, true, 13},
        {{"-f", "15", "-o", "a.html", "in.tif"}, true, 15},
        {{"-d", "doc.vqf", "-o", "b.vqx", "-f", "vqx"}, true, 13},
        {{"in.tif"}, false, 12},
        {{"-o", "a.vqf"}, false, 12},
        {{"-f", "16", "-o", "a", "in.tif"}, false, 0},
        {{"-f", "pdf", "-o", "a", "in.tif"}, false, 0},
        {{"-x", "-o", "a", "in.tif"}, false, 12},
        {{"-o"}, false, 12},
    };
    for (const Case& c : cases) {
        RunOptions o;
        std::string error;
        // The first argument labels a failing row, so every row needs at least one argument.
        EXPECT_EQ(RunOptionsParse(c.args, &o, &error), c.ok) << c.args[0];
        if (c.ok) {
            EXPECT_EQ(o.format, c.format);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RunOptions, RegionsAndLocateMethod) {
    RunOptions o;
    std::string error;
    ASSERT_TRUE(RunOptionsParse({"-r", "--locate-method", "2", "in.tif"}, &o, &error)) << error;
    EXPECT_TRUE(o.regions);
    EXPECT_TRUE(o.output.empty()) << "no output needed with --regions";
    EXPECT_EQ(o.locate_method, 2);
    // The same struct is parsed into again: the method going back from 2 to 1 shows that each call
    // starts from the defaults.
    ASSERT_TRUE(RunOptionsParse({"--regions", "in.tif"}, &o, &error));
    EXPECT_EQ(o.locate_method, 1);
    EXPECT_FALSE(RunOptionsParse({"-r", "-m", "3", "in.tif"}, &o, &error));
    // Here -m is the last argument, so its value is missing; the line above fails on the value
    // itself.
    EXPECT_FALSE(RunOptionsParse({"-r", "-m"}, &o, &error));
    EXPECT_FALSE(RunOptionsParse({"-r"}, &o, &error)) << "no input";
}

// Text mode needs an input but no output path, and it excludes region printing because both write
// to standard output.
TEST(RunOptions, TextMode) {
    RunOptions o;
    std::string error;
    ASSERT_TRUE(RunOptionsParse({"--text", "in.tif"}, &o, &error)) << error;
    EXPECT_TRUE(o.text);
    EXPECT_TRUE(o.output.empty()) << "standard output";
    EXPECT_TRUE(o.pictures);
    ASSERT_TRUE(RunOptionsParse({"--text", "-n", "-o", "out.txt", "in.tif"}, &o, &error));
    EXPECT_EQ(o.output, "out.txt");
    EXPECT_FALSE(o.pictures);
    EXPECT_FALSE(RunOptionsParse({"--text", "-r", "in.tif"}, &o, &error));
    EXPECT_FALSE(RunOptionsParse({"--text"}, &o, &error)) << "no input";
}

// Covers both ways to a text: 0xF032 and 0x2108 have their own entries, while 0x2299 has none and
// is named by its high byte 0x22.
TEST(StatusWords, NamesPublicAndInternalCodes) {
    EXPECT_EQ(StatusWords(0xF032), "0xF032 (the file has no such page)");
    EXPECT_EQ(StatusWords(0x2108), "0x2108 (file not found)");
    EXPECT_EQ(StatusWords(0x2299), "0x2299 (memory error)");
}

}  // namespace
}  // namespace qelrun
