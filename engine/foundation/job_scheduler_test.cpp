#include "foundation/job_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/test_memory.h"

namespace qel {
namespace {

using JobSchedulerTest = testing::MemoryTest;

constexpr Status kStepFinished = 0x1400;

// A small job of stages. A stage's begin task takes a heap that its end task
// gives back, so a missing end run shows as held memory; the log records the
// run order ("T4" job-top, "B5" begin, "S5" step, "E5" end, "E5!" an end whose
// begin never ran).
struct TestJob {
    std::vector<std::string> log;
    int steps_needed = 1;      // step calls before a step task is done
    Status step_error = kOk;   // answered by the step task instead of finishing
    Status end_error = kOk;    // answered once by the next end task
    MemHeapId taken[32] = {};  // heaps held by the open stages
    int steps_run[32] = {};
};

TestJob* JobOf(JobTask* task) {
    return static_cast<TestJob*>(task->context);
}

void Log(JobTask* task, const char* kind, const char* suffix = "") {
    JobOf(task)->log.push_back(kind + std::to_string(task->stage) + suffix);
}

void BeginTask(JobTask* task) {
    Log(task, "B");
    TestJob* job = JobOf(task);
    JobTaskFinish(task, MemHeapCreate(0, 256, 256, &job->taken[task->stage]));
}

void StepTask(JobTask* task) {
    Log(task, "S");
    TestJob* job = JobOf(task);
    if (job->step_error != kOk) {
        JobTaskStepResult(task, job->step_error, kStepFinished);
        return;
    }
    const bool finished = ++job->steps_run[task->stage] >= job->steps_needed;
    JobTaskStepResult(task, finished ? kStepFinished : kOk, kStepFinished);
}

void EndTask(JobTask* task) {
    TestJob* job = JobOf(task);
    MemHeapId& heap = job->taken[task->stage];
    Log(task, "E", heap == 0 ? "!" : "");
    if (heap != 0) {
        MemHeapDestroy(heap);
        heap = 0;
    }
    Status answer = job->end_error;
    job->end_error = kOk;
    JobTaskFinish(task, answer);
}

void StageTask(JobTask* task) {
    Log(task, "T");
    JobTaskFinish(task, JobStageQueue(task->scheduler, task->stage + 1, task->context, BeginTask,
                                      StepTask, EndTask));
}

// Queues the job-top tasks of the stages, given in run order, last first; on
// failure the tasks queued so far are retired again.
Status JobStart(JobScheduler* scheduler, TestJob* job, const std::vector<uint16_t>& stages) {
    for (size_t i = stages.size(); i-- > 0;) {
        JobTask* task = nullptr;
        Status status = JobTaskQueue(0, scheduler, stages[i], job, StageTask, &task);
        if (status != kOk) {
            for (size_t k = i + 1; k < stages.size(); k++) {
                SchedulerRetire(scheduler);
            }
            return status;
        }
        task->flags |= kTaskJobHead;
    }
    return kOk;
}

// Steps until the scheduler answers non-zero.
Status RunToEnd(JobScheduler* scheduler) {
    Status status;
    do {
        status = SchedulerStep(scheduler);
    } while (status == kOk);
    return status;
}

std::string Joined(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& entry : log) {
        text += (text.empty() ? "" : " ") + entry;
    }
    return text;
}

class Scheduler : public JobSchedulerTest {
  protected:
    void SetUp() override {
        JobSchedulerTest::SetUp();
        ASSERT_EQ(SchedulerCreate(&scheduler_), kOk);
    }
    void TearDown() override {
        EXPECT_EQ(SchedulerDestroy(scheduler_), kOk);
        JobSchedulerTest::TearDown();
    }
    JobScheduler* scheduler_ = nullptr;
    TestJob job_;
};

TEST_F(Scheduler, StepOnAnEmptyRunQueueAnswersRunQueueEmpty) {
    EXPECT_EQ(SchedulerStep(scheduler_), kRunQueueEmpty);
    EXPECT_EQ(SchedulerRetire(scheduler_), kRunQueueEmpty);
}

TEST_F(Scheduler, TasksQueuedAtTheHeadRunLastFirst) {
    for (uint16_t stage : {1, 2, 3}) {  // P, Q, R
        JobTask* task = nullptr;
        ASSERT_EQ(JobTaskQueue(
                      0, scheduler_, stage, &job_,
                      [](JobTask* t) { Log(t, "R"), JobTaskFinish(t, kOk); }, &task),
                  kOk);
    }
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);
    EXPECT_EQ(Joined(job_.log), "R3 R2 R1");
    EXPECT_EQ(scheduler_->run->count, 1);  // the last task is retired by the next step
    EXPECT_EQ(SchedulerStep(scheduler_), kRunQueueEmpty);
    EXPECT_EQ(scheduler_->run->count, 0);
}

