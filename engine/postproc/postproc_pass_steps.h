// What the post-processing pass hands to the work on single words and lines
// and to its final dictionary pass. Each entry point the pass calls is
// declared here and nowhere else, so the pass does not change when one of
// them grows from a pass-through into the full work.
//
// Pass-through behaviour today (postproc_pass_steps.cpp): the word gap
// re-segmentation of a line, the per-word verification and the final
// dictionary pass change nothing; the size threshold is the smallest one,
// 12.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// Splits the line's words at wide gaps and rejoins words across narrow ones.
void WordGapSplit(PostProcContext* context, RELine* line);
// Checks one word set up in the work buffer and writes the corrections back.
Status WordContextCheck(PostProcContext* context, WordWorkBuffer* buffer, WordRecord* word,
                        REBlock* block);
// The size threshold of the final pass from the 37 word-size counters.
uint8_t SizeThresholdGet(const uint16_t* counters);
// The final dictionary pass over the page and the calibration of scores.
Status PageWordsDictCheck(REPage* page, ProoferState* proofer, uint8_t size_threshold);

}  // namespace qel
