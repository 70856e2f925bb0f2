// The line word check: when the line pass finishes a block, every word of it
// is checked once before the page's glyph samples are collected. Long runs of
// one separator are normalised, words whose rejects could hide a wrong case
// or an 'm' are marked suspect, and every other word is looked up in the
// dictionaries, its answer kept in the word.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

constexpr uint16_t kSeparatorWordsFrom = 21;
constexpr int16_t kLineCheckVerifyMode = 4;
constexpr int16_t kLineCheckAccepted = 4;  // kept for a word of 4 or more glyphs that passed

// Checks every word of every line of the block; nothing for no block.
void LineWordCheck(REPage* page, REBlock* block);
// True when the word was rewritten as one separator run.
bool SeparatorRunFix(REPage* page, WordRecord* word);
// False to make the word suspect.
bool RejectCaseCheck(REPage* page, WordRecord* word);

}  // namespace qel
