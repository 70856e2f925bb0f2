// The memory manager's process-wide state in one record: the block table, the
// sub-heap descriptor table, the handle table, the byte ceiling and the test
// hooks. MemStateReset frees everything it holds, so a test (or the engine's
// end) can start the manager again from nothing in the same process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

// One slot of the block table. A discarded block keeps its slot with a null
// address and the internal discarded bit set.
struct MemBlockEntry {
    void* address;
    uint32_t size;
    uint16_t flags;
    uint16_t lock_count;
};

// One sub-heap descriptor: a heap's head or one of its segments. Free-block
// links inside a segment are 32-bit offsets from the segment's base.
struct MemHeapDescriptor {
    uint16_t next;         // next segment of the chain (0xFFFF ends it), or next free descriptor
    uint16_t slot;         // the segment's MemBlock slot
    uint8_t* base;         // the segment's address as the heap hands it out
    uint32_t size;         // usable size of the segment; in the head, the grow size
    uint32_t free_list;    // offset of the first free block, kMemHeapNoBlock when none
    uint8_t* real;         // the segment's real address (its locked block)
    uint32_t swap_offset;  // always kMemHeapInMemory
    uint16_t first;        // head only: first segment of the chain
    uint16_t flags;        // head only: heap flags
    uint16_t swap_state;   // head only: always 0
    uint16_t role;         // free, head or segment (checks heap ids)
};

// One movable handle.
struct MemHandleEntry {
    uint8_t* address;  // null when free; stale (never used) after a discard
    uint32_t size;
    uint32_t heap;
    uint16_t flags;
    uint16_t lock_count;
};

constexpr int kMemBlockTableSlots = 2048;
constexpr uint64_t kMemDefaultCeiling = uint64_t{1} << 30;  // 1 GiB
constexpr size_t kMemTempFolderMax = 255;

struct MemState {
    // Blocks.
    MemBlockEntry blocks[kMemBlockTableSlots];
    uint16_t high_water;                    // next never-used slot; 0 before the first allocation
    void* reserve;                          // the emergency reserve, or null
    uint64_t held_bytes;                    // live blocks plus the reserve
    uint64_t ceiling = kMemDefaultCeiling;  // the manager refuses to hold more than this

    // Sub-heap descriptors (a locked block of the table).
    uint16_t descriptor_slot;
    MemHeapDescriptor* descriptors;
    uint32_t descriptor_count;
    uint16_t descriptor_free;                 // first free descriptor, 0 when none
    char temp_folder[kMemTempFolderMax + 1];  // where "vlheap.tmp" is deleted at table free

    // Handles (a locked block of the table).
    uint16_t handle_slot;
    MemHandleEntry* handles;
    uint16_t handle_cursor = 1;
    uint16_t default_heap;

    // Test hooks.
    uint32_t fail_at;      // the request number that fails; 0 for none
    uint32_t alloc_count;  // requests counted since the hook was set
    bool move_on_compact;  // every compaction moves every unlocked handle
    bool move_on_unlock;   // an unlock to count 0 moves the handle
    bool compacting;       // a compaction is running: no nested compaction
};

// The one record, constant-initialized so it exists before any code runs.
extern MemState g_mem_state;
inline MemState& MemStateGet() {
    return g_mem_state;
}

// Frees every block, the reserve and the tables, and puts the ceiling and the
// hooks back to their defaults.
void MemStateReset();

// The most bytes the manager holds in blocks and the reserve together;
// requests beyond it take the discard, compact and reserve path. Default 1 GiB.
void MemCeilingSet(uint64_t bytes);
uint64_t MemCeilingGet();
uint64_t MemHeldBytes();
bool MemReserveHeld();

// Test hook: the n-th request counted from now (MemBlockAlloc, MemHeapAlloc,
// MemHandleAlloc, nested calls included) answers kMemOutOfMemory; 0 turns the
// hook off. MemRequestCountGet answers how many requests were counted, so a
// sweep knows how far to go.
void MemFailAfterSet(uint32_t n);
uint32_t MemRequestCountGet();

// Test modes that make stale addresses visible to AddressSanitizer: every
// compaction moves every unlocked handle to a fresh address, and every unlock
// to lock count 0 moves the handle.
void MemMoveOnCompactSet(bool on);
void MemMoveOnUnlockSet(bool on);

// Counts one request and answers true when the fail hook says it must fail.
bool MemRequestFails();

}  // namespace qel
