// The deskew job through the exports, in the caller's order: a skewed page is
// straightened and put into the image store, a straight page keeps its first
// pass, special pages end with documented codes, and a sweep of allocation
// failures over a whole job always ends cleanly with the page image intact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "api/engine_test_env.h"
#include "foundation/image_lock.h"
#include "foundation/image_test_support.h"
#include "foundation/mem_state.h"
#include "foundation/progress.h"
#include "qel.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;

class DeskewJobTest : public testing::EngineTest {
  protected:
    // Renders a page with the options into the test's folder; its path.
    std::string Render(const std::vector<std::string>& options) {
        std::string error;
        EXPECT_TRUE(testing::RenderPage(dir_, options, &error)) << error;
        return dir_.file("page.tif");
    }
    QelPage LoadPage(const std::string& path) {
        PageRecord* page = InsertLocked();
        QelPage handle = reinterpret_cast<QelPage>(page);
        EXPECT_EQ(QelImageFileRead(QelPageImageGet(handle), path.c_str(), 1, 0), 0);
        return handle;
    }
    // Runs the job to its end; the last answer and the result array of the
    // last call that answered 0.
    QelStatus RunJob(QelPage page, uint16_t result[5]) {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            uint16_t r[5] = {1, 1, 1, 1, 1};
            st = QelPageDeskew(page, client_, r);
            if (st == 0) {
                std::copy(r, r + 5, result);
            }
        }
        return st;
    }
    scrivix::testing::TempDir dir_;
};

TEST_F(DeskewJobTest, SkewedPageIsStraightenedAndStored) {
    QelPage page = LoadPage(Render({"--skew", "-3", "--sample", "letter", "--dpi", "150"}));
    uint16_t result[5] = {};
    EXPECT_EQ(RunJob(page, result), QelDeskewDone);
    auto skew = static_cast<int16_t>(result[0]);
    EXPECT_NEAR(skew, 1024 * std::tan(3 * M_PI / 180), 3);
    EXPECT_EQ(static_cast<int16_t>(result[4]), 1650);
    auto* p = reinterpret_cast<PageRecord*>(page);
    EXPECT_EQ(QelPageDeskewStatusGet(page), 2);
    EXPECT_NE(p->flags & kPageStraightened, 0);
    EXPECT_EQ(p->first_pass, nullptr);
    EXPECT_EQ(p->skew, skew);
    EXPECT_NE(p->image->state_flags & kImageFileBacked, 0) << "rotated image in the store";
    EXPECT_EQ(QelPageProgressGet(page), 100);
    // A second job finds nothing left to turn.
    EXPECT_EQ(RunJob(page, result), QelDeskewDone);
    EXPECT_EQ(p->skew, 0);
    EXPECT_EQ(result[0], 0);
}

