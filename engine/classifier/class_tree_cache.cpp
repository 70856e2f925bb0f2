/*
 * Pins class trees in memory and rereads from the database those whose bytes were dropped. A lock
 * that finds its block discarded reads and checks the tree before handing it out. An unlock leaves
 * the block marked to be kept, so trees stay loaded between uses until ClassTreesRelease makes
 * them discardable. The entry's lock depth links the calls: release drops no block that is still
 * locked.
 */
#include "classifier/class_tree_cache.h"

#include "classifier/recognizer.h"
#include "classifier/vqdb_check.h"
#include "classifier/vqdb_file.h"

namespace qel {
namespace {

// The last used ClassTable entry of a class character, or null.
ClassTreeEntry* EntryOf(char class_char) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || ctx->class_table == nullptr) {
        return nullptr;
    }
    // The scan does not stop at a match, so with duplicates at entries 2 and 5 the result is entry
    // 5.
    ClassTreeEntry* found = nullptr;
    for (size_t i = 0; i < kClassTreeCount; ++i) {
        if (ctx->class_table[i].class_char == static_cast<uint8_t>(class_char)) {
            found = &ctx->class_table[i];
        }
    }
    return found;
}

}  // namespace

Status ClassTreeLock(char class_char, const uint8_t** tree, uint16_t /*class_count*/) {
    *tree = nullptr;
    ClassTreeEntry* e = EntryOf(class_char);
    if (e == nullptr || e->block == 0) {
        return kClassTreeNoClass;
    }
    void* address = nullptr;
    Status st = MemBlockLock(e->block, e->size, &address);
    // A null address is a failure even when the status is 0, which must not reach the caller as
    // success.
    if (address == nullptr) {
        return st != 0 ? st : kMemOutOfMemory;
    }
    if (st == kMemDiscarded) {
        st = VqdbRead(RecognizerContextGet(), e->file_offset, address, e->size);
        if (st == 0 && !VqdbClassTreeOk({static_cast<const uint8_t*>(address), e->size})) {
            st = kVqdbBadFile;
        }
        if (st != 0) {
            // Neither counter has been raised yet, so a failed lock needs no ClassTreeUnlock.
            MemBlockUnlock(e->block);
            MemBlockDiscardableSet(e->block, kMemDiscardable);
            MemBlockDiscard(e->block);  // never hand out a tree whose bytes were not read
            return st;
        }
    }
    *tree = static_cast<const uint8_t*>(address);
    // Stops at 255 rather than wrapping to 0.
    if (e->use_count < 255) {
        ++e->use_count;
    }
    ++e->lock_depth;
    return 0;
}

uint16_t ClassTreeSizeGet(char class_char) {
    ClassTreeEntry* e = EntryOf(class_char);
    return e != nullptr ? e->size : 0;
}

void ClassTreeUnlock(char class_char, uint16_t /*class_count*/) {
    ClassTreeEntry* e = EntryOf(class_char);
    // The depth test keeps an unmatched unlock from reaching MemBlockUnlock.
    if (e == nullptr || e->lock_depth == 0) {
        return;
    }
    --e->lock_depth;
    MemBlockUnlock(e->block);
    MemBlockDiscardableSet(e->block, kMemKeep);
}

Status ClassTreesRelease() {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || ctx->class_table == nullptr) {
        return kClassTreeNoClass;
    }
    for (size_t i = 0; i < kClassTreeCount; ++i) {
        ClassTreeEntry& e = ctx->class_table[i];
        if (e.block == 0) {
            continue;
        }
        MemBlockDiscardableSet(e.block, kMemDiscardable);
        if (e.priority <= kPreloadAbovePriority && e.lock_depth == 0) {
            MemBlockDiscard(e.block);
        }
    }
    return 0;
}

}  // namespace qel
