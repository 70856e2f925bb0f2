/*
 * Checks the segmenter's pools through their public calls, reading the manager's tables and the
 * segmenter's global state to see what each call changed. A pool serves two glyphs, one taking
 * memory upward from the front and one downward from the back, both charging a single free count.
 * The tests follow a side from opening through allocation, cursor rewinds and release, then force
 * shortages by overfilling a pool, lowering the memory ceiling or failing a chosen request. The
 * fixture rebuilds the global memory state around each test and compares live handles and blocks
 * before and after, so a leak on any tested path fails that test.
 */
#include "passes/seg_pools.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"

namespace qel {
namespace {

// Handle numbers start at 1, so the loop begins there and includes kMemHandleCount itself. An
// entry is in use exactly when its address is set.
int LiveHandles() {
    const MemState& s = MemStateGet();
    int n = 0;
    for (int i = 1; i <= kMemHandleCount; ++i) {
        if (s.handles[i].address != nullptr) {
            ++n;
        }
    }
    return n;
}

int LiveBlocks() {
    const MemState& s = MemStateGet();
    int n = 0;
    for (const MemBlockEntry& e : s.blocks) {
        if (e.address != nullptr) {
            ++n;
        }
    }
    return n;
}

class SegPoolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), kOk);
        ASSERT_EQ(MemHandleTableInit(), kOk);
        SegPoolsReset();
        // The baseline is taken after both tables are up, so whatever they hold for themselves is
        // not mistaken for a leak in TearDown.
        handles_ = LiveHandles();
        blocks_ = LiveBlocks();
    }
    void TearDown() override {
        // Pool 0 stays allocated after both its sides are released, so the pools must be freed
        // explicitly before the counts are compared with the baseline.
        SegPoolsFree();
        for (const SegPool& pool : SegmenterGet().pools) {
            EXPECT_EQ(pool.block, 0) << "a pool outlived SegPoolsFree";
        }
        EXPECT_EQ(LiveHandles(), handles_);
        EXPECT_EQ(LiveBlocks(), blocks_);
        MemFailAfterSet(0);
        MemHandleTableFree();
        MemHeapTableFree();
        MemStateReset();
    }
    // Ceiling that leaves `room` bytes once the manager has given up its
    // emergency reserve.
    static void RoomLeave(uint64_t room) {
        // The reserve is counted in the held bytes while the manager has it, so it is subtracted
        // first. With 50,000 bytes held, 4,000 of them reserve, a room of 30,000 would give a
        // ceiling of 76,000.
        uint64_t held = MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
        MemCeilingSet(held + room);
    }

    SegJump jump_{};
    int handles_ = 0;
    int blocks_ = 0;
};

TEST_F(SegPoolsTest, SidesShareOnePoolAndGrowTowardEachOther) {
    uint16_t front = 0, back = 0;
    SegState* sf = nullptr;
    SegState* sb = nullptr;
    ASSERT_EQ(SegPoolSideOpen(&jump_, &front, &sf), kOk);
    ASSERT_EQ(SegPoolSideOpen(&jump_, &back, &sb), kOk);
    EXPECT_EQ(front, 0);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(sf->side, 0);
    EXPECT_EQ(sb->side, 1);
    const SegPool& pool = SegmenterGet().pools[0];
    // Opening both sides costs the pool nothing: the SegState records live in a separate state
    // block.
    EXPECT_EQ(pool.size, pool.free);
    EXPECT_GE(pool.size, kSegPoolRequest - kSegAlign);

    struct Case {
        uint16_t side;
        uint32_t n;
    };
    // With 16-byte alignment these requests take 16, 16, 32, 32, 16 and 16 bytes, 128 in all. They
    // cover sizes just above a multiple, just below one and exactly on one, alternating sides so
    // that both draw on the same free count.
    const Case cases[] = {{0, 1}, {1, 3}, {0, 30}, {1, 17}, {0, 14}, {1, 16}};
    uint32_t taken = 0;
    uint8_t* last_front = nullptr;
    // The back side starts at the pool's end, so its first block must finish exactly there and
    // each later one where the previous block began.
    uint8_t* last_back = pool.base + pool.size;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " n " << c.n);
        auto* p = static_cast<uint8_t*>(SegPoolAlloc(c.side, c.n));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kSegAlign, 0u);
        uint32_t aligned = static_cast<uint32_t>((c.n + kSegAlign - 1) / kSegAlign * kSegAlign);
        taken += aligned;
        if (c.side == 0) {
            EXPECT_TRUE(last_front == nullptr || p > last_front);
            last_front = p;
            EXPECT_EQ(SegPoolCursorGet(0), p + aligned);
        } else {
            EXPECT_EQ(p + aligned, last_back);
            last_back = p;
        }
        EXPECT_EQ(pool.free, pool.size - taken);
    }
    // A third glyph gets a new pool; the first pool has no free side.
    uint16_t third = 0;
    SegState* st = nullptr;
    ASSERT_EQ(SegPoolSideOpen(&jump_, &third, &st), kOk);
    // Pool p owns sides 2p (front) and 2p + 1 (back), so side 2 is the front of pool 1.
    EXPECT_EQ(third, 2);
}

