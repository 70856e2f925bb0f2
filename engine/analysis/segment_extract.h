// Copying boxes of the page image into glyphs, trimming boxes to their ink,
// projections of parts and groups, and the masking of neighbouring lines' ink
// around a part or a group (written back by MaskedInkRestore, segment.h).
#pragma once

#include <cstdint>

#include "analysis/layout_node.h"
#include "analysis/segment.h"

namespace qel {

// A box in pixels, right and bottom exclusive.
struct SegBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline uint8_t LeftEdgeMask(int32_t x) {
    return static_cast<uint8_t>(0xFF >> (x & 7));
}
inline uint8_t RightEdgeMask(int32_t end) {
    return static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));
}

// A new glyph holding the box's pixels (outside [left, right) cleared):
// 0, kSegTooLarge over the bitmap limits, a heap code or a lock code.
Status ComponentExtract(const SegBox& box, GlyphRecord** out);
// Top and bottom narrowed to the first and last rows with ink in the box.
void ComponentBoxTrim(SegBox* box);
// Left and right narrowed to the dominant ink span; false without ink.
bool ComponentColumnSpan(SegBox* box, ScratchFrame* mark);
// ORs rows top..bottom (inclusive) of byte columns left..right into proj.
Status PartColumnProjection(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            uint8_t* proj);
// Copies the cell's rows (edge masks applied) into buf (n bytes per row).
Status CellBitmapCopy(const SegBox& cell, uint8_t* buf);
// Row trimming of a cell bitmap (rows [0, h) of n bytes): top and bottom are
// row indices, bottom exclusive.
void CellRowsTrim(const uint8_t* rows, uint32_t n, int32_t* top, int32_t* bottom);
void CellRowsTrimNarrow(const uint8_t* rows, uint32_t n, int32_t* top, int32_t* bottom);
// The split of a wide group by its column projection, else the whole box.
Status ComponentGroupExtract(const SegBox& box, GlyphRecord** out);

// Erases foreign ink in the part's box around its blobs into save chain 0.
void NeighbourInkMask(const LayoutNode* part);
// The same for a group of components into save chain 1: the members (boxes in
// pixels, ordered by left edge) are turned into byte columns and inclusive
// rows in place.
struct SegMember {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
void GroupNeighbourInkMask(const SegBox& group, SegMember* members, int32_t count);

// Holds rows [top, bottom] locked while it lives, so ink erased in them is
// never lost with a discarded band.
class SegRowsHold {
  public:
    SegRowsHold(int32_t top, int32_t bottom);
    ~SegRowsHold();
    SegRowsHold(const SegRowsHold&) = delete;
    SegRowsHold& operator=(const SegRowsHold&) = delete;
    Status status() const { return status_; }

  private:
    int32_t top_;
    int32_t bottom_;
    bool held_ = false;
    Status status_ = kOk;
};

}  // namespace qel
