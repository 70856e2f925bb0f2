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

// Checks a word's reading against the dictionaries and the character rules
// and, for a non-negative length, writes the accepted reading back into its
// glyphs (splitting a glyph that became two or three letters). |length| is
// the least glyph count; the line (or null) lets a line-end hyphen join the
// next line's first word. Answers 0 when the word is not checked or does not
// verify (it stays suspect, flag 0x0080); else the low byte has 2 for an
// alphabetic word, 1 when it held rejects or see-alternates glyphs, 4 when it
// was joined with the next word, and the high byte the number of dictionary
// words read (a number that verifies may answer 0 with its suspect flag
// clear). Every failure, memory included, answers 0. Each call records the
// page's bitmap heap for the two shape tests below.
uint16_t WordVerify(PostProcContext* context, REPage* page, RELine* line, WordRecord* word,
                    int16_t length);

// The block arena of word verification: 0, or 0x2202 when no block can be
// had. Freeing an arena that is not open does nothing and answers 0.
Status PostProcArenaInit();
Status PostProcArenaFree();

// Shape tests on one glyph of the page the open run's WordVerify last
// recorded: 'i', '!', 'I', '1', or 127 when undecided, when no run is open,
// when no page has been recorded or the page has been forgotten.
uint8_t ShapeDecideDotStem(const GlyphRecord* glyph, uint16_t bytes_per_row, uint16_t rows);
// 'r', 't', 'f', 'l', or 127 (likewise).
uint8_t ShapeDecideRtfl(const uint8_t* bitmap, int16_t bytes_per_row, int16_t rows);

}  // namespace qel