TEST_F(Scheduler, StagesRunBeginStepEndAndRepeatUnfinishedSteps) {
    job_.steps_needed = 3;
    ASSERT_EQ(JobStart(scheduler_, &job_, {4, 8}), kOk);
    EXPECT_EQ(RunToEnd(scheduler_), kRunQueueEmpty);
    EXPECT_EQ(Joined(job_.log), "T4 B5 S5 S5 S5 E5 T8 B9 S9 S9 S9 E9");
    EXPECT_EQ(scheduler_->done->count, 0);  // every stage that opened was closed
    EXPECT_EQ(scheduler_->hold->count, 0);
}

TEST_F(Scheduler, OpenStagesAreKeptMostRecentFirst) {
    ASSERT_EQ(JobStageQueue(scheduler_, 9, &job_, BeginTask, StepTask, EndTask), kOk);
    ASSERT_EQ(JobStageQueue(scheduler_, 7, &job_, BeginTask, StepTask, EndTask), kOk);
    job_.steps_needed = 100;
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);  // B7
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);  // S7, B7 retired first
    void* item = nullptr;
    ASSERT_EQ(TaskQueuePeekFirst(scheduler_->done, &item), kOk);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(item), 7u);
    ASSERT_EQ(SchedulerCancel(scheduler_), kOk);
    EXPECT_EQ(Joined(job_.log), "B7 S7 E7 E9!");
    EXPECT_EQ(scheduler_->done->count, 0);
}

TEST_F(Scheduler, StepErrorIsAnsweredAndTheTaskRetiredNext) {
    job_.step_error = 0x1001;
    ASSERT_EQ(JobStart(scheduler_, &job_, {4}), kOk);
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);     // T4
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);     // B5
    EXPECT_EQ(SchedulerStep(scheduler_), 0x1001);  // S5
    job_.step_error = kOk;
    EXPECT_EQ(RunToEnd(scheduler_), kRunQueueEmpty);
    EXPECT_EQ(Joined(job_.log), "T4 B5 S5 E5");
}

TEST_F(Scheduler, CancelInTheMiddleOfAStageRunsItsEndAndSkipsTheRest) {
    job_.steps_needed = 5;
    ASSERT_EQ(JobStart(scheduler_, &job_, {4, 8, 12}), kOk);
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(SchedulerStep(scheduler_), kOk);  // T4 B5 S5 S5
    }
    EXPECT_EQ(SchedulerCancel(scheduler_), kOk);
    EXPECT_EQ(Joined(job_.log), "T4 B5 S5 S5 E5");
    EXPECT_FALSE(SchedulerCancelRequested(scheduler_));
    EXPECT_EQ(scheduler_->run->count, 0);
    EXPECT_EQ(scheduler_->done->count, 0);
    EXPECT_EQ(SchedulerStep(scheduler_), kRunQueueEmpty);
}

TEST_F(Scheduler, CancelBeforeTheBeginRanStillRunsTheEnd) {
    ASSERT_EQ(JobStart(scheduler_, &job_, {4, 8}), kOk);
    ASSERT_EQ(SchedulerStep(scheduler_), kOk);  // T4 queues B5 S5 E5
    EXPECT_EQ(SchedulerCancel(scheduler_), kOk);
    EXPECT_EQ(Joined(job_.log), "T4 E5!");
    EXPECT_EQ(scheduler_->done->count, 0);  // the skipped begin opened the stage, its end closed it
    EXPECT_EQ(scheduler_->hold->count, 0);
}

TEST_F(Scheduler, CancelWithNothingQueuedRetiresTheMarkerAtOnce) {
    EXPECT_EQ(SchedulerCancel(scheduler_), kOk);
    EXPECT_EQ(scheduler_->run->count, 0);
    EXPECT_FALSE(SchedulerCancelRequested(scheduler_));
}

