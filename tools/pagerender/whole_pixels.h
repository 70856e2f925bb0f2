// Pages set as a typewriter prints: every glyph at the whole pixel nearest its
// pen position instead of at one of the renderer's sub-pixel phases, so every
// image of a letter on a clean page is the same. The engine's adaptive re-read
// needs such exactly repeating images to run.
#pragma once

#include <string>

#include "layout.h"
#include "page_render.h"

namespace pagerender {

// Moves every glyph of the layout to the whole pixel nearest its pen position.
void SetAtWholePixels(Layout* layout);

// RenderPage with the layout set at whole pixels; the truth's boxes are those
// of the ink as drawn.
bool RenderWholePixelPage(const PageOptions& options, const PageContent& content,
                          const FontList* fonts, RenderedPage* page, std::string* error);

}  // namespace pagerender
