// Caller-region entries from a page's text-region list.
#include "api/caller_region_list.h"

#include "api/page_record.h"
#include "api/page_region.h"
#include "api/page_region_list.h"

namespace qel {
namespace {

constexpr uint16_t kEntryHeapFlags = 1;  // zero-filled
constexpr uint32_t kEntryHeapBytes = 4096;
// Either bit admits a style: 16 to 19 all carry 0x10, and 64 is 0x40 itself.
constexpr uint16_t kTextStyleBits = 0x10 | 0x40;
constexpr uint16_t kStyleMarked = 18;

}  // namespace

// Leaves *flags unwritten when it returns false. Style 18 on a region that the caller did not
// insert passes the mask (18 & 0x50 is 0x10) and yields kAnalysisRegionMarkWords alone.
bool CallerRegionFlags(uint16_t region_flags, uint16_t style, uint16_t* flags) {
    if ((style & kTextStyleBits) == 0) {
        return false;
    }
    uint16_t f = (region_flags & kRegionCallerInserted) != 0 ? kAnalysisRegionInserted : 0;
    if (style == kStyleMarked) {
        f |= kAnalysisRegionMarkWords;
    }
    *flags = f;
    return true;
}

CallerRegionList::~CallerRegionList() {
    if (heap_ != 0) {
        MemHeapDestroy(heap_);
    }
}

Status CallerRegionList::Build(const PageRecord* page, bool force_inserted) {
    uint16_t total = PageRegionCount(page, kTextRegionList);
    // A page without text regions is a success that makes no heap and leaves both arrays null.
    if (total == 0) {
        return kOk;
    }
    Status st = MemHeapCreate(kEntryHeapFlags, kEntryHeapBytes, kEntryHeapBytes, &heap_);
    if (st != kOk) {
        heap_ = 0;
        return st;
    }
    void* block = nullptr;
    st = MemHeapAlloc(heap_, static_cast<uint32_t>(sizeof(AnalysisRegion)) * total, &block);
    if (st != kOk) {
        return st;
    }
    regions_ = static_cast<AnalysisRegion*>(block);
    st = MemHeapAlloc(heap_, static_cast<uint32_t>(4 * sizeof(int16_t)) * total, &block);
    if (st != kOk) {
        return st;
    }
    rects_ = static_cast<int16_t*>(block);
    // Region numbers start at 1. Both arrays have room for total entries, but count_ moves only
    // for accepted regions, so entries stay packed: if region 2 of 3 is rejected, region 3 lands
    // at index 1, with its rectangle in rects_[4] to rects_[7].
    for (uint16_t n = 1; n <= total; ++n) {
        const PageRegion* region = PageRegionGet(page, n, kTextRegionList);
        uint16_t flags = 0;
        if (region == nullptr || !CallerRegionFlags(region->flags, region->style, &flags)) {
            continue;
        }
        AnalysisRegion& r = regions_[count_];
        r.flags = force_inserted ? kAnalysisRegionInserted : flags;
        for (int i = 0; i < 4; ++i) {
            r.rect[i] = region->rect[i];
            rects_[4 * count_ + i] = region->rect[i];
        }
        ++count_;
    }
    return kOk;
}

}  // namespace qel
