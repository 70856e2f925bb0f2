// Digits of figures that the classifier read as letters. A face the database
// never saw may set its figures in shapes of its own (old-style figures: a
// 2 or a 1 as low as the small letters), which read as letters with poor
// scores ("3rd.9o" for 312.90). The page itself teaches what they are: the
// digits read surely inside figures are models, and a doubtful glyph inside
// a figure whose image is nearly a model's takes that model's digit; then
// the letters that share a digit's shape (o, l, s ...) inside the figure
// become digits too.
#pragma once

#include <cstdint>

#include "postproc/postproc_context.h"

namespace qel {

// Below this score a digit is a model; from this score on a glyph is
// doubtful and may be read again through the models. A digit of no model
// takes its best reads below the doubtful score in words of nothing but
// figures instead.
constexpr uint8_t kFigureModelScore = 32;
constexpr uint8_t kFigureDoubtScore = 48;

// How far two glyph images differ: the fewest pixels that differ over the
// shifts of up to one pixel each way, in thousandths of the ink of both;
// 1000 when their sizes are too far apart to compare or an image is
// missing. Rows of bytes_per_row bytes, MSB first, column 0 at left / 8 * 8.
int GlyphImageDistance(const GlyphRecord* a, const uint8_t* bits_a, const GlyphRecord* b,
                       const uint8_t* bits_b);

// The page's figures read again (bitmaps through the context's bitmap heap):
// with_models, the doubtful letters of figures through the page's models
// (before the words are checked, while the glyphs' scores are the
// classifier's); without, only the letters of a digit's shape in figures
// (after the checks, which may have read them back as letters). Answers the
// number of glyphs changed.
int PageFigureDigitsRead(PostProcContext* context, REPage* page, bool with_models);

}  // namespace qel
