// A typeset page before scanning: zones of lines of words of glyphs at
// positions in the page's pixels (before skew), and the rules (separators
// and underlines) and picture areas drawn with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document.h"

namespace pagerender {

// One glyph of the font; x is the pen position (sub-pixel), y the baseline.
struct GlyphPart {
    uint32_t glyph = 0;
    double x = 0;
    int y = 0;
};

// One character cluster: usually one character drawn by one glyph; a
// ligature draws several characters with one glyph.
struct LayoutGlyph {
    int font = 0;
    std::vector<GlyphPart> parts;
    std::u32string text;
    bool underline = false;
    Script script = Script::kNone;  // raised or lowered off the line's baseline
    double pen_x0 = 0;              // advance extent, for underlines
    double pen_x1 = 0;
};

struct LayoutWord {
    std::vector<LayoutGlyph> glyphs;
};

struct LayoutLine {
    std::vector<LayoutWord> words;
    int baseline = 0;  // y of the line's baseline (raised and lowered text aside)
};

enum class ZoneKind { kTitle, kHeading, kText, kTable, kFixed, kPicture };
const char* ZoneKindName(ZoneKind kind);

struct LayoutZone {
    ZoneKind kind = ZoneKind::kText;
    std::vector<LayoutLine> lines;
    // The area set aside for the zone (a picture fills it).
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Where the zone sits on the page, when it is not plain body text:
    // header, footer, frame, sidebar, leaders; "solid" for a solid picture.
    std::string role;
};

struct LayoutRule {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool underline = false;
};

struct Layout {
    int width = 0;  // page pixels
    int height = 0;
    std::vector<LayoutZone> zones;  // reading order
    std::vector<LayoutRule> rules;
};

}  // namespace pagerender
