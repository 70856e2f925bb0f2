// FixedArray: the ArrayList header with elements of one fixed size stored by
// value (style runs, suspects and line styles of line texts). Destroyed with
// ArrayListDestroy; element addresses stay valid until the next insert or delete.
#pragma once

#include <cstdint>

#include "foundation/array_list.h"

namespace qel {

using FixedArray = ArrayList;

// heap 0 makes a heap of the array's own (grow size 32767). Answers 0,
// kContainerBadArgument for element size 0, or a memory code (out null).
Status FixedArrayCreate(MemHeapId heap, uint16_t element_size, uint16_t capacity, FixedArray** out);
// Copies the element in at the index, clamped to the count. Answers 0, a
// memory code or kContainerFull (array unchanged on failure).
Status FixedArrayInsert(FixedArray* array, uint16_t index, const void* element);
// Answers kContainerBadIndex when the index is not below the count.
Status FixedArrayDelete(FixedArray* array, uint16_t index);
// true and the element's address, or false and null.
bool FixedArrayAt(const FixedArray* array, uint16_t index, void** address);
// Copies over the element at the index; false when the index is not below the count.
bool FixedArraySet(FixedArray* array, uint16_t index, const void* element);

}  // namespace qel
