// What the post-processing pass hands to the work on single lines and words
// and to its final dictionary pass, gathered in one place:
// - WordGapSplit (word_gap_split.h): a line's words split at wide gaps and
//   rejoined across narrow ones, before its words are checked;
// - WordContextCheck (word_context.h): one word set up in the work buffer
//   checked, corrected and written back (it may leave the buffer's word on
//   the last part of a split);
// - SizeThresholdGet and PageWordsDictCheck (final_dict.h): the size
//   threshold from the word-size counters and the final dictionary pass with
//   the calibration of scores.
#pragma once

#include "postproc/final_dict.h"
#include "postproc/word_context.h"
#include "postproc/word_gap_split.h"
