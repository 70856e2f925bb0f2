// Progress of the running job: every step of page analysis, segmentation,
// recognition and post-processing posts a numbered event, and the events of
// the running job are turned into the percentage callers read between steps.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

// Event codes that move a percentage; every other code changes nothing.
constexpr uint16_t kProgressLocateFraction = 96;
constexpr uint16_t kProgressLocateNearDone = 97;
constexpr uint16_t kProgressSegmentStart = 98;
constexpr uint16_t kProgressSegmentFraction = 99;
constexpr uint16_t kProgressSegmentDone = 101;
constexpr uint16_t kProgressLinePassStart = 102;
constexpr uint16_t kProgressLinePassFraction = 103;
constexpr uint16_t kProgressLinePassDone = 104;
constexpr uint16_t kProgressWordPassStart = 105;
constexpr uint16_t kProgressWordPassFraction = 106;
constexpr uint16_t kProgressWordPassDone = 107;
constexpr uint16_t kProgressPostProcStart = 108;
constexpr uint16_t kProgressPostProcFraction = 109;
constexpr uint16_t kProgressRecognizeNearDoneFirst = 110;
constexpr uint16_t kProgressRecognizeNearDoneLast = 113;
constexpr uint16_t kProgressFirstPassStart = 125;
constexpr uint16_t kProgressFirstPassFraction = 126;
constexpr uint16_t kProgressFirstPassDone = 127;
constexpr uint16_t kProgressRotateStart = 128;
constexpr uint16_t kProgressRotateFraction = 129;
constexpr uint16_t kProgressRotateDone = 130;

constexpr uint16_t kProgressComplete = 100;

// The process-wide progress values; the engine keeps exactly one.
struct ProgressState {
    uint16_t deskew;
    uint16_t locate;
    uint16_t recognize;
    uint16_t line_pass_base;
    uint16_t word_pass_base;
    uint16_t postproc_base;
    bool deskew_mode;  // the percentage answered is the deskew one
    bool locate_mode;  // the percentage answered is the locate one
    bool blend;        // recognize also locates: blend in a tenth of the locate value
    bool held;         // a page read again: events move nothing until the job ends
};

// The engine's one progress record, and its reset to all zero (engine end).
ProgressState& ProgressStateGet();
void ProgressStateReset();

// The engine's progress sink: updates the percentages from one event. The
// context is not read; fraction may be null (a fraction event then changes
// nothing) and is held to 0..1. Always answers 0.
Status ProgressEventPost(uint16_t code, void* context, const double* fraction);
// The same on a given record.
void ProgressEventApply(ProgressState& state, uint16_t code, const double* fraction);

// The percentage of the job kind last started.
uint16_t ProgressPercentGet();
uint16_t ProgressPercentOf(const ProgressState& state);

// Job starts, finishes and cancels.
void ProgressDeskewStart();
void ProgressDeskewFinish();
void ProgressDeskewCancel();
void ProgressLocateStart();
void ProgressLocateFinish();
void ProgressLocateCancel();
// blend: the recognize job will also locate the page.
void ProgressRecognizeStart(bool blend);
// The recognize job reads its page again: the percentage stays where the
// first reading left it until the job finishes or another starts.
void ProgressRecognizeHold();
void ProgressRecognizeFinish();

}  // namespace qel
