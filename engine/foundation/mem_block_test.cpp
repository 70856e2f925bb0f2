// Tests of the block level: slots, locks, discarding, the reserve, the byte
// ceiling's pressure path and the fail-the-n-th-request hook.
#include "foundation/mem_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/mem_handle.h"
#include "foundation/mem_state.h"
#include "foundation/mem_test_fixture.h"

namespace qel {
namespace {

using testing::MemTest;

class MemBlockTest : public MemTest {};

TEST_F(MemBlockTest, AllocLockUnlockFree) {
    MemSlot slot = 0;
    ASSERT_EQ(MemBlockAlloc(kMemZeroFill, 100, &slot), kOk);
    ASSERT_NE(slot, 0);
    void* p = nullptr;
    ASSERT_EQ(MemBlockLock(slot, 0, &p), kOk);
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> zeros(100, 0);
    EXPECT_EQ(std::memcmp(p, zeros.data(), 100), 0);
    EXPECT_EQ(MemBlockUnlock(slot), kOk);
    EXPECT_EQ(MemBlockUnlock(slot), kOk);  // a zero count stays zero
    EXPECT_EQ(MemBlockFree(slot), kOk);
    EXPECT_EQ(MemBlockLock(slot, 0, &p), kOk);  // a free slot: null address
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(MemBlockFree(0), kOk);
}

TEST_F(MemBlockTest, DiscardedBlockRelocks) {
    MemSlot slot = 0;
    ASSERT_EQ(MemBlockAlloc(kMemDiscardable, 64, &slot), kOk);
    ASSERT_EQ(MemBlockDiscard(slot), kOk);
    void* p = &slot;
    EXPECT_EQ(MemBlockLock(slot, 0, &p), kMemDiscarded);
    EXPECT_EQ(p, &slot);  // untouched
    EXPECT_EQ(MemBlockLock(slot, 32, &p), kMemDiscarded);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 32);
    // The fresh block carries lock count 1, so discard-all leaves it alone.
    EXPECT_EQ(MemBlockDiscardAll(), kOk);
    void* again = nullptr;
    EXPECT_EQ(MemBlockLock(slot, 0, &again), kOk);
    EXPECT_EQ(again, p);
    EXPECT_EQ(MemBlockFree(slot), kOk);
}

TEST_F(MemBlockTest, DiscardOfFreeOrDiscardedSlotFails) {
    MemSlot slot = 0;
    ASSERT_EQ(MemBlockAlloc(kMemDiscardable, 8, &slot), kOk);
    EXPECT_EQ(MemBlockDiscard(slot), kOk);
    EXPECT_EQ(MemBlockDiscard(slot), kMemBlockNotAllocated);
    EXPECT_EQ(MemBlockFree(slot), kOk);
    EXPECT_EQ(MemBlockDiscard(slot), kMemBlockNotAllocated);
    EXPECT_EQ(MemBlockDiscard(0), kMemBlockNotAllocated);
    EXPECT_EQ(MemBlockDiscard(kMemBlockSlots), kMemBlockNotAllocated);
}

TEST_F(MemBlockTest, DiscardAllSparesLockedAndKeptBlocks) {
    MemSlot locked = 0, kept = 0, loose = 0, cleared = 0;
    ASSERT_EQ(MemBlockAlloc(kMemDiscardable, 16, &locked), kOk);
    ASSERT_EQ(MemBlockAlloc(0, 16, &kept), kOk);
    ASSERT_EQ(MemBlockAlloc(kMemDiscardable, 16, &loose), kOk);
    ASSERT_EQ(MemBlockAlloc(kMemDiscardable, 16, &cleared), kOk);
    ASSERT_EQ(MemBlockDiscardableSet(cleared, kMemKeep), kOk);
    void* p = nullptr;
    ASSERT_EQ(MemBlockLock(locked, 0, &p), kOk);
    ASSERT_EQ(MemBlockDiscardAll(), kOk);
    for (MemSlot s : {locked, kept, cleared}) {
        EXPECT_EQ(MemBlockLock(s, 0, &p), kOk) << s;
        EXPECT_NE(p, nullptr);
    }
    EXPECT_EQ(MemBlockLock(loose, 0, &p), kMemDiscarded);
}

TEST_F(MemBlockTest, SlotsRunOutAndFreeSlotsAreReused) {
    std::vector<MemSlot> slots;
    MemSlot slot = 0;
    while (MemBlockAlloc(0, 1, &slot) == kOk) {
        slots.push_back(slot);
    }
    EXPECT_EQ(slot, 0);
    // Three slots hold the descriptor table, the handle table and the default
    // handle heap's segment.
    EXPECT_EQ(slots.size(), size_t{kMemBlockSlots - 1 - 3});
    ASSERT_EQ(MemBlockDiscard(slots[10]), kOk);
    ASSERT_EQ(MemBlockFree(slots[20]), kOk);
    ASSERT_EQ(MemBlockAlloc(0, 1, &slot), kOk);
    EXPECT_EQ(slot, slots[20]);  // the discarded slot is not reused
    EXPECT_EQ(MemBlockAlloc(0, 1, &slot), kMemOutOfMemory);
}

TEST_F(MemBlockTest, ReserveExistsFromTheFirstFree) {
    EXPECT_FALSE(MemReserveHeld());
    MemSlot slot = 0;
    ASSERT_EQ(MemBlockAlloc(0, 10, &slot), kOk);
    uint64_t before = MemHeldBytes();
    ASSERT_EQ(MemBlockFree(slot), kOk);
    EXPECT_TRUE(MemReserveHeld());
    EXPECT_EQ(MemHeldBytes(), before - 10 + kMemReserveBytes);
}

// Under the ceiling the manager discards loose blocks first, then compacts the
// handle heaps, and only then refuses and gives up its reserve, which the next
// free makes again.
TEST_F(MemBlockTest, CeilingPathDiscardsCompactsAndGivesUpTheReserve) {
    MemSlot slot = 0;
    ASSERT_EQ(MemBlockAlloc(0, 10, &slot), kOk);
    ASSERT_EQ(MemBlockFree(slot), kOk);
    ASSERT_TRUE(MemReserveHeld());

    MemSlot loose = 0;
    ASSERT_EQ(MemBlockAlloc(kMemDiscardable, 10000, &loose), kOk);
    // Three discardable handles: two fill the default heap's first segment,
    // the third makes a second segment of 65000 bytes.
    MemHandleId handles[3] = {};
    for (MemHandleId& h : handles) {
        ASSERT_EQ(MemHandleAlloc(0, kMemDiscardable, 60000, &h), kOk);
    }
    MemCeilingSet(MemHeldBytes() + 5000);

    MemSlot first = 0;
    ASSERT_EQ(MemBlockAlloc(0, 12000, &first), kOk);  // after discarding `loose`
    void* p = nullptr;
    EXPECT_EQ(MemBlockLock(loose, 0, &p), kMemDiscarded);
    EXPECT_EQ(MemHandleLock(handles[0], 0, &p), kOk);
    EXPECT_EQ(MemHandleUnlock(handles[0]), kOk);

    MemSlot second = 0;
    ASSERT_EQ(MemBlockAlloc(0, 60000, &second), kOk);  // after compacting the handle heap
    for (MemHandleId h : handles) {
        EXPECT_EQ(MemHandleLock(h, 0, &p), kMemDiscarded);
    }

    uint64_t held = MemHeldBytes();
    MemSlot third = 7;
    EXPECT_EQ(MemBlockAlloc(0, 100000, &third), kMemOutOfMemory);
    EXPECT_EQ(third, 0);
    EXPECT_FALSE(MemReserveHeld());
    EXPECT_EQ(MemHeldBytes(), held - kMemReserveBytes);

    ASSERT_EQ(MemBlockFree(first), kOk);
    EXPECT_TRUE(MemReserveHeld());
}

// Compaction must offer the request plus 4096 bytes, not just the request.
TEST_F(MemBlockTest, CompactionNeedsTheMargin) {
    MemHeapId heap = 0;
    ASSERT_EQ(MemHandleHeapCreate(0, 16, 65000, &heap), kOk);
    MemHandleId h = 0;
    ASSERT_EQ(MemHandleAlloc(heap, kMemDiscardable, 60000, &h), kOk);  // a 65000-byte segment
    MemCeilingSet(MemHeldBytes());
    // Compaction frees the segment, and the reserve is made from it: 57000
    // bytes of room, enough for 55000 but not for 55000 + 4096.
    MemSlot slot = 0;
    EXPECT_EQ(MemBlockAlloc(0, 55000, &slot), kMemOutOfMemory);
    void* p = nullptr;
    EXPECT_EQ(MemHandleLock(h, 0, &p), kMemDiscarded);
    EXPECT_GE(MemCeilingGet() - MemHeldBytes(), 55000u);
    EXPECT_EQ(MemBlockAlloc(0, 55000, &slot), kOk);  // the reserve is gone now
}

TEST_F(MemBlockTest, FailHookFailsExactlyTheNthRequest) {
    MemFailAfterSet(3);
    MemSlot slots[5] = {};
    Status expected[5] = {kOk, kOk, kMemOutOfMemory, kOk, kOk};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(MemBlockAlloc(0, 16, &slots[i]), expected[i]) << i;
    }
    EXPECT_EQ(slots[2], 0);
    EXPECT_EQ(MemRequestCountGet(), 5u);
    MemFailAfterSet(0);
    for (MemSlot s : slots) {
        MemBlockFree(s);
    }
}

