/*
 * Checks the corpus recipe without rendering it, then runs the built program as a separate
 * process. The first test looks up each page's family in the default font list and collects
 * columns, presets, classes and seeds into sets, which are judged after the loop. The second test
 * looks at exit codes, files and the error text.
 */
#include "corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pagerender {
namespace {

// The standard corpus is evaluation fonts only, 10 to 12 points, clean and
// degraded pages, one and two columns, each page with its own seed.
TEST(StandardCorpus, RecipeUsesEvaluationFontsOnly) {
    std::string error;
    auto fonts = FontList::Load(DefaultFontListPath(), &error);
    ASSERT_TRUE(fonts) << error;
    const auto pages = StandardCorpus();
    ASSERT_GE(pages.size(), 10u);
    ASSERT_LE(pages.size(), 20u);
    std::set<int> columns;
    std::set<std::string> degradations, classes;
    std::set<uint64_t> seeds;
    for (const auto& p : pages) {
        const FontFamily* f = fonts->Find(p.options.family);
        // Must stop the test here, since the next lines read through f.
        ASSERT_NE(f, nullptr) << p.options.family;
        EXPECT_EQ(f->set, "evaluation") << p.name;
        classes.insert(f->klass);
        EXPECT_GE(p.options.size_pt, 10);
        EXPECT_LE(p.options.size_pt, 12);
        EXPECT_TRUE(ValidateOptions(p.options, &error)) << p.name << ": " << error;
        columns.insert(p.options.columns);
        degradations.insert(p.degradation);
        seeds.insert(p.options.seed);
    }
    // Compared as a whole set, so a page with three columns fails just as a missing layout does.
    EXPECT_EQ(columns, (std::set<int>{1, 2}));
    EXPECT_TRUE(degradations.count("clean"));
    EXPECT_GE(degradations.size(), 4u);
    // Removing the last page of a font class breaks this even when the page count still fits.
    EXPECT_EQ(classes.size(), 3u);
    // A set drops duplicates, so equal sizes mean that no seed occurs twice.
    EXPECT_EQ(seeds.size(), pages.size());
}

// The program end to end: several fax pages with numbered names.
TEST(PagerenderProgram, WritesNumberedPagesAndRejectsBadOptions) {
    scrivix::testing::TempDir dir;
    const auto ok = scrivix::testing::RunProgram({PAGERENDER_PROGRAM, "--fax", "--pages", "2",
                                                  "--sample", "letter", "--paper", "a4",
                                                  "--degrade", "thin", "-o", dir.file("fax")});
    ASSERT_EQ(ok.exit_code, 0) << ok.err;
    // The -o value is a prefix: the program adds a three-digit page number and an extension for
    // each output.
    for (const char* name : {"fax-001.tif", "fax-001.json", "fax-001.txt", "fax-002.tif"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    }
    const auto bad = scrivix::testing::RunProgram({PAGERENDER_PROGRAM, "--columns", "5"});
    EXPECT_EQ(bad.exit_code, 1);
    // Searched for as a part of the output, so text around this phrase may change but the phrase
    // itself may not.
    EXPECT_NE(bad.err.find("columns must be 1 to 3"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace pagerender
