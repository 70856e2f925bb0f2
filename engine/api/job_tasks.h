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
struct EngineSettings;
struct ReadingTally;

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

// Abandons a segmentation that its end task did not finish (a cancel that
// stopped early): the context and the prepared layout are released.
void SegmentStageAbandon(EngineSettings* settings, PageRecord* page);

// The recognition stages of the recognize job. The line-pass stage opens
// the run's post-processing context and the line pass; the word-pass stage
// runs the word pass with its page steps; the post-processing stage walks
// the page and closes the run; the final task builds the page's results and
// cuts its pictures, then releases the recognizer's page state and the
// recognition page. The three stage tasks queue nothing for a page without a
// recognition page.
constexpr uint16_t kRecognizeFinalStage = 16;
constexpr uint16_t kPostProcJobStage = 14;
constexpr uint16_t kPostProcStage = 15;
constexpr uint16_t kWordPassJobStage = 12;
constexpr uint16_t kWordPassStage = 13;
constexpr uint16_t kLinePassJobStage = 10;
constexpr uint16_t kLinePassStage = 11;
constexpr uint16_t kResultThreshold = 60;
constexpr uint16_t kPageWordFlagStyle18 = 0x8000;
void LinePassStageTask(JobTask* task);
void LinePassBeginTask(JobTask* task);
void LinePassStepTask(JobTask* task);
void LinePassEndTask(JobTask* task);
void WordPassStageTask(JobTask* task);
void WordPassBeginTask(JobTask* task);
void WordPassStepTask(JobTask* task);
void WordPassEndTask(JobTask* task);
void PostProcStageTask(JobTask* task);
void PostProcBeginTask(JobTask* task);
void PostProcStepTask(JobTask* task);
void PostProcEndTask(JobTask* task);
void RecognizeFinalTask(JobTask* task);
// Whatever ends a recognize job early (a cancel, an unlock, a failed step):
// the run's post-processing context is closed (dictionary sections
// discardable again, user dictionary unlocked), an unfinished segmentation
// is abandoned, the passes give back what they hold and the font slots lose
// the page's pins, links, qualities and continuity, the page's samples go,
// and the recognition page is freed unless recognition pages are kept.
// page is the job's page, or null.
void RecognizeRunRelease(EngineSettings* settings, PageRecord* page);

// Whether a page's first reading is read again from a reweighed copy (when
// its print is light or heavy): it has kRereadCharsMin characters at least
// and more than `percent` of them are suspects. The glyphs whose scores only
// their own font's agreement with itself lowered in the retry of unknowns
// (`agreed`) count as suspects here, as they did before it: that second look
// at the same pixels makes the glyphs look surer, not the print better, and
// light print whose doubt it hid is read better thickened. Readings are
// compared with each other without them: every reading has its own retry.
bool FirstReadingReadAgain(const ReadingTally& now, uint32_t agreed, uint32_t percent);

// After a page's reading from a copy thickened by `amount` (1 or 2) was
// kept or not: the amount to read it thickened by next, 0 for none. A kept
// reading is tried one thicker; a reading that was not kept (its letters
// ran into each other) one thinner, except that a copy grown by 1 that read
// no better is followed by one grown by 2 while the best reading so far is
// still `poor` (grown by 1, some hairlines are still apart); an amount
// already read (`strokes_read`, bit n for n) is not read again. Sets the
// bit of `amount`.
int32_t RereadStrokeNext(int32_t amount, bool kept, bool poor, uint32_t* strokes_read);

// After light print's reweighed copies, whether it is read once more from a
// copy with its gaps closed: when the best reading so far is `poor` (a share
// of kRereadPoorPercent of its characters suspects) and its letters are in
// pieces. They are when the kept reading's are (`kept_in_pieces`,
// PageLettersInPieces), or when the first reading's were (`first_in_pieces`)
// and a copy grown by 1 was read (bit 1 of `strokes_read`): a grown copy
// joins pieces into glyphs whether or not they make a letter, and the kept
// reading, taking lines of the first, shows its pieces or not as it took
// them. Print so light that it was grown by 2 at once and never by 1 is
// lighter closed and grown by 1 than the copy it was read from. It is a
// fourth reading at most, as long as the first: a page of fewer than
// kCloseCharsMin characters (a few lines, a small region) is not worth it,
// its tally too thin for the suspects to tell one more reading apart.
constexpr uint32_t kCloseCharsMin = 400;  // four times the fewest read again
bool RereadClosedDue(bool poor, uint32_t chars, bool kept_in_pieces, bool first_in_pieces,
                     uint32_t strokes_read);

// Whether reading `now` of a page, from a thickened copy, came apart rather
// than together against `was`, the best reading of it so far: it reads more
// than an eighth more characters than was. Growing the strokes only joins
// ink, so a grown copy reads its letters as as many glyphs or fewer (or a
// few more, specks grown into marks); one that reads many more broke its
// letters into their strokes (stems whose hairlines were gone before the
// growing could bridge them, each read 'i' or 'l' on its own), while its
// word gaps closed and ran its words together. Its suspects tell nothing
// then: stems read confidently.
bool ThickenedReadingSplit(const ReadingTally& now, const ReadingTally& was);

// Queues the recognize job's stages (locate to the final task) for the
// page, after clearing its recognized flag, its regions and its recognition
// page; the start of a job does this, and so does a page read again from a
// thickened image. Answers the first failure (nothing stays queued).
Status RecognizeRunQueue(PageRecord* page, EngineSettings* settings, JobScheduler* scheduler);

// Drops the page's located layout; answers the free.
Status PageLocatedDrop(PageRecord* page);
// Appends a text region for every located zone (pictures only when
// locate_pictures is set); answers the first failure.
Status RegionsFromLayout(PageRecord* page, bool locate_pictures);
// The page located by the layout it holds: its located flags, its text
// regions from the layout's zones when it has none, kPageLocated. Answers 0
// or the failure to make a region.
Status PageLocatedTake(PageRecord* page, const EngineSettings* settings);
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
