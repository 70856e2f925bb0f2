// Compaction of handle heaps: discard the unlocked discardable handles, then
// slide the unlocked blocks lying between two free blocks down over the first
// one, so the free space gathers in the higher free block.
#include <array>
#include <cstring>

#include "foundation/mem_handle.h"
#include "foundation/mem_handle_internal.h"
#include "foundation/mem_heap_internal.h"
#include "foundation/mem_poison.h"
#include "foundation/mem_state.h"

namespace qel {

namespace {

using HandleList = std::array<MemHandleId, kMemHandleCount>;

// A discarded handle still carries an address that may now lie inside a free block or another
// handle's block, so it must not count. Locks are left for the callers to test.
bool Movable(const MemHandleEntry& e, MemHeapId heap) {
    return e.heap == heap && e.address != nullptr && !MemHandleDiscarded(e);
}

// Blocks occupy their rounded size in the heap, so every sum and step over neighbouring blocks
// here uses it instead of e.size.
uint32_t Rounded(const MemHandleEntry& e) {
    uint32_t r = 0;
    MemHeapRound(e.size, &r);
    return r;
}

uint32_t DiscardUnlocked(MemState& s, MemHeapId heap) {
    uint32_t freed = 0;
    for (MemHandleId id = 1; id <= kMemHandleCount; ++id) {
        const MemHandleEntry& e = s.handles[id];
        if (Movable(e, heap) && e.lock_count == 0 && (e.flags & kMemDiscardable)) {
            uint32_t bytes = Rounded(e);
            if (MemHandleDiscard(id) == kOk) {
                freed += bytes;
            }
        }
    }
    return freed;
}

// The handles of a range in address order; false when the range holds a
// locked handle or anything that is not a handle (it is then left alone).
bool RangeCollect(MemState& s, MemHeapId heap, const uint8_t* low, const uint8_t* high,
                  HandleList& list, int* count) {
    *count = 0;
    // Handles of 64 and 128 rounded bytes fill a range of 192 exactly. If the range also held a
    // block without a handle, the sum would fall short and nothing would move, as there is no
    // entry through which to update that block's address.
    uint64_t covered = 0;
    for (MemHandleId id = 1; id <= kMemHandleCount; ++id) {
        const MemHandleEntry& e = s.handles[id];
        if (!Movable(e, heap) || e.address < low || e.address >= high) {
            continue;
        }
        if (e.lock_count > 0) {
            return false;
        }
        int at = (*count)++;
        // Insertion by address, because ids say nothing about position. Sliding in any other order
        // could overwrite a block that has not moved yet.
        while (at > 0 && s.handles[list[at - 1]].address > e.address) {
            list[at] = list[at - 1];
            --at;
        }
        list[at] = id;
        covered += Rounded(e);
    }
    return *count > 0 && covered == static_cast<uint64_t>(high - low);
}

// Slides one range down over the free block at `offset`; answers the offset
// of the free block that now follows the range.
uint32_t RangeSlide(MemState& s, MemHeapId heap, MemHeapDescriptor& seg, uint32_t prev,
                    uint32_t offset, const MemFreeHeader& h, const HandleList& list, int count) {
    // The free block's bytes are about to be written. Its header is overwritten too, so h has to
    // be a copy read beforehand.
    MemUnpoison(seg.base + offset, h.size);
    uint32_t to = offset;
    for (int i = 0; i < count; ++i) {
        MemHandleEntry& e = s.handles[list[i]];
        uint32_t bytes = Rounded(e);
        // Source and target overlap when a block is larger than the gap. With 50 free bytes at 100
        // and blocks of 80 and 40 at 150 and 230, the blocks go to 100 and 180, and the 50 free
        // bytes end up at 220.
        std::memmove(seg.base + to, e.address, bytes);
        e.address = seg.base + to;
        to += bytes;
    }
    // The old free block's place now belongs to a handle, so it must leave the list before
    // MemHeapFree adds the space at its new offset.
    if (prev == kMemHeapNoBlock) {
        seg.free_list = h.next;
    } else {
        MemFreeHeader p = MemFreeHeaderRead(seg, prev);
        p.next = h.next;
        MemFreeHeaderWrite(seg, prev, p);
    }
    MemHeapFree(heap, seg.base + to, h.size);
    return to;
}

void SlideSegment(MemState& s, MemHeapId heap, uint16_t index) {
    HandleList list{};
    uint32_t prev = kMemHeapNoBlock;
    uint32_t offset = s.descriptors[index].free_list;
    while (offset != kMemHeapNoBlock) {
        MemHeapDescriptor& seg = s.descriptors[index];
        MemFreeHeader h = MemFreeHeaderRead(seg, offset);
        // The last free block has no free block above it to join, so the segment is done.
        if (h.next == kMemHeapNoBlock) {
            return;
        }
        int count = 0;
        if (RangeCollect(s, heap, seg.base + h.end, seg.base + h.next, list, &count)) {
            // prev stays as it is: the block before the gap has not changed, and the loop goes on
            // from the free block's new offset.
            offset = RangeSlide(s, heap, seg, prev, offset, h, list, count);
        } else {
            prev = offset;
            offset = h.next;
        }
    }
}

void SlideHeap(MemState& s, MemHeapId heap) {
    uint16_t index = s.descriptors[heap].first;
    while (index != kMemHeapChainEnd) {
        SlideSegment(s, heap, index);
        index = s.descriptors[index].next;
    }
}

void MoveEveryUnlocked(MemState& s, MemHeapId heap) {
    for (MemHandleId id = 1; id <= kMemHandleCount; ++id) {
        MemHandleEntry& e = s.handles[id];
        if (Movable(e, heap) && e.lock_count == 0) {
            MemHandleMove(e);
        }
    }
}

}  // namespace

uint32_t MemHandleHeapCompact(MemHeapId heap) {
    MemState& s = MemStateGet();
    if (s.handles == nullptr || !MemHeapHeadValid(heap) ||
        !(s.descriptors[heap].flags & kHeapHandles)) {
        return 0;
    }
    // While the flag is set, AllocUnderPressure does not start MemCompactAll. The former value is
    // put back, not false, so a nested call does not end the outer compaction's protection.
    bool was_compacting = s.compacting;
    s.compacting = true;
    uint32_t freed = DiscardUnlocked(s, heap);
    // Sliding is skipped when nothing was discarded; the move_on_compact pass below runs either
    // way.
    if (freed > 0) {
        SlideHeap(s, heap);
    }
    if (s.move_on_compact) {
        MoveEveryUnlocked(s, heap);
    }
    s.compacting = was_compacting;
    return freed;
}

uint32_t MemCompactAll() {
    MemState& s = MemStateGet();
    if (s.descriptors == nullptr || s.compacting) {
        return 0;
    }
    uint32_t freed = 0;
    // Plain heaps are passed over because their blocks have no handle entry to update. The answer
    // counts discarded bytes, not room gained: bytes freed in a segment that is still in use do
    // not lower held_bytes, which is why AllocUnderPressure checks Room afterwards.
    for (uint32_t id = 1; id < s.descriptor_count; ++id) {
        if (MemHeapHeadValid(static_cast<MemHeapId>(id)) &&
            (s.descriptors[id].flags & kHeapHandles)) {
            freed += MemHandleHeapCompact(static_cast<MemHeapId>(id));
        }
    }
    return freed;
}

}  // namespace qel
