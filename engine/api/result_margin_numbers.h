// Line numbers printed down a page's margin: at least 15 rising numbers at
// the starts (or ends) of the lines. Those at the left margin are cut from
// the recognition page before its blocks become regions; those at the right
// are only detected (they keep a block from counting as a single column).
#pragma once

#include <cstdint>

#include "api/result_records.h"

namespace qel {

// Cuts left-margin line numbers from a page located by locate method 2 whose
// text extent (least left to greatest right) is at least 1000 pixels wide;
// answers 1 when it cut them.
uint16_t MarginNumbersStrip(ResultBuildContext* context, int32_t least_left,
                            int32_t greatest_right);
// 1 when the right margin holds line numbers.
bool RightMarginNumbersTest(const ResultBuildContext* context);
// The word's digits as a decimal number (commas skipped) in 16-bit
// arithmetic; false when it holds another character.
bool WordNumberValue(const WordRecord* word, uint16_t* value);
// Removes from every line its leading words that end at or left of edge;
// lines and blocks left empty are unlinked, counts and rectangles redone.
void BlocksWordsCutLeft(REPage* page, int32_t edge);

}  // namespace qel
