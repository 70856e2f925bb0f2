// The page image while a page is located: locating erases rule pieces and
// grid strokes so that lines are built without them, but the caller's image
// must come out of locating as it went in. The hold keeps every row of the
// image locked (so no band is dropped with erased bytes in it) and logs the
// original bytes of every row range before it is erased; releasing the hold
// writes them back and unlocks the rows.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// Locks every row of the context's image and starts an empty log; throws
// (like any layout allocation) when the rows or the record cannot be had.
void LocateImageHoldTake(LayoutContext* context);
// Logs rows top..bottom, columns left..right (clamped to the image) before
// they are changed; does nothing while no hold is taken.
void LocateImageRowsSave(LayoutContext* context, int32_t top, int32_t bottom, int32_t left,
                         int32_t right);
// Writes back the logged bytes (latest first, so the oldest copy of a byte
// wins) and unlocks the rows; safe to call with no hold. Never allocates.
void LocateImageHoldRelease(LayoutContext* context);
bool LocateImageHeld(const LayoutContext* context);

}  // namespace qel
