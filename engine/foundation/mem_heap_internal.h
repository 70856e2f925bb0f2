// The sub-heap internals that the handle compaction works with: the free-block
// header inside a segment, head checks and an allocation that never grows.
// Only the memory manager's own sources include this.
#pragma once

#include <cstdint>

#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"

namespace qel {

constexpr uint32_t kMemHeapNoBlock = 0xFFFFFFFF;   // end of a free list
constexpr uint16_t kMemHeapChainEnd = 0xFFFF;      // end of a segment chain
constexpr uint32_t kMemHeapInMemory = 0xFFFFFFFF;  // swap offset of a segment in memory

// A free block's header at its start: next free block, size and end, all as
// 32-bit offsets from the segment's base (segments are far below 4 GiB).
struct MemFreeHeader {
    uint32_t next;
    uint32_t size;
    uint32_t end;
};
static_assert(sizeof(MemFreeHeader) <= kMemHeapMinBlock);

MemFreeHeader MemFreeHeaderRead(const MemHeapDescriptor& segment, uint32_t offset);
void MemFreeHeaderWrite(const MemHeapDescriptor& segment, uint32_t offset, const MemFreeHeader& h);

// Rounds a request up to the heap granularity; false when it cannot be had.
bool MemHeapRound(uint32_t size, uint32_t* rounded);
// True when id names a live heap's head descriptor.
bool MemHeapHeadValid(MemHeapId id);
// First fit over the heap's segments, without growing; size already rounded.
bool MemHeapTake(MemHeapId id, uint32_t size, void** address);

}  // namespace qel
