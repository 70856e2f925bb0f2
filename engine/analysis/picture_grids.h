// Picture grids: solid boxes and vertical strokes that touch each other are
// grouped into PictureRegions (tables, chart frames); a grid is accepted when
// its lines are regular enough, after any outer frame has been peeled off.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// Tidies the stroke and box lists, merges and filters them, and makes the
// accepted grids the context's picture regions.
void PictureRegionsBuild(LayoutContext* context);
// Groups the boxes and strokes into regions; answers the accepted ones.
PictureRegion* PictureGridsGroup(LayoutContext* context);
bool GridAccept(PictureRegion* region);
bool GridBoundsCheck(PictureRegion* region);
bool GridFrameTest(PictureRegion* region);
bool BoxStrokeTouch(const Blob* box, const LayoutNode* stroke);

}  // namespace qel
