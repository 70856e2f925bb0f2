// LayoutScratch: a bump arena of locked movable-handle blocks for the short
// buffers of one layout pass (row profiles, run lists). It belongs to one
// layout context, is rewound after every use and closed with the context, so
// a phase abandoned for lack of memory leaves no block behind.
#pragma once

#include <cstdint>

#include "foundation/mem_handle.h"

namespace qel {

constexpr uint32_t kLayoutScratchRoom = 5120;  // room of an ordinary block

struct LayoutScratchBlock {
    LayoutScratchBlock* next;
    MemHandleId handle;
    uint8_t* cursor;
    uint32_t bytes_left;
    uint32_t room;
};

struct LayoutScratch {
    LayoutScratchBlock* head;  // newest block first; the last one is the first opened
};

// Opens the arena with one block; does nothing when a block exists or when
// none can be had.
void LayoutScratchOpen(LayoutScratch* scratch);
// Answers 0 and n bytes (16-aligned) from the first block with room, or from
// a new block of max(n, 5120) bytes pushed at the head; kHeapNoDescriptor
// (0x2205) with a null address when that block cannot be had.
Status LayoutScratchAlloc(LayoutScratch* scratch, uint32_t n, void** out);
// Frees every block but the first opened and empties that one.
void LayoutScratchRewind(LayoutScratch* scratch);
// Frees every block; the arena is closed.
void LayoutScratchClose(LayoutScratch* scratch);
// Number of blocks in the chain and room of the head block (tests).
int LayoutScratchBlockCount(const LayoutScratch* scratch);

}  // namespace qel
