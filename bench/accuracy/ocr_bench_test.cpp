/*
 * Runs the bench program as a child process on a small generated corpus and checks its exit code,
 * its printed tables and the output files it keeps. The fixture renders two pages into a temporary
 * directory, and most tests add shell scripts there that play the engines and are passed in
 * through command-line options. What a script prints is scored against the truth text beside each
 * image, so its behaviour fixes the expected percentages. Table rows are matched as literal text
 * with their padding, so a change of column width fails these tests. The last test skips the
 * process and formats hand-filled results directly.
 */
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
    // A fatal assertion here makes gtest skip the test body, so no test runs on a half-written
    // corpus. The loop leaves page-0 and page-1, each with a .tif and a .txt that the scripts rely
    // on finding side by side.
    void SetUp() override {
        std::string error;
        auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
        ASSERT_TRUE(fonts) << error;
        for (int i = 0; i < 2; ++i) {
            pagerender::PageOptions o;
            // Fixed seeds 5 and 6 make the two pages differ from each other yet stay the same from
            // run to run.
            o.page_width_in = 4, o.page_height_in = 3, o.margin_in = 0.5, o.seed = 5 + i;
            pagerender::RenderedPage page;
            ASSERT_TRUE(pagerender::RenderPage(o, {"prose", U"", false}, &*fonts, &page, &error))
                << error;
            ASSERT_TRUE(pagerender::WritePage(page, dir_.file("page-" + std::to_string(i)), &error))
                << error;
        }
    }

    // The stream is a temporary, closed at the end of its statement, so the script is completely
    // written before it is made executable and its path handed out.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = dir_.file(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        return path;
    }

    // Each element of extra is one argument of its own, so a value with a space, such as "/db
    // dir", needs no shell quoting.
    scrivix::testing::ProgramResult Bench(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {OCR_BENCH_PROGRAM, "--corpus", dir_.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return scrivix::testing::RunProgram(args);
    }

    // gtest builds a new fixture object for each test, so truth files or a corpus.txt rewritten by
    // one test do not reach the next.
    scrivix::testing::TempDir dir_;
};

