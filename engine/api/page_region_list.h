// The two region lists of a page (0 text regions, 1 all regions): lookups
// counted from 1, insertion with the documented positions and limits, removal
// and clearing. Every change marks the page changed, so that region edits made
// after its first save reach its swap file at the last unlock.
#pragma once

#include <cstdint>

#include "api/page_record.h"

namespace qel {

constexpr uint16_t kPageMaxRegions = 1000;

// Insert positions.
constexpr uint16_t kRegionAppend = 2;
constexpr uint16_t kRegionAfterCurrent = 3;
constexpr uint16_t kRegionAtCurrent = 4;

constexpr uint16_t kProgressTextListChange = 13;
constexpr uint16_t kProgressAllListChange = 14;
constexpr uint16_t kProgressRegionsChange = 22;
constexpr uint16_t kProgressAllListCleared = 12;

ArrayList* PageRegionList(const PageRecord* page, uint16_t list);
// Region n (from 1); null for 0, beyond the count or without a list.
PageRegion* PageRegionGet(const PageRecord* page, uint16_t n, uint16_t list);
// The count kept at the last unlock while the page has no lists.
uint16_t PageRegionCount(const PageRecord* page, uint16_t list);
Status PageRegionInsert(PageRecord* page, PageRegion* region, uint16_t where, uint16_t list);
Status PageRegionInsertAt(PageRecord* page, PageRegion* region, uint16_t index, uint16_t where,
                          uint16_t list);
// Takes the region out of the list (0 when it is not there).
Status PageRegionRemove(PageRecord* page, PageRegion* region, uint16_t list);
// Removes and destroys every region of the list; answers the first failure.
Status PageRegionsClear(PageRecord* page, uint16_t list);
void PageChangedMark(PageRecord* page);

}  // namespace qel
