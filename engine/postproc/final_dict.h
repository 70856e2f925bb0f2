// The last work of the post-processing pass: words that still hold unknown
// characters cleaned up, stray leading marks removed, every still-suspect
// word looked up in the main dictionaries once more, and each glyph's score
// turned into the confidence that the page's results report (0 best, 254
// worst, 255 illegible) through a per-character knee, lowered for the letters
// of long clean words.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// The size threshold of the page from the counts of words by size byte.
uint8_t SizeThresholdGet(const uint16_t counters[kSizeCounters]);
// The cleanup over every word of the page, then WordDictCheck on each; the
// first non-zero status stops the pass and is answered.
Status PageWordsDictCheck(PostProcContext* context, REPage* page, uint8_t size_threshold);
// One word's look-up and calibration; line_last: the word is its line's last.
Status WordDictCheck(PostProcContext* context, WordRecord* word, bool line_last);
uint8_t CharConfidenceCalibrate(uint8_t code, uint16_t letters, uint16_t score);
// The knee of a character (0 none).
uint8_t CharKnee(uint8_t code);

}  // namespace qel