// The sweep later jobs run: fail each request of a small job in turn; every
// run ends in success or 0x2001 and, cleaned up, leaves nothing behind.
TEST_F(MemBlockTest, FailHookSweepLeavesNothingBehind) {
    auto job = []() -> Status {
        MemHeapId heap = 0;
        Status st = MemHeapCreate(0, 64, 64, &heap);
        if (st != kOk) {
            return st;
        }
        void* p[4] = {};
        MemHandleId h = 0;
        for (void*& q : p) {
            if (st == kOk) {
                st = MemHeapAlloc(heap, 40, &q);
            }
        }
        if (st == kOk) {
            st = MemHandleAlloc(0, 0, 100, &h);
        }
        MemHandleFree(h);
        MemHeapDestroy(heap);
        return st;
    };
    uint64_t baseline = MemHeldBytes();
    MemFailAfterSet(0);
    ASSERT_EQ(job(), kOk);
    uint32_t requests = MemRequestCountGet();
    ASSERT_GT(requests, 4u);
    for (uint32_t n = 1; n <= requests; ++n) {
        MemFailAfterSet(n);
        Status st = job();
        EXPECT_TRUE(st == kOk || st == kMemOutOfMemory) << n << ": " << st;
        EXPECT_LE(MemHeldBytes(), baseline + kMemReserveBytes) << n;
    }
    MemFailAfterSet(0);
}

TEST(MemStateTest, StartAndStopManyTimes) {
    for (int round = 0; round < 3; ++round) {
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), kOk);
        ASSERT_EQ(MemHandleTableInit(), kOk);
        MemHandleId h = 0;
        ASSERT_EQ(MemHandleAlloc(0, 0, 1000, &h), kOk);
        EXPECT_EQ(h, 1);  // the cursor starts again
        MemHeapId heap = 0;
        ASSERT_EQ(MemHeapCreate(0, 100, 100, &heap), kOk);
        ASSERT_EQ(MemHandleTableFree(), kOk);
        ASSERT_EQ(MemHeapTableFree(), kOk);
        MemStateReset();
        EXPECT_EQ(MemHeldBytes(), 0u);
        EXPECT_EQ(MemCeilingGet(), kMemDefaultCeiling);
    }
}

}  // namespace
}  // namespace qel
