// Allocation failures swept over engine start, client creation and a page
// inserted and read: every run ends with success or a documented code and
// gives back every byte it took.
#include <gtest/gtest.h>

#include <string>

#include "api/engine_state.h"
#include "api/qel_test_env.h"
#include "foundation/mem_block.h"
#include "foundation/mem_state.h"
#include "qel.h"

namespace qel {
namespace {

// Bounds each sweep, so a step that never succeeds ends in a failed test and not in an endless
// loop.
constexpr uint32_t kSweepLimit = 4000;

// Leaves out the memory manager's reserve while it is held, so that gaining or losing the reserve
// between two readings does not look like a leak.
uint64_t HeldBytes() {
    return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
}

class EngineMemoryTest : public ::testing::Test {
  protected:
    // A fatal assertion can leave a test with the failure count still armed, so it is disarmed
    // before the engine stops.
    void TearDown() override {
        MemFailAfterSet(0);
        QelTerm();
    }
    QelStatus Init() {
        return QelInit(folders_.ProgramDir().c_str(), folders_.TempDirPath().c_str());
    }
    qel_test::EngineFolders folders_;
};

// Moves the failing request one further on each round until a start succeeds. After a refused
// start the plain total must be 0, reserve included, because a stopped engine may hold nothing.
TEST_F(EngineMemoryTest, InitUnderAllocationFailuresEndsStartedOrStopped) {
    bool started = false;
    for (uint32_t n = 1; n < kSweepLimit && !started; ++n) {
        MemFailAfterSet(n);
        QelStatus st = Init();
        MemFailAfterSet(0);
        if (st == 0) {
            started = true;
            break;
        }
        ASSERT_EQ(st, QelErrInit) << "request " << n;
        EXPECT_EQ(MemHeldBytes(), 0u) << "request " << n;
        EXPECT_EQ(folders_.TempEntries(), 0u) << "request " << n;
        EXPECT_FALSE(EngineStateGet().registered) << "request " << n;
    }
    EXPECT_TRUE(started);
}

TEST_F(EngineMemoryTest, ClientCreateUnderAllocationFailures) {
    ASSERT_EQ(Init(), 0);
    // Measured after the start, so that only what client creation takes is compared.
    uint64_t baseline = HeldBytes();
    size_t entries = std::distance(std::filesystem::directory_iterator(EngineStateGet().temp_dir),
                                   std::filesystem::directory_iterator());
    QelClient client = nullptr;
    for (uint32_t n = 1; n < kSweepLimit; ++n) {
        MemFailAfterSet(n);
        QelStatus st = QelClientCreate(&client);
        MemFailAfterSet(0);
        if (st == 0) {
            break;
        }
        ASSERT_EQ(st, QelErrNoMemory) << "request " << n;
        EXPECT_EQ(client, nullptr);
        EXPECT_EQ(HeldBytes(), baseline) << "request " << n;
        size_t now = std::distance(std::filesystem::directory_iterator(EngineStateGet().temp_dir),
                                   std::filesystem::directory_iterator());
        EXPECT_EQ(now, entries) << "request " << n << ": store file left behind";
    }
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(QelClientDestroy(client), 0);
    EXPECT_EQ(HeldBytes(), baseline);
}

// Page steps may pass on a lower layer's own out-of-memory code, so three codes count as
// documented besides success.
bool PageStepAnswerDocumented(QelStatus st) {
    return st == 0 || st == QelErrNoMemory || st == kMemOutOfMemory || st == kHeapPoolOutOfMemory;
}

TEST_F(EngineMemoryTest, PageInsertAndReadUnderAllocationFailures) {
    std::string tiff = folders_.temp.file("page.tif");
    ASSERT_TRUE(qel_test::WriteBytes(
        tiff, qel_test::BilevelTiff({{256, 200, 300, 300}, {320, 120, 204, 98}})));
    ASSERT_EQ(Init(), 0);
    QelClient client = nullptr;
    ASSERT_EQ(QelClientCreate(&client), 0);
    uint64_t baseline = HeldBytes();
    bool completed = false;
    for (uint32_t n = 1; n < kSweepLimit && !completed; ++n) {
        MemFailAfterSet(n);
        QelStatus st = QelClientPageInsert(client, 0);
        // Starts nonzero, so it reads as not locked until the lock call answers 0.
        QelStatus locked = 1;
        QelPage page = nullptr;
        if (st == 0) {
            locked = QelClientPageNLock(client, 0, &page);
            if (locked == 0) {
                st = QelImageFileRead(QelPageImageGet(page), tiff.c_str(), 1, 0);
                if (st == 0) {
                    st = QelImageFileRead(QelPageImageGet(page), tiff.c_str(), 1, 1);
                }
            } else {
                st = locked;
            }
        }
        // Success alone does not end the sweep, since a step may get by despite a refused request.
        // The run must also have made fewer requests than n: one that makes 50 completes at n =
        // 51. The count is read before the failure setting is cleared.
        completed = st == 0 && MemRequestCountGet() < n;
        MemFailAfterSet(0);
        ASSERT_TRUE(PageStepAnswerDocumented(st)) << "request " << n << ": " << std::hex << st;
        // Clears up after whichever step failed: no page if the insert did, a page without a lock
        // if the lock did. Locks are given back first, then the page is deleted, and only then are
        // the bytes compared.
        while (QelClientPageTotalGet(client) > 0) {
            while (QelPageLockCountGet(QelClientPageNGet(client, 0)) > 0) {
                QelClientPageNUnlock(client, 0);
            }
            ASSERT_EQ(QelClientPageDelete(client, 0), 0) << "request " << n;
        }
        EXPECT_EQ(HeldBytes(), baseline) << "request " << n;
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(QelClientDestroy(client), 0);
}

}  // namespace
}  // namespace qel
