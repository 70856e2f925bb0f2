/*
 * Builds, edits and frees regions and their lines, using the heap stored in each object. A region
 * owns its lines, style table, tab stops, tree, image and picture file; a line owns one text
 * created on a shared style table. A create function that fails midway hands the partial object to
 * the matching destroy function, so the heap field is set before the next step that can fail.
 * Destroying a region also deletes its picture file from disk.
 */
#include "api/page_region.h"

#include <cstring>

#include "api/page_store_status.h"
#include "foundation/file_layer.h"
#include "foundation/progress.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

constexpr uint16_t kListStartCapacity = 10;

void PictureNameFree(PageRegion* region) {
    if (region->picture_name != nullptr) {
        MemHeapFreeSized(region->heap, region->picture_name);
        region->picture_name = nullptr;
    }
}

}  // namespace

Status RegionCreate(MemHeapId heap, PageRegion** out) {
    PageRegion* region = nullptr;
    Status st = MemHeapAllocRecord(heap, &region);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    region->heap = heap;
    region->style = kRegionStyleNew;
    st = ArrayListCreate(heap, kArrayListItemSize, kListStartCapacity, &region->lines);
    if (st == kOk) {
        st = LineStyleTableCreate(heap, kListStartCapacity, &region->styles);
    }
    if (st == kOk) {
        st = ArrayListCreate(heap, kArrayListItemSize, kListStartCapacity, &region->tab_stops);
    }
    // Cleaning up through RegionDestroy relies on members not yet created reading as null.
    if (st != kOk) {
        RegionDestroy(region);
        return st;
    }
    *out = region;
    return kOk;
}

void RegionTreeDestroy(FixedArray* tree) {
    if (tree == nullptr) {
        return;
    }
    // Items sit inside the array itself, so only their child arrays are freed one by one, before
    // the array holding those pointers goes.
    for (uint16_t i = 0; i < tree->count; ++i) {
        void* address = nullptr;
        if (FixedArrayAt(tree, i, &address)) {
            RegionTreeDestroy(static_cast<RegionTreeItem*>(address)->children);
        }
    }
    ArrayListDestroy(tree);
}

void RegionDestroy(PageRegion* region) {
    if (region == nullptr) {
        return;
    }
    MemHeapId heap = region->heap;
    // Lines go before the styles, because their texts share that table.
    for (uint16_t i = 0; i < ListCount(region->lines); ++i) {
        LineDestroy(ListItem<PageLine>(region->lines, i));
    }
    ArrayListDestroy(region->lines);
    RegionTreeDestroy(region->tree);
    LineStyleTableDestroy(region->styles, heap);
    for (uint16_t i = 0; i < ListCount(region->tab_stops); ++i) {
        TabStopFree(heap, ListItem<TabStop>(region->tab_stops, i));
    }
    ArrayListDestroy(region->tab_stops);
    if (region->picture != nullptr) {
        ImageDestroy(region->picture);
    }
    // Removes the file as well as the name. To keep the file, clear the name first with
    // RegionPictureNameSet and a null name.
    RegionPictureDelete(region);
    MemHeapFree(heap, region, sizeof(PageRegion));
}

MemHeapId RegionHeapGet(const PageRegion* region) {
    return region->heap;
}

// The region owns the line only after success; on failure nothing is freed and the caller still
// holds it.
Status RegionLineInsert(PageRegion* region, PageLine* line, uint8_t where) {
    uint16_t count = RegionLineCount(region);
    if (count >= kRegionMaxLines) {
        return kRegionLinesFull;
    }
    uint32_t index = count;
    switch (where) {
        case kLineAtHead:
            index = 0;
            break;
        case kLineAfterCurrent:
            // Widened to 32 bits so that a current line of 65,535 gives 65,536 and is clamped to
            // the end instead of wrapping to 0.
            index = static_cast<uint32_t>(region->current_line) + 1;
            break;
        case kLineAtCurrent:
            index = region->current_line;
            break;
        default:
            break;
    }
    if (index > count) {
        index = count;
    }
    return ArrayListInsert(region->lines, static_cast<uint16_t>(index), line);
}

PageLine* RegionLineGet(const PageRegion* region, uint16_t n) {
    // Rejecting 0 keeps n - 1 from wrapping to 65,535.
    if (region == nullptr || n == 0) {
        return nullptr;
    }
    return ListItem<PageLine>(region->lines, static_cast<uint16_t>(n - 1));
}

uint16_t RegionLineCount(const PageRegion* region) {
    return region == nullptr ? 0 : ListCount(region->lines);
}

