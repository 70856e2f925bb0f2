// PageRegion and PageLine: a page's located and recognized text as regions,
// each with an ordered list of lines (every line owns one LineText), a style
// table that the line texts share, tab stops, an optional region tree read
// from files, and for picture regions a picture file and image.
#pragma once

#include <cstdint>

#include "api/line_text.h"
#include "foundation/array_list.h"
#include "foundation/fixed_array.h"
#include "foundation/image.h"
#include "foundation/mem_heap.h"

namespace qel {

struct PageRecord;

constexpr uint16_t kRegionMaxLines = 4096;
constexpr uint16_t kRegionStyleNew = 19;
constexpr uint16_t kRegionStylePicture = 32;
constexpr uint16_t kRegionStyleTree = 0x40;

// PageRegion::flags
constexpr uint16_t kRegionOnTextList = 0x0008;
constexpr uint16_t kRegionOnAllList = 0x0080;
constexpr uint16_t kRegionCallerInserted = 0x0800;

// Insert positions of RegionLineInsert.
constexpr uint8_t kLineAtHead = 1;
constexpr uint8_t kLineAtEnd = 2;
constexpr uint8_t kLineAfterCurrent = 3;
constexpr uint8_t kLineAtCurrent = 4;

constexpr uint16_t kProgressRegionRect = 34;

// One item of a region tree; kind bit 0x40 means children and fractions of
// the parent, otherwise a rectangle.
struct RegionTreeItem {
    uint16_t kind;
    FixedArray* children;
    double fractions[4];
    int16_t rect[4];
    uint16_t depth;
    uint8_t extra[2];
};

struct PageRegion {
    MemHeapId heap;
    uint16_t flags;
    uint16_t flags2;
    uint16_t style;
    int16_t rect[4];
    ArrayList* lines;
    uint16_t current_line;
    FixedArray* tree;
    ArrayList* styles;
    ArrayList* tab_stops;
    char* picture_name;
    ImageRecord* picture;
    PageRecord* page;  // the page whose list holds the region, so edits mark it changed
};

struct PageLine {
    MemHeapId heap;
    int16_t rect[4];
    uint16_t flags;
    LineText* text;
    uint16_t format;
    uint16_t tab_stop;
};

Status RegionCreate(MemHeapId heap, PageRegion** out);
void RegionDestroy(PageRegion* region);
MemHeapId RegionHeapGet(const PageRegion* region);
// kRegionLinesFull at 4096 lines.
Status RegionLineInsert(PageRegion* region, PageLine* line, uint8_t where);
// Line n counted from 1; null for 0 or beyond the count.
PageLine* RegionLineGet(const PageRegion* region, uint16_t n);
uint16_t RegionLineCount(const PageRegion* region);
// Takes line n (from 1) out of the list and destroys it.
Status RegionLineRemove(PageRegion* region, uint16_t n);
void RegionRectGet(const PageRegion* region, int16_t rect[4]);
Status RegionRectSet(PageRegion* region, const int16_t rect[4]);
uint16_t RegionStyleGet(const PageRegion* region);
void RegionStyleSet(PageRegion* region, uint16_t style);
ArrayList* RegionStyleTableGet(const PageRegion* region);
Status RegionPictureNameSet(PageRegion* region, const char* name);
void RegionPictureDelete(PageRegion* region);
// Destroys a region tree, children first.
void RegionTreeDestroy(FixedArray* tree);

Status LineCreate(MemHeapId heap, ArrayList* style_table, PageLine** out);
void LineDestroy(PageLine* line);
LineText* LineTextObjectGet(const PageLine* line);
void LineRectGet(const PageLine* line, int16_t rect[4]);
void LineRectSet(PageLine* line, const int16_t rect[4]);
uint16_t LineTabStopGet(const PageLine* line);
void LineTabStopSet(PageLine* line, uint16_t index);
void LineLayoutWordSet(PageLine* line, uint16_t value);
Status LineStringGet(const PageLine* line, const char** out);
Status LineLengthGet(const PageLine* line, uint16_t* out);
LineSuspect* LineSuspectGet(const PageLine* line, uint16_t n);
uint16_t LineSuspectCount(const PageLine* line);

}  // namespace qel
