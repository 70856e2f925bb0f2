// Everything that decides how one page looks: paper, resolution, fonts,
// typesetting, scanning defects and the seed that makes it repeatable.
#pragma once

#include <cstdint>
#include <string>

#include "font_list.h"

namespace pagerender {

// Scanner defects. Coverage is 0..255 before thresholding: a lower threshold
// gives heavier strokes (characters touch), a higher one thinner strokes
// (characters break).
struct Degradation {
    double blur_sigma = 0;  // pixels; 0 keeps the rendered edges
    int threshold = 128;    // 1..255
    int roughness = 0;      // +- jitter of the threshold per pixel, ragged edges
    double dropout = 0;     // broken strokes: erased spots per 1000 ink pixels
    double salt = 0;        // probability that an ink pixel turns white
    double pepper = 0;      // probability that a page pixel turns black
    int specks = 0;         // small blots scattered over the page
};

// Named settings of Degradation: clean, thin, heavy, broken, touching, noisy.
bool DegradationPreset(const std::string& name, Degradation* out);

enum class Compression { kGroup4, kGroup3, kPackBits, kLzw, kNone };

struct PageOptions {
    double page_width_in = 8.5;
    double page_height_in = 11.0;
    double margin_in = 1.0;
    int dpi_x = 300;
    int dpi_y = 300;
    int columns = 1;  // 1..3
    double gutter_in = 0.3;
    std::string family = "Noto Serif";  // body family from the font list
    std::string font_file;              // any font file instead of the family
    std::string mono_family;            // fixed-pitch blocks; empty: one of the body's set
    Style style = Style::kRegular;      // body style
    double size_pt = 11;                // 6..36
    bool justify = true;
    bool ligatures = true;
    bool kerning = true;  // the faces' kerning pairs applied
    // Hundredths of an em added to every letter's advance (letter-spacing);
    // negative closes letters up until they touch. Word spaces keep their width.
    int tracking = 0;
    bool pictures = true;       // picture blocks of the text are drawn
    bool column_rules = false;  // vertical rules in the gutters between columns
    double skew_degrees = 0;    // positive turns the page counter-clockwise
    uint64_t seed = 1;
    Degradation degradation;
    Compression compression = Compression::kGroup4;
};

// The range of PageOptions::tracking: from closed up far enough that letters
// overlap to twice a wide letter-spacing.
constexpr int kTrackingMin = -30;
constexpr int kTrackingMax = 100;

// Checks ranges; answers false with the reason in *error.
bool ValidateOptions(const PageOptions& options, std::string* error);

}  // namespace pagerender
