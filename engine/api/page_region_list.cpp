/*
 * Keeps a page's two region lists in step with the flags that describe them. Both insert functions
 * work out a zero-based position and go through InsertAtIndex, which enforces the size limit and
 * has InsertedNote update the page and region. Removal takes a region out without freeing it,
 * while clearing also destroys it. While the engine state says loading, neither the changed flag
 * nor progress events are raised here, so filling a page from its file does not count as an edit.
 */
#include "api/page_region_list.h"

#include "api/engine_state.h"
#include "api/page_store_status.h"
#include "foundation/progress.h"

namespace qel {
namespace {

void ProgressPost(uint16_t code, void* context) {
    if (!EngineStateGet().loading) {
        ProgressEventPost(code, context, nullptr);
    }
}

uint16_t ClampedIndex(uint32_t index, uint16_t count) {
    return static_cast<uint16_t>(index > count ? count : index);
}

// The list bookkeeping of an insertion, done once the region is in.
void InsertedNote(PageRecord* page, PageRegion* region, uint16_t list, bool was_empty) {
    if (list == kTextRegionList) {
        // The first region put into an empty text list ends the removed state that
        // PageRegionRemove set.
        if (was_empty) {
            page->flags = static_cast<uint16_t>(page->flags & ~kPageTextRegionRemoved);
        }
        page->flags |= kPageTextListChanged | kPageTextListFilled;
        region->flags |= kRegionOnTextList;
        // Compares the whole style value, not a bit: such a region is flagged for both lists,
        // while other styles lose the all-list flag here.
        if (region->style == 64) {
            region->flags |= kRegionOnAllList;
        } else {
            region->flags = static_cast<uint16_t>(region->flags & ~kRegionOnAllList);
        }
    } else {
        region->flags |= kRegionOnAllList;
        region->flags = static_cast<uint16_t>(region->flags & ~kRegionOnTextList);
        page->flags |= region->style == kRegionStylePicture ? kPageHasPicture : kPageHasTextRegion;
    }
    region->page = page;
    PageChangedMark(page);
}

Status InsertAtIndex(PageRecord* page, PageRegion* region, uint16_t index, uint16_t list) {
    ArrayList* regions = PageRegionList(page, list);
    if (regions == nullptr) {
        return kPageRegionNotFound;
    }
    if (regions->count >= kPageMaxRegions) {
        return kRegionListFull;
    }
    // Taken before the insertion, because the count is at least 1 afterwards.
    bool was_empty = regions->count == 0;
    Status st = ArrayListInsert(regions, ClampedIndex(index, regions->count), region);
    if (st == kOk) {
        InsertedNote(page, region, list, was_empty);
    }
    return st;
}

}  // namespace

void PageChangedMark(PageRecord* page) {
    if (page != nullptr && !EngineStateGet().loading) {
        page->flags |= kPageChanged;
    }
}

ArrayList* PageRegionList(const PageRecord* page, uint16_t list) {
    // Any value other than kTextRegionList selects the all-region list.
    return list == kTextRegionList ? page->text_regions : page->all_regions;
}

PageRegion* PageRegionGet(const PageRecord* page, uint16_t n, uint16_t list) {
    if (n == 0) {
        return nullptr;
    }
    return ListItem<PageRegion>(PageRegionList(page, list), static_cast<uint16_t>(n - 1));
}

uint16_t PageRegionCount(const PageRecord* page, uint16_t list) {
    ArrayList* regions = PageRegionList(page, list);
    if (regions == nullptr) {
        return list == kTextRegionList ? page->text_region_count : page->all_region_count;
    }
    return regions->count;
}

Status PageRegionInsert(PageRecord* page, PageRegion* region, uint16_t where, uint16_t list) {
    ArrayList* regions = PageRegionList(page, list);
    uint16_t count = ListCount(regions);
    uint16_t current = list == kTextRegionList ? page->text_index : page->all_index;
    // Stays 0 for a position code not handled below, which puts the region at the head.
    uint32_t index = 0;
    if (where == kRegionAppend) {
        index = count;
    } else if (where == kRegionAfterCurrent) {
        index = static_cast<uint32_t>(current) + 1;
    } else if (where == kRegionAtCurrent) {
        index = current;
    }
    // Clamped in 32 bits before the cast. With 3 regions, after current 2 gives 3, an append;
    // after current 65,535 gives 65,536, which is cut to 3 rather than wrapping to 0.
    return InsertAtIndex(page, region, static_cast<uint16_t>(index > count ? count : index), list);
}

Status PageRegionInsertAt(PageRecord* page, PageRegion* region, uint16_t index, uint16_t where,
                          uint16_t list) {
    uint16_t count = ListCount(PageRegionList(page, list));
    uint32_t at = 0;
    if (where == kRegionAppend) {
        at = count;
    } else if (where == kRegionAfterCurrent) {
        // The caller's index stands in for the page's current one and is clamped before the 1 is
        // added. With 4 regions, index 1 gives 2; index 9 becomes 4, then 5, and the second clamp
        // brings it back to 4.
        at = static_cast<uint32_t>(ClampedIndex(index, count)) + 1;
    } else if (where == kRegionAtCurrent) {
        at = index;
    }
    Status st = InsertAtIndex(page, region, ClampedIndex(at, count), list);
    if (st == kOk) {
        // Posted only once the region is in: first the list's own event with the region, then the
        // general one with the page. PageRegionInsert posts neither.
        ProgressPost(list == kTextRegionList ? kProgressTextListChange : kProgressAllListChange,
                     region);
        ProgressPost(kProgressRegionsChange, page);
    }
    return st;
}

Status PageRegionRemove(PageRecord* page, PageRegion* region, uint16_t list) {
    ArrayList* regions = PageRegionList(page, list);
    uint16_t index = 0;
    // A region that is not in the list counts as success and leaves flags and changed mark alone.
    if (!ArrayListFind(regions, region, &index)) {
        return kOk;
    }
    Status st = ArrayListDelete(regions, index);
    if (st != kOk) {
        return st;
    }
    if (list == kTextRegionList) {
        page->flags |= kPageTextRegionRemoved | kPageTextListChanged;
        // Remembers whether the page was recognized at the moment its text list changed.
        if ((page->flags & kPageRecognized) != 0) {
            page->flags2 |= kPageRecognizedAtTextChange;
        } else {
            page->flags2 = static_cast<uint16_t>(page->flags2 & ~kPageRecognizedAtTextChange);
        }
        // Without text regions the page no longer counts as located, so its flags and locate state
        // fall back together.
        if (regions->count == 0) {
            page->flags =
                static_cast<uint16_t>(page->flags & ~(kPageLocated | kPageTextListFilled));
            page->locate_state = kLocateNone;
        }
    }
    PageChangedMark(page);
    return kOk;
}

Status PageRegionsClear(PageRecord* page, uint16_t list) {
    ArrayList* regions = PageRegionList(page, list);
    Status first = kOk;
    while (ListCount(regions) > 0) {
        PageRegion* region = ListItem<PageRegion>(regions, 0);
        Status st = PageRegionRemove(page, region, list);
        if (st != kOk) {
            first = first != kOk ? first : st;
            // Takes the entry out directly when the normal removal failed, so that the loop moves
            // on and the list does not keep a pointer to the region destroyed next.
            ArrayListDelete(regions, 0);
        }
        RegionDestroy(region);
    }
    if (list == kTextRegionList) {
        // Set here too because a list that was already empty never reaches the reset in
        // PageRegionRemove.
        page->locate_state = kLocateNone;
    } else {
        ProgressPost(kProgressAllListCleared, page);
    }
    return first;
}

}  // namespace qel
