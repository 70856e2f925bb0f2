/*
 * Hands out short-lived memory to glyph states from blocks that each serve two owners, one growing
 * up from the bottom and one growing down from the top. Opening a side picks a pool, creating it
 * on first use, and yields a side id that allocation, cursor and release calls decode back into a
 * pool and an end. Both ends draw on one free count, which keeps the two cursors from crossing. A
 * glyph's lists are copied into the shared record while it is worked on and copied back at the
 * end.
 */
#include "passes/seg_pools.h"

#include <algorithm>

namespace qel {
namespace {

SegmenterState g_segmenter;

// Computed in 64 bits so a huge n cannot wrap to a small amount. It is capped at the largest
// aligned 32-bit value, which exceeds what a pool holds and so ends as a shortage. With an
// alignment of 16, 17 becomes 32 and 0 stays 0.
uint32_t AlignUp(uint32_t n) {
    uint64_t a = (uint64_t{n} + kSegAlign - 1) / kSegAlign * kSegAlign;
    return a > UINT32_MAX ? UINT32_MAX - (UINT32_MAX % kSegAlign) : static_cast<uint32_t>(a);
}

SegPool& PoolOf(uint16_t side) {
    return SegmenterGet().pools[(side >> 1) % kSegPoolCount];
}

bool IsBack(uint16_t side) {
    return (side & 1) != 0;
}

// The target is the jump recorded when this side was opened, not the record's current one that
// SegAbandon uses.
[[noreturn]] void Shortage(const SegPool& pool, uint16_t side) {
    throw SegAbandoned(IsBack(side) ? pool.back_jump : pool.front_jump, -1);
}

// From 65000 the sizes fall to 8680, then to 5120 because another full step would undershoot the
// minimum, then to 0, which ends the loop in SegPoolCreate.
uint32_t PoolSizeNext(uint32_t size) {
    if (size <= kSegPoolMinimum) {
        return 0;
    }
    return size - kSegPoolMinimum < kSegPoolStep ? kSegPoolMinimum : size - kSegPoolStep;
}

// The state block goes too, so SegState pointers into this pool are dead afterwards.
void PoolDestroy(SegPool& pool) {
    MemBlockUnlock(pool.block);
    MemBlockFree(pool.block);
    if (pool.state_handle != 0) {
        MemHandleUnlock(pool.state_handle);
        MemHandleFree(pool.state_handle);
    }
    pool = SegPool{};
}

}  // namespace

SegmenterState& SegmenterGet() {
    return g_segmenter;
}

void SegAbandon() {
    throw SegAbandoned(SegmenterGet().jump, -1);
}

MemBlockGuard::~MemBlockGuard() {
    if (slot_ != 0) {
        if (locked_) {
            MemBlockUnlock(slot_);
        }
        MemBlockFree(slot_);
    }
}

MemHandleGuard::~MemHandleGuard() {
    if (id_ != 0) {
        if (locked_) {
            MemHandleUnlock(id_);
        }
        MemHandleFree(id_);
    }
}

void SegPoolsReset() {
    for (SegPool& pool : SegmenterGet().pools) {
        pool = SegPool{};
    }
}

Status SegPoolCreate(int index) {
    SegPool& pool = SegmenterGet().pools[index];
    MemHandleGuard handle;
    MemHandleId handle_id = 0;
    const uint32_t states_size = static_cast<uint32_t>(2 * sizeof(SegState));
    if (MemHandleAlloc(0, kSegPoolFlags, states_size, &handle_id) != kOk) {
        return kSegPoolUnavailable;
    }
    // Recorded as unlocked first, so a failed lock frees the handle without unlocking it.
    handle.Set(handle_id, false);
    void* states = nullptr;
    if (MemHandleLock(handle_id, states_size, &states) != kOk || states == nullptr) {
        return kSegPoolUnavailable;
    }
    handle.Set(handle_id, true);
    // The largest block to be had, 5,120 bytes less after every failure, the
    // last try at the minimum itself.
    const uint32_t asked = SegmenterGet().pool_request;
    const uint32_t first =
        asked == 0 ? kSegPoolRequest : std::clamp(asked, kSegPoolMinimum, kSegPoolRequest);
    for (uint32_t size = first; size != 0; size = PoolSizeNext(size)) {
        // Scoped to one try: each continue gives back this try's block before the next size is
        // requested, while the state handle is kept.
        MemBlockGuard block;
        MemSlot slot = 0;
        if (MemBlockAlloc(kSegPoolFlags, size, &slot) != kOk) {
            continue;
        }
        block.Set(slot, false);
        void* address = nullptr;
        if (MemBlockLock(slot, size, &address) != kOk || address == nullptr) {
            continue;
        }
        block.Set(slot, true);
        auto raw = reinterpret_cast<uintptr_t>(address);
        // Bytes to skip to reach an aligned base: with an alignment of 16, an address ending in 8
        // skips 8, an aligned one skips 0.
        uintptr_t skip = (kSegAlign - raw % kSegAlign) % kSegAlign;
        pool = SegPool{};
        // From here the pool owns both resources, and the guards' destructors do nothing.
        pool.block = block.Release();
        pool.state_handle = handle.Release();
        pool.states = static_cast<SegState*>(states);
        pool.base = static_cast<uint8_t*>(address) + skip;
        pool.size = static_cast<uint32_t>((size - skip) / kSegAlign * kSegAlign);
        pool.free = pool.size;
        return kOk;
    }
    return kSegPoolUnavailable;
}

Status SegPoolSideOpen(SegJump* jump, uint16_t* side, SegState** state) {
    *side = kSegNoSide;
    *state = nullptr;
    SegmenterState& seg = SegmenterGet();
    int index = -1;
    for (int i = 0; i < kSegPoolCount; ++i) {
        const SegPool& pool = seg.pools[i];
        bool side_free = pool.front == nullptr || pool.back == nullptr;
        // The first match wins, so an uncreated pool is chosen ahead of a later one with room. If
        // its creation fails, no other pool is tried.
        if (pool.block == 0 || (side_free && pool.free >= kSegPoolMinimum)) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        return kSegPoolUnavailable;
    }
    SegPool& pool = seg.pools[index];
    if (pool.block == 0 && SegPoolCreate(index) != kOk) {
        return kSegPoolUnavailable;
    }
    uint16_t id = static_cast<uint16_t>(index * 2);
    SegState* s = nullptr;
    if (pool.front == nullptr) {
        pool.front = pool.base;
        pool.front_jump = jump;
        s = &pool.states[0];
    } else {
        id = static_cast<uint16_t>(id + 1);
        // One past the last usable byte, because the back side lowers its cursor before handing
        // out an address.
        pool.back = pool.base + pool.size;
        pool.back_jump = jump;
        s = &pool.states[1];
    }
    *s = SegState{};
    s->side = id;
    *side = id;
    *state = s;
    return kOk;
}

void* SegPoolAlloc(uint16_t side, uint32_t n) {
    SegPool& pool = PoolOf(side);
    uint32_t bytes = AlignUp(n);
    // Checked before anything changes, so a shortage leaves the pool as it was.
    if (pool.free < bytes) {
        Shortage(pool, side);
    }
    pool.free -= bytes;
    if (IsBack(side)) {
        pool.back -= bytes;
        return pool.back;
    }
    uint8_t* address = pool.front;
    pool.front += bytes;
    return address;
}

void* SegPoolReserve(uint16_t side, uint32_t n) {
    if (IsBack(side)) {
        return SegPoolAlloc(side, n);
    }
    // Nothing is set aside: until the amount is fixed, another allocation from either side can use
    // up these bytes.
    SegPool& pool = PoolOf(side);
    if (pool.free < AlignUp(n)) {
        Shortage(pool, side);
    }
    return pool.front;
}

void* SegPoolTake(uint16_t side, uint32_t n) {
    if (IsBack(side)) {
        return nullptr;
    }
    return SegPoolAlloc(side, n);
}

uint8_t* SegPoolCursorGet(uint16_t side) {
    const SegPool& pool = PoolOf(side);
    return IsBack(side) ? pool.back : pool.front;
}

// The cursor must be aligned and lie within this side's own range. Moving back from base + 96 to
// base + 32 on the front adds 64 to the free count; records beyond the restored cursor must no
// longer be used.
void SegPoolCursorSet(uint16_t side, uint8_t* cursor) {
    SegPool& pool = PoolOf(side);
    if (IsBack(side)) {
        pool.free = static_cast<uint32_t>(pool.free + (cursor - pool.back));
        pool.back = cursor;
    } else {
        pool.free = static_cast<uint32_t>(pool.free + (pool.front - cursor));
        pool.front = cursor;
    }
}

bool SegPoolShort(uint16_t side, uint32_t n) {
    return PoolOf(side).free < AlignUp(n);
}

Status SegPoolRelease(uint16_t side) {
    if (side == kSegNoSide) {
        return kOk;
    }
    SegPool& pool = PoolOf(side);
    if (pool.block == 0) {
        return kOk;
    }
    bool back = IsBack(side);
    uint8_t* other = back ? pool.front : pool.back;
    // Pool 0 stays allocated even with no owner left, so the next glyph can open it without a new
    // block.
    if (other == nullptr && (side >> 1) != 0) {
        PoolDestroy(pool);
        return kOk;
    }
    if (back) {
        // A side without an owner has nothing to return, so releasing it again leaves the free
        // count right.
        if (pool.back != nullptr) {
            pool.free += static_cast<uint32_t>(pool.base + pool.size - pool.back);
        }
        pool.back = nullptr;
        pool.back_jump = nullptr;
    } else {
        if (pool.front != nullptr) {
            pool.free += static_cast<uint32_t>(pool.front - pool.base);
        }
        pool.front = nullptr;
        pool.front_jump = nullptr;
    }
    return kOk;
}

void SegPoolsFree() {
    for (SegPool& pool : SegmenterGet().pools) {
        if (pool.block != 0) {
            PoolDestroy(pool);
        }
    }
}

void SegStateRelease(SegState* state) {
    if (state == nullptr) {
        return;
    }
    SegmenterState& seg = SegmenterGet();
    // Cleared before the release, which may free the record, so that a later SegWorkEnd does not
    // write the free lists into it.
    if (seg.state == state) {
        seg.state = nullptr;
    }
    SegPoolRelease(state->side);
}

void SegWorkBegin(SegState* state) {
    SegmenterState& seg = SegmenterGet();
    seg.state = state;
    seg.side = state->side;
    seg.height = state->height;
    seg.mode = state->mode;
    seg.width_model = state->width_model;
    seg.boundary_free = state->boundary_free;
    seg.piece_free = state->piece_free;
    seg.boundaries = nullptr;
}

void SegWorkEnd() {
    SegmenterState& seg = SegmenterGet();
    if (seg.state != nullptr) {
        // Only the free lists go back; changes made to the working height, mode or width model are
        // not kept in the state.
        seg.state->boundary_free = seg.boundary_free;
        seg.state->piece_free = seg.piece_free;
    }
    seg.state = nullptr;
    seg.side = kSegNoSide;
    seg.boundaries = nullptr;
    seg.boundary_free = nullptr;
    seg.piece_free = nullptr;
    seg.width_model = nullptr;
}

}  // namespace qel
