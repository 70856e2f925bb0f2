// MemHandle: the table of movable handles, their allocation, locking and
// discarding. Compaction of the handle heaps is in mem_handle_compact.cpp.
#include "foundation/mem_handle.h"

#include <cstring>

#include "foundation/mem_block.h"
#include "foundation/mem_handle_internal.h"
#include "foundation/mem_heap_internal.h"
#include "foundation/mem_state.h"

namespace qel {

namespace {

// Masking the caller's flags with this keeps kMemHandleDiscardedFlag from being set through
// MemHandleAlloc.
constexpr uint16_t kHandleKeptFlags = kMemZeroFill | kMemKeep | kMemDiscardable;
constexpr uint16_t kHandleChoiceBits = kMemKeep | kMemDiscardable;

// The entry at the cursor when free, else the first free one from the cursor
// on, wrapping to 1; the cursor moves past the entry found.
MemHandleId EntryChoose(MemState& s) {
    for (int i = 0; i < kMemHandleCount; ++i) {
        // Ids run from 1 to 500, hence the shift down before the remainder and up after it: a
        // cursor at 499 tries 499, 500, then 1.
        int id = (s.handle_cursor - 1 + i) % kMemHandleCount + 1;
        // A discarded handle keeps its old address, so it does not look free and its id is not
        // given away.
        if (s.handles[id].address == nullptr) {
            s.handle_cursor = static_cast<uint16_t>(id == kMemHandleCount ? 1 : id + 1);
            return static_cast<MemHandleId>(id);
        }
    }
    return 0;
}

}  // namespace

// Answers null before the table exists and for ids outside 1 to 500. Entry 0 is allocated but not
// used, so an id indexes the table directly.
MemHandleEntry* MemHandleEntryGet(MemHandleId id) {
    MemState& s = MemStateGet();
    if (s.handles == nullptr || id < 1 || id > kMemHandleCount) {
        return nullptr;
    }
    return &s.handles[id];
}

bool MemHandleDiscarded(const MemHandleEntry& e) {
    return (e.flags & kMemHandleDiscardedFlag) != 0;
}

// The new block is taken while the old one is still allocated, so the address really changes, and
// the copy comes before the old block is freed. When no block can be had, the entry is untouched
// and stays valid. Callers must make sure the handle is unlocked and not discarded.
bool MemHandleMove(MemHandleEntry& e) {
    uint32_t rounded = 0;
    void* fresh = nullptr;
    if (!MemHeapRound(e.size, &rounded) ||
        !MemHeapTake(static_cast<MemHeapId>(e.heap), rounded, &fresh)) {
        return false;
    }
    std::memcpy(fresh, e.address, e.size);
    MemHeapFree(static_cast<MemHeapId>(e.heap), e.address, e.size);
    e.address = static_cast<uint8_t*>(fresh);
    return true;
}

Status MemHandleTableInit() {
    MemState& s = MemStateGet();
    if (s.handles != nullptr) {
        return kOk;
    }
    MemSlot slot = 0;
    // Zero fill matters: a null address is what marks an entry as free. The block holds 501
    // entries.
    Status st = MemBlockAlloc(kMemZeroFill, (kMemHandleCount + 1) * sizeof(MemHandleEntry), &slot);
    if (st != kOk) {
        return st;
    }
    void* p = nullptr;
    // The lock is held until MemHandleTableFree, because s.handles points straight into the block.
    st = MemBlockLock(slot, 0, &p);
    if (st != kOk || p == nullptr) {
        MemBlockFree(slot);
        return st != kOk ? st : kMemOutOfMemory;
    }
    s.handle_slot = slot;
    s.handles = static_cast<MemHandleEntry*>(p);
    s.handle_cursor = 1;
    MemHeapId heap = 0;
    st = MemHandleHeapCreate(0, kMemDefaultHandleHeapInitial, kMemDefaultHandleHeapGrow, &heap);
    // Without its default heap the table is taken down again, so a later call starts from the
    // beginning instead of returning early on a non-null s.handles.
    if (st != kOk) {
        MemBlockUnlock(slot);
        MemBlockFree(slot);
        s.handles = nullptr;
        s.handle_slot = 0;
        return st;
    }
    s.default_heap = heap;
    return kOk;
}

Status MemHandleTableFree() {
    MemState& s = MemStateGet();
    if (s.handles == nullptr) {
        return kOk;
    }
    // The heap goes first, since destroying it still walks the entries of s.handles.
    if (s.default_heap != 0) {
        MemHandleHeapDestroy(s.default_heap);
    }
    MemBlockUnlock(s.handle_slot);
    MemBlockFree(s.handle_slot);
    s.handles = nullptr;
    s.handle_slot = 0;
    s.default_heap = 0;
    return kOk;
}

Status MemHandleAlloc(MemHeapId heap, uint16_t flags, uint32_t size, MemHandleId* id) {
    if (id == nullptr) {
        return kMemOutOfMemory;
    }
    *id = 0;
    MemState& s = MemStateGet();
    // The hook stands first in the condition, so the request is counted even when there is no
    // table.
    if (MemRequestFails() || s.handles == nullptr) {
        return kMemOutOfMemory;
    }
    if (heap == 0) {
        heap = s.default_heap;
    }
    if (!MemHeapHeadValid(heap) || !(s.descriptors[heap].flags & kHeapHandles)) {
        return kMemOutOfMemory;
    }
    MemHandleId chosen = EntryChoose(s);
    if (chosen == 0) {
        return kMemOutOfMemory;
    }
    void* p = nullptr;
    if (MemHeapAlloc(heap, size, &p) != kOk) {
        // A compaction that discarded nothing also slid nothing together, so the allocation is
        // retried only when it answers more than 0.
        if (MemHandleHeapCompact(heap) == 0 || MemHeapAlloc(heap, size, &p) != kOk) {
            return kMemOutOfMemory;
        }
    }
    if (flags & kMemZeroFill) {
        std::memset(p, 0, size);
    }
    s.handles[chosen] = MemHandleEntry{static_cast<uint8_t*>(p), size, heap,
                                       static_cast<uint16_t>(flags & kHandleKeptFlags), 0};
    *id = chosen;
    return kOk;
}

Status MemHandleFree(MemHandleId id) {
    MemHandleEntry* e = MemHandleEntryGet(id);
    if (e == nullptr) {
        return kMemHandleBadId;
    }
    // A locked handle is refused because its holder still uses the address.
    if (e->address == nullptr || e->lock_count > 0) {
        return kMemHandleLockedOrEmpty;
    }
    Status st = kOk;
    // Discarding already gave the memory back to the heap; the address left in the entry must not
    // be freed a second time.
    if (!MemHandleDiscarded(*e)) {
        st = MemHeapFree(static_cast<MemHeapId>(e->heap), e->address, e->size);
    }
    *e = MemHandleEntry{};
    return st;
}

Status MemHandleLock(MemHandleId id, uint32_t size, void** address) {
    void* ignored = nullptr;
    if (address == nullptr) {
        address = &ignored;
    }
    *address = nullptr;
    MemHandleEntry* e = MemHandleEntryGet(id);
    if (e == nullptr || e->address == nullptr) {
        return kMemHandleBadId;
    }
    if (!MemHandleDiscarded(*e)) {
        ++e->lock_count;
        *address = e->address;
        return kOk;
    }
    if (size == 0) {
        return kMemDiscarded;
    }
    void* p = nullptr;
    // On failure the handle stays discarded with its old size, so the caller can lock it again
    // later.
    if (MemHeapAlloc(static_cast<MemHeapId>(e->heap), size, &p) != kOk) {
        return kMemHandleNotLocked;
    }
    // This assignment drops the discarded flag together with the keep and zero-fill bits; a
    // rebuilt handle is plainly discardable. Its lock count was 0, as a locked handle cannot be
    // discarded, and becomes 1 below.
    e->flags = kMemDiscardable;
    e->size = size;
    e->address = static_cast<uint8_t*>(p);
    ++e->lock_count;
    *address = p;
    return kMemDiscarded;
}

Status MemHandleUnlock(MemHandleId id) {
    MemHandleEntry* e = MemHandleEntryGet(id);
    if (e == nullptr || e->address == nullptr) {
        return kMemHandleBadId;
    }
    if (e->lock_count == 0) {
        return kMemHandleNotLocked;
    }
    --e->lock_count;
    // In this mode the last unlock puts the block at another address, so a pointer kept from an
    // earlier lock is stale. A failed move is ignored and the block stays where it was.
    if (e->lock_count == 0 && MemStateGet().move_on_unlock && !MemHandleDiscarded(*e)) {
        MemHandleMove(*e);
    }
    return kOk;
}

Status MemHandleDiscardableSet(MemHandleId id, uint16_t bits) {
    MemHandleEntry* e = MemHandleEntryGet(id);
    if (e == nullptr) {
        return kMemHandleBadId;
    }
    // Both choice bits are replaced and the rest kept: kMemKeep applied to flags 0x2001 gives
    // 0x1001, and 0 clears both.
    e->flags = static_cast<uint16_t>((e->flags & ~kHandleChoiceBits) | (bits & kHandleChoiceBits));
    return kOk;
}

Status MemHandleDiscard(MemHandleId id) {
    MemHandleEntry* e = MemHandleEntryGet(id);
    if (e == nullptr) {
        return kMemHandleBadId;
    }
    if (e->address == nullptr || e->lock_count > 0 || !(e->flags & kMemDiscardable) ||
        MemHandleDiscarded(*e)) {
        return kMemDiscardRefused;
    }
    Status st = MemHeapFree(static_cast<MemHeapId>(e->heap), e->address, e->size);
    // The address stays in the entry on purpose of the flag: non-null keeps the id in use, while
    // the flag says it must not be read or freed.
    e->flags |= kMemHandleDiscardedFlag;
    return st == kOk ? kOk : kMemDiscardRefused;
}

Status MemHandleHeapCreate(uint16_t flags, uint32_t initial_size, uint32_t grow_size,
                           MemHeapId* heap) {
    return MemHeapCreate(static_cast<uint16_t>(flags | kHeapHandles), initial_size, grow_size,
                         heap);
}

Status MemHandleHeapDestroy(MemHeapId heap) {
    MemState& s = MemStateGet();
    if (!MemHeapHeadValid(heap) || !(s.descriptors[heap].flags & kHeapHandles)) {
        return kHeapBad;
    }
    // Entries are cleared without freeing each block, since MemHeapDestroy releases the heap as a
    // whole. Locked handles are cleared too, and their ids become free.
    if (s.handles != nullptr) {
        for (int id = 1; id <= kMemHandleCount; ++id) {
            if (s.handles[id].heap == heap) {
                s.handles[id] = MemHandleEntry{};
            }
        }
    }
    if (heap == s.default_heap) {
        s.default_heap = 0;
    }
    return MemHeapDestroy(heap);
}

}  // namespace qel
