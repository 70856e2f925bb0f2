/*
 * Checks that an array of fixed-size elements keeps its contents and limits right through insert,
 * set, delete and lookup, mostly with a small struct as the element. The cases cover copying by
 * value, a refused element size, inserting an element that already lives in the array, and the
 * largest count. Expected positions and capacities depend on the earlier steps of the same test,
 * so the order of the calls matters.
 */
#include "foundation/fixed_array.h"

#include <gtest/gtest.h>

#include "foundation/test_memory.h"

namespace qel {
namespace {

using FixedArrayTest = testing::MemoryTest;

struct StyleRun {
    uint16_t start;
    uint16_t length;
    uint8_t style;
};

// EXPECT_TRUE records a failed lookup without stopping the test, so a zeroed run is returned then
// instead of reading through null.
StyleRun RunAt(const FixedArray* array, uint16_t index) {
    void* address = nullptr;
    EXPECT_TRUE(FixedArrayAt(array, index, &address));
    return address != nullptr ? *static_cast<StyleRun*>(address) : StyleRun{};
}

TEST_F(FixedArrayTest, ElementsAreCopiedInByValue) {
    FixedArray* array = nullptr;
    ASSERT_EQ(FixedArrayCreate(0, sizeof(StyleRun), 2, &array), kOk);
    StyleRun run{1, 2, 3};
    ASSERT_EQ(FixedArrayInsert(array, 0, &run), kOk);
    run = StyleRun{4, 5, 6};
    ASSERT_EQ(FixedArrayInsert(array, 0, &run), kOk);
    run = StyleRun{7, 8, 9};
    ASSERT_EQ(FixedArrayInsert(array, 1000, &run), kOk);  // clamped: appended, storage grown
    // Two places were full, and the third insert raised the capacity to 12, a step of ten.
    EXPECT_EQ(array->capacity, 12);
    EXPECT_EQ(RunAt(array, 0).start, 4);
    EXPECT_EQ(RunAt(array, 1).start, 1);
    EXPECT_EQ(RunAt(array, 2).start, 7);
    StyleRun replacement{10, 11, 12};
    EXPECT_TRUE(FixedArraySet(array, 1, &replacement));
    EXPECT_EQ(RunAt(array, 1).length, 11);
    EXPECT_FALSE(FixedArraySet(array, 3, &replacement));
    ASSERT_EQ(FixedArrayDelete(array, 0), kOk);
    EXPECT_EQ(RunAt(array, 0).start, 10);
    EXPECT_EQ(FixedArrayDelete(array, 2), kContainerBadIndex);
    // Starts out non-null so that the null check below proves the failed lookup cleared it.
    void* address = &run;
    EXPECT_FALSE(FixedArrayAt(array, 2, &address));
    EXPECT_EQ(address, nullptr);
    ArrayListDestroy(array);
}

TEST_F(FixedArrayTest, ElementSizeZeroIsRefused) {
    FixedArray* array = nullptr;
    EXPECT_EQ(FixedArrayCreate(0, 0, 4, &array), kContainerBadArgument);
    EXPECT_EQ(array, nullptr);
}

TEST_F(FixedArrayTest, InsertingOneOfItsOwnElementsSurvivesGrowth) {
    FixedArray* array = nullptr;
    ASSERT_EQ(FixedArrayCreate(0, sizeof(StyleRun), 0, &array), kOk);
    // Run i starts at i, so a start value read later tells which element was copied.
    for (uint16_t i = 0; i < 10; i++) {
        StyleRun run{i, i, 0};
        ASSERT_EQ(FixedArrayInsert(array, i, &run), kOk);
    }
    void* seventh = nullptr;
    ASSERT_TRUE(FixedArrayAt(array, 7, &seventh));
    ASSERT_EQ(FixedArrayInsert(array, 0, seventh), kOk);  // moves the storage
    EXPECT_EQ(RunAt(array, 0).start, 7);
    void* second = nullptr;
    // After the insert at the front, index 2 holds the run that was first stored at index 1, hence
    // the expected start of 1.
    ASSERT_TRUE(FixedArrayAt(array, 2, &second));
    ASSERT_EQ(FixedArrayInsert(array, 5, second), kOk);  // shifts it in place
    EXPECT_EQ(RunAt(array, 5).start, 1);
    EXPECT_EQ(array->count, 12);
    ArrayListDestroy(array);
}

TEST_F(FixedArrayTest, CountStopsAt65535) {
    FixedArray* array = nullptr;
    ASSERT_EQ(FixedArrayCreate(0, 1, 65530, &array), kOk);
    uint8_t byte = 0x5A;
    for (int i = 0; i < 65530; i++) {
        ASSERT_EQ(FixedArrayInsert(array, array->count, &byte), kOk);
    }
    ASSERT_EQ(FixedArrayInsert(array, array->count, &byte), kOk);
    EXPECT_EQ(array->capacity, 65535);  // the last step is cut short, never wrapped
    // 65531 elements are stored by now, so four more reach 65535, the largest value a 16-bit count
    // can hold.
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(FixedArrayInsert(array, 0, &byte), kOk);
    }
    EXPECT_EQ(array->count, 65535);
    EXPECT_EQ(FixedArrayInsert(array, 0, &byte), kContainerFull);
    EXPECT_EQ(array->count, 65535);
    void* last = nullptr;
    EXPECT_TRUE(FixedArrayAt(array, 65534, &last));
    EXPECT_EQ(*static_cast<uint8_t*>(last), 0x5A);
    ArrayListDestroy(array);
}

}  // namespace
}  // namespace qel
