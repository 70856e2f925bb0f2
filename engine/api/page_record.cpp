/*
 * Runs a page's life from its zeroed record to its release, and moves its region lists between
 * memory and disk. The first PageLock makes a heap with two lists and reads saved records into it;
 * the last PageUnlock saves a changed page, then frees lists and heap. In between, the counting
 * and illegible-character functions walk the regions in memory. A non-zero heap is the sign that
 * the lists exist, and kPageChanged decides whether the last unlock writes.
 */
#include "api/page_record.h"

#include "analysis/analysis_entry.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "api/engine_state.h"
#include "api/page_file.h"
#include "api/page_region_list.h"
#include "api/page_store_status.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

// Two full rounds of the 1000000 six-digit names, after which the search gives up.
constexpr uint32_t kSwapNameTries = 2000000;
constexpr uint32_t kSwapNameModulus = 1000000;

// 0x2103 (end of file) while loading only means the records ended early.
constexpr Status kLoadEndOfFile = kFileEnd;

Status PageLoad(PageRecord* page) {
    EngineState& e = EngineStateGet();
    e.loading = true;
    Status st = DocPageRecordsRead(page);
    e.loading = false;
    if (st == kLoadEndOfFile) {
        st = kOk;
        page->doc_page_state = 0;
    }
    return st;
}

// Needs the lists in memory, so each successful path through PageLock calls it once they are
// ready.
void PendingIllegibleApply(PageRecord* page) {
    if ((page->flags2 & kPageIllegiblePending) != 0) {
        PageIllegibleWrite(page);
        page->flags2 = static_cast<uint16_t>(page->flags2 & ~kPageIllegiblePending);
    }
}

}  // namespace

Status PageCreate(uint32_t tag, MemHeapId client_heap, PageRecord** out) {
    *out = nullptr;
    void* mem = nullptr;
    Status st = MemHeapAlloc(client_heap, sizeof(PageRecord), &mem);
    if (st != kOk) {
        return st;
    }
    auto* page = static_cast<PageRecord*>(mem);
    std::memset(page, 0, sizeof(PageRecord));
    // A new page counts as changed, so its first unlock saves it even when nothing was added,
    // unless its records were loaded first.
    page->flags = kPageChanged;
    page->tag = tag;
    page->client_heap = client_heap;
    page->deskew_status = 0;
    page->style = kPageStyleDefault;
    *out = page;
    return kOk;
}

// Goes on after a failure to release the rest, and answers the first error it kept. The record
// itself lies in client_heap and is freed last, because the earlier steps still read it.
Status PageDestroy(PageRecord* page) {
    if (page->swap_name[0] != '\0') {
        char path[kFilePathMax + 1];
        uint16_t mode = 0;
        PageSwapPathGet(page, &mode, path);
        FileDelete(0, path);
        page->swap_name[0] = '\0';
    }
    Status st = kOk;
    if (page->heap != 0) {
        st = PageListsFree(page);
    }
    if (page->image != nullptr) {
        Status img = ImageDestroy(page->image);
        st = st != kOk ? st : img;
        page->image = nullptr;
    }
    PageREPageFree(page);
    AnalysisLayoutFree(page->first_pass);
    page->first_pass = nullptr;
    AnalysisLayoutFree(page->layout);
    page->layout = nullptr;
    AnalysisLayoutFree(page->region_layout);
    page->region_layout = nullptr;
    Status freed = MemHeapFree(page->client_heap, page, sizeof(PageRecord));
    return st != kOk ? st : freed;
}

