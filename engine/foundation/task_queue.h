// TaskQueue: a doubly linked queue with a cursor, holding the job scheduler's
// tasks and stage numbers. Nodes come from the queue's sub-heap; the queue
// never frees the items it holds.
#pragma once

#include <cstdint>

#include "foundation/container_status.h"
#include "foundation/mem_heap.h"

namespace qel {

constexpr uint8_t kQueueAtHead = 1;
constexpr uint8_t kQueueAtTail = 2;

struct TaskQueueNode {
    MemHeapId heap;
    void* item;
    TaskQueueNode* next;
    TaskQueueNode* previous;
};

struct TaskQueue {
    MemHeapId heap;
    uint32_t own_heap;  // 1: the heap was made for this queue and goes with it
    TaskQueueNode* cursor;
    TaskQueueNode* head;
    TaskQueueNode* tail;
    uint16_t count;
};

// heap 0 makes a heap of the queue's own. Answers 0 or a memory code (out null).
Status TaskQueueCreate(MemHeapId heap, TaskQueue** out);
// Frees every node and the header, then the own heap if any; null is ignored.
Status TaskQueueDestroy(TaskQueue* queue);
// where kQueueAtHead or kQueueAtTail; the new node becomes the cursor. Answers
// 0, a memory code, kContainerFull or kContainerBadArgument.
Status TaskQueueInsert(TaskQueue* queue, uint8_t where, void* item);
// Moves the cursor to the head: true and its item, or false and null when empty.
bool TaskQueueFirst(TaskQueue* queue, void** item);
// Moves the cursor on: true and the item, or false and null at the tail (cursor unchanged).
bool TaskQueueNext(TaskQueue* queue, void** item);
// true and the cursor's item, or false and null when empty.
bool TaskQueueCurrent(const TaskQueue* queue, void** item);
// Unlinks and frees the cursor's node; the cursor moves to the next node, or to
// the previous one when it was the tail. Answers 0 or kQueueEmpty.
Status TaskQueueRemove(TaskQueue* queue);
// Moves the cursor to the head: 0 and its item, or kQueueEmpty and null.
Status TaskQueuePeekFirst(TaskQueue* queue, void** item);
// Removes the head: 0 and its item, or kQueueEmpty and null.
Status TaskQueuePop(TaskQueue* queue, void** item);

}  // namespace qel
