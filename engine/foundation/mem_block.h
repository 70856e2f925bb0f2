// MemBlock: numbered blocks of the runtime heap with a lock count and a
// discardable bit, the lowest level of the engine's memory manager. Under
// pressure (the configured ceiling reached, or the runtime heap failing) the
// manager discards unlocked discardable blocks, compacts the handle heaps and
// finally gives up an 8000-byte emergency reserve. The ceiling and the test
// hooks (MemCeilingSet, MemFailAfterSet, the moving modes) are in mem_state.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/mem_state.h"
#include "foundation/mem_status.h"

namespace qel {

using MemSlot = uint16_t;  // 1..2047; 0 means none

constexpr int kMemBlockSlots = 2048;
constexpr uint32_t kMemReserveBytes = 8000;
constexpr uint32_t kMemCompactMargin = 4096;  // compaction must offer size + 4096

// Request and slot flags.
constexpr uint16_t kMemZeroFill = 0x0001;
constexpr uint16_t kMemPooled = 0x0800;  // accepted, no effect
constexpr uint16_t kMemKeep = 0x1000;
constexpr uint16_t kMemDiscardable = 0x2000;

// Answers 0 or kMemOutOfMemory (slot set to 0).
Status MemBlockAlloc(uint16_t flags, uint32_t size, MemSlot* slot);
// Answers 0 (null address for a free slot), kMemDiscarded or kMemOutOfMemory.
Status MemBlockLock(MemSlot slot, uint32_t size, void** address);
Status MemBlockUnlock(MemSlot slot);
Status MemBlockFree(MemSlot slot);
// Answers kMemBlockNotAllocated for a free or discarded slot.
Status MemBlockDiscard(MemSlot slot);
Status MemBlockDiscardAll();
Status MemBlockDiscardableSet(MemSlot slot, uint16_t flags);

}  // namespace qel