// Leaves either a heap with both lists or no heap at all, as PageLock takes a non-zero heap to
// mean that the lists exist.
Status PageListsCreate(PageRecord* page) {
    Status st = MemHeapCreate(kHeapZeroFill, kPageHeapInitial, kPageHeapGrow, &page->heap);
    if (st != kOk) {
        page->heap = 0;
        return st;
    }
    st = ArrayListCreate(page->heap, kArrayListItemSize, kPageListStartCapacity,
                         &page->text_regions);
    if (st == kOk) {
        st = ArrayListCreate(page->heap, kArrayListItemSize, kPageListStartCapacity,
                             &page->all_regions);
    }
    if (st != kOk) {
        page->text_regions = page->all_regions = nullptr;
        MemHeapDestroy(page->heap);
        page->heap = 0;
        return st;
    }
    page->locate_state = 0;
    page->recognize_kind = 0;
    page->reserved2 = 0;
    return kOk;
}

Status PageListsFree(PageRecord* page) {
    if (EngineStateGet().keep_repage == 0) {
        PageREPageFree(page);
    }
    // Taken before the lists go, so that the page still knows its counts while unlocked. After a
    // failed load this would count a half-filled list, which is why PageLock puts the old numbers
    // back.
    page->text_region_count = ListCount(page->text_regions);
    page->all_region_count = ListCount(page->all_regions);
    for (ArrayList* list : {page->text_regions, page->all_regions}) {
        for (uint16_t i = 0; i < ListCount(list); ++i) {
            RegionDestroy(ListItem<PageRegion>(list, i));
        }
        ArrayListDestroy(list);
    }
    page->text_regions = page->all_regions = nullptr;
    Status st = page->heap != 0 ? MemHeapDestroy(page->heap) : kOk;
    page->heap = 0;
    page->text_index = page->all_index = 0;
    page->selected_list = nullptr;
    page->selected_index = 0;
    page->reserved = 0;
    page->locate_state = 0;
    page->recognize_kind = 0;
    return st;
}

Status PageLock(PageRecord* page) {
    // The count goes up first and both failure paths take it back, so a failed lock needs no
    // unlock.
    ++page->lock_count;
    bool reload = (page->flags2 & kPageReloadLists) != 0;
    if (page->heap != 0 && !reload) {
        // A later lock, or a page whose last save failed and kept its lists.
        PendingIllegibleApply(page);
        return kOk;
    }
    if (page->heap != 0) {
        PageListsFree(page);
    }
    const uint16_t text_count = page->text_region_count;
    const uint16_t all_count = page->all_region_count;
    Status st = PageListsCreate(page);
    if (st != kOk) {
        --page->lock_count;
        return st;
    }
    page->flags2 = static_cast<uint16_t>(page->flags2 & ~kPageReloadLists);
    // Without a swap file and with nothing waiting in a document there is nothing to load: the
    // page starts with empty lists, and kPageChanged is left as it is.
    if (page->swap_name[0] == '\0' && page->doc_page_state != kDocPagePending &&
        page->doc_page_state != kDocPageReadAgain) {
        PendingIllegibleApply(page);
        return kOk;
    }
    st = PageLoad(page);
    if (st != kOk) {
        // A lock that could not load the page's records whole takes nothing:
        // a half-loaded page would read as empty and be saved that way. The
        // records stay where they were, for the next lock.
        PageListsFree(page);
        page->text_region_count = text_count;
        page->all_region_count = all_count;
        --page->lock_count;
        return st;
    }
    // Must come before the pending character is applied: PageIllegibleWrite sets kPageChanged
    // again when it alters a text, and clearing the flag later would lose that change at the
    // unlock.
    page->flags = static_cast<uint16_t>(page->flags & ~kPageChanged);
    PendingIllegibleApply(page);
    return kOk;
}

// Inner unlocks only count down, and an unlock without a lock does nothing. From a count of 2, the
// first call leaves 1 and keeps the lists; the second saves a changed page and frees them.
Status PageUnlock(PageRecord* page) {
    if (page->lock_count == 0) {
        return kOk;
    }
    if (page->lock_count > 1) {
        --page->lock_count;
        return kOk;
    }
    Status st = kOk;
    if ((page->flags & kPageChanged) != 0) {
        st = PageSave(page);
        if (st != kOk) {
            // The heap is kept, so the next lock uses these lists as they are unless a reload is
            // asked for. The empty name makes the next PageSave pick a new one.
            page->swap_name[0] = '\0';
            --page->lock_count;
            return st;
        }
        page->flags = static_cast<uint16_t>(page->flags & ~kPageChanged);
    }
    st = PageListsFree(page);
    --page->lock_count;
    return st;
}

