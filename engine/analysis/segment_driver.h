// The segmentation driver: PageSegmentBegin once, PageSegmentStep until it
// answers 0x1205, PageSegmentEnd once. Begin makes the recognition page and
// sorts the located lines; the steps cut them 30 at a time and, after the
// last, build one REBlock per text zone; End builds and measures the lines,
// cuts them into words, splits merged lines and hands the page over.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/segment.h"

namespace qel {

constexpr uint16_t kSegDraft = 1;         // mode: draft quality (recognize method 4)
constexpr int32_t kSegLinesPerStep = 30;
constexpr int32_t kSegSplitSkew = 18;     // pages skewed this much keep merged lines

struct SegLineEntry;

struct PageSegmentContext {
    REPage* page;
    ImageRecord* image;
    MemHeapId record_heap;
    MemHeapId bitmap_heap;
    uint16_t mode;
    ScratchFrame* mark;  // held from Begin to End, null when none could be had
    LayoutContext* layout;
    SegLineEntry* next_line;   // the sorted lines still to segment
    SegLineEntry* lines;       // every line in zone order
    SegBlockChain* chains;     // one per block made, in order
    SegBlockChain* last_chain;
    REBlock* first_block;
    REBlock* last_block;
    uint16_t lines_done;
    uint16_t line_total;
    SaveBlock* save[2];
    bool blocks_built;
};

// Makes the recognition page (both heaps, the record, the alternates pool) and
// the context: 0 or a memory code (*out is set whenever a page was made, so
// the caller can free it with REPageDestroy through PageSegmentAbandon).
Status PageSegmentBegin(LayoutContext* layout, ImageRecord* image, uint16_t mode,
                        PageSegmentContext** out);
Status PageSegmentStep(PageSegmentContext* context);
// Hands the page over (*page) and releases what the stage held; the final
// passes run when there is a block. Answers 0 or their code. The layout's
// image gets back what preparing it for recognition erased.
Status PageSegmentEnd(PageSegmentContext* context, REPage** page, int16_t skew);
// After a failure or a cancel: releases what End would and destroys the
// page being built.
void PageSegmentAbandon(PageSegmentContext* context);

// Destroys both heaps of a recognition page (null does nothing).
Status REPageDestroy(REPage* page);
// Every located line that must take the general path gets flag 0x0008.
void LineHeightFlagsSet(LayoutContext* layout);
// One located line into its chain of line records.
Status LineSegment(const LayoutNode* line, uint16_t mode, WordRecord** out);
// The block of a zone from its line records; nothing when none is left.
Status REBlockBuild(PageSegmentContext* context, const struct Zone* zone, WordRecord* records);
// Every block's line records become its RELines (blocks left without records
// leave the page).
Status RELinesBuild(PageSegmentContext* context);
// Joins neighbouring lines of the block that are pieces of one printed line
// side by side (a line the located lines broke at a raised accent, whose
// marks went with the other part): two lines of one record each whose
// letters (glyphs at least half as tall as the record's tallest) span
// nearly the same rows, neither more than twice the other's height, and
// overlap across at most the lower one's height. The joined line keeps the
// first one's place; glyphs that overlap across the join merge (an accent
// over its letter). Answers the joins made.
uint16_t CollinearLinesJoin(REBlock* block);
// 1 when the page's glyphs sit well on the baselines of their lines.
uint16_t BaselineConsistency(REPage* page);

}  // namespace qel
