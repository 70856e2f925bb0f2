// Test helper: checks a page image against its ground-truth JSON, the way a
// user of the corpus would read both files back.
#pragma once

#include <string>
#include <vector>

#include "bitmap.h"
#include "json_reader.h"

namespace pagerender {

struct TruthCheck {
    int glyphs = 0;           // glyph records
    int glyphs_with_ink = 0;  // of them with a box
    int loose_boxes = 0;      // glyph boxes with an edge row or column without ink
    long long stray_ink = 0;  // ink pixels outside every recorded box or point
    int boxes_off_page = 0;
    std::string text_mismatch;  // first difference between glyph text and "text"
};

// Compares every glyph, rule, picture and noise record of truth with image.
TruthCheck CheckTruth(const Bitmap& image, const JsonValue& truth);

}  // namespace pagerender
