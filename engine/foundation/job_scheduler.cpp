// The scheduler keeps three queues in its own heap: the run queue of tasks and
// the two stacks of stage numbers (done and hold) that decide which end tasks
// run during a cancel.
#include "foundation/job_scheduler.h"

#include <cstring>

namespace qel {
namespace {

// Runs tasks one at a time from the head of the run queue. A finished task is only marked done; a
// later step retires it, and retiring is what records a stage as open or closed. New tasks also go
// in at the head, so work queued by a running task comes before whatever was queued earlier. A
// cancel puts a null marker at the tail and steps towards it, skipping most tasks but running the
// end tasks of stages that are not held.
constexpr uint32_t kSchedulerHeapSize = 4096;
constexpr uint32_t kTaskOwnHeapSize = 256;

// The number itself is stored as the item, never a pointer to follow, so queued stages have
// nothing of their own to free.
void* StageItem(uint16_t stage) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(stage));
}

// The status check matters for stage 0, whose item is null: an empty queue must not match it.
bool QueueHeadIsStage(TaskQueue* queue, uint16_t stage) {
    void* item = nullptr;
    return TaskQueuePeekFirst(queue, &item) == kOk && item == StageItem(stage);
}

bool Cancelling(const JobScheduler* scheduler) {
    return (scheduler->flags & kSchedulerCancel) != 0;
}

// Whether a task met at the head during a cancel runs: never a begin task; an
// end task only while no stage is held; any other task only when it is a job
// head that asked to run when cancelled.
bool RunsDuringCancel(const JobScheduler* scheduler, const JobTask* task) {
    const uint16_t flags = task->flags;
    if ((flags & kTaskStageBegin) != 0 || (flags & kTaskRunsWhenCancelled) == 0) {
        return false;
    }
    if ((flags & kTaskStageEnd) != 0) {
        // Looks at the whole hold stack, not just this task's stage: one held stage keeps back
        // every end task met until its own end is retired.
        return scheduler->hold->count == 0;
    }
    return (flags & kTaskJobHead) != 0;
}

// Records the stage of a begin task that leaves the run queue.
Status StageOpen(JobScheduler* scheduler, const JobTask* task) {
    // A begin skipped by SchedulerStep during a cancel is already marked done when it is retired,
    // so it goes to the done stack and its end still runs. Only a begin retired without that mark
    // during a cancel is held.
    const bool held = Cancelling(scheduler) && (task->flags & kTaskDone) == 0;
    return TaskQueueInsert(held ? scheduler->hold : scheduler->done, kQueueAtHead,
                           StageItem(task->stage));
}

// Forgets the stage of an end task that leaves the run queue.
void StageClose(JobScheduler* scheduler, const JobTask* task) {
    // Only the heads are compared, hold before done. If neither matches, as when JobStageQueue
    // takes back an end whose stage was never opened, both stacks stay as they are.
    void* item = nullptr;
    if (QueueHeadIsStage(scheduler->hold, task->stage)) {
        TaskQueuePop(scheduler->hold, &item);
    } else if (QueueHeadIsStage(scheduler->done, task->stage)) {
        TaskQueuePop(scheduler->done, &item);
    }
}

Status TaskQueueAtHead(JobScheduler* scheduler, uint16_t stage, void* context,
                       JobTaskFunction function, JobTask** out) {
    *out = nullptr;
    if (scheduler == nullptr) {
        return kSchedulerBadArgument;
    }
    Status status = JobTaskAlloc(scheduler->heap, out);
    if (status != kOk) {
        return status;
    }
    (*out)->stage = stage;
    (*out)->scheduler = scheduler;
    (*out)->context = context;
    (*out)->function = function;
    // If this insert fails, out still points to the allocated task, which is in no queue; the two
    // callers differ in who frees it.
    return TaskQueueInsert(scheduler->run, kQueueAtHead, *out);
}

}  // namespace

Status SchedulerCreate(JobScheduler** out) {
    *out = nullptr;
    MemHeapId heap = 0;
    Status status = MemHeapCreate(kHeapZeroFill, kSchedulerHeapSize, kSchedulerHeapSize, &heap);
    if (status != kOk) {
        return status;
    }
    void* block = nullptr;
    status = MemHeapAlloc(heap, sizeof(JobScheduler), &block);
    if (status == kOk) {
        auto* scheduler = static_cast<JobScheduler*>(block);
        *scheduler = JobScheduler{heap, nullptr, nullptr, nullptr, 0};
        status = TaskQueueCreate(heap, &scheduler->run);
        if (status == kOk) {
            status = TaskQueueCreate(heap, &scheduler->done);
        }
        if (status == kOk) {
            status = TaskQueueCreate(heap, &scheduler->hold);
        }
        if (status == kOk) {
            *out = scheduler;
            return kOk;
        }
    }
    // The scheduler block and any queues made so far live in this heap, so destroying it undoes
    // every partial result at once.
    MemHeapDestroy(heap);
    return status;
}

