// Word gap re-segmentation of a line, before its words are checked: every gap
// of the line (inside words and between them) is measured with the letter
// shapes in mind; from them come a split threshold (a gap inside a word as
// wide as a word space) and a join threshold (a word space no wider than a
// letter gap). Words are split at gaps above the first and neighbours
// rejoined across gaps below the second. Lines whose words the recognizer
// flagged get per-word thresholds instead.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// At most this many gaps of one line are measured; a line with more is left
// as it is. The list keeps room for its end mark after them.
constexpr int kLineGapsMax = 1023;
constexpr int16_t kLineGapsEnd = -3000;

constexpr int kGapModeLine = 0;     // the line's own thresholds
constexpr int kGapModeWords = 1;    // per-word thresholds
constexpr int kGapModeTooMany = 2;  // nothing is done

// Figures of one line's gaps. Sums, counts and means are 32-bit here so that
// no long line wraps them; means are tenths of a pixel.
struct LineGapTable {
    int16_t gaps[kLineGapsMax + 2];
    int32_t count;
    int32_t index;  // running index while the words are walked
    // The word in hand.
    int32_t word_sum;
    int32_t word_count;
    int32_t word_least;
    int32_t word_mean10;
    int32_t word_most;
    // Gaps inside words.
    int32_t in_sum;
    int32_t in_count;
    int32_t in_mean10;
    int32_t in_most;
    // Gaps between words.
    int32_t between_sum;
    int32_t between_count;
    int32_t between_least;
    int32_t between_least_cap;  // cap height of the word after the least gap
    int32_t between_mean10;
    int32_t between_most;
    int32_t between_plain_least;  // between words neither flagged 0x0482
    int32_t between_out;
    int32_t all_mean10;
    int32_t split10;  // 0 none
    int32_t join10;   // 0 none
    int32_t cap_most;
    int32_t cap_least;
};

// The gap between two glyphs of a line for a word of cap height cap.
int GlyphGap(const PostProcContext* context, const GlyphRecord* a, const GlyphRecord* b, int cap);
// Fills the table; answers the mode.
int LineGapsCollect(PostProcContext* context, RELine* line, LineGapTable* table);
void GapThresholds(int cap, LineGapTable* table);
// The word's figures from its gaps at the table's running index.
void WordGapStats(const WordRecord* word, LineGapTable* table);
int WordSplitThreshold(const WordRecord* word, const LineGapTable* table);
constexpr int kJoinSomeSplit = 32;
constexpr int kJoinLettersReachWords = 16;
int LineJoinThreshold(const LineGapTable* table, int flags);
// Splits the word at every gap of t (tenths) or more. *last becomes the last
// part. Answers 0 or the memory manager's status of a failed split.
Status WordSplitAtGapsTenths(PostProcContext* context, int t, WordRecord* word,
                             WordRecord** last);
void LineWordsRejoin(PostProcContext* context, int t, RELine* line, const LineGapTable* table);

// The whole treatment of one line (the context's current line and block);
// every failure leaves what is not yet done as it was.
void WordGapSplit(PostProcContext* context, RELine* line);

}  // namespace qel
