// The post-processor's block arena: one chain of locked movable-handle blocks
// for the whole engine, from which the correction search takes its nodes in
// runs of whole elements. The recognizer's passes open and free it around
// their checks; the post-processing pass does the same for a page.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

// Block sizes tried for every new block, largest first; each holds the header.
constexpr uint16_t kArenaBlockSizes[] = {5120, 4096, 3072, 2048};
constexpr Status kArenaFirstBlockFailed = 0x2202;
constexpr Status kArenaNextBlockFailed = 0x2205;

// Opens the arena with its first block (an arena already open is freed
// first). Answers 0 or kArenaFirstBlockFailed.
Status PostProcArenaInit();
// As many whole elements of element_size as the newest block holds; a new
// block is chained in front first when not even one fits. Answers 0, or
// kArenaNextBlockFailed (also with no arena open, or for an element larger
// than the smallest block) with *address null, *count 0 and the arena as it
// was.
Status PostProcArenaAllocArray(uint16_t element_size, void** address, uint16_t* count);
// Keeps only the oldest block, rewound to empty.
void PostProcArenaReset();
// Frees every block; nothing happens when no arena is open. Answers 0.
Status PostProcArenaFree();
bool PostProcArenaIsOpen();
// Number of blocks in the chain (0 when closed).
int PostProcArenaBlockCount();

}  // namespace qel