Status SchedulerDestroy(JobScheduler* scheduler) {
    if (scheduler == nullptr) {
        return kOk;
    }
    void* item = nullptr;
    // Tasks are freed one by one because a task may have a heap of its own, which would outlive
    // the scheduler's. Null items are cancel markers. No task function is called here, so end
    // tasks do not get to release anything.
    while (TaskQueuePop(scheduler->run, &item) == kOk) {
        if (item != nullptr) {
            JobTaskFree(static_cast<JobTask*>(item));
        }
    }
    return MemHeapDestroy(scheduler->heap);
}

Status JobTaskAlloc(MemHeapId heap, JobTask** out) {
    *out = nullptr;
    uint32_t own_heap = 0;
    if (heap == 0) {
        Status status = MemHeapCreate(kHeapZeroFill, kTaskOwnHeapSize, kTaskOwnHeapSize, &heap);
        if (status != kOk) {
            return status;
        }
        own_heap = 1;
    }
    void* block = nullptr;
    Status status = MemHeapAlloc(heap, sizeof(JobTask), &block);
    if (status != kOk) {
        if (own_heap != 0) {
            MemHeapDestroy(heap);
        }
        return status;
    }
    // The caller's heap need not be zero-filling, so the task is cleared here in either case.
    std::memset(block, 0, sizeof(JobTask));
    *out = static_cast<JobTask*>(block);
    (*out)->heap = heap;
    (*out)->own_heap = own_heap;
    return kOk;
}

Status JobTaskFree(JobTask* task) {
    if (task == nullptr) {
        return kOk;
    }
    // The task lies inside its own heap and goes with it, so a separate free is not needed.
    if (task->own_heap != 0) {
        return MemHeapDestroy(task->heap);
    }
    return MemHeapFree(task->heap, task, sizeof(JobTask));
}

Status JobTaskQueue(uint32_t /*unused*/, JobScheduler* scheduler, uint16_t stage, void* context,
                    JobTaskFunction function, JobTask** out) {
    Status status = TaskQueueAtHead(scheduler, stage, context, function, out);
    // After a failed allocation out is already null, so only a failed insert gets here.
    if (status != kOk && *out != nullptr) {
        JobTaskFree(*out);
        *out = nullptr;
    }
    return status;
}

Status SubTaskQueue(uint32_t /*unused*/, JobScheduler* scheduler, uint16_t stage, void* context,
                    JobTaskFunction function, JobTask** out) {
    return TaskQueueAtHead(scheduler, stage, context, function, out);
}

Status JobStageQueue(JobScheduler* scheduler, uint16_t stage, void* context, JobTaskFunction begin,
                     JobTaskFunction step, JobTaskFunction end) {
    // Listed in reverse because each insert goes to the head: end, step, then begin leaves begin
    // first.
    const JobTaskFunction functions[] = {end, step, begin};
    const uint16_t flags[] = {kTaskStageEnd | kTaskRunsWhenCancelled, 0, kTaskStageBegin};
    for (int queued = 0; queued < 3; queued++) {
        JobTask* task = nullptr;
        Status status = SubTaskQueue(0, scheduler, stage, context, functions[queued], &task);
        if (status != kOk) {
            // The task is null if its allocation failed, which JobTaskFree accepts. With queued at
            // 2, the loop then retires the step and the end. A begin is never among them, so no
            // stage is recorded on the way out.
            JobTaskFree(task);
            for (int i = 0; i < queued; i++) {
                SchedulerRetire(scheduler);
            }
            return status;
        }
        task->flags = flags[queued];
    }
    return kOk;
}

Status SchedulerRetire(JobScheduler* scheduler) {
    void* item = nullptr;
    if (TaskQueuePeekFirst(scheduler->run, &item) != kOk) {
        return kRunQueueEmpty;
    }
    auto* task = static_cast<JobTask*>(item);
    if (task != nullptr && (task->flags & kTaskStageBegin) != 0) {
        // Recorded before the pop because the insert can run out of memory: the begin then stays
        // at the head, still marked done if it was, and the next step tries again.
        Status status = StageOpen(scheduler, task);
        if (status != kOk) {
            return status;
        }
    }
    if (task != nullptr && (task->flags & kTaskStageEnd) != 0) {
        StageClose(scheduler, task);
    }
    TaskQueuePop(scheduler->run, &item);
    TaskQueueFirst(scheduler->run, &item);
    // The calls above reuse item, so the task is freed through the pointer taken from the peek.
    // For a marker it is null and nothing is freed.
    return JobTaskFree(task);
}

