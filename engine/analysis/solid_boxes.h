// Solid boxes: runs of solid black bytes reported by the first pass, grown
// into boxes (bars and rules), and their filtering at the end of the page.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// A run of solid bytes, columns first..last, on the scan row.
void SolidRunAdd(LayoutContext* context, int32_t first, int32_t last);
// Merges touching boxes and keeps those that look like isolated rules.
void SolidBoxesFilter(LayoutContext* context);
// 1 when the box is wide, or when the rows round it are not dense ink.
int BoxIsolatedRule(LayoutContext* context, const Blob* box);

}  // namespace qel
