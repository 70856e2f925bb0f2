/*
 * Checks the order of items, the cursor, the count and the status codes of a task queue. Items are
 * pointers to single letters, so a whole queue can be compared as a short string read from head to
 * tail. Most of the tests build their queue from head inserts, which reverse the letters, and then
 * act on it. The fixture compares the held bytes before and after each test, so every queue and
 * heap a test makes has to be destroyed in it.
 */
#include "foundation/task_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/test_memory.h"

namespace qel {
namespace {

using TaskQueueTest = testing::MemoryTest;

// Static storage, so the pointers stay valid for as long as a queue holds them.
char names[] = "XYZW";

// The name must be one of the four letters, as the position found is used directly as the index.
void* Item(char name) {
    return &names[std::string(names).find(name)];
}

// A null item reads as '-', so a comparison fails with a visible mark instead of a null access.
char Name(void* item) {
    return item != nullptr ? *static_cast<char*>(item) : '-';
}

// Walking moves the cursor and leaves it on the tail, so a test that cares about the cursor has to
// look at it before calling this.
std::string FromHead(TaskQueue* queue) {
    std::string text;
    void* item = nullptr;
    for (bool more = TaskQueueFirst(queue, &item); more; more = TaskQueueNext(queue, &item)) {
        text += Name(item);
    }
    return text;
}

// Passing heap 0 gives the queue its own heap. Each letter goes in at the head, so "XYZ" is stored
// as Z Y X with the cursor on Z.
TaskQueue* QueueOf(const std::string& head_inserts) {
    TaskQueue* queue = nullptr;
    EXPECT_EQ(TaskQueueCreate(0, &queue), kOk);
    for (char c : head_inserts) {
        EXPECT_EQ(TaskQueueInsert(queue, kQueueAtHead, Item(c)), kOk);
    }
    return queue;
}

TEST_F(TaskQueueTest, HeadInsertsRunLastFirstAndTailInsertsAppend) {
    TaskQueue* queue = QueueOf("XYZ");
    EXPECT_EQ(FromHead(queue), "ZYX");
    ASSERT_EQ(TaskQueueInsert(queue, kQueueAtTail, Item('W')), kOk);
    void* item = nullptr;
    EXPECT_TRUE(TaskQueueCurrent(queue, &item));  // the new node is the cursor
    EXPECT_EQ(Name(item), 'W');
    EXPECT_EQ(FromHead(queue), "ZYXW");
    EXPECT_EQ(queue->count, 4);
    // 3 is neither kQueueAtHead nor kQueueAtTail, so it is refused before a node is allocated.
    EXPECT_EQ(TaskQueueInsert(queue, 3, Item('W')), kContainerBadArgument);
    EXPECT_EQ(TaskQueueDestroy(queue), kOk);
}

TEST_F(TaskQueueTest, NextStopsAtTheTailWithTheCursorInPlace) {
    TaskQueue* queue = QueueOf("XY");
    void* item = nullptr;
    EXPECT_TRUE(TaskQueueFirst(queue, &item));
    EXPECT_TRUE(TaskQueueNext(queue, &item));
    EXPECT_EQ(Name(item), 'X');
    // The queue is Y X and the cursor already on X; the failed step nulls the item but not the
    // cursor, which the next call shows.
    EXPECT_FALSE(TaskQueueNext(queue, &item));
    EXPECT_TRUE(TaskQueueCurrent(queue, &item));
    EXPECT_EQ(Name(item), 'X');
    TaskQueueDestroy(queue);
}

TEST_F(TaskQueueTest, RemoveMovesTheCursorToTheNextOrElseThePrevious) {
    TaskQueue* queue = QueueOf("XYZ");  // Z Y X
    void* item = nullptr;
    TaskQueueFirst(queue, &item);
    TaskQueueNext(queue, &item);  // Y
    ASSERT_EQ(TaskQueueRemove(queue), kOk);
    TaskQueueCurrent(queue, &item);
    EXPECT_EQ(Name(item), 'X');
    ASSERT_EQ(TaskQueueRemove(queue), kOk);  // X was the tail
    TaskQueueCurrent(queue, &item);
    EXPECT_EQ(Name(item), 'Z');
    // Z is the last node, so the cursor has neither neighbour to go to and becomes null, as do
    // head and tail.
    ASSERT_EQ(TaskQueueRemove(queue), kOk);
    EXPECT_FALSE(TaskQueueCurrent(queue, &item));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(TaskQueueRemove(queue), kQueueEmpty);
    EXPECT_EQ(queue->head, nullptr);
    EXPECT_EQ(queue->tail, nullptr);
    TaskQueueDestroy(queue);
}

TEST_F(TaskQueueTest, PopAndPeekOnAnEmptyQueueAnswerQueueEmpty) {
    TaskQueue* queue = QueueOf("");
    // Starts non-null so the test can tell that the failing call really cleared it.
    void* item = &names[0];
    EXPECT_EQ(TaskQueuePop(queue, &item), kQueueEmpty);
    EXPECT_EQ(item, nullptr);
    item = &names[0];
    EXPECT_EQ(TaskQueuePeekFirst(queue, &item), kQueueEmpty);
    EXPECT_EQ(item, nullptr);
    TaskQueueDestroy(queue);
}

TEST_F(TaskQueueTest, PopTakesTheHeadAndPeekMovesTheCursorThere) {
    TaskQueue* queue = QueueOf("XYZ");
    ASSERT_EQ(TaskQueueInsert(queue, kQueueAtTail, Item('W')), kOk);
    void* item = nullptr;
    EXPECT_EQ(TaskQueuePeekFirst(queue, &item), kOk);
    EXPECT_EQ(Name(item), 'Z');
    EXPECT_TRUE(TaskQueueCurrent(queue, &item));
    EXPECT_EQ(Name(item), 'Z');
    EXPECT_EQ(TaskQueuePop(queue, &item), kOk);
    EXPECT_EQ(Name(item), 'Z');
    // The peek and the pop named the same item; only the pop took it out.
    EXPECT_EQ(FromHead(queue), "YXW");
    EXPECT_EQ(queue->count, 3);
    TaskQueueDestroy(queue);
}

TEST_F(TaskQueueTest, FailedInsertLeavesTheQueueAsItWas) {
    TaskQueue* queue = QueueOf("XY");
    // With this set the node allocation inside the insert fails; it is set back to 0 before the
    // queue is examined.
    MemFailAfterSet(1);
    EXPECT_EQ(TaskQueueInsert(queue, kQueueAtHead, Item('Z')), kMemOutOfMemory);
    MemFailAfterSet(0);
    EXPECT_EQ(FromHead(queue), "YX");
    EXPECT_EQ(queue->count, 2);
    TaskQueueDestroy(queue);
}

TEST_F(TaskQueueTest, QueueInACallersHeapFreesItsNodesOneByOne) {
    MemHeapId heap = 0;
    ASSERT_EQ(MemHeapCreate(kHeapZeroFill, 4096, 4096, &heap), kOk);
    TaskQueue* queue = nullptr;
    ASSERT_EQ(TaskQueueCreate(heap, &queue), kOk);
    EXPECT_EQ(queue->own_heap, 0u);
    for (int i = 0; i < 300; i++) {  // more nodes than the first segment holds
        ASSERT_EQ(TaskQueueInsert(queue, kQueueAtTail, Item('X')), kOk);
    }
    void* item = nullptr;
    // Each pop frees one node back to the caller's heap, until kQueueEmpty ends the loop.
    while (TaskQueuePop(queue, &item) == kOk) {
    }
    EXPECT_EQ(queue->count, 0);
    EXPECT_EQ(TaskQueueDestroy(queue), kOk);
    // TaskQueueDestroy leaves a heap it did not make, so the test has to destroy it.
    EXPECT_EQ(MemHeapDestroy(heap), kOk);
}

TEST_F(TaskQueueTest, CountStopsAt65535) {
    MemHeapId heap = 0;
    ASSERT_EQ(MemHeapCreate(0, 65000, 65000, &heap), kOk);
    TaskQueue* queue = nullptr;
    ASSERT_EQ(TaskQueueCreate(heap, &queue), kOk);
    for (int i = 0; i < 65535; i++) {
        ASSERT_EQ(TaskQueueInsert(queue, kQueueAtHead, Item('X')), kOk);
    }
    // The count is compared with the limit before allocating, so the answer is kContainerFull and
    // not a memory code.
    EXPECT_EQ(TaskQueueInsert(queue, kQueueAtTail, Item('Y')), kContainerFull);
    EXPECT_EQ(queue->count, 65535);
    void* item = nullptr;
    // One pop brings the count down to 65534, which leaves room for exactly one more.
    ASSERT_EQ(TaskQueuePop(queue, &item), kOk);
    EXPECT_EQ(TaskQueueInsert(queue, kQueueAtTail, Item('Y')), kOk);
    EXPECT_EQ(TaskQueueDestroy(queue), kOk);
    EXPECT_EQ(MemHeapDestroy(heap), kOk);
}

}  // namespace
}  // namespace qel
