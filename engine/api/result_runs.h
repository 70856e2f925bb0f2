// Runs and run groups: each recognized line of a block cut into runs at
// column gaps, dotted leaders and words flagged as column starts (one
// RunGroup per line), the word measures the cutting and the measuring use,
// and the final measure of every run around its words' baselines, which
// gives the rectangle and baseline of the PageLine it becomes.
#pragma once

#include <array>
#include <cstdint>

#include "api/result_records.h"

namespace qel {

// Height class of each code below 128: 1 tall, 2 descender, 4 small mark, 0 other.
extern const std::array<uint8_t, 128> CharHeightClassTable;
constexpr uint8_t kHeightTall = 1;
constexpr uint8_t kHeightDescender = 2;
constexpr uint8_t kHeightMark = 4;

// Alignments of a paragraph, from its first group's flags.
constexpr uint16_t kAlignLeft = 0;
constexpr uint16_t kAlignJustified = 1;
constexpr uint16_t kAlignRight = 2;
constexpr uint16_t kAlignCentred = 3;
uint16_t GroupAlignKind(uint16_t group_flags);

// 3 initial, 1 superscript, 2 subscript, else the OR of its glyphs' height
// classes (no descender bit for an underlined word).
uint8_t WordAlignKind(const WordRecord* word);
// The row of the word's baseline: top plus its baseline offset where that is
// known and plausible, else estimated from its height class.
int32_t WordBaseline(const WordRecord* word);
// The word's top plus its baseline offset, or WordBaseline where the offset
// was never written.
int32_t WordBaselineRow(const WordRecord* word);
// The word's first glyph is a large initial reaching below its line.
bool InitialTest(const WordRecord* word);
// More than half of its glyphs are digits.
bool WordMostlyDigits(const WordRecord* word);
// A word of the single glyph '$'.
bool WordIsLoneDollar(const WordRecord* word);
// The low byte of the code of the word's first / last glyph, 0 without one.
uint8_t WordFirstCode(const WordRecord* word);
uint8_t WordLastCode(const WordRecord* word);
int32_t WordWidth(const WordRecord* word);

// Record makers; they answer the memory manager's code on failure.
Status TextRunCreate(MemHeapId heap, WordRecord* first, WordRecord* last, TextRun** out);
Status RunGroupCreate(MemHeapId heap, TextRun* first, RunGroup** out);
void RunGroupAppend(TextRun* run, RunGroup* group);
// First word and code, rectangle, smallest size and the runs' neighbour edges.
void RunGroupFinish(RunGroup* group);
// Rectangle, smallest size and baseline of a run from its words again.
void TextRunMeasure(TextRun* run);

// The run groups of a block, one per line at least 4 pixels wide with words:
// cut at gaps confirmed as column gaps (blocks without flag 0x0002) or only
// before words flagged as column starts (blocks beside a picture).
Status RunsFromBlock(MemHeapId heap, REBlock* block, RunGroup** out);
Status RunsFromBlockByFlag(MemHeapId heap, REBlock* block, RunGroup** out);

// Whether the gap a..b of a line, threshold t (half the gap threshold), runs
// on down the following lines as a column gap; the mark gives the word after
// each matching gap below the column-start flag.
bool ColumnGapTest(const RELine* following, int32_t a, int32_t b, int32_t t);
void ColumnGapMark(RELine* following, int32_t a, int32_t b, int32_t t);
// The line's words look evenly spaced (justified text).
bool EvenSpacingTest(const RELine* line);

// Cuts runs where the word sizes jump (in groups that overlap another group),
// then measures every run without an initial around its paragraph's baseline.
Status RunsResplitBySize(RunGroup* first, MemHeapId heap, const ResultPageValues& values);
int32_t RunBaseline(const TextRun* run, uint16_t alignment);
void RunBoundsUpdate(TextRun* run, int32_t baseline, double scale);

}  // namespace qel
