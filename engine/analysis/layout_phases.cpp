// The first-pass phases: the band scan in steps, the closing step that ends
// open blobs and finds rules, specks and picture grids, the last step over
// large objects and rules, and the skew estimate from the lines it built,
// checked on levelled copies of the page where it is steep or weak.
#include "analysis/layout_phases.h"

#include <cstdlib>

#include "analysis/band_scan.h"
#include "analysis/large_objects.h"
#include "analysis/layout_memory.h"
#include "analysis/picture_grids.h"
#include "analysis/rule_lists_tidy.h"
#include "analysis/rules.h"
#include "analysis/skew_estimate.h"
#include "analysis/skew_levelled.h"
#include "analysis/text_lines.h"
#include "analysis/underlines.h"
#include "foundation/progress.h"

namespace qel {
namespace {

constexpr uint16_t kSpeckAreaMinSpecks = 100;
constexpr double kScanShare = 0.9;
constexpr double kClosingFraction = 0.94;
constexpr double kLastFraction = 0.98;

void Post(LayoutContext* c, uint16_t code, double fraction) {
    ProgressEventPost(code, c, &fraction);
}

void ClosingStep(LayoutContext* c) {
    GapColumnsClose(c, 0, c->width - 1);
    if (c->speck_counters[kSpeckSinceCheck] < kNoisySpecks &&
        c->speck_counters[kSpeckFlatPending] != 0) {
        RuleChainsFind(c);
    }
    NewBlobsMerge(c);
    if (c->speck_counters[kSpeckTotal] > kSpeckAreaMinSpecks && SpeckAreaFind(c) != nullptr) {
        SpeckAreaBlobsTrim(c);
    }
    PictureRegionsBuild(c);
}

void LastStep(LayoutContext* c) {
    LargeObjectsGrow(c);
    OneColumnRulesFind(c);
    DashedVerticalRulesFind(c);
    BarsDissolve(c);
    RuleListsTidy(&c->vertical_rules, &c->horizontal_rules);
    RuleTouchingBlobsCut(c);
    c->rule_pieces = c->new_blobs->next;
    c->new_blobs->next = nullptr;
}

}  // namespace

Status LayoutBegin(ImageRecord* image, LayoutContext** out) {
    *out = LayoutContextCreate(image);
    return *out == nullptr ? kLayoutOutOfMemory : kOk;
}

namespace {

// The first pass's begin and steps; the deskew job's pass reports its
// progress, the passes over the levelled copies of a page (skew_levelled)
// do not.
Status ScanBegin(LayoutContext* c, bool report) {
    if (c->width < kScanMinColumns) {
        return kLayoutTooNarrow;
    }
    if (c->height < kScanMinRows) {
        return kLayoutTooShort;
    }
    return LayoutPhaseRun(c, [c, report]() -> Status {
        ColumnArraysAlloc(c);
        LayoutScratchOpen(&c->scratch);
        c->scan_row = static_cast<uint16_t>(c->area_top);
        if (report) {
            ProgressEventPost(kProgressFirstPassStart, c, nullptr);
        }
        return kOk;
    });
}

Status ScanStep(LayoutContext* c, bool report) {
    auto post = [c, report](double fraction) {
        if (report) {
            Post(c, kProgressFirstPassFraction, fraction);
        }
    };
    return LayoutPhaseRun(c, [c, post]() -> Status {
        int32_t bottom = c->area_bottom;
        int32_t row = c->scan_row;
        if (row <= bottom) {
            BandRowsScan(c);
            post(bottom > 0 ? static_cast<double>(c->scan_row) / bottom * kScanShare : kScanShare);
            return kOk;
        }
        if (row <= bottom + kClosingRows) {
            ClosingStep(c);
            c->scan_row = static_cast<uint16_t>(row + kClosingRows);
            post(kClosingFraction);
            return kOk;
        }
        LastStep(c);
        post(kLastFraction);
        return kLayoutPhaseDone;
    });
}

}  // namespace

Status LayoutScanBegin(LayoutContext* c) {
    return ScanBegin(c, true);
}

Status LayoutScanStep(LayoutContext* c) {
    return ScanStep(c, true);
}

Status LayoutFirstPassQuiet(LayoutContext* c) {
    Status st = ScanBegin(c, false);
    while (st == kOk) {
        st = ScanStep(c, false);
    }
    return st == kLayoutPhaseDone ? kOk : st;
}

namespace {

// The text lines, and the skew measured from them unless `skew` is null.
Status SkewLinesRun(LayoutContext* c, int16_t* skew) {
    SkewReading first{};
    Status st = LayoutPhaseRun(c, [c, &first]() -> Status {
        TextLinesBuild(c);
        first = SkewReadingTake(c);
        return kOk;
    });
    if (st == kOk && skew != nullptr) {
        int32_t s = SkewPageEstimate(c->image, first);
        *skew =
            static_cast<int16_t>(std::abs(s) > kSkewMinKept && std::abs(s) < kSkewMaxKept ? s : 0);
    }
    LayoutScratchClose(&c->scratch);
    double done = 1.0;
    ProgressEventPost(kProgressFirstPassDone, c, &done);
    return st;
}

}  // namespace

Status SkewEstimate(LayoutContext* c, uint16_t /*unused*/, int16_t* skew) {
    *skew = 0;
    return SkewLinesRun(c, skew);
}

Status SkewLinesBuild(LayoutContext* c) {
    return SkewLinesRun(c, nullptr);
}

}  // namespace qel
