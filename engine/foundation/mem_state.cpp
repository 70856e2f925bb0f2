// The memory manager's state record and its reset, the byte ceiling and the
// test hooks.
#include "foundation/mem_state.h"

#include <cstdlib>

#include "foundation/mem_poison.h"

namespace qel {

// Holds the one state record that the memory manager works on, with small functions that read or
// change it directly and take no lock.
constinit MemState g_mem_state{};

void MemStateReset() {
    MemState& s = MemStateGet();
    for (MemBlockEntry& entry : s.blocks) {
        if (entry.address != nullptr) {
            // Free areas inside a block may still be poisoned, so the whole block is unpoisoned
            // before it goes back to the C library.
            MemUnpoison(entry.address, entry.size);
            std::free(entry.address);
        }
    }
    std::free(s.reserve);
    s = MemState{};
}

void MemCeilingSet(uint64_t bytes) {
    // Zero is stored as 1, so the ceiling is never 0.
    MemStateGet().ceiling = bytes == 0 ? 1 : bytes;
}
uint64_t MemCeilingGet() {
    return MemStateGet().ceiling;
}
uint64_t MemHeldBytes() {
    return MemStateGet().held_bytes;
}
bool MemReserveHeld() {
    return MemStateGet().reserve != nullptr;
}

void MemFailAfterSet(uint32_t n) {
    MemState& s = MemStateGet();
    s.fail_at = n;
    s.alloc_count = 0;
}

uint32_t MemRequestCountGet() {
    return MemStateGet().alloc_count;
}

void MemMoveOnCompactSet(bool on) {
    MemStateGet().move_on_compact = on;
}
void MemMoveOnUnlockSet(bool on) {
    MemStateGet().move_on_unlock = on;
}

bool MemRequestFails() {
    MemState& s = MemStateGet();
    ++s.alloc_count;
    // Equality fails a single request: with fail_at 2 the second fails and the third passes.
    return s.fail_at != 0 && s.alloc_count == s.fail_at;
}

}  // namespace qel
