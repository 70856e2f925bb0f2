// The runner as a program: image pages into a VQF document and back into VQX,
// engine failures reported in words with a non-zero exit, and nothing left in
// the temp folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "api/qel_test_env.h"
#include "platform/base/scoped_env.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using scrivix::testing::RunProgram;

class QelrunTest : public ::testing::Test {
  protected:
    scrivix::testing::TempDir dir;
    scrivix::testing::TempDir temp;
    std::string Input() {
        std::string path = dir.file("in.tif");
        EXPECT_TRUE(qel_test::WriteBytes(
            path, qel_test::BilevelTiff({{96, 64, 300, 300}, {128, 80, 300, 300}})));
        return path;
    }
    scrivix::testing::ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {QELRUN_PROGRAM, "-t", temp.path().string()});
        return RunProgram(args);
    }
};

TEST_F(QelrunTest, ImagesToVqfAndBackToVqx) {
    std::string vqf = dir.file("out.vqf");
    auto r = Run({"-o", vqf, Input()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("2 pages read"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 pages exported in format 12"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(vqf));

    std::string vqx = dir.file("out.vqx");
    r = Run({"-d", vqf, "-f", "vqx", "-o", vqx});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("2 pages opened"), std::string::npos) << r.out;
    EXPECT_LT(fs::file_size(vqx), fs::file_size(vqf)) << "VQX holds no images";
    EXPECT_TRUE(fs::is_empty(temp.path())) << "the engine's private temp folder is gone";
}

TEST_F(QelrunTest, FailuresAreReportedInWords) {
    auto r = Run({"-o", dir.file("x.vqf"), dir.file("missing.tif")});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("file not found"), std::string::npos) << r.err;

    r = Run({"-f", "amipro", "-o", dir.file("no-such-folder/x.sam"), Input()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("0xF00E"), std::string::npos) << r.err;

    r = Run({"-p", dir.file("no-such-folder"), "-o", dir.file("x.vqf"), Input()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("starting the engine"), std::string::npos) << r.err;

    r = Run({"-d", Input(), "-o", dir.file("y.vqx")});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("not a document of this engine"), std::string::npos) << r.err;
}

// --regions: only the listing on standard output, in the documented form,
// and no output file needed.
TEST_F(QelrunTest, RegionsAreListedPerPage) {
    std::string tool = std::string(SCRIVIX_BINARY_DIR) + "/tools/pagerender/pagerender";
    auto rendered = RunProgram(
        {tool, "--sample", "mixed", "--columns", "2", "--dpi", "150", "-o", dir.file("page")});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    auto r = Run({"--regions", dir.file("page.tif"), Input()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("2 pages read"), std::string::npos) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> pages;
    int text = 0;
    int pictures = 0;
    const std::regex region("(text|picture) [0-9]+ [0-9]+ [0-9]+ [0-9]+");
    while (std::getline(lines, line)) {
        if (line.rfind("page ", 0) == 0) {
            pages.push_back(line);
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, region)) << line;
        ASSERT_FALSE(pages.empty()) << "a region before its page line";
        (line[0] == 't' ? text : pictures) += pages.size() == 1 ? 1 : 0;
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"page 1", "page 2", "page 3"}));
    EXPECT_GE(text, 4);
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// --text: the recognized text of every page, regions apart by a blank line,
// in UTF-8 on standard output or in the -o file; the same bytes read the
// same in another process.
TEST_F(QelrunTest, TextOfEveryPage) {
    std::string tool = std::string(SCRIVIX_BINARY_DIR) + "/tools/pagerender/pagerender";
    auto rendered = RunProgram(
        {tool, "--layout", "two-column", "--seed", "3", "-o", dir.file("page")});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    // The build's database is a fixture that reads no page right: in
    // degraded quality its lines are kept all the same.
    auto r = Run({"--text", "-n", "--degraded", dir.file("page.tif")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("1 page read"), std::string::npos) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_NE(r.out.find("\n\n"), std::string::npos) << "regions apart";
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_NE(r.out.front(), '\n') << "no blank line before the first region";
    auto again = Run({"--text", "-n", "--degraded", dir.file("page.tif")});
    EXPECT_EQ(again.out, r.out) << "the same text in another process";
    std::string file = dir.file("page-text.txt");
    auto to_file = Run({"--text", "-n", "--degraded", "-o", file, dir.file("page.tif")});
    ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
    EXPECT_TRUE(to_file.out.empty());
    std::ifstream in(file, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, r.out);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// Run where it was built, on a fresh account (a new home, no velpa.ini, no
// folder set), the runner finds the build's data folder by itself; a copy of
// it outside any build tree or install has no program folder and says so.
TEST_F(QelrunTest, BuildTreeRunnerNeedsNoSettings) {
    scrivix::testing::TempDir home;
    platform::testing::ScopedEnv env;
    env.Set("HOME", home.path().string());
    env.Set("XDG_CONFIG_HOME", home.file("config"));
    env.Set("XDG_DATA_HOME", home.file("data"));
    for (const char* v : {"SCRIVIX_HOME", "SCRIVIX_WINDIR", "XDG_RUNTIME_DIR"}) {
        env.Clear(v);
    }
    const std::string sample = std::string(SCRIVIX_DATA_DIR) + "/sample/sample.tif";
    ASSERT_TRUE(fs::is_regular_file(sample)) << "the build's data folder holds the sample page";
    auto r = Run({"--text", "-n", sample});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("1 page read"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find_first_not_of(" ~\n"), std::string::npos) << "text read: " << r.out;
    EXPECT_TRUE(fs::is_empty(temp.path()));

    const fs::path copy = dir.path() / "qelrun";
    fs::copy_file(QELRUN_PROGRAM, copy);
    fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
    auto lost = RunProgram({copy.string(), "-t", temp.path().string(), "--text", sample});
    EXPECT_EQ(lost.exit_code, 1);
    EXPECT_NE(lost.err.find("no engine program folder"), std::string::npos) << lost.err;
}

}  // namespace
