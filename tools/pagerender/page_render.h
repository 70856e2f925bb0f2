// Makes one page: text (a built-in sample, or given text with or without
// markup) typeset, scanned and delivered as a 1-bit image with its ground
// truth; and writes the page as PREFIX.tif, PREFIX.json and PREFIX.txt.
#pragma once

#include <string>

#include "bitmap.h"
#include "font_list.h"
#include "page_options.h"
#include "truth.h"

namespace pagerender {

struct PageContent {
    std::string sample = "mixed";  // used when text is empty
    std::u32string text;           // Windows-1252 characters are kept, others become '?'
    bool markup = false;           // whether text is in the document markup
};

struct RenderedPage {
    Bitmap image;
    PageTruth truth;
};

// Answers false with the reason in *error (bad options, unknown sample, a
// font that cannot be had).
bool RenderPage(const PageOptions& options, const PageContent& content, const FontList* fonts,
                RenderedPage* page, std::string* error);

// The same for a named test layout (layouts.h); the layout sets the options it
// needs (columns, column rules, specks) over the given ones.
bool RenderLayout(const PageOptions& options, const std::string& layout, const FontList* fonts,
                  RenderedPage* page, std::string* error);

// Writes PREFIX.tif, PREFIX.json (the truth) and PREFIX.txt (the text, UTF-8).
bool WritePage(RenderedPage& page, const std::string& prefix, std::string* error);

}  // namespace pagerender