// One call may retire several finished tasks but runs or skips at most one. After the last task of
// a stage queued by a job head, for example, it retires the end, then the job head beneath it, and
// runs the next job head.
Status SchedulerStep(JobScheduler* scheduler) {
    if (scheduler == nullptr) {
        return kSchedulerBadArgument;
    }
    for (;;) {
        void* item = nullptr;
        if (TaskQueuePeekFirst(scheduler->run, &item) != kOk) {
            return kRunQueueEmpty;
        }
        auto* task = static_cast<JobTask*>(item);
        if (task == nullptr) {
            // The marker is the end of the cancel, so tasks queued after this run normally again.
            scheduler->flags &= static_cast<uint16_t>(~kSchedulerCancel);
            Status status = SchedulerRetire(scheduler);
            return status != kOk ? status : kCancelRetired;
        }
        // Retiring waits until the task is back at the head: its function may have queued others
        // above it, and removing the head right after the run would take one of those instead.
        if ((task->flags & kTaskDone) != 0) {
            Status status = SchedulerRetire(scheduler);
            if (status != kOk) {
                return status;
            }
            continue;
        }
        if (!Cancelling(scheduler)) {
            // The done flag is left to the task's function; without it the same task runs again on
            // the next step.
            return JobTaskRun(task);
        }
        if (!RunsDuringCancel(scheduler, task)) {
            task->flags |= kTaskDone;
            return kOk;
        }
        // A task that runs during a cancel runs once, so that the cancel
        // always reaches its marker.
        Status status = JobTaskRun(task);
        task->flags |= kTaskDone;
        return status;
    }
}

Status SchedulerCancel(JobScheduler* scheduler) {
    if (scheduler == nullptr) {
        return kSchedulerBadArgument;
    }
    // A cancel that an earlier failure stopped still has its marker queued; it
    // is resumed rather than given a second marker, which would outlive it.
    Status status = kOk;
    if (!Cancelling(scheduler)) {
        // The marker goes in before the flag is set, so a failed insert leaves the scheduler as it
        // was, not cancelling. At the tail it has every task already queued ahead of it.
        status = TaskQueueInsert(scheduler->run, kQueueAtTail, nullptr);
        if (status != kOk) {
            return status;
        }
        scheduler->flags |= kSchedulerCancel;
    }
    // With a step task unfinished and two job heads waiting, the step is skipped, its end runs,
    // both heads are skipped and the marker answers kCancelRetired.
    do {
        status = SchedulerStep(scheduler);
    } while (status == kOk);
    return status == kCancelRetired ? kOk : status;
}

bool SchedulerCancelRequested(const JobScheduler* scheduler) {
    return scheduler != nullptr && Cancelling(scheduler);
}

Status JobTaskRun(JobTask* task) {
    if (task->function == nullptr) {
        // Without this mark the task would stay at the head and fail on every step.
        task->flags |= kTaskDone;
        return kTaskNoFunction;
    }
    task->function(task);
    // The result is read after the call, so a function must not free or retire its own task.
    return task->result;
}

void JobTaskStepResult(JobTask* task, Status answer, Status finished) {
    if (answer == kOk) {
        task->result = kOk;
        return;
    }
    task->flags |= kTaskDone;
    // The finished code becomes 0 because SchedulerStep passes the result on, and a caller looping
    // while it gets 0 would stop there. With finished 0x1400, answer 0x1400 gives 0 and 0x1001
    // stays 0x1001.
    task->result = answer == finished ? kOk : answer;
}

void JobTaskFinish(JobTask* task, Status answer) {
    // Set on failure too: a begin that failed is still retired as an opened stage, so its end task
    // must cope with a begin that took nothing.
    task->flags |= kTaskDone;
    task->result = answer;
}

// Nothing is stored, so EventSinkUnregister has nothing to undo.
Status EventSinkRegister(void* /*record*/, void* /*context*/, void* /*handler*/,
                         uint16_t /*slot*/) {
    return kOk;
}

Status EventSinkUnregister(void* /*record*/, void* /*context*/, void* /*handler*/,
                           uint16_t /*slot*/) {
    return kOk;
}

}  // namespace qel
