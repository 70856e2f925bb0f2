// The job tasks' view of page analysis: thin wrappers over the phases and
// the rotation.
#include "analysis/analysis_entry.h"

#include <new>
#include <vector>

#include "analysis/caller_regions.h"
#include "analysis/deskew_rotate.h"
#include "analysis/layout_memory.h"
#include "analysis/layout_phases.h"
#include "analysis/locate_phases.h"
#include "analysis/segment_driver.h"
#include "analysis/skew_map.h"
#include "analysis/zone.h"

namespace qel {

// Casts the opaque pointers the job tasks hold back to layout, rotation and segment contexts, and
// forwards the calls to the phase functions. A page runs through the first pass in steps, the skew
// estimate or its known-skew counterpart, locating, preparing and then segmentation in steps; the
// context made by one call is the handle for the next. Two conversions are done here: caller
// regions become zone entries in a short-lived heap, and zones become pixel rectangles. The
// asserts tie the done codes repeated in the header to those of the phases, so a caller's step
// loop cannot wait for a code that has changed.
static_assert(kAnalysisRotateDone == kRotateDone);
static_assert(kAnalysisPhaseDone == kLayoutPhaseDone);
static_assert(kAnalysisSegmentDone == kSegDone);

Status AnalysisFirstPassBegin(ImageRecord* image, void** layout) {
    LayoutContext* c = nullptr;
    Status st = LayoutBegin(image, &c);
    *layout = c;
    // The layout is handed out before the status is looked at, so a failed begin still leaves the
    // caller something to free. The scan is started only when the layout was made without error.
    return st != kOk ? st : LayoutScanBegin(c);
}

Status AnalysisFirstPassStep(void* layout) {
    return LayoutScanStep(static_cast<LayoutContext*>(layout));
}

Status AnalysisSkewEstimate(void* layout, int16_t* skew) {
    return SkewEstimate(static_cast<LayoutContext*>(layout), 0, skew);
}

Status AnalysisSkewKnown(void* layout) {
    return SkewLinesBuild(static_cast<LayoutContext*>(layout));
}

Status AnalysisLayoutFree(void* layout) {
    return LayoutContextFree(static_cast<LayoutContext*>(layout));
}

Status AnalysisRotateBegin(ImageRecord* image, void* layout, int16_t skew, const int16_t* regions,
                           int32_t region_count, void** rotation) {
    constexpr int32_t kMaxRegions = 512;
    RotateRegion boxes[kMaxRegions];
    int32_t n = 0;
    // Region i takes values 4i to 4i+3, so region 2 reads elements 8 to 11. Null regions give no
    // boxes, and regions past the 512th are dropped without an error.
    for (int32_t i = 0; regions != nullptr && i < region_count && n < kMaxRegions; ++i) {
        boxes[n++] = {regions[4 * i], regions[4 * i + 1], regions[4 * i + 2], regions[4 * i + 3]};
    }
    RotationState* state = nullptr;
    // When no box was taken the rotation gets a null pointer, not an empty array, so null regions
    // and a zero count look the same to it.
    Status st = DeskewRotateBegin(image, static_cast<LayoutContext*>(layout), skew, &state,
                                  n > 0 ? boxes : nullptr, n);
    *rotation = state;
    return st;
}

Status AnalysisRotateStep(void* rotation) {
    return DeskewRotateStep(static_cast<RotationState*>(rotation));
}

Status AnalysisRotateEnd(void* rotation, int16_t map[kSkewMapFields]) {
    // Zeroed first, so the map values copied below are defined even where ending the rotation
    // leaves a field unset. The copy is made whatever the status, so callers must test the status
    // before using the map.
    SkewMapParameters p{};
    Status st = DeskewRotateEnd(static_cast<RotationState*>(rotation), &p);
    if (map != nullptr) {
        map[0] = p.skew;
        map[1] = p.x_offset;
        map[2] = p.left_margin;
        map[3] = p.row_shift;
        map[4] = p.height;
    }
    return st;
}

namespace {

// Marks zones whose left and right are held in pixels; without this bit they are byte columns of
// eight pixels.
constexpr uint16_t kZoneInPixels = kZoneCallerA;

// Region entries in a private sub-heap that goes when the call ends.
class RegionEntries {
  public:
    // A count of zero or less succeeds with no heap and null entries. Otherwise ok_ is set last,
    // so a failure of either heap call leaves it false, which the callers report as out of memory.
    RegionEntries(const AnalysisRegion* regions, int32_t count) {
        if (count <= 0) {
            ok_ = true;
            return;
        }
        if (MemHeapCreate(kRegionEntryHeapFlags, kRegionEntryHeap, kRegionEntryHeap, &heap_) !=
            kOk) {
            return;
        }
        void* block = nullptr;
        if (MemHeapAlloc(heap_, static_cast<uint32_t>(sizeof(RegionZoneEntry) * count), &block) !=
            kOk) {
            return;
        }
        entries_ = static_cast<RegionZoneEntry*>(block);
        for (int32_t i = 0; i < count; ++i) {
            entries_[i] = RegionZoneEntry{regions[i].flags,
                                          regions[i].rect[0],
                                          regions[i].rect[1],
                                          regions[i].rect[2],
                                          regions[i].rect[3],
                                          nullptr,
                                          0};
        }
        count_ = count;
        ok_ = true;
    }
    ~RegionEntries() {
        // Zero means no heap was made. A heap whose allocation failed is still destroyed here,
        // because heap_ was already set.
        if (heap_ != 0) {
            MemHeapDestroy(heap_);
        }
    }
    // A copy would hold the same heap id, and the second destructor would destroy that heap again.
    RegionEntries(const RegionEntries&) = delete;
    RegionEntries& operator=(const RegionEntries&) = delete;
    bool ok() const { return ok_; }
    RegionZoneEntry* entries() { return entries_; }
    int32_t count() const { return count_; }

