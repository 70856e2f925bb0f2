// MemBlock: numbered runtime-heap blocks, the byte ceiling and the pressure
// path (discard, compact the handle heaps, give up the emergency reserve).
#include "foundation/mem_block.h"

#include <cstdlib>
#include <cstring>

#include "foundation/mem_handle.h"
#include "foundation/mem_poison.h"
#include "foundation/mem_state.h"

namespace qel {

namespace {

// Internal slot bit: the block's contents were discarded, the slot is kept.
constexpr uint16_t kSlotDiscarded = 0x8000;

// Slot 0 is the "none" value and kMemBlockSlots is one past the end, so 1 to 2047 pass.
bool SlotValid(MemSlot slot) {
    return slot > 0 && slot < kMemBlockSlots;
}

bool Live(const MemBlockEntry& e) {
    return e.address != nullptr;
}
bool Discarded(const MemBlockEntry& e) {
    return (e.flags & kSlotDiscarded) != 0;
}

// Runtime-heap allocation within the ceiling; counts what it takes.
void* RawAlloc(MemState& s, uint32_t size) {
    if (s.held_bytes + size > s.ceiling) {
        return nullptr;
    }
    // A zero-byte request still takes one real byte, because a null address marks a slot as not
    // live. The count grows by 0, matching what RawFree later subtracts.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        s.held_bytes += size;
    }
    return p;
}

// The size must be the one given to RawAlloc, or held_bytes drifts. A null pointer changes
// nothing, which lets callers pass an absent reserve or a discarded slot's address.
void RawFree(MemState& s, void* p, uint32_t size) {
    if (p == nullptr) {
        return;
    }
    MemUnpoison(p, size);
    std::free(p);
    s.held_bytes -= size;
}

// The counter's slot while the table has never-used slots, then the first
// free one; a discarded slot is not reused.
MemSlot SlotChoose(MemState& s) {
    if (s.high_water == 0) {
        s.high_water = 1;
    }
    if (s.high_water < kMemBlockSlots) {
        // The counter advances even if the allocation then fails. Such a slot is not lost: it has
        // no address and no discarded bit, so the scan below finds it once the counter reaches
        // 2048.
        return s.high_water++;
    }
    for (MemSlot i = 1; i < kMemBlockSlots; ++i) {
        const MemBlockEntry& e = s.blocks[i];
        if (!Live(e) && !Discarded(e)) {
            return i;
        }
    }
    return 0;
}

// Room left under the ceiling: what the system would call its largest free
// block after compaction.
uint64_t Room(const MemState& s) {
    // The ceiling can be set below what is already held; the test keeps the unsigned difference
    // from wrapping to a huge room.
    return s.ceiling > s.held_bytes ? s.ceiling - s.held_bytes : 0;
}

void* AllocUnderPressure(MemState& s, uint32_t size) {
    void* p = RawAlloc(s, size);
    if (p != nullptr) {
        return p;
    }
    MemBlockDiscardAll();
    p = RawAlloc(s, size);
    // An allocation made while a compaction is running stops here, after the discard, and does not
    // start a second compaction.
    if (p != nullptr || s.compacting) {
        return p;
    }
    MemCompactAll();
    // The sum is 64-bit so that a size near the top of uint32_t cannot wrap. A request for 10000
    // bytes needs 14096 bytes of room here, although RawAlloc alone would accept 10000.
    if (Room(s) >= uint64_t{size} + kMemCompactMargin) {
        p = RawAlloc(s, size);
    }
    return p;
}

}  // namespace

Status MemBlockAlloc(uint16_t flags, uint32_t size, MemSlot* slot) {
    if (slot == nullptr) {
        return kMemOutOfMemory;
    }
    *slot = 0;
    MemState& s = MemStateGet();
    // The hook is asked before a slot is chosen, so a forced failure leaves the table and the
    // counter as they were.
    if (MemRequestFails()) {
        return kMemOutOfMemory;
    }
    MemSlot chosen = SlotChoose(s);
    if (chosen == 0) {
        return kMemOutOfMemory;
    }
    void* p = AllocUnderPressure(s, size);
    if (p == nullptr) {
        // Giving up the reserve leaves the caller room to fail cleanly; the
        // request itself stays refused.
        RawFree(s, s.reserve, kMemReserveBytes);
        s.reserve = nullptr;
        return kMemOutOfMemory;
    }
    if (flags & kMemZeroFill) {
        std::memset(p, 0, size);
    }
    // Only the discardable bit is stored; the other request flags end here. The lock count starts
    // at 0, so a discardable block can be discarded until its first lock.
    s.blocks[chosen] = MemBlockEntry{p, size, static_cast<uint16_t>(flags & kMemDiscardable), 0};
    *slot = chosen;
    return kOk;
}

