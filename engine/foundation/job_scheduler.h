// JobScheduler: the cooperative, single-threaded runner of the engine's jobs.
// A step runs one task once; tasks are grouped into stages of a begin, a step
// and an end task, and a cancel runs the end tasks of the open stages so that
// they release what their begin tasks took.
#pragma once

#include <cstdint>

#include "foundation/mem_heap.h"
#include "foundation/scheduler_status.h"
#include "foundation/task_queue.h"

namespace qel {

// JobTask flags.
constexpr uint16_t kTaskJobHead = 0x01;  // a top-level task queued by a job start
constexpr uint16_t kTaskStageBegin = 0x02;
constexpr uint16_t kTaskStageEnd = 0x04;
constexpr uint16_t kTaskRunsWhenCancelled = 0x10;
constexpr uint16_t kTaskDone = 0x20;  // set by the task when it has finished

// JobScheduler flags.
constexpr uint16_t kSchedulerCancel = 0x01;

struct JobScheduler;
struct JobTask;

// A task function leaves its result and its done flag in the task.
using JobTaskFunction = void (*)(JobTask* task);

struct JobTask {
    MemHeapId heap;     // the heap the task came from
    uint32_t own_heap;  // 1: the heap was made for this task and goes with it
    uint16_t result;
    uint16_t flags;
    uint32_t kind;  // 0 for every task of the engine
    JobTaskFunction function;
    uint16_t stage;
    JobScheduler* scheduler;
    void* context;  // the engine settings block the task works on
    uint8_t reserved[12];
};

struct JobScheduler {
    MemHeapId heap;
    TaskQueue* run;   // tasks to run, head first; a null item is a cancel marker
    TaskQueue* done;  // stage numbers of the open stages, most recent first
    TaskQueue* hold;  // stages whose begin task was retired unfinished during a cancel
    uint16_t flags;
};

// Answers 0 or the failing code; on failure out is null and nothing is left.
Status SchedulerCreate(JobScheduler** out);
// Frees every queued task and destroys the scheduler's heap; null is ignored.
Status SchedulerDestroy(JobScheduler* scheduler);
// A zeroed task from heap, or from a heap of its own (256 bytes) when heap is 0.
Status JobTaskAlloc(MemHeapId heap, JobTask** out);
// Gives a task that is not queued back to its heap.
Status JobTaskFree(JobTask* task);
// Allocate a task from the scheduler's heap, fill it and insert it at the head
// of the run queue; the caller then sets its flags. JobTaskQueue frees the task
// when the insert fails (out null); SubTaskQueue then hands the unqueued task
// back in out for the caller to free, together with the insert's code.
Status JobTaskQueue(uint32_t unused, JobScheduler* scheduler, uint16_t stage, void* context,
                    JobTaskFunction function, JobTask** out);
Status SubTaskQueue(uint32_t unused, JobScheduler* scheduler, uint16_t stage, void* context,
                    JobTaskFunction function, JobTask** out);
// Queues a stage's end, step and begin tasks (so they run begin, step, end)
// with their flags. On failure the tasks already queued are retired again.
Status JobStageQueue(JobScheduler* scheduler, uint16_t stage, void* context, JobTaskFunction begin,
                     JobTaskFunction step, JobTaskFunction end);
// Runs or skips one task. Answers the task's result, 0 after a skip during a
// cancel, kRunQueueEmpty, kCancelRetired or a memory code from retiring.
Status SchedulerStep(JobScheduler* scheduler);
// Removes the head of the run queue; kRunQueueEmpty when there is none.
Status SchedulerRetire(JobScheduler* scheduler);
// Appends a cancel marker and steps until it is retired (0) or a step fails
// (that code; the marker and the tasks before it stay queued, and the next
// cancel resumes there).
Status SchedulerCancel(JobScheduler* scheduler);
bool SchedulerCancelRequested(const JobScheduler* scheduler);
// Calls the task's function and answers its result; a task without a function
// is marked done and answers kTaskNoFunction.
Status JobTaskRun(JobTask* task);

// The step contract of long operations: a step task calls its step function
// once per scheduler step and records the answer with this helper. 0 leaves the
// task to run again; finished marks it done with result 0; any other code marks
// it done with that code.
void JobTaskStepResult(JobTask* task, Status answer, Status finished);
// Begin and end tasks always finish with their function's code.
void JobTaskFinish(JobTask* task, Status answer);

// The engine's event registration: handlers are accepted and never called.
Status EventSinkRegister(void* record, void* context, void* handler, uint16_t slot);
Status EventSinkUnregister(void* record, void* context, void* handler, uint16_t slot);

}  // namespace qel