  private:
    static constexpr uint16_t kRegionEntryHeapFlags = 1;  // zero-filled
    static constexpr uint32_t kRegionEntryHeap = 4096;
    MemHeapId heap_ = 0;
    RegionZoneEntry* entries_ = nullptr;
    int32_t count_ = 0;
    bool ok_ = false;
};

// Follows the list from its head for each call, so reading the zones one by one by index costs
// quadratic time. A null layout, a negative n and an n past the end give null.
const Zone* ZoneAt(void* layout, int32_t n) {
    const auto* c = static_cast<const LayoutContext*>(layout);
    const Zone* z = c != nullptr ? c->zones : nullptr;
    for (int32_t i = 0; z != nullptr && i < n; ++i) {
        z = z->next;
    }
    return n < 0 ? nullptr : z;
}

}  // namespace

Status AnalysisLocate(ImageRecord* image, void* first_pass, uint16_t mode, void** located) {
    LayoutContext* c = nullptr;
    Status st = LayoutContextCopy(image, static_cast<LayoutContext*>(first_pass), mode, &c);
    *located = c;
    if (st == kOk) {
        st = LocateBegin(c);
    }
    // The loop ends on the first status other than kOk, which is either the done code or a
    // failure. Done leads to the finish, whose own status then decides; a failure from the copy,
    // begin, a step or the finish reaches the abandon call.
    while (st == kOk) {
        st = LocateStep(c);
    }
    if (st == kLayoutPhaseDone) {
        st = LocateFinish(c);
    }
    if (st != kOk) {
        LocateAbandon(c);
    }
    return st;
}

Status AnalysisLayoutCopy(const void* located, void** out) {
    *out = nullptr;
    const auto* source = static_cast<const LayoutContext*>(located);
    if (source == nullptr || source->prepared != 0) {
        return kLayoutNotLocated;
    }
    LayoutContext* c = nullptr;
    Status st = LayoutLocatedCopy(source, &c);
    if (st != kOk) {
        // Unlike the calls that hand out a partly made layout, this one frees it itself and leaves
        // *out null, so the caller has nothing to release after a failure.
        LayoutContextFree(c);
        return st;
    }
    *out = c;
    return kOk;
}

Status AnalysisLocateInRegions(ImageRecord* image, void* first_pass, const AnalysisRegion* regions,
                               int32_t count) {
    auto* c = static_cast<LayoutContext*>(first_pass);
    RegionEntries entries(regions, count);
    if (!entries.ok()) {
        return kLayoutOutOfMemory;
    }
    c->image = image;
    // The entries' heap is destroyed when this function returns, so nothing in the layout may keep
    // a pointer into them.
    return LocateInRegions(c, entries.entries(), entries.count());
}

Status AnalysisRegionLayoutBuild(ImageRecord* image, void* located, const AnalysisRegion* regions,
                                 int32_t count, const int16_t map[kSkewMapFields], uint16_t map_on,
                                 void** out) {
    *out = nullptr;
    auto* source = static_cast<LayoutContext*>(located);
    RegionEntries entries(regions, count);
    if (!entries.ok()) {
        return kLayoutOutOfMemory;
    }
    source->image = image;
    SkewMap skew = SkewMapFromValues(map, map_on);
    LayoutContext* c = nullptr;
    Status st = LayoutContextForRegions(source, entries.entries(), entries.count(), &skew, &c);
    *out = c;
    // *out is already set, so a layout whose preparation fails still belongs to the caller and has
    // to be freed.
    if (st == kOk) {
        st = LayoutRecognizePrepare(c);
    }
    return st;
}

Status AnalysisRecognizePrepare(void* layout) {
    return LayoutRecognizePrepare(static_cast<LayoutContext*>(layout));
}

bool AnalysisZoneGet(void* layout, int32_t n, AnalysisZone* out) {
    const Zone* z = ZoneAt(layout, n);
    if (z == nullptr) {
        return false;
    }
    // Byte columns are inclusive, so columns 10 to 24 become pixels 80 to 200: 10 * 8, and 24 * 8
    // + 8 for the exclusive right edge. A pixel zone's right is passed on unchanged. Bottom is an
    // inclusive row in both cases and gains one. When there is no such zone, *out is left
    // untouched.
    bool pixels = (z->state & kZoneInPixels) != 0;
    out->rect[0] = static_cast<int16_t>(pixels ? z->left : z->left * 8);
    out->rect[1] = z->top;
    out->rect[2] = static_cast<int16_t>(pixels ? z->right : z->right * 8 + 8);
    out->rect[3] = static_cast<int16_t>(z->bottom + 1);
    out->picture = (z->state & kZonePicture) != 0;
    return true;
}

int32_t AnalysisZoneCount(void* layout) {
    const auto* c = static_cast<const LayoutContext*>(layout);
    return c != nullptr ? ZoneListCount(c) : 0;
}

Status AnalysisSegmentBegin(void* layout, ImageRecord* image, uint16_t mode, void** context) {
    PageSegmentContext* c = nullptr;
    Status st = PageSegmentBegin(static_cast<LayoutContext*>(layout), image, mode, &c);
    *context = c;
    return st;
}

Status AnalysisSegmentStep(void* context) {
    return PageSegmentStep(static_cast<PageSegmentContext*>(context));
}

Status AnalysisSegmentEnd(void* context, REPage** page, int16_t skew) {
    return PageSegmentEnd(static_cast<PageSegmentContext*>(context), page, skew);
}

void AnalysisSegmentAbandon(void* context) {
    PageSegmentAbandon(static_cast<PageSegmentContext*>(context));
}

Status AnalysisREPageDestroy(REPage* page) {
    return REPageDestroy(page);
}

}  // namespace qel
