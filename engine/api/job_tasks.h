// The tasks of the deskew job: the job-top task that queues the first-pass
// stage, its begin task (the first-pass layout), its step task (scan, skew
// estimate, rotation band by band) and its end task.
#pragma once

#include <cstdint>

#include "api/job_scheduler.h"

namespace qel {

struct PageRecord;

constexpr uint16_t kDeskewJobStage = 4;
constexpr uint16_t kFirstPassStage = 5;
constexpr Status kDeskewNoImage = 0xF030;

void DeskewTask(JobTask* task);
void FirstPassBeginTask(JobTask* task);
void DeskewStepTask(JobTask* task);
void DeskewEndTask(JobTask* task);

// Drops the page's first-pass layout and its current flag; answers the free.
Status PageFirstPassDrop(PageRecord* page);
// True while a rotation is under way; DeskewRotationAbandon ends one that a
// cancel interrupted (the image keeps the rows rotated so far).
bool DeskewRotationRunning();
void DeskewRotationAbandon();

}  // namespace qel
