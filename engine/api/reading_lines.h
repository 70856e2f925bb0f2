// Choosing a page's lines from two readings of it. Print varies over a page:
// a line whose hairlines broke reads better from a thickened copy of the
// image, while on the same page a line of heavier print reads better as it
// was (its grown letters run together). Line by line, the line of the other
// reading that reads better replaces the kept reading's line.
#pragma once

#include <cstdint>

#include "api/result_build.h"
#include "qel.h"

namespace qel {

// The tally of one line of the page (ReadingTallyOf over that line alone).
ReadingTally LineTallyOf(const REPage* page, const RELine* line, uint16_t threshold);

// Whether two lines of readings of one page are the same line of print:
// their boxes overlap across at least half the narrower one and their
// baselines (the bottom of the box when no word knows its baseline) lie
// within kLineBaselineSlack pixels.
constexpr int32_t kLineBaselineSlack = 4;
bool ReadingLinesSame(const RELine* a, const RELine* b);

// Replaces each line of `kept` by a deep copy of the line of `other` that is
// the same line (ReadingLinesSame, in the block of the same place, and no
// other line of either block is) when it reads better: less doubtful by
// ReadingTallyBetter of the two lines' tallies (`other_thickened` when
// `other` was read from a copy thicker than kept's) and with fewer suspects
// and doubtful words in all. A line that cannot be copied (a full
// alternates pool, no memory) stays as it is. Answers the lines replaced.
uint32_t ReadingLinesChoose(REPage* kept, const REPage* other, bool other_thickened,
                            uint16_t threshold);

}  // namespace qel