Status RegionLineRemove(PageRegion* region, uint16_t n) {
    // Fetched before the list entry is deleted, since afterwards n would name the line that
    // followed.
    PageLine* line = RegionLineGet(region, n);
    if (line == nullptr) {
        return kPageLineNotFound;
    }
    ArrayListDelete(region->lines, static_cast<uint16_t>(n - 1));
    LineDestroy(line);
    return kOk;
}

void RegionRectGet(const PageRegion* region, int16_t rect[4]) {
    std::memcpy(rect, region->rect, sizeof(region->rect));
}

Status RegionRectSet(PageRegion* region, const int16_t rect[4]) {
    std::memcpy(region->rect, rect, sizeof(region->rect));
    // The rectangle is already stored at this point, so an error from the event does not undo the
    // change.
    return ProgressEventPost(kProgressRegionRect, region, nullptr);
}

uint16_t RegionStyleGet(const PageRegion* region) {
    return region->style;
}
void RegionStyleSet(PageRegion* region, uint16_t style) {
    region->style = style;
}
ArrayList* RegionStyleTableGet(const PageRegion* region) {
    return region->styles;
}

Status RegionPictureNameSet(PageRegion* region, const char* name) {
    // The old name is released first, so name must not point at the region's own string, and a
    // failed allocation leaves the region without a name. The old picture file stays on disk.
    PictureNameFree(region);
    if (name == nullptr) {
        return kOk;
    }
    size_t bytes = StringLength(name) + 1;
    void* mem = nullptr;
    Status st = MemHeapAllocSized(region->heap, static_cast<uint32_t>(bytes), &mem);
    if (st != kOk) {
        return st;
    }
    std::memcpy(mem, name, bytes);
    region->picture_name = static_cast<char*>(mem);
    return kOk;
}

void RegionPictureDelete(PageRegion* region) {
    if (region->picture_name != nullptr) {
        // Needs the name, so it comes before the free; its result is not checked and the name is
        // dropped either way.
        FileDelete(0, region->picture_name);
        PictureNameFree(region);
    }
}

Status LineCreate(MemHeapId heap, ArrayList* style_table, PageLine** out) {
    PageLine* line = nullptr;
    Status st = MemHeapAllocRecord(heap, &line);
    *out = nullptr;
    if (st != kOk) {
        return st;
    }
    // LineDestroy frees the record through this field if creating the text fails.
    line->heap = heap;
    st = LineTextCreate(heap, style_table, &line->text);
    if (st != kOk) {
        LineDestroy(line);
        return st;
    }
    // The constant that selects each format word is also passed as its starting value; LineWrite
    // later stores both words.
    LineTextFormatSet(line->text, kLineTextFormatLow, kLineTextFormatLow);
    LineTextFormatSet(line->text, kLineTextFormatHigh, kLineTextFormatHigh);
    *out = line;
    return kOk;
}

void LineDestroy(PageLine* line) {
    if (line == nullptr) {
        return;
    }
    LineTextDestroy(line->text);
    MemHeapFree(line->heap, line, sizeof(PageLine));
}

LineText* LineTextObjectGet(const PageLine* line) {
    return line->text;
}
void LineRectGet(const PageLine* line, int16_t rect[4]) {
    std::memcpy(rect, line->rect, sizeof(line->rect));
}
void LineRectSet(PageLine* line, const int16_t rect[4]) {
    std::memcpy(line->rect, rect, sizeof(line->rect));
}
uint16_t LineTabStopGet(const PageLine* line) {
    return line->tab_stop;
}
void LineTabStopSet(PageLine* line, uint16_t index) {
    line->tab_stop = index;
}
void LineLayoutWordSet(PageLine* line, uint16_t value) {
    LineTextLayoutWordSet(line->text, value);
}
Status LineStringGet(const PageLine* line, const char** out) {
    return LineTextStringGet(line->text, out);
}
Status LineLengthGet(const PageLine* line, uint16_t* out) {
    *out = LineTextLengthGet(line->text);
    return kOk;
}
// Here n counts from 0, unlike the line numbers of RegionLineGet. The result stays null if the
// lookup sets nothing.
LineSuspect* LineSuspectGet(const PageLine* line, uint16_t n) {
    LineSuspect* s = nullptr;
    LineTextSuspectGet(line->text, n, &s);
    return s;
}
uint16_t LineSuspectCount(const PageLine* line) {
    return LineTextSuspectCountGet(line->text);
}

}  // namespace qel