TEST_F(DeskewJobTest, StraightPageKeepsItsFirstPass) {
    QelPage page = LoadPage(Render({"--sample", "prose", "--dpi", "150"}));
    uint16_t result[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(RunJob(page, result), QelDeskewDone);
    for (uint16_t v : result) {
        EXPECT_EQ(v, 0);
    }
    auto* p = reinterpret_cast<PageRecord*>(page);
    EXPECT_NE(p->first_pass, nullptr);
    EXPECT_NE(p->flags2 & kPageFirstPassCurrent, 0);
    EXPECT_EQ(p->flags & kPageStraightened, 0);
}

TEST_F(DeskewJobTest, RefusedCallsAndCancel) {
    PageRecord* unlocked = InsertLocked();
    QelPage page = reinterpret_cast<QelPage>(unlocked);
    EXPECT_EQ(QelPageDeskew(page, nullptr, nullptr), QelErrBadClient);
    EXPECT_EQ(QelPageDeskew(nullptr, client_, nullptr), QelErrBadPage);
    EXPECT_EQ(QelPageDeskew(page, client_, nullptr), QelErrNoPageImage);
    QelClientPageNUnlock(client_, 0);
    EXPECT_EQ(QelPageDeskew(page, client_, nullptr), QelErrPageNotLocked);

    QelPage skewed = LoadPage(Render({"--skew", "4", "--sample", "prose", "--dpi", "150"}));
    ASSERT_EQ(QelPageDeskew(skewed, client_, nullptr), 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(QelPageDeskew(skewed, client_, nullptr), 0);
    }
    EXPECT_EQ(QelPageDeskewCancel(skewed, client_), 0);
    EXPECT_EQ(QelPageDeskewStatusGet(skewed), 0);
    EXPECT_EQ(reinterpret_cast<PageRecord*>(skewed)->first_pass, nullptr);
    uint16_t result[5] = {};
    EXPECT_EQ(RunJob(skewed, result), QelDeskewDone) << "a new job runs after a cancel";
}

// Special pages end with a documented code, never a crash.
TEST_F(DeskewJobTest, SpecialPagesEndWithDocumentedCodes) {
    const std::vector<std::vector<std::string>> renders = {
        {"--fax", "--sample", "letter", "--skew", "2"},
        {"--dpi", "200", "--sample", "prose", "--skew", "-1.5"},
        {"--dpi", "400", "--sample", "prose", "--skew", "1"},
    };
    for (const auto& options : renders) {
        QelPage page = LoadPage(Render(options));
        uint16_t result[5] = {};
        EXPECT_EQ(RunJob(page, result), QelDeskewDone) << options[1];
    }
    // White, black and noise pages drawn by ImageMagick.
    for (const char* pattern : {"xc:white", "xc:black", "plasma:fractal"}) {
        std::string path = dir_.file("special.tif");
        scrivix::testing::ProgramResult r = scrivix::testing::RunProgram(
            {"convert", "-size", "1200x1600", pattern, "-monochrome", "-compress", "Group4", path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        QelPage page = LoadPage(path);
        uint16_t result[5] = {};
        QelStatus st = RunJob(page, result);
        EXPECT_TRUE(st == QelDeskewDone || st == QelErrImageTooLarge) << pattern << std::hex << st;
    }
}

uint64_t HeldBytes() {
    return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
}

// Every allocation of a deskew job fails once in turn (in strides over a
// small skewed page): each run ends with success or 0xF019, gives back all
// its memory when the page goes, and leaves the image either as it was read
// or as the run that succeeded left it.
TEST_F(DeskewJobTest, AllocationFailureSweep) {
    std::string path = Render({"--skew", "3", "--sample", "letter", "--dpi", "100"});
    // A clean run gives the count of requests and the straightened image.
    QelPage page = LoadPage(path);
    uint64_t original = testing::ImageChecksum(reinterpret_cast<PageRecord*>(page)->image);
    uint32_t before = MemRequestCountGet();
    uint16_t result[5] = {};
    ASSERT_EQ(RunJob(page, result), QelDeskewDone);
    uint32_t requests = MemRequestCountGet() - before;
    uint64_t straightened = testing::ImageChecksum(reinterpret_cast<PageRecord*>(page)->image);
    ASSERT_NE(straightened, original);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    ASSERT_EQ(QelClientPageDelete(client_, 0), 0);
    uint64_t baseline = HeldBytes();
    uint32_t stride = std::max<uint32_t>(1, requests / 120);
    RecordProperty("requests", static_cast<int>(requests));
    for (uint32_t n = 1; n <= requests + 1; n += stride) {
        QelPage p = LoadPage(path);
        MemFailAfterSet(n);
        QelStatus st = RunJob(p, result);
        MemFailAfterSet(0);
        EXPECT_TRUE(st == QelDeskewDone || st == QelErrNoMemory)
            << "request " << n << ": " << std::hex << st;
        uint64_t now = testing::ImageChecksum(reinterpret_cast<PageRecord*>(p)->image);
        EXPECT_TRUE(now == original || now == straightened) << "request " << n;
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
        ASSERT_EQ(QelClientPageDelete(client_, 0), 0);
        EXPECT_EQ(HeldBytes(), baseline) << "request " << n;
    }
}

}  // namespace
}  // namespace qel
