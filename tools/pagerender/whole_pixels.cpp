/*
 * Renders a page whose glyph parts start at whole horizontal pixels. The options are checked
 * first, then the document is parsed from the caller's text or, when that is empty, from the named
 * sample. Typesetting fills a layout, which is rounded in place before scanning draws the image
 * and the truth from it. One font cache serves both typesetting and scanning, and a failing step
 * returns before the page is written to.
 */
#include "whole_pixels.h"

#include <cmath>

#include "cp1252.h"
#include "document.h"
#include "font_cache.h"
#include "samples.h"
#include "scanner.h"
#include "typesetter.h"

namespace pagerender {

void SetAtWholePixels(Layout* layout) {
    for (LayoutZone& zone : layout->zones) {
        for (LayoutLine& line : zone.lines) {
            for (LayoutWord& word : line.words) {
                for (LayoutGlyph& glyph : word.glyphs) {
                    for (GlyphPart& part : glyph.parts) {
                        // Only x is rounded; halves go away from zero, so 10.5 becomes 11 and 10.4
                        // becomes 10.
                        part.x = std::round(part.x);
                    }
                }
            }
        }
    }
}

bool RenderWholePixelPage(const PageOptions& options, const PageContent& content,
                          const FontList* fonts, RenderedPage* page, std::string* error) {
    if (!ValidateOptions(options, error)) {
        return false;
    }
    Document doc;
    if (content.text.empty()) {
        const std::u32string markup = SampleMarkup(content.sample, options.seed);
        if (markup.empty()) {
            *error = "unknown sample " + content.sample;
            return false;
        }
        doc = ParseMarkup(markup);
    } else {
        const std::u32string text = FilterToCp1252(content.text);
        doc = content.markup ? ParseMarkup(text) : ParsePlain(text);
    }
    FontCache cache(options.dpi_x, options.dpi_y);
    Layout layout;
    if (!Typeset(doc, options, fonts, cache, &layout, error)) {
        return false;
    }
    SetAtWholePixels(&layout);
    Scan(layout, options, cache, &page->image, &page->truth);
    return true;
}

}  // namespace pagerender
