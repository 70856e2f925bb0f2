// Tests of movable handles: the table and its cursor, locking, discarding,
// compaction of handle heaps and the moving test modes.
#include "foundation/mem_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "foundation/mem_poison.h"
#include "foundation/mem_test_fixture.h"

namespace qel {
namespace {

using testing::MemTest;

// Shared helpers for both fixtures. They check with EXPECT, so a failed helper reports its error
// and the test body still carries on.
class MemHandleTest : public MemTest {
  protected:
    // Fills the whole block under a lock and gives the handle back unlocked, so compaction is free
    // to move or discard it right away.
    MemHandleId Handle(MemHeapId heap, uint16_t flags, uint32_t size, uint8_t fill) {
        MemHandleId id = 0;
        EXPECT_EQ(MemHandleAlloc(heap, flags, size, &id), kOk);
        uint8_t* p = Lock(id);
        std::memset(p, fill, size);
        EXPECT_EQ(MemHandleUnlock(id), kOk);
        return id;
    }
    // Leaves the handle locked; the caller owes one MemHandleUnlock for it. A size of 0 means that
    // a discarded handle is not refilled, and the answer is then null.
    uint8_t* Lock(MemHandleId id) {
        void* p = nullptr;
        EXPECT_EQ(MemHandleLock(id, 0, &p), kOk);
        return static_cast<uint8_t*>(p);
    }
    // The handle's bytes all hold `fill`, read under a lock.
    bool Holds(MemHandleId id, uint32_t size, uint8_t fill) {
        // The address is fetched afresh here, so the check holds wherever the block has moved
        // since it was filled.
        uint8_t* p = Lock(id);
        bool ok = p != nullptr;
        for (uint32_t i = 0; ok && i < size; ++i) {
            ok = p[i] == fill;
        }
        MemHandleUnlock(id);
        return ok;
    }
    // Reads the table entry directly instead of locking, because a lock and unlock could itself
    // move the block in the move-on-unlock mode.
    const uint8_t* Address(MemHandleId id) { return MemStateGet().handles[id].address; }
};

TEST_F(MemHandleTest, TableHoldsFiveHundredAndTheCursorWraps) {
    std::vector<MemHandleId> ids;
    for (int i = 0; i < kMemHandleCount; ++i) {
        MemHandleId id = 0;
        ASSERT_EQ(MemHandleAlloc(0, 0, 16, &id), kOk);
        // Ids are table positions counted from 1, so a fresh table hands them out in order up to
        // 500.
        ASSERT_EQ(id, i + 1);
    }
    // Starts at a value other than 0 so that the check below proves the failed call cleared it.
    MemHandleId id = 9;
    EXPECT_EQ(MemHandleAlloc(0, 0, 16, &id), kMemOutOfMemory);
    EXPECT_EQ(id, 0);
    // Entry 7 is now the one free place and lies behind the cursor, so the search has to pass the
    // table's end and start over to find it.
    ASSERT_EQ(MemHandleFree(7), kOk);
    ASSERT_EQ(MemHandleAlloc(0, 0, 16, &id), kOk);
    EXPECT_EQ(id, 7);
}

TEST_F(MemHandleTest, ErrorCodes) {
    MemHandleId kept = Handle(0, kMemKeep, 32, 1);
    MemHandleId locked = Handle(0, kMemDiscardable, 32, 2);
    // This lock is held to the end of the test; the two refusals for a locked handle depend on it.
    ASSERT_NE(Lock(locked), nullptr);
    void* p = nullptr;
    struct Case {
        const char* what;
        Status got;
        Status want;
    } cases[] = {
        {"free locked", MemHandleFree(locked), kMemHandleLockedOrEmpty},
        {"discard locked", MemHandleDiscard(locked), kMemDiscardRefused},
        {"discard kept", MemHandleDiscard(kept), kMemDiscardRefused},
        {"unlock unlocked", MemHandleUnlock(kept), kMemHandleNotLocked},
        {"lock id 0", MemHandleLock(0, 0, &p), kMemHandleBadId},
        {"lock id 501", MemHandleLock(501, 0, &p), kMemHandleBadId},
        {"free id 0", MemHandleFree(0), kMemHandleBadId},
        {"unlock id 501", MemHandleUnlock(501), kMemHandleBadId},
        {"discard id 501", MemHandleDiscard(501), kMemHandleBadId},
        {"lock a free entry", MemHandleLock(400, 0, &p), kMemHandleBadId},
        {"free a free entry", MemHandleFree(400), kMemHandleLockedOrEmpty},
        {"alloc from a plain heap", MemHandleAlloc(MemStateGet().descriptors[1].next, 0, 8, &kept),
         kMemOutOfMemory},
        {"destroy a plain heap", MemHandleHeapDestroy(0), kHeapBad},
    };
    // The calls already ran, in the order written, while the array was initialised; here the
    // answers are just compared. The order matters because the plain-heap case passes kept as its
    // output, after the rows that still need its value.
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what;
    }
}

TEST_F(MemHandleTest, DiscardedHandleIsRefilledOnLock) {
    MemHandleId id = Handle(0, kMemDiscardable, 100, 5);
    ASSERT_EQ(MemHandleDiscard(id), kOk);
    EXPECT_EQ(MemHandleDiscard(id), kMemDiscardRefused);  // already discarded
    // Any non-null value will do: it shows that the lock below really writes null.
    void* p = &id;
    EXPECT_EQ(MemHandleLock(id, 0, &p), kMemDiscarded);
    EXPECT_EQ(p, nullptr);
    // A non-zero size gives the handle new memory, here 40 bytes instead of the former 100. The
    // answer is still kMemDiscarded, which tells the caller that the old contents are gone, but
    // the lock counts and needs its unlock.
    EXPECT_EQ(MemHandleLock(id, 40, &p), kMemDiscarded);
    ASSERT_NE(p, nullptr);
    std::memset(p, 6, 40);
    EXPECT_EQ(MemHandleUnlock(id), kOk);
    EXPECT_TRUE(Holds(id, 40, 6));
    EXPECT_EQ(MemHandleFree(id), kOk);
}

TEST_F(MemHandleTest, DiscardableSetSwitchesTheChoice) {
    MemHandleId id = Handle(0, kMemKeep, 16, 0);
    EXPECT_EQ(MemHandleDiscard(id), kMemDiscardRefused);
    EXPECT_EQ(MemHandleDiscardableSet(id, kMemDiscardable), kOk);
    EXPECT_EQ(MemHandleDiscard(id), kOk);
    EXPECT_EQ(MemHandleFree(id), kOk);  // a discarded handle can be freed
}

// A full handle heap that cannot grow: A, B, C, D from the top down, A and C
// discardable.
class MemHandleCompactTest : public MemHandleTest {
  protected:
    void SetUp() override {
        MemHandleTest::SetUp();
        // The grow size of 0 keeps the heap at its first 1024 bytes. B's 250 bytes round up to
        // 256, so the four handles take 4 * 256 = 1024 and leave nothing free.
        ASSERT_EQ(MemHandleHeapCreate(0, 1024, 0, &heap_), kOk);
        a_ = Handle(heap_, kMemDiscardable, 256, 0xA);
        b_ = Handle(heap_, kMemKeep, 250, 0xB);
        c_ = Handle(heap_, kMemDiscardable, 256, 0xC);
        d_ = Handle(heap_, kMemKeep, 256, 0xD);
    }
    MemHeapId heap_ = 0;
    MemHandleId a_ = 0, b_ = 0, c_ = 0, d_ = 0;
};

TEST_F(MemHandleCompactTest, FailedAllocationDiscardsAndSlides) {
    const uint8_t* b_before = Address(b_);
    MemHandleId e = 0;
    // The 300 bytes round up to 304. Discarding A and C frees two separate 256-byte holes, which
    // is too little in either one; moving B down joins them into 512 bytes.
    ASSERT_EQ(MemHandleAlloc(heap_, 0, 300, &e), kOk);
    void* p = nullptr;
    EXPECT_EQ(MemHandleLock(a_, 0, &p), kMemDiscarded);
    EXPECT_EQ(MemHandleLock(c_, 0, &p), kMemDiscarded);
    EXPECT_EQ(Address(b_), b_before - 256);  // slid down over C's old place
    EXPECT_TRUE(Holds(b_, 250, 0xB));
    EXPECT_TRUE(Holds(d_, 256, 0xD));
}

TEST_F(MemHandleCompactTest, LockedRangeIsNeverMoved) {
    const uint8_t* b_before = Address(b_);
    // With B pinned between the holes of A and C, they cannot be joined, so 304 bytes fit nowhere
    // although 512 are free.
    ASSERT_NE(Lock(b_), nullptr);
    MemHandleId e = 0;
    EXPECT_EQ(MemHandleAlloc(heap_, 0, 300, &e), kMemOutOfMemory);  // two 256-byte holes
    EXPECT_EQ(Address(b_), b_before);
    EXPECT_EQ(MemHandleUnlock(b_), kOk);
    EXPECT_TRUE(Holds(b_, 250, 0xB));
}

TEST_F(MemHandleCompactTest, NothingDiscardableMeansNothingFreed) {
    // B and D are kept already, so after these two calls the heap has no handle left that
    // compaction may discard.
    ASSERT_EQ(MemHandleDiscardableSet(a_, kMemKeep), kOk);
    ASSERT_EQ(MemHandleDiscardableSet(c_, kMemKeep), kOk);
    EXPECT_EQ(MemHandleHeapCompact(heap_), 0u);
    EXPECT_TRUE(Holds(a_, 256, 0xA));
}

TEST_F(MemHandleCompactTest, DestroyClearsTheHeapsHandles) {
    ASSERT_EQ(MemHandleHeapDestroy(heap_), kOk);
    void* p = nullptr;
    // The handles went with their heap: the id now answers like a table entry that was never
    // allocated.
    EXPECT_EQ(MemHandleLock(a_, 0, &p), kMemHandleBadId);
    MemHandleId id = 0;
    EXPECT_EQ(MemHandleAlloc(heap_, 0, 16, &id), kMemOutOfMemory);
}

TEST_F(MemHandleCompactTest, MoveOnCompactGivesEveryUnlockedHandleANewAddress) {
    // D's 256 bytes at the bottom become the single hole, and with B and C locked below, A is the
    // one handle that can take it.
    ASSERT_EQ(MemHandleFree(d_), kOk);  // room to move into
    ASSERT_EQ(MemHandleDiscardableSet(a_, kMemKeep), kOk);
    ASSERT_EQ(MemHandleDiscardableSet(c_, kMemKeep), kOk);
    ASSERT_NE(Lock(c_), nullptr);
    ASSERT_NE(Lock(b_), nullptr);  // so that nothing moves into A's old place
    const uint8_t* a_before = Address(a_);
    const uint8_t* c_before = Address(c_);
    MemMoveOnCompactSet(true);
    MemHandleHeapCompact(heap_);
    EXPECT_NE(Address(a_), a_before);
    EXPECT_EQ(Address(c_), c_before);  // locked
    EXPECT_TRUE(Holds(a_, 256, 0xA));
#if defined(QEL_MEM_POISONING)
    // Byte 100 lies well inside the 256 bytes A has left, past the free header, so this shows that
    // the vacated block itself is off limits.
    EXPECT_TRUE(__asan_address_is_poisoned(a_before + 100));
#endif
    MemHandleUnlock(c_);
    MemHandleUnlock(b_);
}

#if defined(QEL_MEM_POISONING)
// The point of the moving mode: an address kept past its unlock is caught.
TEST_F(MemHandleTest, StaleAddressAfterAMoveIsCaught) {
    // The threadsafe style runs the test again in a fresh process, so the setup above the death
    // check is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MemHandleId id = Handle(0, 0, 64, 1);
    MemMoveOnUnlockSet(true);
    // The volatile keeps the compiler from dropping the store that the death check relies on.
    volatile uint8_t* stale = Lock(id);
    ASSERT_EQ(MemHandleUnlock(id), kOk);
    EXPECT_DEATH(stale[0] = 2, "use-after-poison");
}
#endif

TEST_F(MemHandleTest, MoveOnUnlockMovesAtCountZero) {
    MemHandleId id = Handle(0, 0, 64, 0x5A);
    MemMoveOnUnlockSet(true);
    uint8_t* first = Lock(id);
    // The second lock raises the count to 2, so the first unlock must leave the block in place and
    // the second one may move it.
    ASSERT_NE(Lock(id), nullptr);
    EXPECT_EQ(MemHandleUnlock(id), kOk);
    EXPECT_EQ(Address(id), first);  // still locked once
    EXPECT_EQ(MemHandleUnlock(id), kOk);
    EXPECT_NE(Address(id), first);
    EXPECT_TRUE(Holds(id, 64, 0x5A));
}

// Random handles in a heap that can grow little, so that allocations keep
// failing into compaction; every handle that was not discarded keeps its
// bytes wherever it moved, and a discarded one asks to be refilled.
TEST_F(MemHandleTest, RandomWorkloadSurvivesCompaction) {
    for (bool move_all : {false, true}) {
        MemMoveOnCompactSet(move_all);
        MemHeapId heap = 0;
        ASSERT_EQ(MemHandleHeapCreate(0, 6000, 3000, &heap), kOk);
        // Counted from what is held once the first segment exists, so the heap gets at most 12000
        // bytes more and soon runs into the ceiling.
        MemCeilingSet(MemHeldBytes() + 12000);
        struct Live {
            MemHandleId id;
            uint32_t size;
            uint8_t fill;
        };
        std::vector<Live> live;
        // Fixed seeds make each round repeat the same sequence, so the step printed on a failure
        // can be reached again.
        std::mt19937 rng(move_all ? 11 : 5);
        int compactions_seen = 0;
        for (int step = 0; step < 2000; ++step) {
            uint32_t r = rng() % 10;
            // Of the ten values, 0 to 4 allocate, 5 to 7 verify a handle and keep it, and 8 and 9
            // verify and free it. An empty list forces an allocation.
            if (r < 5 || live.empty()) {
                uint32_t size = 1 + rng() % 900;
                // The fill runs from 1 to 250 and so is never 0, which lets zeroed memory show up
                // as lost contents.
                auto fill = static_cast<uint8_t>(1 + rng() % 250);
                uint16_t flags = rng() % 2 ? kMemDiscardable : kMemKeep;
                MemHandleId id = 0;
                if (MemHandleAlloc(heap, flags, size, &id) != kOk) {
                    // Counts allocations that failed even after compaction had its chance, not the
                    // compactions themselves.
                    ++compactions_seen;
                    continue;
                }
                std::memset(Lock(id), fill, size);
                ASSERT_EQ(MemHandleUnlock(id), kOk);
                live.push_back({id, size, fill});
                continue;
            }
            size_t i = rng() % live.size();
            void* p = nullptr;
            Status st = MemHandleLock(live[i].id, 0, &p);
            if (st == kMemDiscarded) {
                // The lock asked for size 0, so a discarded handle was not locked and can be freed
                // without an unlock.
                ASSERT_EQ(MemHandleFree(live[i].id), kOk);
            } else {
                ASSERT_EQ(st, kOk);
                auto* bytes = static_cast<uint8_t*>(p);
                for (uint32_t k = 0; k < live[i].size; ++k) {
                    ASSERT_EQ(bytes[k], live[i].fill) << step;
                }
                ASSERT_EQ(MemHandleUnlock(live[i].id), kOk);
                if (r < 8) {
                    continue;
                }
                ASSERT_EQ(MemHandleFree(live[i].id), kOk);
            }
            live.erase(live.begin() + static_cast<ptrdiff_t>(i));
        }
        EXPECT_GT(compactions_seen, 0);
        ASSERT_EQ(MemHandleHeapDestroy(heap), kOk);
        // Lifted again before the next round, whose heap creation would otherwise start under this
        // round's ceiling.
        MemCeilingSet(kMemDefaultCeiling);
    }
}

TEST_F(MemHandleTest, ZeroFilledHandle) {
    // Leaves 0xEE in memory that the next allocation of the same size may reuse, so zeros there
    // must come from the flag.
    MemHandleId dirty = Handle(0, 0, 128, 0xEE);
    ASSERT_EQ(MemHandleFree(dirty), kOk);
    MemHandleId id = 0;
    ASSERT_EQ(MemHandleAlloc(0, kMemZeroFill, 128, &id), kOk);
    EXPECT_TRUE(Holds(id, 128, 0));
}

}  // namespace
}  // namespace qel
