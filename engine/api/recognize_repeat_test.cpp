// A page reads the same however often and wherever it is read: in two fresh
// processes of this test program (each with its own engine start and address
// layout) and in this one; and in one process after another page, and after
// a job on another page was cancelled half-way. "The same" is the whole
// result the public getters give: every region's and line's rectangle, every
// line's text and every style run with its font, attributes and point size,
// compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "api/engine_test_env.h"
#include "platform/base/scoped_env.h"
#include "qel.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;
constexpr uint16_t kPicturesOff = 5;
// Set for the child processes: the page image to read and the file that
// takes what was read.
constexpr const char* kChildPageVar = "QEL_REPEAT_TEST_PAGE";
constexpr const char* kChildResultVar = "QEL_REPEAT_TEST_RESULT";

// Two small pages with bold and italic words, so that the style vote, the
// point sizes and the bold weight all have work.
constexpr const char* kPageA =
    "Seven \\bshort words\\b stand in line.\n\nA second \\iblock of text\\i holds more.\n"
    "Its last line ends here.\n";
constexpr const char* kPageB =
    "# A Heading\n\nThe boats stayed in \\bport\\b all winter.\n"
    "Every \\imorning\\i the team measured the depth.\n";

std::string RectText(const QelRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// The page's result as the getters give it, one line of text per region,
// text line and style run.
std::string Result(QelPage page) {
    std::string out;
    for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        QelRect rect{};
        QelRgnRectGet(region, &rect);
        out += "region " + RectText(rect) + "\n";
        for (uint16_t n = 0; n < QelRgnLineTotalGet(region); ++n) {
            QelLine line = QelRgnLineNGet(region, n);
            QelLineRectGet(line, &rect);
            char buffer[1100] = {};
            const uint16_t length = QelLineTextGet(line, buffer);
            out += " line " + RectText(rect) + " [" + std::string(buffer, length) + "]\n";
            for (uint16_t k = 0; k < QelLineStyleRunTotalGet(line); ++k) {
                uint16_t start = 0;
                uint16_t run = 0;
                QelStyle style = QelLineStyleRunNGet(line, k, &start, &run);
                out += "  run " + std::to_string(start) + "+" + std::to_string(run) + " font " +
                       std::to_string(QelStyleFontGet(style)) + " attr " +
                       std::to_string(QelStyleAttrGet(style)) + " size " +
                       std::to_string(QelStylePtSizeGet(style)) + "\n";
            }
        }
    }
    return out;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecognizeRepeatTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        ASSERT_EQ(QelClientLocatePicturesSet(client_, kPicturesOff), 0);
    }
    // Renders the text into `dir` (page.tif) and answers the image's path.
    static std::string Render(const scrivix::testing::TempDir& dir, const char* body) {
        const std::string text = dir.file("body.txt");
        std::ofstream(text) << body;
        std::string error;
        EXPECT_TRUE(testing::RenderPage(
            dir, {"--text", text, "--markup", "--paper", "letter", "--dpi", "200", "--size", "12"},
            &error))
            << error;
        return dir.file("page.tif");
    }
    QelPage Load(const std::string& tif) {
        QelPage page = reinterpret_cast<QelPage>(InsertLocked());
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(page), tif.c_str(), 1, 0), 0);
        return page;
    }
    // Steps the job to its end; the last answer, and the calls it took.
    QelStatus Recognize(QelPage page, int* calls = nullptr) {
        QelStatus st = 0;
        int n = 0;
        while (st == 0 && n < kStepLimit) {
            st = QelPageRecognize(page, client_);
            ++n;
        }
        if (calls != nullptr) {
            *calls = n;
        }
        return st;
    }
    scrivix::testing::TempDir dir_a_;
    scrivix::testing::TempDir dir_b_;
};

// Run as the parent, the test starts this program twice more on itself with
// the page named in the environment; run so, it reads that page and writes
// the result.
TEST_F(RecognizeRepeatTest, TwoProcessesAndThisOneReadAPageAlike) {
    if (const char* child_page = std::getenv(kChildPageVar); child_page != nullptr) {
        QelPage page = Load(child_page);
        ASSERT_EQ(Recognize(page), QelRecognizeDone);
        const char* result_path = std::getenv(kChildResultVar);
        ASSERT_NE(result_path, nullptr);
        std::ofstream(result_path, std::ios::binary) << Result(page);
        return;
    }
    const std::string tif = Render(dir_a_, kPageA);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter =
        std::string("--gtest_filter=") +
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::vector<std::string> results;
    for (int k = 0; k < 2; ++k) {
        const std::string result_path = dir_a_.file("result" + std::to_string(k) + ".txt");
        ::platform::testing::ScopedEnv env;
        env.Set(kChildPageVar, tif);
        env.Set(kChildResultVar, result_path);
        env.Clear("GTEST_OUTPUT");
        const scrivix::testing::ProgramResult r = scrivix::testing::RunProgram({self, filter});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        results.push_back(FileText(result_path));
    }
    // The page reads as its words (the markup's words, whatever their case).
    ASSERT_NE(results[0].find("line"), std::string::npos) << results[0];
    EXPECT_NE(results[0].find("stand in line"), std::string::npos) << results[0];
    EXPECT_EQ(results[1], results[0]);

    QelPage page = Load(tif);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Result(page), results[0]);
}

TEST_F(RecognizeRepeatTest, APageReadsTheSameAfterAnotherPageAndAfterACancelledJob) {
    const std::string tif_a = Render(dir_a_, kPageA);
    const std::string tif_b = Render(dir_b_, kPageB);
    QelPage a = Load(tif_a);
    ASSERT_EQ(Recognize(a), QelRecognizeDone);
    const std::string first = Result(a);
    ASSERT_NE(first.find("stand in line"), std::string::npos) << first;

    QelPage b = Load(tif_b);
    int calls = 0;
    ASSERT_EQ(Recognize(b, &calls), QelRecognizeDone);
    ASSERT_NE(Result(b), first);
    ASSERT_GT(calls, 4);

    // Page A again, as a new page of the same image.
    QelPage again = Load(tif_a);
    ASSERT_EQ(Recognize(again), QelRecognizeDone);
    EXPECT_EQ(Result(again), first);

    // B's job cancelled half-way, then A read once more.
    for (int i = 0; i < calls / 2; ++i) {
        ASSERT_EQ(QelPageRecognize(b, client_), 0) << "call " << i;
    }
    ASSERT_EQ(QelPageRecognizeCancel(b, client_), 0);
    ASSERT_EQ(Recognize(a), QelRecognizeDone);
    EXPECT_EQ(Result(a), first);
}

}  // namespace
}  // namespace qel
