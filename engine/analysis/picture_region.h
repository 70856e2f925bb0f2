// PictureRegion: a ruled grid (table, chart frame) made of solid boxes and
// vertical strokes that touch each other; locating treats its inside apart
// from the running text.
#pragma once

#include <cstdint>

#include "analysis/blob.h"
#include "analysis/layout_node.h"

namespace qel {

struct PictureRegion {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    Blob* boxes;
    LayoutNode* strokes;
    uint16_t box_count;
    uint16_t stroke_count;
    Blob* inner_blobs;
    LayoutNode* lines;
    PictureRegion* next;
};

}  // namespace qel