Status PageSave(PageRecord* page) {
    if (page->swap_name[0] == '\0') {
        char name[kSwapNameBytes];
        Status st = PageSwapNameMake(name);
        if (st != kOk) {
            return st;
        }
        PageSwapNameSet(page, 0, name);
    }
    // Refreshes the total while the lists are in memory, so the page holds the current number when
    // its records are written.
    PageCharCount(page);
    return DocPageRecordsWrite(page);
}

Status PageSwapNameMake(char name[kSwapNameBytes]) {
    EngineState& e = EngineStateGet();
    name[0] = '\0';
    bool found = false;
    // The counter also moves past names in use, so the next call starts behind the name found
    // here. After 999999 comes 000000, since the modulus is applied to each name; the counter
    // itself is wrapped after the loop.
    for (uint32_t tries = 0; tries < kSwapNameTries; ++tries) {
        std::snprintf(name, kSwapNameBytes, "%06ut.~~~",
                      static_cast<unsigned>(e.swap_counter % kSwapNameModulus));
        ++e.swap_counter;
        char path[kFilePathMax + 1];
        int n = std::snprintf(path, sizeof(path), "%s%s", e.temp_dir, name);
        if (n > 0 && static_cast<size_t>(n) < sizeof(path) && FileExists(0, path) == 0) {
            found = true;
            break;
        }
    }
    e.swap_counter %= kSwapNameModulus;
    if (!found) {
        name[0] = '\0';
        return kPageNoSwapName;
    }
    return kOk;
}

void PageSwapPathGet(const PageRecord* page, uint16_t* mode, char* path) {
    *mode = page->swap_mode;
    path[0] = '\0';
    if (page->swap_name[0] == '\0') {
        return;
    }
    int n =
        std::snprintf(path, kFilePathMax + 1, "%s%s", EngineStateGet().temp_dir, page->swap_name);
    // A cut-off path would name another file, so the caller gets an empty string instead.
    if (n < 0 || n > static_cast<int>(kFilePathMax)) {
        path[0] = '\0';
    }
}

void PageSwapNameSet(PageRecord* page, uint16_t mode, const char* name) {
    page->swap_mode = mode;
    if (name == nullptr || !StringCopy(page->swap_name, name)) {
        page->swap_name[0] = '\0';
    }
}

void PageGeometrySet(PageRecord* page, int16_t width, int16_t height, uint8_t unit, int16_t x_dpi,
                     int16_t y_dpi) {
    page->width = width;
    page->height = height;
    page->unit = unit;
    page->x_dpi = x_dpi;
    page->y_dpi = y_dpi;
    page->origin_x = 0;
    page->origin_y = 0;
}

void PageGeometryGet(const PageRecord* page, int16_t* width, int16_t* height, int16_t* x_dpi,
                     int16_t* y_dpi) {
    *width = page->width;
    *height = page->height;
    *x_dpi = page->x_dpi;
    *y_dpi = page->y_dpi;
}

void PageGeometryFromImage(PageRecord* page, const ImageRecord* image) {
    // Unit 1 is kPageUnitInch, so the image's resolutions are taken as dots per inch.
    PageGeometrySet(page, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height),
                    1, static_cast<int16_t>(image->x_dpi), static_cast<int16_t>(image->y_dpi));
}

void PageBoundsGet(const PageRecord* page, int16_t bounds[4]) {
    std::memcpy(bounds, page->bounds, sizeof(page->bounds));
}
void PageBoundsSet(PageRecord* page, const int16_t bounds[4]) {
    std::memcpy(page->bounds, bounds, sizeof(page->bounds));
}
uint8_t PageLocateStateGet(const PageRecord* page) {
    return page->locate_state;
}
void PageLocateStateSet(PageRecord* page, uint8_t state) {
    page->locate_state = state;
}

