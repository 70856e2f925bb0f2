// The text dump of a recognition page: every block, line, word and glyph
// with its rectangle, and for each group of glyphs cut from one bitmap its
// codes, confidences, fonts and flags, followed by the candidate readings of
// the group that differ from the present one. Lines end in CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

// The dump as text (an empty text for a null page).
std::string PageInfoText(const REPage* page);
// Deletes the file at path and writes the dump into a new one: 0, the
// creation's code, or the first failing write's (the file is then partly
// written).
Status PageInfoWrite(const REPage* page, const char* path);

}  // namespace qel
