// The caller-region entries that page analysis receives for a page's text
// regions: one for every region of a text style (16-19, 64), in list order,
// in a private sub-heap that goes with the list.
#pragma once

#include <cstdint>

#include "analysis/analysis_entry.h"
#include "foundation/mem_heap.h"

namespace qel {

struct PageRecord;

class CallerRegionList {
  public:
    CallerRegionList() = default;
    ~CallerRegionList();
    CallerRegionList(const CallerRegionList&) = delete;
    CallerRegionList& operator=(const CallerRegionList&) = delete;

    // Builds the entries; with force_inserted every entry's flags are 2
    // (the lists of the small-region locate and of the rotation).
    Status Build(const PageRecord* page, bool force_inserted);
    const AnalysisRegion* regions() const { return regions_; }
    int32_t count() const { return count_; }
    // The rectangles alone, four values each (the rotation's form).
    const int16_t* rects() const { return rects_; }

  private:
    MemHeapId heap_ = 0;
    AnalysisRegion* regions_ = nullptr;
    int16_t* rects_ = nullptr;
    int32_t count_ = 0;
};

// The flags of one region's entry: 2 when the caller inserted it, bit 0 for
// style 18; the region is left out (false) unless its style is a text style.
bool CallerRegionFlags(uint16_t region_flags, uint16_t style, uint16_t* flags);

}  // namespace qel
