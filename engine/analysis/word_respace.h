// Word respacing after recognition: with the recognized codes at hand, the
// gaps inside doubtful words of a line are measured again, and words are split
// where the gaps, a marked glyph or the dictionaries say so. Never merges
// words and never changes a fixed-pitch line.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

struct SpacingParams;

// Gaps of one word wider than its letter gaps: the index of the glyph after
// each (the word's first glyph is 0), at most kWideGapsMax of them.
constexpr int kWideGapsMax = 15;
struct WideGapList {
    uint8_t count;
    int16_t threshold;  // a gap wider than this is listed
    uint16_t index[kWideGapsMax];
};

// Respaces one line of a recognized page. New words come from the page's
// record heap. Answers 0 (also for a null or fixed-pitch line, which is left
// as it is), or the status of a failed scratch allocation, word allocation or
// dictionary lookup; the words split before a failure stay split and the
// line's word count always matches its list.
Status LineRespace(REPage* page, RELine* line);

// The steps, for tests. `mode` 1 measures gaps on the bitmaps, 0 on the
// boxes. WordGapsMeasure leaves list->count 0 when the word has no wide gap.
Status WordGapsMeasure(WordRecord* word, WideGapList* list);
// Whether the pieces between the listed gaps spell dictionary words often
// enough to split the word there.
Status WordPiecesDictCheck(const WordRecord* word, const WideGapList* list, bool* yes);
// Splits the word before its first glyph after the first one that carries
// glyph flag 0x08; *split tells whether it did.
Status WordSplitAtMark(REPage* page, WordRecord* word, bool* split);
// Splits the word at gaps of at least the params' word gap; params->word_count
// grows by the number of new words.
Status WordRespaceSplit(REPage* page, WordRecord* word, SpacingParams* params, int32_t mode);

}  // namespace qel
