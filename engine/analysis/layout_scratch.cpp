// The scratch arena: a chain of locked movable handles used as bump blocks.
#include "analysis/layout_scratch.h"

#include <algorithm>

namespace qel {
namespace {

// Hands out 16-byte-aligned buffers by moving a cursor through blocks, each a movable handle kept
// locked so that its addresses stay valid. An allocation takes the first block in the chain with
// room and otherwise pushes a new one at the head, so the tail stays the oldest block. Buffers are
// not freed singly: they last until a rewind, which keeps only the tail, or a close, which frees
// the whole chain.
constexpr uint32_t kScratchAlign = 16;
constexpr uint32_t kScratchHeader =
    (sizeof(LayoutScratchBlock) + kScratchAlign - 1) / kScratchAlign * kScratchAlign;

uint32_t AlignUp(uint32_t n) {
    return (n + kScratchAlign - 1) / kScratchAlign * kScratchAlign;
}

// A new locked block of the given room, or null.
LayoutScratchBlock* BlockMake(uint32_t room) {
    MemHandleId id = 0;
    if (MemHandleAlloc(0, kMemDiscardable, kScratchHeader + room, &id) != kOk) {
        return nullptr;
    }
    void* address = nullptr;
    Status st = MemHandleLock(id, kScratchHeader + room, &address);
    // A discarded status is accepted because a new block has no contents to lose; if no address
    // came with it, the handle is unlocked before it is freed.
    if ((st != kOk && st != kMemDiscarded) || address == nullptr) {
        if (st == kMemDiscarded) {
            MemHandleUnlock(id);
        }
        MemHandleFree(id);
        return nullptr;
    }
    auto* block = static_cast<LayoutScratchBlock*>(address);
    block->next = nullptr;
    block->handle = id;
    block->cursor = static_cast<uint8_t*>(address) + kScratchHeader;
    block->bytes_left = room;
    block->room = room;
    return block;
}

void BlockRelease(LayoutScratchBlock* block) {
    // The handle is copied out first, since the block header lies in the memory being given up.
    MemHandleId id = block->handle;
    MemHandleUnlock(id);
    MemHandleFree(id);
}

}  // namespace

void LayoutScratchOpen(LayoutScratch* scratch) {
    if (scratch->head != nullptr) {
        return;
    }
    scratch->head = BlockMake(kLayoutScratchRoom);
}

Status LayoutScratchAlloc(LayoutScratch* scratch, uint32_t n, void** out) {
    *out = nullptr;
    // A request for 0 bytes still takes 16, and one for 20 takes 32.
    uint32_t need = AlignUp(std::max<uint32_t>(n, 1));
    for (LayoutScratchBlock* b = scratch->head; b != nullptr; b = b->next) {
        if (b->bytes_left >= need) {
            *out = b->cursor;
            b->cursor += need;
            b->bytes_left -= need;
            return kOk;
        }
    }
    // A need of 6000 gets a block of exactly that room, one of 32 gets 5120.
    LayoutScratchBlock* block = BlockMake(std::max(need, kLayoutScratchRoom));
    if (block == nullptr) {
        return kHeapNoDescriptor;
    }
    block->next = scratch->head;
    scratch->head = block;
    *out = block->cursor;
    block->cursor += need;
    block->bytes_left -= need;
    return kOk;
}

void LayoutScratchRewind(LayoutScratch* scratch) {
    LayoutScratchBlock* b = scratch->head;
    if (b == nullptr) {
        return;
    }
    while (b->next != nullptr) {
        LayoutScratchBlock* next = b->next;
        BlockRelease(b);
        b = next;
    }
    b->cursor = reinterpret_cast<uint8_t*>(b) + kScratchHeader;
    b->bytes_left = b->room;
    scratch->head = b;
}

void LayoutScratchClose(LayoutScratch* scratch) {
    LayoutScratchBlock* b = scratch->head;
    while (b != nullptr) {
        LayoutScratchBlock* next = b->next;
        BlockRelease(b);
        b = next;
    }
    scratch->head = nullptr;
}

int LayoutScratchBlockCount(const LayoutScratch* scratch) {
    int n = 0;
    for (const LayoutScratchBlock* b = scratch->head; b != nullptr; b = b->next) {
        ++n;
    }
    return n;
}

}  // namespace qel
