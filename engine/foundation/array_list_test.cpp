/*
 * Checks the pointer list through its public functions and by reading header fields such as
 * capacity and own_heap directly. A typical case builds a list from letters with ListOf, changes
 * it, and reads it back with Contents, so that order can be compared as text. Growth and shrinking
 * are checked through the capacity, and MemFailAfterSet is called just before an operation that
 * has to allocate, to see that a failure leaves the list unchanged.
 */
#include "foundation/array_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/test_memory.h"

namespace qel {
namespace {

using ArrayListTest = testing::MemoryTest;

// The lists hold addresses into this array, so an item is identified by its place here and printed
// by its letter. The letters must stay consecutive because ListOf finds a place by subtracting
// 'P'.
char items[8] = {'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W'};

// Reads through ArrayListGet instead of the storage, so every comparison also checks that each
// index below the count is answered.
std::string Contents(const ArrayList* list) {
    std::string text;
    for (uint16_t i = 0; i < list->count; i++) {
        void* item = nullptr;
        EXPECT_TRUE(ArrayListGet(list, i, &item));
        text += *static_cast<char*>(item);
    }
    return text;
}

// Takes only the letters P to W; another letter would point outside items. Appending at
// list->count keeps the order of the text.
ArrayList* ListOf(const std::string& text, uint16_t capacity = 0) {
    ArrayList* list = nullptr;
    EXPECT_EQ(ArrayListCreate(0, 4, capacity, &list), kOk);
    for (char c : text) {
        EXPECT_EQ(ArrayListInsert(list, list->count, &items[c - 'P']), kOk);
    }
    return list;
}

TEST_F(ArrayListTest, EmptyListHasNoStorageUntilTheFirstInsert) {
    ArrayList* list = nullptr;
    ASSERT_EQ(ArrayListCreate(0, 4, 0, &list), kOk);
    EXPECT_EQ(list->storage, nullptr);
    EXPECT_EQ(list->capacity, 0);
    EXPECT_EQ(list->own_heap, 1u);
    EXPECT_EQ(list->element_size, kArrayListItemSize);  // pointers keep their full width
    ASSERT_EQ(ArrayListInsert(list, 0, &items[0]), kOk);
    EXPECT_EQ(list->capacity, 10);
    EXPECT_NE(list->storage, nullptr);
    EXPECT_EQ(ArrayListDestroy(list), kOk);
}

TEST_F(ArrayListTest, InsertClampsTheIndexAndGrowsTenAtATime) {
    ArrayList* list = ListOf("PQR");
    // Index 500 is clamped to the count of 3, so S is appended.
    ASSERT_EQ(ArrayListInsert(list, 500, &items[3]), kOk);
    EXPECT_EQ(Contents(list), "PQRS");
    ASSERT_EQ(ArrayListInsert(list, 0, &items[4]), kOk);
    ASSERT_EQ(ArrayListInsert(list, 2, &items[5]), kOk);
    EXPECT_EQ(Contents(list), "TPUQRS");
    // Six items plus five make 11, one more than the first step of ten holds, so the capacity goes
    // to 20.
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(ArrayListInsert(list, 1, &items[7]), kOk);
    }
    EXPECT_EQ(list->count, 11);
    EXPECT_EQ(list->capacity, 20);
    EXPECT_EQ(Contents(list), "TWWWWWPUQRS");
    ArrayListDestroy(list);
}

TEST_F(ArrayListTest, DeleteShrinksOnlyWhenAWholeStepIsUnused) {
    struct Case {
        int items;
        uint16_t capacity_after;
    };
    // With 30 places the shrunk size would be 20, and the count before the delete must be below
    // that. 19 items shrink the storage, while 20 and 21 leave it at 30.
    for (Case c : {Case{19, 20}, Case{20, 30}, Case{21, 30}}) {
        ArrayList* list = ListOf("", 30);
        for (int i = 0; i < c.items; i++) {
            ASSERT_EQ(ArrayListInsert(list, list->count, &items[i % 8]), kOk);
        }
        ASSERT_EQ(list->capacity, 30);
        std::string before = Contents(list);
        ASSERT_EQ(ArrayListDelete(list, 3), kOk);
        EXPECT_EQ(list->capacity, c.capacity_after) << c.items << " items";
        EXPECT_EQ(Contents(list), before.erase(3, 1));
        ArrayListDestroy(list);
    }
}

TEST_F(ArrayListTest, DeleteAndMoveRefuseIndexesBeyondTheCount) {
    ArrayList* list = ListOf("PQR");
    EXPECT_EQ(ArrayListDelete(list, 3), kContainerBadIndex);
    EXPECT_EQ(ArrayListMove(list, 3, 0), kContainerBadIndex);
    EXPECT_EQ(ArrayListMove(list, 0, 3), kContainerBadIndex);
    void* item = &items[0];
    EXPECT_FALSE(ArrayListGet(list, 3, &item));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(Contents(list), "PQR");
    ArrayListDestroy(list);
}

TEST_F(ArrayListTest, MoveShiftsTheItemsBetween) {
    struct Case {
        uint16_t from, to;
        const char* result;
    };
    // The target is the index the item has afterwards. For 0 to 2, taking P out of PQR leaves QR,
    // and putting it back at 2 gives QRP.
    for (Case c : {Case{0, 2, "QRP"}, Case{2, 0, "RPQ"}, Case{1, 1, "PQR"}, Case{1, 2, "PRQ"}}) {
        ArrayList* list = ListOf("PQR");
        ASSERT_EQ(ArrayListMove(list, c.from, c.to), kOk);
        EXPECT_EQ(Contents(list), c.result) << c.from << "->" << c.to;
        ArrayListDestroy(list);
    }
}

TEST_F(ArrayListTest, FindAnswersTheFirstMatch) {
    ArrayList* list = ListOf("PQPQ");
    // Starts at a value that is no index of the list, so the check for 1 proves that the index was
    // written.
    uint16_t index = 99;
    EXPECT_TRUE(ArrayListFind(list, &items[1], &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(ArrayListFind(list, &items[2], &index));
    EXPECT_FALSE(ArrayListFind(nullptr, &items[1], &index));
    ArrayListDestroy(list);
    ArrayList* empty = ListOf("");
    // Even a search for null finds nothing here, because an empty list has no item to compare.
    EXPECT_FALSE(ArrayListFind(empty, nullptr, &index));
    ArrayListDestroy(empty);
}

// Visit gets no argument to write to, so it records here. The vector outlives a test and must be
// cleared before each use.
std::vector<char> visited;

Status Visit(void* item) {
    visited.push_back(*static_cast<char*>(item));
    return *static_cast<char*>(item) == 'R' ? 0x1234 : kOk;
}

Status VisitWith(void* item, void* argument) {
    static_cast<std::string*>(argument)->push_back(*static_cast<char*>(item));
    return kOk;
}

TEST_F(ArrayListTest, ForEachStopsAtTheFirstNonZeroAnswer) {
    ArrayList* list = ListOf("PQRS");
    visited.clear();
    // The answer for R ends the walk and is passed on unchanged, so S is not visited.
    EXPECT_EQ(ArrayListForEach(list, Visit), 0x1234);
    EXPECT_EQ(std::string(visited.begin(), visited.end()), "PQR");
    std::string seen;
    EXPECT_EQ(ArrayListForEachWith(list, VisitWith, &seen), kOk);
    EXPECT_EQ(seen, "PQRS");
    ArrayListDestroy(list);
}

TEST_F(ArrayListTest, ListInACallersHeapLeavesTheHeapAlone) {
    MemHeapId heap = 0;
    ASSERT_EQ(MemHeapCreate(0, 4096, 4096, &heap), kOk);
    ArrayList* list = nullptr;
    ASSERT_EQ(ArrayListCreate(heap, 14, 3, &list), kOk);
    EXPECT_EQ(list->own_heap, 0u);
    EXPECT_EQ(list->element_size, 14);
    for (int i = 0; i < 25; i++) {
        ASSERT_EQ(ArrayListInsert(list, 0, &items[i % 8]), kOk);
    }
    // The capacity starts at 3 and grows by ten each time it is full: 3, 13, 23, then 33 for the
    // 24th item.
    EXPECT_EQ(list->capacity, 33);
    EXPECT_EQ(ArrayListDestroy(list), kOk);
    void* probe = nullptr;
    EXPECT_EQ(MemHeapAlloc(heap, 16, &probe), kOk);  // the heap still exists
    EXPECT_EQ(MemHeapDestroy(heap), kOk);
}

TEST_F(ArrayListTest, FailedAllocationLeavesTheListAsItWas) {
    ArrayList* list = ListOf("PQRSTUVWPQ");  // full: the next insert must grow
    MemFailAfterSet(1);
    EXPECT_EQ(ArrayListInsert(list, 4, &items[2]), kMemOutOfMemory);
    EXPECT_EQ(Contents(list), "PQRSTUVWPQ");
    EXPECT_EQ(list->capacity, 10);
    ASSERT_EQ(ArrayListInsert(list, 4, &items[2]), kOk);
    // Ten more items make 21, which takes the capacity from 20 to 30 and sets up the shrink below.
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(ArrayListInsert(list, 0, &items[0]), kOk);
    }
    ASSERT_EQ(list->capacity, 30);
    ASSERT_EQ(ArrayListDelete(list, 0), kOk);  // 21 -> 20 items, no shrink
    ASSERT_EQ(ArrayListDelete(list, 0), kOk);
    MemFailAfterSet(1);  // 19 items in 30 places: this delete must shrink
    EXPECT_EQ(ArrayListDelete(list, 0), kMemOutOfMemory);
    EXPECT_EQ(list->count, 19);
    EXPECT_EQ(list->capacity, 30);
    ArrayListDestroy(list);
}

TEST_F(ArrayListTest, CreateFailuresLeaveNothingBehind) {
    for (uint32_t n = 1; n <= 3; n++) {
        MemFailAfterSet(n);
        // Starts as a non-null pointer so that the null check below proves that a failed create
        // writes its out parameter.
        ArrayList* list = reinterpret_cast<ArrayList*>(&items[0]);
        Status status = ArrayListCreate(0, 4, 5, &list);
        MemFailAfterSet(0);
        // Success means that create made fewer than n counted allocations, so there is no later
        // failure point left to try.
        if (status == kOk) {
            ArrayListDestroy(list);
            break;
        }
        EXPECT_EQ(status, kMemOutOfMemory);
        EXPECT_EQ(list, nullptr);
    }
}

}  // namespace
}  // namespace qel
