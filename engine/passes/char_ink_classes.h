// The last pass of the bold weight step: the bold flags the word and line
// rules set are checked against the ink density of every letter and digit,
// compared with the same character elsewhere on the page. For each of 62
// character classes the mean and variance of the ink of its bold and of its
// plain occurrences are measured, both populations are refined once, and
// each word's characters then vote whether the word looks bold or plain,
// smoothed along the line and carried across a hyphenated line end.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "qel.h"

namespace qel {

// RELine::flags: every word of the line is bold (set or cleared for every
// line by ClassInkPass).
constexpr uint16_t kRELineAllBold = 0x0080;

constexpr int kInkClasses = 62;

// The class of a reading: '0'-'9' 0-9, 'A'-'Z' 10-35, 'a'-'z' 36-61; -1 for
// any other reading.
int InkClassOf(uint8_t reading);

// The tables of one run, zero-filled: eight rows of sums (first-round bold
// sum, bold sum of squares, plain sum, plain sum of squares, then the same
// for the second round) and four rows of counts (first-round bold and plain,
// second-round bold and plain). Sums of 64 bits and counts of 32, so that
// no page wraps them. After each round rows 0-3 hold the class statistics:
// bold mean A, bold variance B, plain mean C, plain variance D.
struct InkClassTables {
    uint64_t sums[8][kInkClasses];
    uint32_t counts[4][kInkClasses];
};

// The ink density of a glyph: its extra byte as the line pass measured it,
// or for a glyph made since (extra 0) the same measure taken from its bitmap
// (0 when it has none).
uint8_t GlyphInk(const GlyphRecord* glyph, uint8_t high_size);

// GlyphInk kept for a run of rules over a page that edits no glyph (nor
// frees one) while it lives: a glyph made since the line pass is measured
// from its bitmap's features, and the bold rules ask for every glyph
// several times. A glyph asked again at another high size is measured anew.
class GlyphInkMeasures {
  public:
    uint8_t Of(const GlyphRecord* glyph, uint8_t high_size);

  private:
    struct Measure {
        uint8_t high_size;
        uint8_t ink;
    };
    std::unordered_map<const GlyphRecord*, Measure> measures_;
};

// Words whose letters and digits are clearly heavier than the same
// characters elsewhere on the page (their mean ink against the classes'
// page medians at least kWordInkBoldPercent) get the bold flag: the bold
// words inside a line of plain ones, which the line rules do not see.
constexpr uint32_t kWordInkBoldPercent = 118;
void WordInkRule(REPage* page);
void WordInkRule(REPage* page, GlyphInkMeasures& inks);

// The stroke width of a glyph: its ink pixels over its horizontal ink runs,
// row by row, in sixteenths of a pixel (255 at most; 0 for a glyph without
// a bitmap or ink). Bold print widens the stems of narrow letters (i, l, r,
// f) as much as of wide ones, where the ink density of the glyph's box
// hardly moves.
uint8_t GlyphStroke(const GlyphRecord* glyph);

// Words whose letters' strokes are clearly wider than the same letters'
// elsewhere on the page get the bold flag: their sum at least
// WordStrokeBoldPercent(n) of their classes' page medians for a word of n
// measured letters. A stem's width in whole pixels wavers with where it
// falls on the grid, so a short word needs the wider margin: 22 % for two
// letters, 16 for three, 14 for four, 11 for five or more. Run after the
// character-class pass, whose ink classes do not always separate a face's
// bold from its plain, and which would undo it.
uint32_t WordStrokeBoldPercent(uint32_t glyphs);
void WordStrokeRule(REPage* page);

// Runs the four steps over the page: statistics, refinement, word decisions
// with smoothing, hyphen carry. The tables must be zero-filled.
void ClassInkPass(REPage* page, InkClassTables* tables);
void ClassInkPass(REPage* page, InkClassTables* tables, GlyphInkMeasures& inks);

}  // namespace qel
