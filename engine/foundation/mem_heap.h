// MemHeap: numbered sub-heaps built from MemBlock segments of at most 65000
// bytes, first fit over a per-segment free list. Each object family allocates
// from a heap of its own and is released whole by destroying it.
// Every request is rounded up to a multiple of kMemHeapAlign (16) and every
// returned address is 16-aligned, so any record may live in a heap block: a
// 1-byte request takes 16 bytes of the heap.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/mem_status.h"

namespace qel {

using MemHeapId = uint16_t;  // index of the head descriptor; 0 is never used

constexpr uint32_t kMemHeapAlign = 16;     // request granularity and address alignment
constexpr uint32_t kMemHeapMinBlock = 16;  // smallest block: the 12-byte free header, aligned
constexpr uint32_t kMemHeapMaxGrow = 65000;
constexpr int kMemHeapInitialDescriptors = 120;
constexpr int kMemHeapDescriptorGrowth = 40;

// Heap flags.
constexpr uint16_t kHeapZeroFill = 0x0001;
constexpr uint16_t kHeapSwappable = 0x0002;  // reserved, never created
constexpr uint16_t kHeapHandles = 0x0004;    // a heap of movable handles
constexpr uint16_t kHeapPooled = 0x0008;     // accepted, no effect

// Where MemHeapTableFree looks for "vlheap.tmp"; null or empty for none. A
// folder longer than 255 characters is not kept (none is set).
void MemHeapTempFolderSet(const char* folder);

// Engine start and end. MemHeapTableFree also deletes "vlheap.tmp" from the
// temp folder (see MemHeapTempFolderSet) when it exists.
Status MemHeapTableInit();
Status MemHeapTableFree();

// Answers 0, kHeapBadSize (initial size below 16, grow size above 65000),
// kHeapNoDescriptor or kMemOutOfMemory (id set to 0).
Status MemHeapCreate(uint16_t flags, uint32_t initial_size, uint32_t grow_size, MemHeapId* id);
// Answers 0, kHeapBad or the failing grow's code (address set to null).
Status MemHeapAlloc(MemHeapId id, uint32_t size, void** address);
// The caller gives the size back; invalid frees (outside every segment,
// misaligned, inside a free block) are ignored. Answers 0 or kHeapBad.
Status MemHeapFree(MemHeapId id, void* address, uint32_t size);
Status MemHeapGrow(MemHeapId id, uint32_t request);
// Answers kHeapBad for id 0.
Status MemHeapDestroy(MemHeapId id);
// The same with the size kept in a prefix of kMemHeapAlign bytes in front of
// the block, so the address handed out stays aligned.
Status MemHeapAllocSized(MemHeapId id, uint32_t size, void** address);
Status MemHeapFreeSized(MemHeapId id, void* address);
// Heaps never swap, so the address comes back unchanged.
void* MemHeapAddressResolve(MemHeapId id, void* address);

// One zero-filled record of type T from a heap; *out is null on failure.
template <typename T>
Status MemHeapAllocRecord(MemHeapId id, T** out) {
    void* mem = nullptr;
    Status st = MemHeapAlloc(id, sizeof(T), &mem);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    std::memset(mem, 0, sizeof(T));
    *out = static_cast<T*>(mem);
    return kOk;
}

}  // namespace qel
