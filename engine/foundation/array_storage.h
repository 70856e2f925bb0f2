// The header shared by ArrayList and FixedArray and the storage moves behind
// them: growth and shrinking in steps of the grow step, shifting on insert and
// delete. Each container says how many bytes one place takes (its stride).
#pragma once

#include <cstdint>

#include "foundation/mem_heap.h"

namespace qel {

constexpr uint16_t kArrayGrowStep = 10;
constexpr uint16_t kArrayMaxCount = 0xFFFF;

struct ArrayList {
    MemHeapId heap;
    uint32_t own_heap;  // 1: the heap was made for this container and goes with it
    uint16_t capacity;  // elements for which storage is allocated
    uint16_t grow_step;
    uint16_t element_size;  // bytes of storage per element
    uint16_t count;
    uint16_t reserved;
    uint8_t* storage;  // capacity * element_size bytes, null when the capacity is 0
};

// Makes the header and the zero-filled storage in heap, or in a zero-filled
// heap of its own (initial 4096 bytes, grow own_grow) when heap is 0.
Status ArrayStorageCreate(MemHeapId heap, uint32_t own_grow, uint16_t element_size,
                          uint16_t capacity, ArrayList** out);
// Opens a gap at index (clamped to the count) for one place of stride bytes;
// the count grows by one and the gap's address is returned.
Status ArrayStorageOpen(ArrayList* list, uint16_t index, uint16_t stride, uint8_t** gap);
// Closes the place at index; the index must be below the count.
Status ArrayStorageClose(ArrayList* list, uint16_t index, uint16_t stride);
uint32_t ArrayStorageBytes(const ArrayList* list);

}  // namespace qel