TEST_F(SegPoolsTest, ReserveTakeAndCursorSetKeepTheFreeCount) {
    uint16_t front = 0, back = 0;
    SegState* s = nullptr;
    ASSERT_EQ(SegPoolSideOpen(&jump_, &front, &s), kOk);
    ASSERT_EQ(SegPoolSideOpen(&jump_, &back, &s), kOk);
    const SegPool& pool = SegmenterGet().pools[0];
    uint32_t free0 = pool.free;

    // On the front side a reserve only checks for room and answers the cursor. The charge comes
    // with the take, for the size really used: 100 bytes round up to 112, whatever was reserved.
    void* r = SegPoolReserve(front, 1000);
    EXPECT_EQ(r, SegPoolCursorGet(front));
    EXPECT_EQ(pool.free, free0);
    void* t = SegPoolTake(front, 100);
    EXPECT_EQ(t, r);
    EXPECT_EQ(pool.free, free0 - 112);

    uint8_t* mark = SegPoolCursorGet(front);
    SegPoolAlloc(front, 64);
    // Moving the cursor back to a mark returns the 64 bytes to the free count, which is how a
    // whole run of records is dropped at once.
    SegPoolCursorSet(front, mark);
    EXPECT_EQ(pool.free, free0 - 112);

    // The back side's reserve is an allocation; its take does nothing.
    void* rb = SegPoolReserve(back, 48);
    // A block that grows downward has a start that depends on its size, so it must be allocated at
    // once. The free count is now down by 112 + 48 = 160.
    EXPECT_EQ(rb, SegPoolCursorGet(back));
    EXPECT_EQ(pool.free, free0 - 160);
    EXPECT_EQ(SegPoolTake(back, 48), nullptr);
    EXPECT_EQ(pool.free, free0 - 160);
    uint8_t* bmark = SegPoolCursorGet(back);
    SegPoolAlloc(back, 32);
    SegPoolCursorSet(back, bmark);
    EXPECT_EQ(pool.free, free0 - 160);

    EXPECT_FALSE(SegPoolShort(front, pool.free));
    EXPECT_TRUE(SegPoolShort(front, pool.free + 1));
}

