// TaskQueue nodes are allocated one by one from the queue's heap and given
// back as they are removed.
#include "foundation/task_queue.h"

namespace qel {
namespace {

constexpr uint32_t kOwnHeapSize = 4096;
// The largest value the 16-bit count can hold; one insert more would wrap it to 0.
constexpr uint16_t kQueueMaxCount = 0xFFFF;

// The node records the heap it came from, which Unlink later passes to MemHeapFree. Its links
// start null and the caller splices it in.
Status NodeAlloc(TaskQueue* queue, void* item, TaskQueueNode** out) {
    void* block = nullptr;
    Status status = MemHeapAlloc(queue->heap, sizeof(TaskQueueNode), &block);
    *out = static_cast<TaskQueueNode*>(block);
    if (status == kOk) {
        **out = TaskQueueNode{queue->heap, item, nullptr, nullptr};
    }
    return status;
}

// Patches either a neighbour's link or the queue's own end pointer on each side, so removing the
// sole node leaves head and tail null. It does not touch the cursor; a caller that keeps the queue
// must move it off the node first.
void Unlink(TaskQueue* queue, TaskQueueNode* node) {
    (node->previous != nullptr ? node->previous->next : queue->head) = node->next;
    (node->next != nullptr ? node->next->previous : queue->tail) = node->previous;
    queue->count--;
    MemHeapFree(node->heap, node, sizeof(TaskQueueNode));
}

}  // namespace

Status TaskQueueCreate(MemHeapId heap, TaskQueue** out) {
    *out = nullptr;
    uint32_t own_heap = 0;
    if (heap == 0) {
        // The new id replaces the parameter, so the header below and all later nodes come from it
        // just as from a caller's heap.
        Status status = MemHeapCreate(kHeapZeroFill, kOwnHeapSize, kOwnHeapSize, &heap);
        if (status != kOk) {
            return status;
        }
        own_heap = 1;
    }
    void* block = nullptr;
    Status status = MemHeapAlloc(heap, sizeof(TaskQueue), &block);
    if (status != kOk) {
        // Only a heap made here is undone; a caller's heap is left alone.
        if (own_heap != 0) {
            MemHeapDestroy(heap);
        }
        return status;
    }
    *out = static_cast<TaskQueue*>(block);
    **out = TaskQueue{heap, own_heap, nullptr, nullptr, nullptr, 0};
    return kOk;
}

Status TaskQueueDestroy(TaskQueue* queue) {
    if (queue == nullptr) {
        return kOk;
    }
    while (queue->head != nullptr) {
        // The cursor may now point at a freed node, but nothing reads it before the header goes
        // too.
        Unlink(queue, queue->head);
    }
    // Both values are copied out first because the header that holds them is freed before the heap
    // is destroyed.
    const MemHeapId heap = queue->heap;
    const bool own_heap = queue->own_heap != 0;
    MemHeapFree(heap, queue, sizeof(TaskQueue));
    return own_heap ? MemHeapDestroy(heap) : kOk;
}

Status TaskQueueInsert(TaskQueue* queue, uint8_t where, void* item) {
    if (queue == nullptr || (where != kQueueAtHead && where != kQueueAtTail)) {
        return kContainerBadArgument;
    }
    // This check and the allocation come before any link changes, so a refused insert leaves
    // order, count and cursor as they were.
    if (queue->count >= kQueueMaxCount) {
        return kContainerFull;
    }
    TaskQueueNode* node = nullptr;
    Status status = NodeAlloc(queue, item, &node);
    if (status != kOk) {
        return status;
    }
    if (where == kQueueAtHead) {
        node->next = queue->head;
        (queue->head != nullptr ? queue->head->previous : queue->tail) = node;
        queue->head = node;
    } else {
        node->previous = queue->tail;
        (queue->tail != nullptr ? queue->tail->next : queue->head) = node;
        queue->tail = node;
    }
    queue->count++;
    queue->cursor = node;
    return kOk;
}

bool TaskQueueFirst(TaskQueue* queue, void** item) {
    queue->cursor = queue->head;
    return TaskQueueCurrent(queue, item);
}

bool TaskQueueNext(TaskQueue* queue, void** item) {
    *item = nullptr;
    // At the tail the cursor stays put, so the last item can still be read or removed after a
    // walk.
    if (queue->cursor == nullptr || queue->cursor->next == nullptr) {
        return false;
    }
    queue->cursor = queue->cursor->next;
    *item = queue->cursor->item;
    return true;
}

bool TaskQueueCurrent(const TaskQueue* queue, void** item) {
    *item = queue->cursor != nullptr ? queue->cursor->item : nullptr;
    return queue->cursor != nullptr;
}

Status TaskQueueRemove(TaskQueue* queue) {
    TaskQueueNode* node = queue->cursor;
    if (node == nullptr) {
        return kQueueEmpty;
    }
    // The cursor has to move before Unlink frees the node. In Z Y X with the cursor on Y it goes
    // to X; removing X then sends it back to Z, and removing Z leaves it null.
    queue->cursor = node->next != nullptr ? node->next : node->previous;
    Unlink(queue, node);
    return kOk;
}

Status TaskQueuePeekFirst(TaskQueue* queue, void** item) {
    return TaskQueueFirst(queue, item) ? kOk : kQueueEmpty;
}

Status TaskQueuePop(TaskQueue* queue, void** item) {
    if (!TaskQueueFirst(queue, item)) {
        return kQueueEmpty;
    }
    // TaskQueueFirst has put the cursor on the head, so this removes the head wherever the cursor
    // stood before, and leaves the cursor on the new head. The item itself is not freed.
    return TaskQueueRemove(queue);
}

}  // namespace qel
