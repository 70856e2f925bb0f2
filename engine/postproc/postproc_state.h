// PostProcState: post-processing's process-wide values in one record: the
// block arena that word verification and the passes share, and the context
// of the recognition run that is open (through which the classifier's shape
// tests reach the page's bitmaps). The engine's state reset calls
// PostProcStateReset, so the engine can start and stop many times.
#pragma once

#include <cstdint>

#include "foundation/mem_handle.h"

namespace qel {

struct PostProcContext;

// One block of the arena: a locked movable handle whose first bytes are this
// header; the elements follow it.
struct PostProcArenaBlock {
    PostProcArenaBlock* older;  // the block allocated before this one
    MemHandleId handle;
    uint8_t* next_free;
    uint16_t bytes_left;
};

struct PostProcState {
    PostProcArenaBlock* arena;  // newest block; null while no arena is open
    PostProcContext* run;       // the open recognition run's context, or null
};

PostProcState& PostProcStateGet();

// Frees the arena and forgets the run (its context's heap goes with the
// memory manager's own reset).
void PostProcStateReset();

}  // namespace qel
