// Zone: a column or region of the page and the blocks (text rows) it holds.
// The zone list of a layout context is made by the zone segmenter, refined by
// the zone merging and reading-order passes, and read by recognition in list
// order. A block is a LayoutNode whose slots are used as named below.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// Zone::state, low byte: the split budget while segmenting (0..4)
constexpr uint16_t kZoneBudgetMask = 0x00ff;
constexpr uint16_t kZoneBudgetFull = 4;
constexpr uint16_t kZoneMergeMark = 2;           // about to be merged (transient)
constexpr uint16_t kZonePictureRegion = 0x0080;  // holds a picture region
// high byte
constexpr uint16_t kZoneGraphicLeft = 0x0100;
constexpr uint16_t kZoneGraphicRight = 0x0200;
constexpr uint16_t kZoneGraphicAbove = 0x0400;
constexpr uint16_t kZoneGraphicBelow = 0x0800;
constexpr uint16_t kZoneCallerA = 0x1000;  // zones made for caller regions
constexpr uint16_t kZoneCallerB = 0x2000;
constexpr uint16_t kZonePicture = 0x4000;  // picture zone made from a dense graphic
constexpr uint16_t kZoneMarked = 0x8000;   // caller region asked its words marked

// Block flags (LayoutNode::flags of a block)
constexpr uint16_t kBlockRuled = 0x0001;  // a full-width rule lies just above it
constexpr uint16_t kBlockTied = 0x0010;   // never split from the block above

// Line flags used by zoning (see layout_node.h for the others)
constexpr uint16_t kLineUnderRule = 0x0001;
constexpr uint16_t kLineAfterSeparator = 0x0002;
constexpr uint16_t kLinePicturePlaceholder = 0x0020;
constexpr uint16_t kLineAlignSplit = 0x0400;
constexpr uint16_t kLineInNarrowColumn = 0x0800;
constexpr uint16_t kLineBoxed = 0x1000;

// Word flags used by zoning
constexpr uint16_t kWordAfterStroke = 0x0040;
constexpr uint16_t kWordCallerMarked = 0x0080;
constexpr uint16_t kWordBelowBox = 0x0400;

struct Zone {
    int16_t left;  // byte columns and rows, inclusive
    int16_t top;
    int16_t right;
    int16_t bottom;
    uint16_t state;
    LayoutNode* blocks;  // first block; after recognition preparing, the first line
    Zone* next;
};

// A block's slots: first_child = its last line, last_child = the previous
// block, next = its first line (lines chained by their own next), link = the
// next block.
inline LayoutNode* BlockFirstLine(const LayoutNode* b) {
    return b->next;
}
inline LayoutNode* BlockLastLine(const LayoutNode* b) {
    return static_cast<LayoutNode*>(b->first_child);
}
inline LayoutNode* BlockPrev(const LayoutNode* b) {
    return static_cast<LayoutNode*>(b->last_child);
}
inline LayoutNode* BlockNext(const LayoutNode* b) {
    return static_cast<LayoutNode*>(b->link);
}
inline void BlockFirstLineSet(LayoutNode* b, LayoutNode* line) {
    b->next = line;
}
inline void BlockLastLineSet(LayoutNode* b, LayoutNode* line) {
    b->first_child = line;
}
inline void BlockPrevSet(LayoutNode* b, LayoutNode* prev) {
    b->last_child = prev;
}
inline void BlockNextSet(LayoutNode* b, LayoutNode* next) {
    b->link = next;
}

inline uint16_t ZoneBudget(const Zone* z) {
    return z->state & kZoneBudgetMask;
}
inline void ZoneBudgetSet(Zone* z, uint16_t budget) {
    z->state = static_cast<uint16_t>((z->state & ~kZoneBudgetMask) | (budget & kZoneBudgetMask));
}
inline int32_t ZoneWidth(const Zone* z) {
    return int32_t{z->right} - z->left + 1;
}
inline int32_t ZoneHeight(const Zone* z) {
    return int32_t{z->bottom} - z->top + 1;
}

// --- blocks of a zone -------------------------------------------------------

// Makes the context's finished lines (which it consumes) the zone's blocks and
// sets the zone's rectangle to their union. With no finished lines the zone
// ends with no block and its rectangle unchanged.
void ZoneBlocksBuild(LayoutContext* context, Zone* zone);
// The block whose row the line continues, or null (the line starts a block).
LayoutNode* BlockForLine(const LayoutContext* context, LayoutNode* blocks, LayoutNode* line);
// Rebuilds a zone's blocks from the lines of its present blocks (sorted by
// top, the under-rule flag cleared); the finished-line list is used as scratch
// and left as it was. The old block nodes are abandoned in the heap.
void ZoneRebuild(LayoutContext* context, Zone* zone);
// ZoneRebuild on every zone of the context.
void ZonesRebuild(LayoutContext* context);
// The zone's rectangle as the union of its blocks (unchanged without blocks).
void ZoneBoundsFromBlocks(Zone* zone);
// A new zone (state 0, no blocks, rectangle empty as left > right).
Zone* ZoneNew(LayoutContext* context);
int32_t ZoneBlockCount(const Zone* zone);

// --- the zone list ----------------------------------------------------------

// Inserts zone after `after`, or at the head of the list when after is null.
void ZoneListInsertAfter(LayoutContext* context, Zone* after, Zone* zone);
// Unlinks zone from the context's list; true when it was there.
bool ZoneListRemove(LayoutContext* context, Zone* zone);
// The zone before `zone` in the list (null for the head or when absent).
Zone* ZoneListPrev(const LayoutContext* context, const Zone* zone);
int32_t ZoneListCount(const LayoutContext* context);

}  // namespace qel