TEST_F(OcrBenchRun, PerfectEngineScoresFullMarksAndMissingPeersAreNamed) {
    // Called as PROGRAM --text IMAGE.
    const std::string perfect = Script("perfect", "exec cat \"${2%.tif}.txt\"");
    // The script turns page-0.tif into page-0.txt and prints it, so its output is the truth
    // itself. The directory given to --keep does not exist yet, nor does its parent, so the bench
    // has to create both.
    const auto r = Bench({"--ours", perfect, "--tesseract", "/nonexistent/tesseract", "--ocrad",
                          "/nonexistent/ocrad", "--keep", dir_.file("new/runs")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("| ours       | 2     | 100.00%       | 100.00%"), std::string::npos)
        << r.out;
    // A peer that is not installed gets a row with the reason and leaves the exit code at 0.
    EXPECT_NE(r.out.find("| tesseract  | not available: /nonexistent/tesseract is not installed"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("| ocrad      | n/a: ocrad not available"), std::string::npos) << r.out;
    EXPECT_TRUE(std::ifstream(dir_.file("new/runs/ours/page-1.txt")).good());
}

TEST_F(OcrBenchRun, FailingEngineScoresAsEmptyTextAndNoEngineIsAnError) {
    // The script prints text before it fails, so the 0.00% below shows that output from a failed
    // run is not scored.
    const std::string failing = Script("failing", "echo partial; exit 3");
    const auto r = Bench({"--engines", "ours", "--ours", failing});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("| ours       | 2     | 0.00%         | 0.00%         |"),
              std::string::npos)
        << r.out;
    // This cell has six spaces after the 2, one more than the page count's cell in the row above,
    // so the page count cannot satisfy the search.
    EXPECT_NE(r.out.find("| 2      |"), std::string::npos) << r.out;

    // With neither engine present there is nothing to measure, and the exit code is 1; the unknown
    // option further down gives 2 instead.
    const auto none = Bench({"--engines", "ours,ocrad", "--ours", "/nonexistent/qelrun", "--ocrad",
                             "/nonexistent/ocrad"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.out.find("our command-line runner (/nonexistent/qelrun) was not found"),
              std::string::npos)
        << none.out;
    EXPECT_NE(none.out.find("n/a: ours not available"), std::string::npos) << none.out;
    EXPECT_EQ(Bench({"--corpus-typo", "x"}).exit_code, 2);
}

// --ours-arg options reach our runner before the image; --group-by splits the
// figures by the fields of corpus.txt, each group with its own table.
TEST_F(OcrBenchRun, OurArgsReachTheRunnerAndGroupsSplitTheFigures) {
    // The page name comes first, so --group-by 1,2 picks family and degradation, which the heading
    // joins with " / ". The extra spaces after "Sans B" must be trimmed for the heading expected
    // below to match.
    std::ofstream(dir_.file("corpus.txt")) << "# page | family | degradation\n"
                                           << "page-0 | Serif A | clean\n"
                                           << "page-1 | Sans B  | noisy\n";
    // Perfect on the page whose truth mentions the option's value, empty on
    // the other, so each group has its own figure; fails without the options.
    const std::string runner = Script(
        "runner",
        "[ \"$1\" = --text ] && [ \"$2\" = -p ] && [ \"$3\" = \"/db dir\" ] && [ \"$4\" = -n ] || "
        "exit 5\n"
        "case \"$5\" in *page-0.tif) exec cat \"${5%.tif}.txt\";; esac\n"
        "exit 0");
    // Each --ours-arg carries one argument, so the runner is called with --text, -p, "/db dir", -n
    // and then the image as its fifth. For page-1 it prints nothing but exits with 0, which scores
    // 0% without being a failure.
    const auto r = Bench({"--engines", "ours", "--ours", runner, "--ours-arg", "-p", "--ours-arg",
                          "/db dir", "--ours-arg", "-n", "--group-by", "1,2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-p /db dir -n"), std::string::npos) << r.out;
    const size_t a = r.out.find("group corpus: Serif A / clean\n");
    const size_t b = r.out.find("group corpus: Sans B / noisy\n");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(b, std::string::npos) << r.out;
    // Groups follow the order of the pages; sorted by name, "Sans B" would come before "Serif A".
    EXPECT_LT(a, b);
    EXPECT_NE(r.out.find("| ours       | 1     | 100.00%       | 100.00%", a), std::string::npos)
        << r.out;
    // Starting the search at b keeps rows printed before this heading from matching.
    EXPECT_NE(r.out.find("| ours       | 1     | 0.00%         | 0.00%", b), std::string::npos)
        << r.out;
    // The whole set's figure is between the two.
    EXPECT_EQ(r.out.find("| ours       | 2     | 100.00%"), std::string::npos) << r.out;

    // Pages the list does not name, and bad field lists.
    std::ofstream(dir_.file("corpus.txt"), std::ios::trunc) << "page-0 | Serif A\n";
    // The list now names page-0 alone, so page-1 has no fields and must land in the "(unlisted)"
    // group.
    const auto u = Bench({"--engines", "ours", "--ours", runner, "--ours-arg", "-p", "--ours-arg",
                          "/db dir", "--ours-arg", "-n", "--group-by", "1"});
    EXPECT_NE(u.out.find("group corpus: (unlisted)"), std::string::npos) << u.out;
    EXPECT_EQ(Bench({"--group-by", "1,x"}).exit_code, 2);
    EXPECT_EQ(Bench({"--group-by", ""}).exit_code, 2);
}

// --ours2 runs a second runner of ours beside the first, with its own
// options and label; each is compared with the peers, and the first with the
// second.
TEST_F(OcrBenchRun, ASecondRunnerOfOursIsMeasuredBesideTheFirst) {
    // After: perfect on page-0 only. Before: perfect on both, and only with
    // its own option.
    const std::string after =
        Script("after",
               "[ \"$2\" = -n ] || exit 5\n"
               "case \"$3\" in *page-0.tif) exec cat \"${3%.tif}.txt\";; esac\nexit 0");
    const std::string before =
        Script("before", "[ \"$2\" = -x ] || exit 5\nexec cat \"${3%.tif}.txt\"");
    // Each script exits with 5 unless it gets its own option, so options that leaked to the other
    // runner or were lost would show up as failures.
    const auto r =
        Bench({"--engines", "ours,ocrad", "--ours", after, "--ours-arg", "-n", "--ours-label",
               "after", "--ours2", before, "--ours2-arg", "-x", "--ours2-label", "before",
               "--ocrad", "/nonexistent/ocrad", "--keep", dir_.file("runs"), "--per-page"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    const size_t a = r.out.find("| after      | 2     | ");
    const size_t b = r.out.find("| before     | 2     | 100.00%       | 100.00%");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(b, std::string::npos) << r.out;
    EXPECT_LT(a, b) << "the second runner's row follows the first";
    // The figure for "after" depends on how long the two texts are, so the test only requires that
    // it stays short of 100%.
    EXPECT_EQ(r.out.find("| after      | 2     | 100.00%"), std::string::npos) << r.out;

    // after / before is below 1; before has its own ratios, without after.
    const size_t ours_ratios = r.out.find("ratios, after / peer");
    const size_t second_ratios = r.out.find("ratios, before / peer");
    ASSERT_NE(ours_ratios, std::string::npos) << r.out;
    ASSERT_NE(second_ratios, std::string::npos) << r.out;
    // In the first runner's ratios the second one is a peer: "after" reads one page of two and
    // "before" reads both, so the ratio starts with "0.".
    EXPECT_NE(r.out.find("| before     | 0.", ours_ratios), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("| after      |", second_ratios), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("| ocrad      | n/a: ocrad not available", second_ratios),
              std::string::npos)
        << r.out;
    // The folders under --keep are named after the labels. "after" prints nothing for page-1, but
    // its file must still exist.
    EXPECT_TRUE(std::ifstream(dir_.file("runs/before/page-1.txt")).good());
    EXPECT_TRUE(std::ifstream(dir_.file("runs/after/page-1.txt")).good());

    // A missing second runner is named; labels must be plain and distinct.
    const auto missing = Bench({"--engines", "ours", "--ours", before, "--ours-arg", "-x",
                                "--ours2", "/nonexistent/qelrun-before"});
    EXPECT_EQ(missing.exit_code, 0) << missing.err;
    EXPECT_NE(missing.out.find("| ours2      | not available: our command-line runner "
                               "(/nonexistent/qelrun-before) was not found"),
              std::string::npos)
        << missing.out;
    // Refused here are a label equal to the first runner's default, one that would lead out of the
    // --keep folder as a path, and one that is a peer's name.
    EXPECT_EQ(Bench({"--ours2", before, "--ours2-label", "ours"}).exit_code, 2);
    EXPECT_EQ(Bench({"--ours2", before, "--ours2-label", "../x"}).exit_code, 2);
    EXPECT_EQ(Bench({"--ours-label", "tesseract"}).exit_code, 2);
}

// --table-forms measures against the truth as the engine's character table
// writes it: straight quotes, dashes of hyphens, an ellipsis of points.
TEST_F(OcrBenchRun, TableFormsFoldWhatTheCharacterTableCannotWrite) {
    // Only the truth text is replaced; the images can stay as they are because the runner below
    // never looks at its argument.
    for (int i = 0; i < 2; ++i) {
        std::ofstream(dir_.file("page-" + std::to_string(i) + ".txt"), std::ios::trunc)
            << "He said \u201Cyes\u201D \u2014 twice\u2026 it\u2019s 3\u20134\n";
    }
    const std::string runner =
        Script("runner", "echo \"He said \\\"yes\\\" -- twice... it's 3-4\"");
    // The same output is scored twice. Without --table-forms the curly quotes, dashes and ellipsis
    // count as errors; with it the em dash becomes "--", the en dash "-" and the ellipsis "...",
    // which gives 100%.
    const auto raw = Bench({"--engines", "ours", "--ours", runner});
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    EXPECT_EQ(raw.out.find("| ours       | 2     | 100.00%"), std::string::npos) << raw.out;
    const auto folded = Bench({"--engines", "ours", "--ours", runner, "--table-forms"});
    ASSERT_EQ(folded.exit_code, 0) << folded.err;
    EXPECT_NE(folded.out.find("| ours       | 2     | 100.00%       | 100.00%"), std::string::npos)
        << folded.out;
}

// Without --ours the bench runs the build's qelrun in text mode: every page
// is read (whatever the recognizer makes of it) and none fails.
TEST_F(OcrBenchRun, TheDefaultRunnerIsQelrunInTextMode) {
    // No accuracy is checked, since it depends on the recognizer; the row must show two pages, and
    // the output must name the runner and contain no "FAILED".
    const auto r = Bench({"--engines", "ours", "--keep", dir_.file("runs"), "--per-page"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("| ours       | 2     |"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("qelrun"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_TRUE(std::ifstream(dir_.file("runs/ours/page-0.txt")).good());
}

// Ours takes 5 s for 10 pages, 2.000 pages a second, against 0.5 for the peer, so the speed ratio
// is 4.000. Memory is 100 against 400 after division by 1024, a ratio of 0.250. The accuracy
// ratios are 90/95 = 0.947 and 75/90 = 0.833.
TEST(BenchReport, RatiosCompareOursWithEachPeer) {
    EngineResult ours{"ours", true, "", 10, 0, {}, 5.0, 100 * 1024};
    // The first pair holds a total and its errors, (1000 - 100) / 1000 = 90%, while the second
    // holds a total and the number right, 150 / 200 = 75%.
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
