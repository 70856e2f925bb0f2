// Figures of worn print read as figures. Thin or broken digits often read as
// letters or signs ("14&5", "8a"): the classifier's search descends to the
// leaf of the shape the worn ink has, and the digit's prototypes are never
// scored. In page step 8, a word that the page shows to be a figure (most of
// its glyphs read digits, or it stands beside figures or between the figures
// of its column) has each glyph that reads neither a digit nor a figure sign
// read again against the digits of its font alone; the glyph takes the digit
// only when that reads well and clearly better than every other digit. A
// figure's first glyph read E whose image is a pound sign becomes one.
#pragma once

#include <cstdint>

#include "classifier/glyph_classify.h"
#include "passes/image_agreement.h"
#include "qel.h"

namespace qel {

// The glyph counts a word is judged by (what its glyphs read as): digits, figure signs (, . % - /
// :) and every other reading.
struct FigureCounts {
    int digits = 0;
    int signs = 0;
    int others = 0;
};
FigureCounts WordFigureCounts(const REPage* page, const WordRecord* word);
// Signs that go with figures and are never re-read as digits: the currency
// signs ($, the pound, cent and yen signs), the number sign, brackets, plus.
bool FigureCompanion(uint8_t code);
// Whether a glyph's image is a pound sign rather than the E it is read as
// before a figure: the two share a bar across the middle and a foot, but
// the pound sign's top is a hook that leaves the upper left corner bare,
// where the E's top arm starts at its stem: the top fifth of the rows
// starts a quarter of the width or more right of the leftmost ink, and the
// lowest row of ink spans half the width or more (a euro sign's foot is a
// curve).
bool ImagePoundShape(const GlyphImage& image);
// Whether a word of these counts is a figure: at least two digits and at
// most one other reading for two digits; beside a figure of digits and
// signs alone, at least two digits and fewer other readings than digits.
// A word of one digit is never one ("Q1", "8a" stay as they read).
bool CountsShowFigure(const FigureCounts& own, bool beside_figure);
// A glyph's digit read (best digit `total`, next best digit `other`)
// against its own reading's score: the digit is taken when it reads as well
// as a word's own font must (under 96) and better than the glyph's own
// reading, that reading is no confident one, and the
// next digit lies clearly further (by 16 and by a quarter of the total).
bool DigitReadTaken(uint16_t total, uint16_t other, uint8_t own_score);
// A digit read good on its own (under 64) and clearly apart from every
// other digit: what joined pieces must read.
bool DigitReadClear(uint16_t total, uint16_t other);
// Whether two glyphs of these ink widths, joined, are one digit of a page
// whose digits are `digit_width` wide: each piece under three quarters of
// a digit, together between four fifths and nine eighths of one. False
// while the page's digit width is unknown (0).
bool PiecesMakeDigit(int first_width, int second_width, int joined_width, int digit_width);
// Whether a glyph this wide may be one digit: at most nine eighths of the
// page's digit width (wider ones are digits touching).
bool DigitWide(int width, int digit_width);
// Whether two words of these page columns stand in one column: they share
// more than half of the narrower one's width.
bool WordsShareColumn(int left, int right, int other_left, int other_right);
// Whether a word of `glyphs` glyphs is a figure by its column, whatever it
// reads as: a figure of the same column stands in the line above, and
// another in the line below or in the line above that (the column's last
// cell). A lone glyph is never one.
bool ColumnShowsFigure(int glyphs, bool figure_above, bool figure_below, bool figure_two_above);
// The ink of two glyphs as one new unlinked glyph of the first's font,
// with no alternates; null without room.
GlyphRecord* FigurePiecesJoin(REPage* page, GlyphRecord* first, GlyphRecord* second);
// The glyph `image` read as a digit in the fonts that may hold the digits
// of its word: `own`'s, the word's and those of the word's digits; the best
// reading.
DigitReading FigureDigitRead(const REPage* page, const WordRecord* w, const GlyphRecord* own,
                             GlyphRecord* image);
// The pass over the page; the number of glyphs that took a digit.
int FigureGlyphsPass(REPage* page);

}  // namespace qel
