// Handle-table access shared by the handle functions and the compaction of
// handle heaps. Only the memory manager's own sources include this.
#pragma once

#include "foundation/mem_handle.h"
#include "foundation/mem_state.h"

namespace qel {

// The entry of a handle id 1..500, or null (bad id, no table).
MemHandleEntry* MemHandleEntryGet(MemHandleId id);
bool MemHandleDiscarded(const MemHandleEntry& e);
// Moves an unlocked handle's memory to a fresh address of its heap (never
// growing it); false when there was no room.
bool MemHandleMove(MemHandleEntry& e);

}  // namespace qel