Status MemBlockLock(MemSlot slot, uint32_t size, void** address) {
    void* ignored = nullptr;
    if (address == nullptr) {
        address = &ignored;
    }
    if (!SlotValid(slot)) {
        *address = nullptr;
        return slot == 0 ? kOk : kMemBlockNotAllocated;
    }
    MemState& s = MemStateGet();
    MemBlockEntry& e = s.blocks[slot];
    if (Live(e)) {
        ++e.lock_count;
        *address = e.address;
        return kOk;
    }
    if (!Discarded(e)) {
        *address = nullptr;
        return kOk;
    }
    // With size 0 the caller only learns that the contents are gone: no lock is taken and the
    // address is not written.
    if (size == 0) {
        return kMemDiscarded;
    }
    // This goes to RawAlloc directly, so a relock discards and compacts nothing. On failure the
    // slot stays discarded and the lock can be tried again.
    void* p = RawAlloc(s, size);
    *address = p;
    if (p == nullptr) {
        return kMemOutOfMemory;
    }
    e.address = p;
    e.size = size;
    // The discardable bit survives, so the block can be discarded again once unlocked. A 64-byte
    // block relocked with size 32 is a 32-byte block from now on.
    e.flags = static_cast<uint16_t>(e.flags & ~kSlotDiscarded);
    e.lock_count = 1;
    return kMemDiscarded;
}

Status MemBlockUnlock(MemSlot slot) {
    if (SlotValid(slot)) {
        MemBlockEntry& e = MemStateGet().blocks[slot];
        if (e.lock_count > 0) {
            --e.lock_count;
        }
    }
    return kOk;
}

// The lock count is not consulted. Clearing the whole entry also drops the discarded bit, which is
// what makes a discarded slot reusable.
Status MemBlockFree(MemSlot slot) {
    if (!SlotValid(slot)) {
        return kOk;
    }
    MemState& s = MemStateGet();
    MemBlockEntry& e = s.blocks[slot];
    RawFree(s, e.address, e.size);
    e = MemBlockEntry{};
    // The reserve counts against the ceiling, so freeing 10 bytes can raise held_bytes by 7990. If
    // this allocation fails, the next free tries again.
    if (s.reserve == nullptr) {
        s.reserve = RawAlloc(s, kMemReserveBytes);
    }
    return kOk;
}

// Neither the lock count nor the discardable bit is checked here; MemBlockDiscardAll tests both
// before it calls this.
Status MemBlockDiscard(MemSlot slot) {
    if (!SlotValid(slot)) {
        return kMemBlockNotAllocated;
    }
    MemState& s = MemStateGet();
    MemBlockEntry& e = s.blocks[slot];
    if (!Live(e)) {
        return kMemBlockNotAllocated;
    }
    RawFree(s, e.address, e.size);
    e.address = nullptr;
    e.size = 0;
    e.lock_count = 0;
    e.flags |= kSlotDiscarded;
    return kOk;
}

Status MemBlockDiscardAll() {
    MemState& s = MemStateGet();
    for (MemSlot i = 1; i < kMemBlockSlots; ++i) {
        const MemBlockEntry& e = s.blocks[i];
        if (Live(e) && (e.flags & kMemDiscardable) && e.lock_count == 0) {
            MemBlockDiscard(i);
        }
    }
    return kOk;
}

// Any value without kMemDiscardable, such as kMemKeep, clears the bit. The discarded bit is left
// alone.
Status MemBlockDiscardableSet(MemSlot slot, uint16_t flags) {
    if (SlotValid(slot)) {
        MemBlockEntry& e = MemStateGet().blocks[slot];
        if (flags & kMemDiscardable) {
            e.flags |= kMemDiscardable;
        } else {
            e.flags = static_cast<uint16_t>(e.flags & ~kMemDiscardable);
        }
    }
    return kOk;
}

}  // namespace qel
