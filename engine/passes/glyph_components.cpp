/*
 * Splits a glyph into connected components, borrowing the glyph's own code field to receive their
 * count.
 */
#include "passes/glyph_components.h"

#include "analysis/segment_label.h"

namespace qel {

Status GlyphComponentsCut(REPage* page, GlyphRecord* glyph, GlyphRecord** pieces,
                          uint16_t* components) {
    // Saved because the labelling leaves its count there; restored on failure too.
    uint16_t code = glyph->code;
    Status st = RegionLabelComponents(glyph, static_cast<MemHeapId>(page->record_heap),
                                      static_cast<MemHeapId>(page->bitmap_heap), pieces);
    *components = glyph->code;
    glyph->code = code;
    return st;
}

}  // namespace qel
