// The reading order of a page's regions for export: horizontal bands of
// blocks standing side by side, each block a column of regions; picture
// regions put into that order; the tests that tell whether a page is a
// regular column layout; and the flag changes made before a page is written
// (centred headings, paragraphs continued across columns).
#pragma once

#include <cstdint>

#include "api/page_record.h"
#include "api/page_region.h"
#include "foundation/mem_heap.h"

namespace qel {

// A scratch sub-heap destroyed as a whole with the object.
class ScratchHeap {
  public:
    ScratchHeap() = default;
    ~ScratchHeap();
    ScratchHeap(const ScratchHeap&) = delete;
    ScratchHeap& operator=(const ScratchHeap&) = delete;
    Status Create(uint32_t first, uint32_t growth);
    MemHeapId id() const { return id_; }

  private:
    MemHeapId id_ = 0;
};

struct RegionBox {
    uint16_t region;  // 1-based position in the all-region list
    int16_t left_edge;
    int16_t right_edge;
    int16_t rect[4];
    RegionBox* next;
};

struct ColumnBlock {
    int16_t left, right, top, bottom;
    RegionBox* first;
    RegionBox* last;
    ColumnBlock* next;
};

struct ColumnBox {
    int16_t top, bottom;
    ColumnBlock* first;
    ColumnBox* next;
};

Status ColumnOrderBuild(MemHeapId heap, PageRecord* page, ColumnBox** out);
Status PictureBoxesInsert(MemHeapId heap, const PageRecord* page, ColumnBox** bands);
bool ColumnOrderIsIrregular(const PageRecord* page, const ColumnBox* bands);
bool ColumnLayoutIsIrregular(const PageRecord* page, const ColumnBox* bands);
void HeadingsCentreOnPage(PageRecord* page);
void ParagraphsJoinAcrossColumns(PageRecord* page);
bool ParagraphIsDoubleSpaced(const PageRegion* region, uint16_t index);
// Whether the gap above line `next` (which follows a paragraph's last line)
// stands for an empty line: more than twice the next line's height in a
// double-spaced paragraph, else more than half the last line's height.
bool ParagraphGapIsWide(const PageRegion* region, uint16_t next, bool double_spaced);

bool BlocksOverlap(const ColumnBlock* a, const ColumnBlock* b);
bool RegionsAdjacent(const PageRecord* page, uint16_t n, uint16_t m);
bool BlockNumberingRegular(const PageRecord* page, const ColumnBlock* block);
bool BandIsShortItemRow(const PageRecord* page, const ColumnBox* band);
bool RegionHasNeighbour(const PageRecord* page, uint16_t n);
bool RegionAllParagraphEnds(const PageRegion* region);
bool StylesMatch(const PageLine* a, const PageLine* b);
// The next text region after *index (from 1) in list order; null at the end.
PageRegion* NextTextRegion(const PageRecord* page, uint16_t* index);

// Walks the regions of a band structure in order: bands, blocks, boxes.
template <typename Visit>
Status ColumnOrderWalk(const ColumnBox* bands, Visit&& visit) {
    for (const ColumnBox* band = bands; band != nullptr; band = band->next) {
        for (const ColumnBlock* block = band->first; block != nullptr; block = block->next) {
            for (const RegionBox* box = block->first; box != nullptr; box = box->next) {
                Status st = visit(band, block, box);
                if (st != 0) {
                    return st;
                }
                if (box == block->last) {
                    break;
                }
            }
        }
    }
    return 0;
}

}  // namespace qel
