// ArrayList: a growable array of pointers, used for the client's pages, a
// page's regions, a region's lines and the zone entries of layout. Indexes are
// u16 and count from 0; the storage grows and shrinks ten places at a time.
#pragma once

#include <cstdint>

#include "foundation/array_storage.h"
#include "foundation/container_status.h"

namespace qel {

// Items are native pointers; an element size below this is raised to it.
constexpr uint16_t kArrayListItemSize = sizeof(void*);

using ArrayListVisit = Status (*)(void* item);
using ArrayListVisitWith = Status (*)(void* item, void* argument);

// heap 0 makes a heap of the list's own. Answers 0 or a memory code (out null).
Status ArrayListCreate(MemHeapId heap, uint16_t element_size, uint16_t capacity, ArrayList** out);
// Frees the storage and the header, then the own heap if any; null is ignored.
Status ArrayListDestroy(ArrayList* list);
// The index is clamped to the count. Answers 0, a memory code or
// kContainerFull (list unchanged on failure).
Status ArrayListInsert(ArrayList* list, uint16_t index, void* item);
// Answers kContainerBadIndex when the index is not below the count.
Status ArrayListDelete(ArrayList* list, uint16_t index);
// true and the item, or false and null when the index is not below the count.
bool ArrayListGet(const ArrayList* list, uint16_t index, void** item);
// true and the first index holding the item; false for a null or empty list or no match.
bool ArrayListFind(const ArrayList* list, const void* item, uint16_t* index);
// Takes the item at from out and puts it back at to; kContainerBadIndex when
// either index is not below the count.
Status ArrayListMove(ArrayList* list, uint16_t from, uint16_t to);
// Calls visit on each item in order; answers the first non-zero result, else 0.
Status ArrayListForEach(const ArrayList* list, ArrayListVisit visit);
Status ArrayListForEachWith(const ArrayList* list, ArrayListVisitWith visit, void* argument);

}  // namespace qel