TEST_F(Scheduler, JobHeadRunsDuringACancelOnlyWhenItAsksTo) {
    JobTask* task = nullptr;
    ASSERT_EQ(JobTaskQueue(
                  0, scheduler_, 20, &job_, [](JobTask* t) { Log(t, "C"), JobTaskFinish(t, kOk); },
                  &task),
              kOk);
    task->flags = kTaskJobHead | kTaskRunsWhenCancelled;
    ASSERT_EQ(JobTaskQueue(
                  0, scheduler_, 21, &job_, [](JobTask* t) { Log(t, "C"), JobTaskFinish(t, kOk); },
                  &task),
              kOk);
    task->flags = kTaskRunsWhenCancelled;  // not a job head
    ASSERT_EQ(JobStart(scheduler_, &job_, {4}), kOk);
    EXPECT_EQ(SchedulerCancel(scheduler_), kOk);
    EXPECT_EQ(Joined(job_.log), "C20");
}

TEST_F(Scheduler, FailingEndTaskStopsTheCancelWhichResumesLater) {
    ASSERT_EQ(JobStart(scheduler_, &job_, {4, 8}), kOk);
    ASSERT_EQ(SchedulerStep(scheduler_), kOk);  // T4
    ASSERT_EQ(SchedulerStep(scheduler_), kOk);  // B5
    job_.end_error = 0x2107;
    EXPECT_EQ(SchedulerCancel(scheduler_), 0x2107);
    EXPECT_TRUE(SchedulerCancelRequested(scheduler_));
    // Stepping on goes on cancelling: T8 is skipped, then the one marker is
    // reached and answers the cancel's own finished code.
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);
    EXPECT_EQ(SchedulerStep(scheduler_), kCancelRetired);
    EXPECT_FALSE(SchedulerCancelRequested(scheduler_));
    EXPECT_EQ(SchedulerStep(scheduler_), kRunQueueEmpty);
    EXPECT_EQ(Joined(job_.log), "T4 B5 E5");
}

TEST_F(Scheduler, CancelAfterAFailedCancelResumesWithoutASecondMarker) {
    ASSERT_EQ(JobStart(scheduler_, &job_, {4}), kOk);
    ASSERT_EQ(SchedulerStep(scheduler_), kOk);  // T4
    ASSERT_EQ(SchedulerStep(scheduler_), kOk);  // B5
    job_.end_error = 0x2107;
    ASSERT_EQ(SchedulerCancel(scheduler_), 0x2107);
    EXPECT_EQ(SchedulerCancel(scheduler_), kOk);
    EXPECT_EQ(scheduler_->run->count, 0);
    EXPECT_FALSE(SchedulerCancelRequested(scheduler_));
}

TEST_F(Scheduler, StageHeldByACancelKeepsItsEndFromRunning) {
    // A begin retired unfinished during a cancel holds its stage: the end task
    // of that stage is skipped, and retiring it releases the hold.
    ASSERT_EQ(JobStageQueue(scheduler_, 5, &job_, BeginTask, StepTask, EndTask), kOk);
    scheduler_->flags |= kSchedulerCancel;
    ASSERT_EQ(SchedulerRetire(scheduler_), kOk);  // B5, never run
    EXPECT_EQ(scheduler_->hold->count, 1);
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);  // S5 skipped
    EXPECT_EQ(SchedulerStep(scheduler_), kOk);  // E5 skipped: the stage is held
    EXPECT_EQ(SchedulerStep(scheduler_), kRunQueueEmpty);
    EXPECT_EQ(scheduler_->hold->count, 0);
    EXPECT_TRUE(job_.log.empty());
}

TEST_F(Scheduler, TaskWithoutAFunctionAnswersNoFunctionOnce) {
    JobTask* task = nullptr;
    ASSERT_EQ(JobTaskQueue(0, scheduler_, 4, &job_, nullptr, &task), kOk);
    EXPECT_EQ(SchedulerStep(scheduler_), kTaskNoFunction);
    EXPECT_EQ(SchedulerStep(scheduler_), kRunQueueEmpty);
}

TEST_F(JobSchedulerTest, TaskMadeWithoutAHeapHasOneOfItsOwn) {
    JobTask* task = nullptr;
    ASSERT_EQ(JobTaskAlloc(0, &task), kOk);
    EXPECT_EQ(task->own_heap, 1u);
    EXPECT_EQ(task->flags, 0);
    EXPECT_EQ(task->function, nullptr);
    EXPECT_EQ(JobTaskFree(task), kOk);
}

