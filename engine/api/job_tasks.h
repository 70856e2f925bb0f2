// The tasks of the deskew and locate jobs: the job-top tasks that queue the
// first-pass stage, its begin tasks (the first-pass layout), its step tasks
// (scan, skew estimate, rotation band by band; or locating inside the
// caller's regions) and its end tasks (locating the page, making its text
// regions from the located zones).
#pragma once

#include <cstdint>

#include "foundation/job_scheduler.h"

namespace qel {

struct PageRecord;

constexpr uint16_t kDeskewJobStage = 4;
constexpr uint16_t kFirstPassStage = 5;
constexpr Status kDeskewNoImage = 0xF030;
constexpr uint16_t kLocateJobStage = 4;
constexpr Status kLocateNoImage = 0xF018;

void DeskewTask(JobTask* task);
void FirstPassBeginTask(JobTask* task);
void DeskewStepTask(JobTask* task);
void DeskewEndTask(JobTask* task);

void LocateTask(JobTask* task);
void FirstPassStepTask(JobTask* task);
void LocateRunTask(JobTask* task);
void FirstPassRestartTask(JobTask* task);
void RegionLocateStepTask(JobTask* task);
void RegionLocateEndTask(JobTask* task);

// The segmentation stage of the recognize job: the stage task queues begin,
// step and end. Begin prepares the chosen layout (the located one, the first
// pass of a small-region page, or the caller-region layout) and starts
// cutting it into the recognition page; end stores the page and drops the
// layout it was cut from. A failed or cancelled segmentation leaves neither
// a recognition page nor a prepared layout with the page.
constexpr uint16_t kSegmentJobStage = 8;
constexpr uint16_t kSegmentStage = 9;
void SegmentStageTask(JobTask* task);
void SegmentBeginTask(JobTask* task);
void SegmentStepTask(JobTask* task);
void SegmentEndTask(JobTask* task);

// Drops the page's located layout; answers the free.
Status PageLocatedDrop(PageRecord* page);
// Appends a text region for every located zone (pictures only when
// locate_pictures is set); answers the first failure.
Status RegionsFromLayout(PageRecord* page, bool locate_pictures);
// For recognizing inside the caller's regions: the caller-region layout cut
// from the located one (which is then dropped), prepared for recognition
// and kept as the page's region layout. Answers the first failure.
Status RegionLayoutBuild(PageRecord* page);

// Drops the page's first-pass layout and its current flag; answers the free.
Status PageFirstPassDrop(PageRecord* page);
// Drops the page's first pass and makes a new one, its scan begun; answers
// the drop's or the begin's status (the layout is kept whenever one was made).
Status PageFirstPassRemake(PageRecord* page);
// True while a rotation is under way; DeskewRotationAbandon ends one that a
// cancel interrupted (the image keeps the rows rotated so far).
bool DeskewRotationRunning();
void DeskewRotationAbandon();

}  // namespace qel
