// LayoutContext: everything page analysis learns about one page image. The
// context owns one sub-heap; every record of its lists is allocated there and
// destroying the sub-heap destroys the context with all its lists at once.
// It also holds the page's thresholds and its scratch arena.
#pragma once

#include <cstdint>

#include "analysis/blob.h"
#include "analysis/layout_node.h"
#include "analysis/layout_scratch.h"
#include "analysis/layout_thresholds.h"
#include "analysis/picture_region.h"
#include "foundation/mem_heap.h"

namespace qel {

struct ImageRecord;
struct LocateImageHold;
struct Zone;

// LayoutContext::speck_counters
constexpr int kSpeckSinceCheck = 0;   // specks since the last triad check
constexpr int kSpeckTotal = 1;        // specks counted on the page
constexpr int kSpeckFlatAtCheck = 2;  // flat blobs pending at the last triad check
constexpr int kSpeckFlatPending = 3;  // flat blobs pending since the rule-chain finder ran

// Sub-heap of a context: zero-filled, pooled; first segment and growth.
constexpr uint16_t kLayoutHeapFlags = 9;
constexpr uint32_t kLayoutHeapInitial = 65000;
constexpr uint32_t kLayoutHeapGrow = 10240;

struct LayoutContext {
    ImageRecord* image;
    uint16_t area_left;  // byte columns and rows, inclusive
    int16_t area_top;
    uint16_t area_right;
    int16_t area_bottom;
    int16_t width;   // byte columns per row
    int16_t height;  // rows
    uint16_t scan_row;
    uint16_t layout_mode;  // 1 multiple columns, 0 single column
    uint16_t speck_counters[4];
    uint8_t* column_specks;     // width + 2 counters
    uint8_t* row_group_specks;  // height / 8 + 2 counters
    LayoutNode* speck_area;
    int16_t* column_start;      // per byte column: start row of the open ink stretch
    uint16_t* column_ink_run;   // consecutive ink rows
    uint16_t* column_last_ink;  // last ink row
    Zone* zones;
    LayoutNode* open_lines;
    LayoutNode* finished_lines;
    Blob* rule_pieces;
    LayoutNode* picture_candidates;
    Blob* new_blobs;  // sentinel; its next heads the blobs the scan emits
    Blob* blobs;
    LayoutNode* vertical_rules;
    Blob* horizontal_rules;
    LayoutNode* graphics;
    LayoutNode* vertical_strokes;
    Blob* solid_boxes;
    PictureRegion* picture_regions;
    const uint8_t* bit_counts;
    LayoutThresholds thresholds;  // of this page's image
    LayoutScratch scratch;        // opened by the first pass and by locating
    // The first pass's speck area, kept aside by the locate copy until
    // recognition is prepared.
    uint16_t saved_speck_set;
    int16_t saved_speck[4];
    // While locating: the rows of the image held locked and the bytes the
    // locate erased, written back when locating ends.
    LocateImageHold* image_hold;
    // 1 once prepared for recognition (preparing twice would merge and erase
    // again); the hold then keeps what preparing erased until segmentation ends.
    uint16_t prepared;
    MemHeapId heap;
};

// Makes a context for an image: a new sub-heap, the record and the sentinel of
// the new-blob list in it, the area set to the whole image, the thresholds
// computed from the image. Null when the memory cannot be had (nothing kept).
LayoutContext* LayoutContextCreate(ImageRecord* image);
// Gives the image back what a hold on it erased (when the image is still the
// engine's), closes the scratch arena and destroys the sub-heap with
// everything in it.
// Answers MemHeapDestroy's status; null is accepted (0).
Status LayoutContextFree(LayoutContext* context);

}  // namespace qel
