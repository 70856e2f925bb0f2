// Result building: a finished recognition page becomes what callers and the
// export writers read. Every block turns into one text region appended to the
// page's all-region list, with lines whose texts carry the characters (codes
// 128-255 in Windows-1252, rejects as the client's illegible character),
// style runs and suspects, plus the region's tab stops and line formats;
// blocks that recognized badly become picture regions. Run as Begin once,
// Step until it answers 0x1A01 (success), End.
#pragma once

#include <cstdint>

#include "api/result_records.h"

namespace qel {

struct PageLine;
struct PageRegion;

constexpr uint16_t kResultSuspectThreshold = 60;
constexpr uint32_t kResultHeapBytes = 4096;
constexpr uint16_t kProgressResultBegin = 111;
constexpr uint16_t kProgressResultBlock = 112;
constexpr uint16_t kProgressResultEnd = 113;

// The scale of the page's resolution: 3000 / dots per inch (10 at 300 dpi);
// a per-centimetre resolution is turned into dots per inch first and a page
// without a resolution counts as 300 dpi.
double ResultScaleOf(const PageRecord* page);

// 0xF007 for a null page, else 0 or a memory code (*out then null). Empties
// the page's text bounding box, cuts margin line numbers, posts event 111.
Status ResultBuildBegin(PageRecord* page, uint16_t threshold, ResultBuildContext** out);
// Converts the next block: 0 while blocks remain, 0x1A01 when none is left
// (also for a null context), else the failure of making or inserting a region.
Status ResultBuildStep(ResultBuildContext* context);
// Turns junk blocks into pictures (a located page with locate pictures on),
// frees the build's memory, posts event 113; answers the picture pass's code.
Status ResultBuildEnd(ResultBuildContext* context);
// Frees the build's memory without the picture pass (after a failed step).
void ResultBuildAbandon(ResultBuildContext* context);
// The whole build within one call: Begin, Step until it is done, End; a
// failed step abandons the build. 0 or the first failure.
Status ResultBuildRun(PageRecord* page, uint16_t threshold);

// The lines of a region from the block's run groups; the region's rectangle
// becomes their union. A failure keeps the lines made so far.
void LinesFromGroups(RunGroup* first, PageRegion* region, uint16_t threshold,
                     ResultBuildContext* context);
// The text, style runs and suspects of the words first..last: 0, 0x1A04 for
// more than 1000 characters, 0x1A05 for none, or the line text's code.
Status LineTextBuild(WordRecord* first, WordRecord* last, uint16_t threshold, PageLine* line,
                     const ResultBuildContext* context);
// The line of a large initial cut off the word's front: 0, 0x1A00 when the
// word has no initial, 0x1A05 when no glyph reaches down, or the text's code.
Status InitialLineBuild(WordRecord* word, const RunGroup* next_group, PageLine* line,
                        uint16_t threshold, const ResultBuildContext* context);
// The region's tab stops from the kept candidates, one per tab index.
Status RegionTabStopsBuild(const TabCandidate* tabs, PageRegion* region);
// 1 for , : . " ' - and ;.
bool PunctuationTest(uint8_t code);

// How well a recognition page reads: its characters, and how many of them
// result building would make suspects at the threshold; its words of two or
// more glyphs, and how many of them are still doubtful (read as no word).
// Changes nothing.
struct ReadingTally {
    uint32_t chars;
    uint32_t suspects;
    uint32_t words;
    uint32_t doubtful_words;
};
ReadingTally ReadingTallyOf(const REPage* repage, uint16_t threshold);

// How doubtful a reading is, in millionths: the share of its characters
// that are suspects and half the share of its words that are doubtful (a
// word read as no word is misread somewhere even when its letters all look
// confident, but one wrong letter makes it doubtful, so it weighs less than
// a whole word of suspects); the suspects' share alone without `words`
// (when one of the readings compared holds no words of two glyphs).
uint64_t ReadingDoubt(const ReadingTally& tally, bool words);

// Whether reading `now` of a page reads better than reading `was` of it:
// less doubtful (ReadingDoubt, with words when both hold some), below
// nineteen twentieths of was's measure. A reading of no characters never
// reads better.
// A reading from a thickened copy (`thickened`) must besides not make a much
// larger share of its words doubtful (at most five quarters of was's share
// and two points more): print so light that only its heaviest strokes are
// left grows into blots that read as confident letters but make no words,
// and the suspects alone would keep them.
bool ReadingTallyBetter(const ReadingTally& now, const ReadingTally& was, bool thickened);

}  // namespace qel
