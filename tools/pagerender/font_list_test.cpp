/*
 * Tests the font list loader against the committed list and against small lists written to a
 * temporary directory. The first test also depends on the machine, as it looks for the font files
 * on disk.
 */
#include "font_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/temp_dir.h"

namespace pagerender {
namespace {

// The committed list: training and evaluation share no family, each set has
// serif, sans and fixed-pitch families, every file is installed, and every
// package is one the install script installs.
TEST(FontList, CommittedListIsDisjointCompleteAndInstalled) {
    std::string error;
    auto list = FontList::Load(DefaultFontListPath(), &error);
    ASSERT_TRUE(list) << error;
    std::ifstream script(PAGERENDER_TEST_SOURCE_DIR "/scripts/install-deps.sh");
    // The extra parentheses keep this from being read as a function declaration. A script that
    // cannot be opened gives an empty string, which the next check stops on.
    const std::string deps((std::istreambuf_iterator<char>(script)),
                           std::istreambuf_iterator<char>());
    ASSERT_FALSE(deps.empty());
    // Whatever is not "training" lands in evaluation, so stress families are also checked to be
    // apart from the training ones.
    std::set<std::string> training, evaluation;
    for (const auto& f : list->families()) {
        (f.set == "training" ? training : evaluation).insert(f.family);
        // The leading space keeps a package name from matching the tail of a longer one.
        EXPECT_NE(deps.find(" " + f.package), std::string::npos) << f.package;
        EXPECT_FALSE(f.files[0].empty()) << f.family;
        for (const auto& file : f.files) {
            EXPECT_TRUE(file.empty() || std::filesystem::exists(file)) << file;
        }
    }
    for (const auto& name : training) {
        EXPECT_EQ(evaluation.count(name), 0u) << name;
    }
    for (const char* set : {"training", "evaluation"}) {
        for (const char* klass : {"serif", "sans", "mono"}) {
            EXPECT_FALSE(list->Select(set, klass).empty()) << set << " " << klass;
        }
    }
}

TEST(FontList, RejectsMalformedLines) {
    scrivix::testing::TempDir dir;
    // The fourth entry has two lines that are each well formed; it fails because family A appears
    // twice, even though the sets differ.
    const std::vector<std::string> bad = {
        "training | serif | A | pkg | a | b | c\n",       // seven fields
        "other | serif | A | pkg | a | b | c | d\n",      // unknown set
        "training | script | A | pkg | a | b | c | d\n",  // unknown class
        "training | serif | A | p | a | b | c | d\nevaluation | sans | A | p | a | b | c | d\n",
        "stress | serif | A | pkg |  | b | c | d\n",       // no regular style
    };
    for (const auto& text : bad) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Load opens the file.
        std::ofstream(dir.file("fonts.txt"), std::ios::trunc) << text;
        std::string error;
        EXPECT_FALSE(FontList::Load(dir.file("fonts.txt"), &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(FontList::Load(dir.file("missing.txt"), &error));
}

TEST(FontList, RelativeFilesAreUnderTheFontRoot) {
    scrivix::testing::TempDir dir;
    // The comment and the blank line must be skipped, and only the names without a leading slash
    // get the root put in front.
    std::ofstream(dir.file("fonts.txt"))
        << "# comment\n\ntraining | mono | M | p | r.ttf | /abs/b.ttf | i.ttf | bi.ttf\n";
    std::string error;
    auto list = FontList::Load(dir.file("fonts.txt"), &error, "/root");
    ASSERT_TRUE(list) << error;
    ASSERT_EQ(list->families().size(), 1u);
    EXPECT_EQ(list->families()[0].files[0], "/root/r.ttf");
    EXPECT_EQ(list->families()[0].files[1], "/abs/b.ttf");
    EXPECT_EQ(list->Find("M")->klass, "mono");
    EXPECT_EQ(list->Find("N"), nullptr);
}

}  // namespace
}  // namespace pagerender
