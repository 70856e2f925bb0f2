// Test fixture for the containers and the scheduler: starts the memory
// manager's tables for each test and, at the end, checks that the test gave
// back every byte it took from the manager.
#pragma once

#include <gtest/gtest.h>

#include "foundation/mem_block.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"

namespace qel::testing {

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MemStateReset();
        ASSERT_EQ(MemHeapTableInit(), kOk);
        baseline_ = HeldBytes();
    }
    void TearDown() override {
        MemFailAfterSet(0);
        EXPECT_EQ(HeldBytes(), baseline_) << "bytes left behind by the test";
        MemHeapTableFree();
        MemStateReset();
    }
    // Bytes in blocks, leaving out the emergency reserve, which the manager
    // takes again at the next free whatever the test did.
    static uint64_t HeldBytes() {
        return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
    }
    uint64_t baseline_ = 0;
};

}  // namespace qel::testing
