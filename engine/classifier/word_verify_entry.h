// What the classifier and the recognition passes ask of word verification.
// Declared here, below post-processing, and defined in postproc/, which sits
// above the classifier in the engine's order (engine/README.md).
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

// The post-processing state of one recognition run; opaque to the classifier.
struct PostProcContext;

// Checks a word's reading against the dictionaries and the shape tests and
// may rewrite its glyph codes. |mode| is the least glyph count; a negative
// mode only judges. Answers 0 when the word does not verify (it stays
// suspect), else flag bits in the low byte and a rank in the high byte (1:
// accepted outright). An internal failure answers 0.
uint16_t WordVerify(PostProcContext* context, REPage* page, RELine* line, WordRecord* word,
                    int16_t mode);

// The working memory of word verification around a block's or a pass's
// checks: 0, or 0x2202 when none can be had. Freeing an arena that is not
// open does nothing.
Status PostProcArenaInit();
Status PostProcArenaFree();

// Shape tests on one glyph of the page last given to WordVerify; 127 when no
// WordVerify call has recorded a page yet or the page is gone.
uint8_t ShapeDecideDotStem(const GlyphRecord* glyph, uint16_t bytes_per_row, uint16_t rows);
uint8_t ShapeDecideRtfl(const uint8_t* bitmap, int16_t bytes_per_row, int16_t rows);

}  // namespace qel
