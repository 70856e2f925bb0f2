// MemHandle: up to 500 numbered movable handles whose memory lives in handle
// heaps and may move while unlocked. A lock answering kMemDiscarded tells the
// caller to rebuild the contents.
#pragma once

#include <cstdint>

#include "foundation/mem_block.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_status.h"

namespace qel {

using MemHandleId = uint16_t;  // 1..500; 0 means none

constexpr int kMemHandleCount = 500;
constexpr uint32_t kMemDefaultHandleHeapInitial = 130000;
constexpr uint32_t kMemDefaultHandleHeapGrow = 65000;

// Handle flags (kMemZeroFill, kMemKeep, kMemDiscardable of mem_block.h, and:)
constexpr uint16_t kMemHandleDiscardedFlag = 0x4000;

Status MemHandleTableInit();
Status MemHandleTableFree();

// heap 0 means the default handle heap. Answers 0 or kMemOutOfMemory (id 0).
Status MemHandleAlloc(MemHeapId heap, uint16_t flags, uint32_t size, MemHandleId* id);
Status MemHandleFree(MemHandleId id);
// Address set to null first. Answers 0, kMemDiscarded (refill the contents),
// kMemHandleNotLocked (re-allocation failed) or kMemHandleBadId (also for a
// free entry).
Status MemHandleLock(MemHandleId id, uint32_t size, void** address);
// Answers kMemHandleBadId, kMemHandleNotLocked (count already 0) or 0.
Status MemHandleUnlock(MemHandleId id);
Status MemHandleDiscardableSet(MemHandleId id, uint16_t bits);
// Answers kMemDiscardRefused for a locked, kept or already discarded handle.
Status MemHandleDiscard(MemHandleId id);
Status MemHandleHeapCreate(uint16_t flags, uint32_t initial_size, uint32_t grow_size,
                           MemHeapId* heap);
// Answers kHeapBad for a heap that is not a handle heap.
Status MemHandleHeapDestroy(MemHeapId heap);

// Compaction of one handle heap: discards its unlocked discardable handles
// and, when that freed anything, slides the unlocked blocks between free
// blocks together. Answers the bytes discarded.
uint32_t MemHandleHeapCompact(MemHeapId heap);
// Compacts every handle heap: the manager's last resort before giving up its
// reserve. Answers the bytes discarded.
uint32_t MemCompactAll();

}  // namespace qel
