#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "bench_report.h"
#include "page_render.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace accuracy {
namespace {

// Two small rendered pages and a stand-in engine script.
class OcrBenchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
        ASSERT_TRUE(fonts) << error;
        for (int i = 0; i < 2; ++i) {
            pagerender::PageOptions o;
            o.page_width_in = 4, o.page_height_in = 3, o.margin_in = 0.5, o.seed = 5 + i;
            pagerender::RenderedPage page;
            ASSERT_TRUE(pagerender::RenderPage(o, {"prose", U"", false}, &*fonts, &page, &error))
                << error;
            ASSERT_TRUE(pagerender::WritePage(page, dir_.file("page-" + std::to_string(i)), &error))
                << error;
        }
    }

    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = dir_.file(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        return path;
    }

    scrivix::testing::ProgramResult Bench(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {OCR_BENCH_PROGRAM, "--corpus", dir_.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return scrivix::testing::RunProgram(args);
    }

    scrivix::testing::TempDir dir_;
};

TEST_F(OcrBenchRun, PerfectEngineScoresFullMarksAndMissingPeersAreNamed) {
    // Called as PROGRAM --text IMAGE.
    const std::string perfect = Script("perfect", "exec cat \"${2%.tif}.txt\"");
    const auto r = Bench({"--ours", perfect, "--tesseract", "/nonexistent/tesseract", "--ocrad",
                          "/nonexistent/ocrad", "--keep", dir_.file("new/runs")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("| ours       | 2     | 100.00%       | 100.00%"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("| tesseract  | not available: /nonexistent/tesseract is not installed"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("| ocrad      | n/a: ocrad not available"), std::string::npos) << r.out;
    EXPECT_TRUE(std::ifstream(dir_.file("new/runs/ours/page-1.txt")).good());
}

TEST_F(OcrBenchRun, FailingEngineScoresAsEmptyTextAndNoEngineIsAnError) {
    const std::string failing = Script("failing", "echo partial; exit 3");
    const auto r = Bench({"--engines", "ours", "--ours", failing});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("| ours       | 2     | 0.00%         | 0.00%         |"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("| 2      |"), std::string::npos) << r.out;

    const auto none = Bench({"--engines", "ours,ocrad", "--ours", "/nonexistent/qelrun", "--ocrad",
                             "/nonexistent/ocrad"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.out.find("our command-line runner (/nonexistent/qelrun) was not found"),
              std::string::npos)
        << none.out;
    EXPECT_NE(none.out.find("n/a: ours not available"), std::string::npos) << none.out;
    EXPECT_EQ(Bench({"--corpus-typo", "x"}).exit_code, 2);
}

// Without --ours the bench runs the build's qelrun in text mode: every page
// is read (whatever the recognizer makes of it) and none fails.
TEST_F(OcrBenchRun, TheDefaultRunnerIsQelrunInTextMode) {
    const auto r = Bench({"--engines", "ours", "--keep", dir_.file("runs"), "--per-page"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("| ours       | 2     |"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("qelrun"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_TRUE(std::ifstream(dir_.file("runs/ours/page-0.txt")).good());
}

TEST(BenchReport, RatiosCompareOursWithEachPeer) {
    EngineResult ours{"ours", true, "", 10, 0, {}, 5.0, 100 * 1024};
    ours.score.Add({1000, 100}, {200, 150});  // 90%, 75%
    EngineResult peer{"peer", true, "", 10, 0, {}, 20.0, 400 * 1024};
    peer.score.Add({1000, 50}, {200, 180});  // 95%, 90%
    const std::string table = FormatReport("c", {ours, peer}, "ours");
    EXPECT_NE(table.find("| ours       | 10    | 90.00%        | 75.00%        | 2.000   | 100.0"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("| peer       | 0.947         | 0.833         | 4.000   | 0.250"),
              std::string::npos)
        << table;
}

}  // namespace
}  // namespace accuracy
