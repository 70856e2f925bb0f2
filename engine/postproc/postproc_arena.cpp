/*
 * Hands out runs of elements from a chain of locked handle blocks whose newest block hangs on the
 * shared PostProcState. Allocation only moves a pointer forward in that newest block; elements are
 * not freed singly, so memory comes back when the chain is reset or freed. The bookkeeping lives
 * at the start of each block itself. Allocation needs a successful init first.
 */
#include "postproc/postproc_arena.h"

#include <iterator>

#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"
#include "postproc/postproc_state.h"

namespace qel {
namespace {

// The header is rounded up so that elements start aligned for any record.
constexpr uint16_t kHeaderBytes =
    static_cast<uint16_t>((sizeof(PostProcArenaBlock) + 15) / 16 * 16);

// A size counts as failed when either the allocation or the lock fails, and the next smaller one
// is tried. The chain head is left to the caller to update, so a null answer changes nothing.
PostProcArenaBlock* BlockNew(PostProcArenaBlock* older) {
    for (uint16_t size : kArenaBlockSizes) {
        MemHandleId h = 0;
        if (MemHandleAlloc(0, kMemKeep, size, &h) != 0) {
            continue;
        }
        void* mem = nullptr;
        if (MemHandleLock(h, 0, &mem) != 0 || mem == nullptr) {
            // The handle exists but has no address, so it is given back before a smaller size is
            // tried.
            MemHandleFree(h);
            continue;
        }
        auto* block = static_cast<PostProcArenaBlock*>(mem);
        block->older = older;
        block->handle = h;
        block->next_free = static_cast<uint8_t*>(mem) + kHeaderBytes;
        block->bytes_left = static_cast<uint16_t>(size - kHeaderBytes);
        return block;
    }
    return nullptr;
}

void BlockRelease(PostProcArenaBlock* block) {
    // The handle is stored inside the block it controls, so it is copied out before the unlock.
    MemHandleId h = block->handle;
    MemHandleUnlock(h);
    MemHandleFree(h);
}

}  // namespace

Status PostProcArenaInit() {
    PostProcArenaFree();
    PostProcArenaBlock* first = BlockNew(nullptr);
    if (first == nullptr) {
        return kArenaFirstBlockFailed;
    }
    PostProcStateGet().arena = first;
    return 0;
}

Status PostProcArenaAllocArray(uint16_t element_size, void** address, uint16_t* count) {
    *address = nullptr;
    *count = 0;
    PostProcState& s = PostProcStateGet();
    const uint16_t smallest = kArenaBlockSizes[std::size(kArenaBlockSizes) - 1];
    // The size limit guarantees that a new block of even the smallest size holds one element.
    // Refusing zero also keeps the stride from being zero in the division below.
    if (s.arena == nullptr || element_size == 0 || element_size > smallest - kHeaderBytes) {
        return kArenaNextBlockFailed;
    }
    // Elements stay 8-aligned so that records with pointers can live there.
    const uint16_t stride = static_cast<uint16_t>((element_size + 7u) & ~7u);
    if (s.arena->bytes_left < element_size) {
        PostProcArenaBlock* fresh = BlockNew(s.arena);
        if (fresh == nullptr) {
            return kArenaNextBlockFailed;
        }
        s.arena = fresh;
    }
    PostProcArenaBlock* b = s.arena;
    // The last element needs no padding after it. With 12-byte elements, a stride of 16 and 44
    // bytes left, (44 + 16 - 12) / 16 gives 3 elements, at offsets 0, 16 and 32.
    uint16_t n = static_cast<uint16_t>((b->bytes_left + stride - element_size) / stride);
    uint32_t used = static_cast<uint32_t>(n) * stride;
    // In that example 3 * 16 is 48, more than the 44 bytes left, so the block is simply used up.
    if (used > b->bytes_left) {
        used = b->bytes_left;
    }
    *address = b->next_free;
    *count = n;
    b->next_free += used;
    b->bytes_left = static_cast<uint16_t>(b->bytes_left - used);
    return 0;
}

void PostProcArenaReset() {
    PostProcState& s = PostProcStateGet();
    if (s.arena == nullptr) {
        return;
    }
    while (s.arena->older != nullptr) {
        // The link is read first because it lies in the block about to be released.
        PostProcArenaBlock* older = s.arena->older;
        BlockRelease(s.arena);
        s.arena = older;
    }
    // The block's size is what was used plus what is left.
    const auto size = static_cast<uint16_t>(s.arena->next_free - reinterpret_cast<uint8_t*>(s.arena) +
                                 s.arena->bytes_left);
    s.arena->next_free = reinterpret_cast<uint8_t*>(s.arena) + kHeaderBytes;
    s.arena->bytes_left = static_cast<uint16_t>(size - kHeaderBytes);
}

Status PostProcArenaFree() {
    PostProcState& s = PostProcStateGet();
    while (s.arena != nullptr) {
        PostProcArenaBlock* older = s.arena->older;
        BlockRelease(s.arena);
        s.arena = older;
    }
    return 0;
}

bool PostProcArenaIsOpen() {
    return PostProcStateGet().arena != nullptr;
}

int PostProcArenaBlockCount() {
    int n = 0;
    for (const PostProcArenaBlock* b = PostProcStateGet().arena; b != nullptr; b = b->older) {
        ++n;
    }
    return n;
}

}  // namespace qel
