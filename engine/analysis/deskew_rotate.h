// Deskew rotation: a skewed page is straightened in place by two integer
// shears, every source row moving sideways by (|s| y) >> 10 pixels and every
// pixel column vertically by S[x] rows (a slope of s / (1 + (s/1024)^2), so
// baselines come out level), one band of rows per step, so that the image is
// never held twice in memory.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "foundation/image.h"
#include "foundation/mem_handle.h"

namespace qel {

constexpr Status kRotateDone = 0x1007;       // the rotation is complete
constexpr uint32_t kRotateMaxWork = 65530;   // largest work block
constexpr int32_t kRotateMaxBandRows = 130;  // band-row table entries
constexpr uint16_t kRotateBlockFlags = 0x2000;

// What the coordinate map between the scanned and the straightened page
// needs; kept with the page that was rotated.
struct SkewMapParameters {
    uint32_t on;
    int16_t skew;
    int16_t x_offset;     // A, pixels
    int16_t left_margin;  // q, byte columns
    int16_t row_shift;
    int16_t height;
};

// A caller text region in pixels (right and bottom exclusive) that the
// rotated content must keep inside the image.
struct RotateRegion {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

struct RotationState {
    ImageRecord* image;
    int16_t skew;
    MemHandleId handle;
    uint16_t* shift;        // S, N entries
    uint16_t* next_change;  // X, N entries
    uint8_t** band_rows;    // up to kRotateMaxBandRows rows of the band buffer
    uint16_t current_row;
    int16_t x_offset;
    int16_t scratch;
    uint16_t left_margin;
    int16_t row_shift;
    uint16_t table_size;  // N
    uint16_t band_capacity;
    uint16_t finished;  // the last band (down to row 0) is written
};

// The box (pixels and rows, inclusive) of the page's content before rotation:
// the context's lines, graphics, rules and boxes and the caller regions;
// right < left when there is none.
struct RotateBounds {
    int32_t left, top, right, bottom;
};
RotateBounds RotatedContentBounds(const LayoutContext* context, int32_t skew,
                                  const RotateRegion* regions, int32_t region_count);

// Plans and prepares; answers 0, kLayoutTooLarge (0x1003) when the work
// block would exceed 65,530 bytes, or the status of a failed handle or image
// lock (nothing is then held).
Status DeskewRotateBegin(ImageRecord* image, const LayoutContext* context, int16_t skew,
                         RotationState** out, const RotateRegion* regions, int32_t region_count);
// One band: 0 while rows remain, kRotateDone when the image is straight.
Status DeskewRotateStep(RotationState* state);
// Posts the last progress, writes the map parameters (map may be null),
// unlocks the image and frees the work block; state may be null.
Status DeskewRotateEnd(RotationState* state, SkewMapParameters* map);

// The content of rows 1..b+1 moves to the bottom of the image; row 0 stays.
void ImageShiftDown(ImageRecord* image, int32_t b);
// Rows u..H-1 move to the top; the last u rows are cleared.
void ImageShiftUp(ImageRecord* image, int32_t u);

}  // namespace qel