TEST_F(JobSchedulerTest, DestroyFreesTasksStillQueued) {
    JobScheduler* scheduler = nullptr;
    ASSERT_EQ(SchedulerCreate(&scheduler), kOk);
    TestJob job;
    ASSERT_EQ(JobStart(scheduler, &job, {4, 8}), kOk);
    JobTask* own = nullptr;
    ASSERT_EQ(JobTaskAlloc(0, &own), kOk);  // a task in a heap of its own, queued by hand
    ASSERT_EQ(TaskQueueInsert(scheduler->run, kQueueAtTail, own), kOk);
    ASSERT_EQ(TaskQueueInsert(scheduler->run, kQueueAtTail, nullptr), kOk);  // a marker
    EXPECT_EQ(SchedulerDestroy(scheduler), kOk);
}

// Every allocation of a small job, failed in turn: each run ends with the
// finished code or out of memory, every stage that began also ended, and no
// byte is left behind.
TEST_F(JobSchedulerTest, AllocationFailureAtEveryPointOfAJob) {
    uint32_t requests = 0;
    for (uint32_t n = 1;; n++) {
        TestJob job;
        job.steps_needed = 2;
        MemFailAfterSet(n);
        JobScheduler* scheduler = nullptr;
        Status status = SchedulerCreate(&scheduler);
        if (status == kOk) {
            status = JobStart(scheduler, &job, {4, 8, 12});
        }
        if (status == kOk) {
            status = RunToEnd(scheduler);
        }
        const bool hook_fired = MemRequestCountGet() >= n;
        if (scheduler != nullptr && status != kRunQueueEmpty) {
            EXPECT_EQ(status, kMemOutOfMemory) << "failing request " << n;
            for (int tries = 0; tries < 3 && SchedulerCancel(scheduler) != kOk; tries++) {
            }
            EXPECT_FALSE(SchedulerCancelRequested(scheduler)) << "failing request " << n;
        } else if (scheduler == nullptr) {
            EXPECT_EQ(status, kMemOutOfMemory);
        }
        for (MemHeapId heap : job.taken) {
            EXPECT_EQ(heap, 0) << "a stage began and never ended; failing request " << n;
        }
        EXPECT_EQ(SchedulerDestroy(scheduler), kOk);
        MemFailAfterSet(0);
        EXPECT_EQ(HeldBytes(), baseline_) << "failing request " << n;
        if (!hook_fired) {
            EXPECT_EQ(status, kRunQueueEmpty);
            EXPECT_EQ(Joined(job.log), "T4 B5 S5 S5 E5 T8 B9 S9 S9 E9 T12 B13 S13 S13 E13");
            requests = n - 1;
            break;
        }
    }
    EXPECT_GT(requests, 20u);  // the sweep really covered the job
}

// A cancel issued at every point of the job, with each of its own allocations
// failed in turn: a repeated cancel always completes, closes every stage that
// began and leaves the run queue empty.
TEST_F(JobSchedulerTest, AllocationFailureDuringACancel) {
    int failed_cancels = 0;
    for (int steps_before = 0; steps_before <= 7; steps_before++) {
        for (uint32_t n = 1;; n++) {
            TestJob job;
            job.steps_needed = 2;
            JobScheduler* scheduler = nullptr;
            ASSERT_EQ(SchedulerCreate(&scheduler), kOk);
            ASSERT_EQ(JobStart(scheduler, &job, {4, 8}), kOk);
            for (int i = 0; i < steps_before; i++) {
                ASSERT_EQ(SchedulerStep(scheduler), kOk);
            }
            MemFailAfterSet(n);
            Status status = SchedulerCancel(scheduler);
            const bool hook_fired = MemRequestCountGet() >= n;
            MemFailAfterSet(0);
            if (status != kOk) {
                failed_cancels++;
                EXPECT_EQ(status, kMemOutOfMemory);
                EXPECT_EQ(SchedulerCancel(scheduler), kOk);
            }
            EXPECT_EQ(scheduler->run->count, 0) << steps_before << " steps, request " << n;
            EXPECT_FALSE(SchedulerCancelRequested(scheduler));
            for (MemHeapId heap : job.taken) {
                EXPECT_EQ(heap, 0) << steps_before << " steps, request " << n;
            }
            EXPECT_EQ(SchedulerDestroy(scheduler), kOk);
            EXPECT_EQ(HeldBytes(), baseline_);
            if (!hook_fired) {
                break;
            }
        }
    }
    // The marker at every point, and the open-stage record of each begin task
    // that the cancel retires (after 1, 2, 6 and 7 steps).
    EXPECT_EQ(failed_cancels, 8 + 4);
}

}  // namespace
}  // namespace qel
