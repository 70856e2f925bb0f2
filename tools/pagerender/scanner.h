// Delivers a typeset page as a scanner would: draws every glyph, rule and
// picture, blurs and thresholds it (thin or heavy strokes), breaks and
// speckles strokes, turns the page by the skew angle, adds salt-and-pepper
// noise and specks, and records where each element's ink finally landed.
//
// Each element is scanned on its own and then OR-ed onto the page. Every
// step after drawing is a per-pixel decision, so the page equals the scan of
// the whole, and each element's box is exactly the bounding box of its ink.
#pragma once

#include "bitmap.h"
#include "font_cache.h"
#include "layout.h"
#include "page_options.h"
#include "truth.h"

namespace pagerender {

// Fills *page and the boxes, rules, noise and fonts of *truth.
void Scan(const Layout& layout, const PageOptions& options, FontCache& cache, Bitmap* page,
          PageTruth* truth);

}  // namespace pagerender
