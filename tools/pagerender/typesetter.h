// Sets a document on a page: shapes words with HarfBuzz (kerning, ligatures),
// breaks and justifies lines, flows them through one to three columns under
// an optional title, and lays out tables, fixed-pitch blocks, rules,
// underlines and picture areas. Text that does not fit on the page is left out.
#pragma once

#include <string>

#include "document.h"
#include "font_cache.h"
#include "font_list.h"
#include "layout.h"
#include "page_options.h"

namespace pagerender {

// Answers false with the reason in *error when a font cannot be had.
bool Typeset(const Document& doc, const PageOptions& options, const FontList* fonts,
             FontCache& cache, Layout* out, std::string* error);

}  // namespace pagerender