TEST_F(SegPoolsTest, OverflowThrowsToTheSidesRecoveryPointAndChangesNothing) {
    // Each side gets its own recovery point, so the caught exception shows whose was used.
    SegJump front_jump{}, back_jump{};
    uint16_t front = 0, back = 0;
    SegState* sf = nullptr;
    SegState* sb = nullptr;
    ASSERT_EQ(SegPoolSideOpen(&front_jump, &front, &sf), kOk);
    ASSERT_EQ(SegPoolSideOpen(&back_jump, &back, &sb), kOk);
    const SegPool& pool = SegmenterGet().pools[0];
    SegPoolAlloc(front, 160);
    sf->height = 33;
    sf->splits = reinterpret_cast<SegSplit*>(SegPoolCursorGet(front));
    uint32_t free_before = pool.free;
    uint8_t* front_before = pool.front;
    uint8_t* back_before = pool.back;

    struct Case {
        uint16_t side;
        SegJump* jump;
        bool reserve;
    };
    const Case cases[] = {{0, &front_jump, false},
                          {1, &back_jump, false},
                          {0, &front_jump, true},
                          {1, &back_jump, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " reserve " << c.reserve);
        try {
            if (c.reserve) {
                SegPoolReserve(c.side, free_before + 1);
            } else {
                SegPoolAlloc(c.side, free_before + 1);
            }
            ADD_FAILURE() << "no jump";
        } catch (const SegAbandoned& e) {
            EXPECT_EQ(e.jump(), c.jump);
            EXPECT_EQ(e.value(), -1);
        }
        EXPECT_EQ(pool.free, free_before);
        EXPECT_EQ(pool.front, front_before);
        EXPECT_EQ(pool.back, back_before);
    }
    EXPECT_EQ(sf->height, 33);
    EXPECT_EQ(sf->side, 0);
    // The whole rest can still be had.
    EXPECT_NE(SegPoolAlloc(back, free_before), nullptr);
    // The pool's size and every charge are multiples of kSegAlign, so the remainder is too, and
    // taking it needs no rounding beyond the end.
    EXPECT_EQ(pool.free, 0u);
}

TEST_F(SegPoolsTest, PoolZeroSurvivesBothReleasesOthersGoWithTheirSecondSide) {
    SegState* states[kSegPoolCount * 2] = {};
    uint16_t sides[kSegPoolCount * 2] = {};
    for (int i = 0; i < kSegPoolCount * 2; ++i) {
        ASSERT_EQ(SegPoolSideOpen(&jump_, &sides[i], &states[i]), kOk) << i;
        EXPECT_EQ(sides[i], i);
        // Something is taken from each side so that the later check of a fully free pool 0 proves
        // the release gave it back.
        SegPoolAlloc(sides[i], 100);
    }
    uint16_t none = 0;
    SegState* s = nullptr;
    EXPECT_EQ(SegPoolSideOpen(&jump_, &none, &s), kSegPoolUnavailable);
    EXPECT_EQ(none, kSegNoSide);
    EXPECT_EQ(s, nullptr);

    SegPool* pools = SegmenterGet().pools;
    for (int p = 0; p < kSegPoolCount; ++p) {
        SCOPED_TRACE(testing::Message() << "pool " << p);
        // The back side goes first: its cursor becomes null, which marks the side as free, while
        // the pool must stay for the front side's memory.
        SegStateRelease(states[2 * p + 1]);
        EXPECT_NE(pools[p].block, 0) << "destroyed while its front side is held";
        EXPECT_EQ(pools[p].back, nullptr);
        SegStateRelease(states[2 * p]);
        if (p == 0) {
            EXPECT_NE(pools[0].block, 0);
            EXPECT_EQ(pools[0].free, pools[0].size);
            EXPECT_EQ(pools[0].front, nullptr);
        } else {
            EXPECT_EQ(pools[p].block, 0);
        }
    }
    // Pool 0 is taken again first.
    ASSERT_EQ(SegPoolSideOpen(&jump_, &none, &s), kOk);
    EXPECT_EQ(none, 0);
}

TEST_F(SegPoolsTest, ASideIsTakenOnlyWithTheMinimumFree) {
    uint16_t a = 0, b = 0;
    SegState* s = nullptr;
    ASSERT_EQ(SegPoolSideOpen(&jump_, &a, &s), kOk);
    const SegPool& pool = SegmenterGet().pools[0];
    // Leaves at most one alignment unit less than the minimum, the closest case in which the back
    // side must be refused although nobody holds it.
    SegPoolAlloc(a, pool.free - (kSegPoolMinimum - kSegAlign));
    ASSERT_EQ(SegPoolSideOpen(&jump_, &b, &s), kOk);
    EXPECT_EQ(b, 2) << "pool 0 has less than the minimum free";
    // Rewinding the front cursor makes nearly the whole pool free again. With pool 1's only side
    // released as well, the next opening must choose side 1 of pool 0 over a new pool.
    SegPoolCursorSet(a, pool.base + kSegAlign);
    SegStateRelease(SegmenterGet().pools[1].states);
    ASSERT_EQ(SegPoolSideOpen(&jump_, &b, &s), kOk);
    EXPECT_EQ(b, 1);
}

