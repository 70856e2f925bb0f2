// The percentages move only on the events of the bands: deskew 0-49 for the
// first pass and 50-99 for the rotation, locate 0-99, recognize 0-10 for
// segmentation, 11-50 line pass, 51-90 word pass and 91-99 post-processing.
// The finishing call of a job sets 100.
#include "foundation/progress.h"

#include <algorithm>
#include <cmath>

namespace qel {
namespace {

ProgressState g_progress{};

constexpr uint16_t kNearDone = 99;
constexpr uint16_t kSegmentDone = 10;
constexpr uint16_t kLinePassBase = 11;
constexpr uint16_t kLinePassLast = 49;
constexpr uint16_t kLinePassDone = 50;
constexpr uint16_t kWordPassBase = 51;
constexpr uint16_t kWordPassLast = 89;
constexpr uint16_t kWordPassDone = 90;
constexpr uint16_t kPostProcBase = 91;
constexpr uint16_t kPostProcLast = 98;
constexpr uint16_t kFirstPassDeskewDone = 49;
constexpr uint16_t kFirstPassLocateDone = 98;
constexpr uint16_t kRotateBase = 50;

// fraction × scale, truncated toward zero.
uint16_t Scaled(double fraction, int32_t scale) {
    return static_cast<uint16_t>(static_cast<int32_t>(fraction * scale));
}

uint16_t AtMost(int32_t value, uint16_t limit) {
    return static_cast<uint16_t>(std::min<int32_t>(value, limit));
}

// The events that read a fraction; they change nothing without one.
void ApplyFraction(ProgressState& s, uint16_t code, double f) {
    switch (code) {
        case kProgressLocateFraction:
            // Not capped: a fraction of 1.0 answers 100 here, while the near-done event sets 99.
            s.locate = Scaled(f, 100);
            break;
        case kProgressSegmentFraction:
            s.recognize = AtMost(Scaled(f, 10), kSegmentDone - 1);
            break;
        case kProgressLinePassFraction:
            // The base comes from the start event. With base 11, 0.5 gives 11 + 19 = 30, and 1.0
            // gives 50, capped to 49. Without a start event the base is whatever the record holds,
            // 0 after a reset.
            s.recognize = AtMost(s.line_pass_base + Scaled(f, 39), kLinePassLast);
            break;
        case kProgressWordPassFraction:
            s.recognize = AtMost(s.word_pass_base + Scaled(f, 39), kWordPassLast);
            break;
        case kProgressPostProcFraction:
            s.recognize = AtMost(s.postproc_base + Scaled(f, 8), kPostProcLast);
            break;
        case kProgressFirstPassFraction:
            // One event moves two percentages, as the first pass serves deskew and locate alike:
            // 0.5 gives deskew 24 and locate 49.
            s.deskew = Scaled(f, 49);
            s.locate = Scaled(f, 98);
            break;
        case kProgressRotateFraction:
            s.deskew = static_cast<uint16_t>(kRotateBase + Scaled(f, 49));
            break;
        default:
            break;
    }
}

// Has to list the same codes as ApplyFraction. A code handled there but left out here would go to
// ApplyMark and change nothing.
bool ReadsFraction(uint16_t code) {
    switch (code) {
        case kProgressLocateFraction:
        case kProgressSegmentFraction:
        case kProgressLinePassFraction:
        case kProgressWordPassFraction:
        case kProgressPostProcFraction:
        case kProgressFirstPassFraction:
        case kProgressRotateFraction:
            return true;
        default:
            return false;
    }
}

// Marks set a value outright, whatever it was, so an event posted again can move a percentage
// backwards.
void ApplyMark(ProgressState& s, uint16_t code) {
    switch (code) {
        case kProgressLocateNearDone:
            s.locate = kNearDone;
            break;
        case kProgressSegmentStart:
            s.recognize = 0;
            break;
        case kProgressSegmentDone:
            s.recognize = kSegmentDone;
            break;
        case kProgressLinePassStart:
            s.line_pass_base = kLinePassBase;
            s.recognize = kLinePassBase;
            break;
        case kProgressLinePassDone:
            s.recognize = kLinePassDone;
            break;
        case kProgressWordPassStart:
            s.word_pass_base = kWordPassBase;
            s.recognize = kWordPassBase;
            break;
        case kProgressWordPassDone:
            s.recognize = kWordPassDone;
            break;
        case kProgressPostProcStart:
            s.postproc_base = kPostProcBase;
            s.recognize = kPostProcBase;
            break;
        case kProgressFirstPassStart:
            s.deskew = 0;
            s.locate = 0;
            break;
        case kProgressFirstPassDone:
            s.deskew = kFirstPassDeskewDone;
            s.locate = kFirstPassLocateDone;
            break;
        case kProgressRotateStart:
            s.deskew = kRotateBase;
            break;
        case kProgressRotateDone:
            s.deskew = kNearDone;
            break;
        default:
            // The codes from First to Last all mean the same, so they are tested as a range
            // instead of as cases.
            if (code >= kProgressRecognizeNearDoneFirst && code <= kProgressRecognizeNearDoneLast) {
                s.recognize = kNearDone;
            }
            break;
    }
}

}  // namespace

ProgressState& ProgressStateGet() {
    return g_progress;
}

void ProgressStateReset() {
    g_progress = ProgressState{};
}

void ProgressEventApply(ProgressState& state, uint16_t code, const double* fraction) {
    // Tested before anything else, so a held record drops marks and fractions alike. Only a job
    // start, the recognize finish or a reset ends the hold.
    if (state.held) {
        return;
    }
    if (!ReadsFraction(code)) {
        ApplyMark(state, code);
        return;
    }
    if (fraction == nullptr) {
        return;
    }
    // A fraction outside 0..1 (or not a number) is held to the band.
    const double f = std::isnan(*fraction) ? 0.0 : std::clamp(*fraction, 0.0, 1.0);
    ApplyFraction(state, code, f);
}

Status ProgressEventPost(uint16_t code, void* /*context*/, const double* fraction) {
    ProgressEventApply(g_progress, code, fraction);
    return kOk;
}

// Deskew is tested first because ProgressDeskewStart leaves locate_mode as it was; both flags can
// be set at once. With neither set, the recognize value is the answer.
uint16_t ProgressPercentOf(const ProgressState& s) {
    if (s.deskew_mode) {
        return s.deskew;
    }
    if (s.locate_mode) {
        return s.locate;
    }
    // A finished recognize job answers 100 whether or not it blended.
    if (!s.blend || s.recognize >= kProgressComplete) {
        return s.recognize;
    }
    // Both terms are truncated on their own: recognize 99 and locate 99 give 89 + 9 = 98. Below a
    // finished recognize, the blend stays under 100.
    return static_cast<uint16_t>(int32_t{s.recognize} * 9 / 10 + int32_t{s.locate} / 10);
}

uint16_t ProgressPercentGet() {
    return ProgressPercentOf(g_progress);
}

void ProgressDeskewStart() {
    g_progress.held = false;
    g_progress.deskew = 0;
    g_progress.deskew_mode = true;
}

// The mode stays on, so the getter keeps answering 100 until a cancel or the start of a locate or
// recognize job.
void ProgressDeskewFinish() {
    g_progress.deskew = kProgressComplete;
}

void ProgressDeskewCancel() {
    g_progress.deskew_mode = false;
}

void ProgressLocateStart() {
    g_progress.held = false;
    g_progress.deskew = 0;
    g_progress.locate = 0;
    g_progress.deskew_mode = false;
    g_progress.locate_mode = true;
    // Blending is switched off too, so after a cancelled locate job the getter answers the plain
    // recognize value, which this start does not clear.
    g_progress.blend = false;
}

void ProgressLocateFinish() {
    g_progress.locate = kProgressComplete;
}

void ProgressLocateCancel() {
    g_progress.locate = 0;
    g_progress.locate_mode = false;
}

// Clears the three percentages but not the stage bases; those keep their old values until the
// start event of each stage sets them again.
void ProgressRecognizeStart(bool blend) {
    g_progress.deskew = 0;
    g_progress.locate = 0;
    g_progress.recognize = 0;
    g_progress.deskew_mode = false;
    g_progress.locate_mode = false;
    g_progress.blend = blend;
    g_progress.held = false;
}

void ProgressRecognizeHold() {
    g_progress.held = true;
}

// Writes the record directly, since an event would be dropped while the job is held, and then ends
// the hold.
void ProgressRecognizeFinish() {
    g_progress.recognize = kProgressComplete;
    g_progress.held = false;
}

}  // namespace qel