void PageSuspectsCount(PageRecord* page) {
    page->chars_61 = page->chars_81 = page->chars_121 = page->chars_illegible = 0;
    for (uint16_t r = 0; r < ListCount(page->all_regions); ++r) {
        PageRegion* region = ListItem<PageRegion>(page->all_regions, r);
        for (uint16_t l = 1; l <= RegionLineCount(region); ++l) {
            PageLine* line = RegionLineGet(region, l);
            for (uint16_t s = 0; s < LineSuspectCount(line); ++s) {
                uint8_t v = LineSuspectGet(line, s)->confidence;
                if (v == kSuspectIllegible) {
                    ++page->chars_illegible;
                    continue;
                }
                // The three counters overlap: a confidence of 90 adds to chars_61 and chars_81 but
                // not to chars_121.
                page->chars_61 = static_cast<uint16_t>(page->chars_61 + (v >= 61 ? 1 : 0));
                page->chars_81 = static_cast<uint16_t>(page->chars_81 + (v >= 81 ? 1 : 0));
                page->chars_121 = static_cast<uint16_t>(page->chars_121 + (v >= 121 ? 1 : 0));
            }
        }
    }
    PageCharCount(page);
}

// Sums the line lengths of the all-region list held in memory; a page without
// lists keeps its count.
void PageCharCount(PageRecord* page) {
    if (page->all_regions == nullptr) {
        return;
    }
    uint32_t total = 0;
    for (uint16_t r = 0; r < ListCount(page->all_regions); ++r) {
        PageRegion* region = ListItem<PageRegion>(page->all_regions, r);
        for (uint16_t l = 1; l <= RegionLineCount(region); ++l) {
            total += LineTextLengthGet(LineTextObjectGet(RegionLineGet(region, l)));
        }
    }
    // The 32-bit sum is capped, so 70000 characters are stored as 65535 instead of wrapping to
    // 4464.
    page->chars_total = static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
}

void PageIllegibleWrite(PageRecord* page) {
    bool changed = false;
    for (uint16_t r = 0; r < ListCount(page->all_regions); ++r) {
        PageRegion* region = ListItem<PageRegion>(page->all_regions, r);
        for (uint16_t l = 1; l <= RegionLineCount(region); ++l) {
            LineText* text = LineTextObjectGet(RegionLineGet(region, l));
            for (uint16_t s = 0; s < LineTextSuspectCountGet(text); ++s) {
                LineSuspect* suspect = nullptr;
                LineTextSuspectGet(text, s, &suspect);
                // A suspect at or past the end of the text has no character to replace: with
                // length 5, position 5 is skipped.
                if (suspect->confidence != kSuspectIllegible || suspect->position >= text->length) {
                    continue;
                }
                char& c = text->buffer[suspect->position];
                if (c != static_cast<char>(page->illegible)) {
                    c = static_cast<char>(page->illegible);
                    changed = true;
                }
            }
        }
    }
    // Set only when a character really differed, so writing the same one again causes no save.
    if (changed) {
        page->flags |= kPageChanged;
    }
}

void PageREPageFree(PageRecord* page) {
    auto* repage = static_cast<REPage*>(page->repage);
    page->repage = nullptr;
    if (repage == nullptr) {
        return;
    }
    // The record heap holds the REPage itself: read both numbers first.
    auto records = static_cast<MemHeapId>(repage->record_heap);
    auto bitmaps = static_cast<MemHeapId>(repage->bitmap_heap);
    // Both numbers may name the same heap, which must be destroyed once.
    if (bitmaps != 0 && bitmaps != records) {
        MemHeapDestroy(bitmaps);
    }
    if (records != 0) {
        MemHeapDestroy(records);
    }
}

void PageREPageSet(PageRecord* page, REPage* repage) {
    // Does not free an earlier recognition page; PageREPageFree has to come first when there is
    // one.
    page->repage = repage;
}

}  // namespace qel
