// The connected pieces of one glyph, cut by segmentation's labelling, for
// the line pass's splitting of rejects. Kept apart because segmentation's
// own record header names several things the classifier's headers also name.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

// 0 with a chain of at least two new glyphs from the page's heaps (ordered,
// linked both ways, all but the last flagged as pieces of one split), or a
// segmentation code and no chain. *components receives the number of
// components found; the glyph itself is not changed.
Status GlyphComponentsCut(REPage* page, GlyphRecord* glyph, GlyphRecord** pieces,
                          uint16_t* components);

}  // namespace qel
