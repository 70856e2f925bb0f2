// Storage of the array containers: one contiguous block of capacity places,
// replaced by a larger or smaller block in steps of the grow step.
#include "foundation/array_storage.h"

#include <cstring>

#include "foundation/container_status.h"

namespace qel {
namespace {

constexpr uint32_t kOwnHeapInitial = 4096;

// The product fits in 32 bits even at the limits, since 65535 * 65535 is 4294836225.
uint32_t BytesFor(const ArrayList* list, uint32_t capacity) {
    return capacity * list->element_size;
}

// A new zero-filled block for capacity elements; null for capacity 0.
Status StorageAlloc(ArrayList* list, uint32_t capacity, uint8_t** out) {
    *out = nullptr;
    // An empty container has no block, so null storage goes together with capacity 0.
    if (capacity == 0) {
        return kOk;
    }
    void* block = nullptr;
    Status status = MemHeapAlloc(list->heap, BytesFor(list, capacity), &block);
    if (status != kOk) {
        return status;
    }
    // A caller's heap need not be zero-filling, so the block is cleared here and unused places
    // start as zeros.
    std::memset(block, 0, BytesFor(list, capacity));
    *out = static_cast<uint8_t*>(block);
    return kOk;
}

// The size handed to the heap comes from the current capacity, so this must run before the
// capacity is changed.
void StorageFree(ArrayList* list) {
    if (list->storage != nullptr) {
        MemHeapFree(list->heap, list->storage, ArrayStorageBytes(list));
    }
}

// Swaps in a new block of new_capacity elements holding the places of the old
// one with a gap (insert) or a place left out (delete) at index.
Status StorageReplace(ArrayList* list, uint32_t new_capacity, uint16_t index, uint16_t stride,
                      bool open_gap) {
    uint8_t* fresh = nullptr;
    Status status = StorageAlloc(list, new_capacity, &fresh);
    if (status != kOk) {
        return status;
    }
    // The offsets rely on the count from before the change. With 5 items, index 2 and stride 8, an
    // insert copies 16 bytes, then 24 bytes from offset 16 to 24. A delete copies 16 bytes, then
    // 16 bytes from offset 24 to 16.
    const size_t before = size_t{index} * stride;
    const size_t after_old = size_t{index} * stride + (open_gap ? 0 : stride);
    const size_t after_new = size_t{index} * stride + (open_gap ? stride : 0);
    const size_t tail = size_t{list->count} * stride - after_old;
    if (list->storage != nullptr) {
        std::memcpy(fresh, list->storage, before);
        std::memcpy(fresh + after_new, list->storage + after_old, tail);
    }
    // The old block is released only after the new one is filled, so a failed allocation above
    // leaves the container as it was.
    StorageFree(list);
    list->storage = fresh;
    list->capacity = static_cast<uint16_t>(new_capacity);
    return kOk;
}

}  // namespace

uint32_t ArrayStorageBytes(const ArrayList* list) {
    return BytesFor(list, list->capacity);
}

Status ArrayStorageCreate(MemHeapId heap, uint32_t own_grow, uint16_t element_size,
                          uint16_t capacity, ArrayList** out) {
    *out = nullptr;
    if (element_size == 0) {
        return kContainerBadArgument;
    }
    uint32_t own_heap = 0;
    if (heap == 0) {
        Status status = MemHeapCreate(kHeapZeroFill, kOwnHeapInitial, own_grow, &heap);
        if (status != kOk) {
            return status;
        }
        own_heap = 1;
    }
    void* block = nullptr;
    Status status = MemHeapAlloc(heap, sizeof(ArrayList), &block);
    if (status == kOk) {
        auto* list = static_cast<ArrayList*>(block);
        *list = ArrayList{heap, own_heap, 0, kArrayGrowStep, element_size, 0, 0, nullptr};
        // The heap and element size must already be in the header, because StorageAlloc reads
        // them. The capacity stays 0 until the storage exists.
        status = StorageAlloc(list, capacity, &list->storage);
        if (status == kOk) {
            list->capacity = capacity;
            *out = list;
            return kOk;
        }
        MemHeapFree(heap, list, sizeof(ArrayList));
    }
    // Only a heap made above is destroyed; a caller's heap just gets its header block back.
    if (own_heap != 0) {
        MemHeapDestroy(heap);
    }
    return status;
}

// A gap opened by shifting still holds the old bytes of that place, so the caller must fill it.
// The stride must not exceed element_size, or the last places would lie outside the block.
Status ArrayStorageOpen(ArrayList* list, uint16_t index, uint16_t stride, uint8_t** gap) {
    *gap = nullptr;
    if (list->count >= kArrayMaxCount) {
        return kContainerFull;
    }
    if (index > list->count) {
        index = list->count;
    }
    if (uint32_t{list->count} + 1 <= list->capacity) {
        std::memmove(list->storage + static_cast<size_t>(index + 1) * stride,
                     list->storage + size_t{index} * stride,
                     static_cast<size_t>(list->count - index) * stride);
    } else {
        // Added in 32 bits so that the sum cannot wrap: 65530 + 10 gives 65540, which is then cut
        // to 65535.
        uint32_t grown = uint32_t{list->capacity} + list->grow_step;
        if (grown > kArrayMaxCount) {
            grown = kArrayMaxCount;
        }
        Status status = StorageReplace(list, grown, index, stride, true);
        if (status != kOk) {
            return status;
        }
    }
    list->count++;
    *gap = list->storage + size_t{index} * stride;
    return kOk;
}

Status ArrayStorageClose(ArrayList* list, uint16_t index, uint16_t stride) {
    if (index >= list->count) {
        return kContainerBadIndex;
    }
    // The smaller block must exceed the count before the delete, so at least two places stay free
    // and the next insert does not grow again at once. Capacity 10 never drops to 0 here, as the
    // count is at least 1.
    if (list->capacity >= list->grow_step &&
        int32_t{list->capacity} - list->grow_step > int32_t{list->count}) {
        Status status =
            StorageReplace(list, uint32_t{list->capacity} - list->grow_step, index, stride, false);
        if (status != kOk) {
            return status;
        }
    } else {
        const size_t tail = static_cast<size_t>(list->count - index - 1) * stride;
        uint8_t* place = list->storage + size_t{index} * stride;
        std::memmove(place, place + stride, tail);
        // Clears the vacated last place so that no stale item remains past the count.
        std::memset(place + tail, 0, stride);
    }
    // Lowered last, because both branches compute their tail from the old count.
    list->count--;
    return kOk;
}

}  // namespace qel
