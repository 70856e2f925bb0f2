// FixedArray places are exactly one element wide.
#include "foundation/fixed_array.h"

#include <cstring>

namespace qel {
namespace {

constexpr uint32_t kOwnHeapGrow = 32767;

}  // namespace

Status FixedArrayCreate(MemHeapId heap, uint16_t element_size, uint16_t capacity,
                        FixedArray** out) {
    return ArrayStorageCreate(heap, kOwnHeapGrow, element_size, capacity, out);
}

Status FixedArrayInsert(FixedArray* array, uint16_t index, const void* element) {
    if (array == nullptr || element == nullptr) {
        return kContainerBadArgument;
    }
    // An element taken from this very array is found again by its offset,
    // because opening the gap may move or shift the storage.
    const auto* source = static_cast<const uint8_t*>(element);
    const uint8_t* begin = array->storage;
    // The range is half open, and null storage is ruled out first because an array without storage
    // has no element to alias.
    const bool inside =
        begin != nullptr && source >= begin && source < begin + ArrayStorageBytes(array);
    const size_t offset = inside ? static_cast<size_t>(source - begin) : 0;
    uint8_t* gap = nullptr;
    Status status = ArrayStorageOpen(array, index, array->element_size, &gap);
    if (status != kOk) {
        return status;
    }
    if (inside) {
        // The gap's place is measured from the returned pointer and a fresh read of the storage
        // pointer, since the index may have been clamped and the old base may no longer hold.
        const size_t gap_offset = static_cast<size_t>(gap - array->storage);
        // Elements at or past the gap have moved up one place. With 6-byte elements, inserting
        // element 7 at index 0 turns offset 42 into 48, while inserting element 2 at index 5 keeps
        // offset 12, which lies below the gap at 30.
        source = array->storage + offset + (offset >= gap_offset ? array->element_size : 0);
    }
    std::memmove(gap, source, array->element_size);
    return kOk;
}

Status FixedArrayDelete(FixedArray* array, uint16_t index) {
    if (array == nullptr) {
        return kContainerBadArgument;
    }
    return ArrayStorageClose(array, index, array->element_size);
}

// The answer is cleared before the checks, so address itself must not be null. The index is
// widened to size_t because two large 16-bit factors would overflow int.
bool FixedArrayAt(const FixedArray* array, uint16_t index, void** address) {
    *address = nullptr;
    if (array == nullptr || index >= array->count) {
        return false;
    }
    *address = array->storage + size_t{index} * array->element_size;
    return true;
}

bool FixedArraySet(FixedArray* array, uint16_t index, const void* element) {
    void* address = nullptr;
    if (element == nullptr || !FixedArrayAt(array, index, &address)) {
        return false;
    }
    // memmove allows the new value to overlap its destination, as when an element is set to
    // itself.
    std::memmove(address, element, array->element_size);
    return true;
}

}  // namespace qel
