// The ground truth of a rendered page: its text in reading order and the
// boxes of every glyph, word, line and zone (with font, size and style), the
// rules, the picture areas and the noise, all in the pixels of the delivered
// image; and its JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout.h"
#include "page_options.h"

namespace pagerender {

// A box of pixels: x0 <= x < x1, y0 <= y < y1. Empty when x1 <= x0.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    void Add(const Box& b);
    void AddPixel(int x, int y);
};

struct TruthFont {
    std::string family;
    std::string file;
    double size_pt = 0;
    Style style = Style::kRegular;
    bool fixed_pitch = false;
};

struct TruthGlyph {
    std::u32string text;  // more than one character for a ligature
    int font = 0;
    bool underline = false;
    Box box;  // empty when scanning left no ink of it
    Script script = Script::kNone;
};

// Baselines are the y of the line's baseline (raised and lowered text aside)
// in the delivered image, taken at the middle of the word's or line's
// advance: on a skewed page each word has its own.
struct TruthWord {
    std::vector<TruthGlyph> glyphs;
    Box box;
    int baseline = 0;
};

struct TruthLine {
    std::vector<TruthWord> words;
    Box box;
    int baseline = 0;
};

struct TruthZone {
    ZoneKind kind = ZoneKind::kText;
    std::string role;  // see LayoutZone::role; empty for body text
    std::vector<TruthLine> lines;
    Box box;
};

struct TruthRule {
    bool underline = false;
    Box box;
};

struct PageTruth {
    std::string image;  // file name of the page image
    int width = 0;
    int height = 0;
    PageOptions options;
    std::vector<TruthFont> fonts;
    std::vector<TruthZone> zones;  // reading order
    std::vector<TruthRule> rules;
    std::vector<Box> specks;
    std::vector<std::pair<int, int>> pepper;  // single black pixels
};

// Words joined by a blank, lines by a line end, zones by a blank line.
std::u32string PageText(const PageTruth& truth);

// The truth as one JSON document (UTF-8).
std::string TruthToJson(const PageTruth& truth);

}  // namespace pagerender