TEST_F(SegPoolsTest, CreationFallsBackToTheMinimumAndNeverBelow) {
    struct Case {
        const char* name;
        uint64_t room;
        uint32_t least_size;  // 0: creation fails
    };
    // A pool that is created must measure between least_size and room: with 30,000 bytes left,
    // anything from 24,000 to 30,000 passes. Below the minimum no pool may be made at all.
    const Case cases[] = {
        {"plenty", 1 << 20, kSegPoolRequest - kSegAlign},
        {"room for 30,000", 30000, 24000},
        {"room for the minimum only", kSegPoolMinimum + 200, kSegPoolMinimum - kSegAlign},
        {"less than the minimum", kSegPoolMinimum - 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegPoolsReset();
        MemCeilingSet(kMemDefaultCeiling);
        RoomLeave(c.room);
        int handles = LiveHandles();
        int blocks = LiveBlocks();
        uint16_t side = 0;
        SegState* s = nullptr;
        Status st = SegPoolSideOpen(&jump_, &side, &s);
        const SegPool& pool = SegmenterGet().pools[0];
        if (c.least_size == 0) {
            EXPECT_EQ(st, kSegPoolUnavailable);
            EXPECT_EQ(pool.block, 0);
            EXPECT_EQ(LiveHandles(), handles) << "state handle left behind";
            EXPECT_EQ(LiveBlocks(), blocks);
        } else {
            ASSERT_EQ(st, kOk);
            EXPECT_GE(pool.size, c.least_size);
            EXPECT_LE(pool.size, c.room);
            EXPECT_EQ(pool.size % kSegAlign, 0u);
            SegStateRelease(s);
            EXPECT_NE(pool.block, 0);
            SegPoolsFree();
        }
        MemCeilingSet(kMemDefaultCeiling);
    }
}

TEST_F(SegPoolsTest, EveryFailedRequestOfCreationLeavesNothingHeld) {
    for (uint32_t n = 1; n < 20; ++n) {
        SCOPED_TRACE(testing::Message() << "request " << n << " fails");
        SegPoolsReset();
        // Makes the n-th request from here fail. Success is accepted too, since creation can fall
        // back to a smaller size or make fewer than n requests; either way nothing may stay held
        // afterwards.
        MemFailAfterSet(n);
        uint16_t side = 0;
        SegState* s = nullptr;
        Status st = SegPoolSideOpen(&jump_, &side, &s);
        // Disarmed at once, so that a countdown not yet used up cannot strike a later call.
        MemFailAfterSet(0);
        if (st == kOk) {
            SegPoolsFree();
        } else {
            EXPECT_EQ(st, kSegPoolUnavailable);
        }
        EXPECT_EQ(LiveHandles(), handles_);
        EXPECT_EQ(LiveBlocks(), blocks_);
    }
}

TEST_F(SegPoolsTest, FreeListsGoBackIntoTheStateHoweverTheCallEnds) {
    uint16_t side = 0;
    SegState* s = nullptr;
    ASSERT_EQ(SegPoolSideOpen(&jump_, &side, &s), kOk);
    auto* boundary = SegPoolNew<SegBoundary>(side);
    auto* piece = SegPoolNew<SegPiece>(side);
    try {
        SegJumpScope scope(&jump_);
        SegWorkGuard work(s);
        // The list heads are set in the global segmenter after the guard has begun work, so the
        // state does not have them yet. Unwinding destroys the guard before the jump scope, and it
        // is the guard that must store them in the state.
        SegmenterGet().boundary_free = boundary;
        SegmenterGet().piece_free = piece;
        SegAbandon();
    } catch (const SegAbandoned& e) {
        EXPECT_EQ(e.jump(), &jump_);
    }
    EXPECT_EQ(s->boundary_free, boundary);
    EXPECT_EQ(s->piece_free, piece);
    EXPECT_EQ(SegmenterGet().state, nullptr);
    EXPECT_EQ(SegmenterGet().jump, nullptr);
}

}  // namespace
}  // namespace qel
