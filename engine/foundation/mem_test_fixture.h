// Test fixture that starts the memory manager (descriptor and handle tables)
// from a clean state and stops it again, plus a look into a heap's free
// lists for the tests that check merging.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_heap_internal.h"
#include "foundation/mem_state.h"

namespace qel::testing {

class MemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), kOk);
        ASSERT_EQ(MemHandleTableInit(), kOk);
    }
    void TearDown() override {
        MemHandleTableFree();
        MemHeapTableFree();
        MemStateReset();
    }
};

// One free block: offset from its segment's base and size.
using FreeBlock = std::pair<uint32_t, uint32_t>;

// The free blocks of every segment, newest segment first.
inline std::vector<std::vector<FreeBlock>> HeapFreeBlocks(MemHeapId id) {
    const MemState& s = MemStateGet();
    std::vector<std::vector<FreeBlock>> out;
    for (uint16_t seg = s.descriptors[id].first; seg != kMemHeapChainEnd;
         seg = s.descriptors[seg].next) {
        std::vector<FreeBlock> blocks;
        const MemHeapDescriptor& d = s.descriptors[seg];
        for (uint32_t off = d.free_list; off != kMemHeapNoBlock;) {
            MemFreeHeader h = MemFreeHeaderRead(d, off);
            blocks.emplace_back(off, h.size);
            off = h.next;
        }
        out.push_back(blocks);
    }
    return out;
}

inline int HeapSegmentCount(MemHeapId id) {
    return static_cast<int>(HeapFreeBlocks(id).size());
}

}  // namespace qel::testing
