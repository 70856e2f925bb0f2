// ArrayList keeps one pointer per place, places kArrayListItemSize bytes apart,
// in storage sized by the element size it was created with.
#include "foundation/array_list.h"

#include <cstring>

namespace qel {
namespace {

constexpr uint32_t kOwnHeapGrow = 4096;
constexpr uint16_t kStride = kArrayListItemSize;

// The index is not checked here, so callers compare it with the count first. Copying bytes avoids
// needing the storage to be aligned for pointers.
void* ItemAt(const ArrayList* list, uint16_t index) {
    void* item = nullptr;
    std::memcpy(&item, list->storage + size_t{index} * kStride, kStride);
    return item;
}

void ItemPut(ArrayList* list, uint16_t index, void* item) {
    std::memcpy(list->storage + size_t{index} * kStride, &item, kStride);
}

}  // namespace

Status ArrayListCreate(MemHeapId heap, uint16_t element_size, uint16_t capacity, ArrayList** out) {
    // A nonzero size too small for one item is raised to the item size, while zero is passed on
    // unchanged.
    if (element_size != 0 && element_size < kArrayListItemSize) {
        element_size = kArrayListItemSize;
    }
    return ArrayStorageCreate(heap, kOwnHeapGrow, element_size, capacity, out);
}

Status ArrayListDestroy(ArrayList* list) {
    if (list == nullptr) {
        return kOk;
    }
    // Both values are copied out because they are still needed after the list itself is freed.
    const MemHeapId heap = list->heap;
    const bool own_heap = list->own_heap != 0;
    // The storage goes first, since its byte count is worked out from the list.
    if (list->storage != nullptr) {
        MemHeapFree(heap, list->storage, ArrayStorageBytes(list));
    }
    MemHeapFree(heap, list, sizeof(ArrayList));
    // An own heap is destroyed last, after both blocks have been returned to it, and its status
    // becomes the result.
    return own_heap ? MemHeapDestroy(heap) : kOk;
}

Status ArrayListInsert(ArrayList* list, uint16_t index, void* item) {
    if (list == nullptr) {
        return kContainerBadArgument;
    }
    uint8_t* gap = nullptr;
    Status status = ArrayStorageOpen(list, index, kStride, &gap);
    // The pointer is written only once a gap has been opened, so on failure nothing is stored
    // through it.
    if (status == kOk) {
        std::memcpy(gap, &item, kStride);
    }
    return status;
}

Status ArrayListDelete(ArrayList* list, uint16_t index) {
    if (list == nullptr) {
        return kContainerBadArgument;
    }
    return ArrayStorageClose(list, index, kStride);
}

// The output is cleared before any check, so it must not be null. A stored null pointer also reads
// as nullptr, and only the return value tells the two cases apart.
bool ArrayListGet(const ArrayList* list, uint16_t index, void** item) {
    *item = nullptr;
    if (list == nullptr || index >= list->count) {
        return false;
    }
    *item = ItemAt(list, index);
    return true;
}

// Compares pointer values, not what they point to, and reports the lowest match. The index is left
// untouched when nothing matches.
bool ArrayListFind(const ArrayList* list, const void* item, uint16_t* index) {
    if (list == nullptr) {
        return false;
    }
    for (uint16_t i = 0; i < list->count; i++) {
        if (ItemAt(list, i) == item) {
            *index = i;
            return true;
        }
    }
    return false;
}

Status ArrayListMove(ArrayList* list, uint16_t from, uint16_t to) {
    if (list == nullptr) {
        return kContainerBadArgument;
    }
    // The target must be an existing place, so moving to the count itself is refused.
    if (from >= list->count || to >= list->count) {
        return kContainerBadIndex;
    }
    // Saved first because the shift below overwrites this place.
    void* moving = ItemAt(list, from);
    // Moving 1 to 3 in A B C D shifts C and D down one place, giving A C D D, and the final put
    // makes A C D B.
    if (from < to) {
        std::memmove(list->storage + size_t{from} * kStride,
                     list->storage + static_cast<size_t>(from + 1) * kStride,
                     static_cast<size_t>(to - from) * kStride);
    } else if (from > to) {
        // Moving 3 to 1 in A B C D shifts B and C up, giving A B B C, then A D B C.
        std::memmove(list->storage + static_cast<size_t>(to + 1) * kStride,
                     list->storage + size_t{to} * kStride,
                     static_cast<size_t>(from - to) * kStride);
    }
    ItemPut(list, to, moving);
    return kOk;
}

Status ArrayListForEach(const ArrayList* list, ArrayListVisit visit) {
    // The count is read again on every round, so a visit that deletes items
    // never walks past the end.
    for (uint16_t i = 0; list != nullptr && i < list->count; i++) {
        Status status = visit(ItemAt(list, i));
        // The first status other than kOk ends the walk and is returned. A null or empty list
        // gives kOk without a visit.
        if (status != kOk) {
            return status;
        }
    }
    return kOk;
}

// Walks like ArrayListForEach, handing the same argument to each visit so the callback can keep
// state without globals.
Status ArrayListForEachWith(const ArrayList* list, ArrayListVisitWith visit, void* argument) {
    for (uint16_t i = 0; list != nullptr && i < list->count; i++) {
        Status status = visit(ItemAt(list, i), argument);
        if (status != kOk) {
            return status;
        }
    }
    return kOk;
}

}  // namespace qel
