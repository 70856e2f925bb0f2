// Run rows and part outlines of a glyph's bitmap copy, for the segmenter's
// set-up: the black runs of every row, corner contacts made into edge
// contacts, the closed outline of every separate part, and finally the rows
// turned into white runs for the cutting of the glyph.
//
// Rows of the run structure are 1..height (row r holds bitmap row r - 1);
// rows 0 and height + 1 are empty borders. Everything is taken from the
// segmenter's current pool side; a shortage or an over-large glyph abandons
// the segmentation (SegAbandon).
#pragma once

#include <cstdint>

#include "passes/seg_records.h"

namespace qel {

constexpr uint32_t kSegRunBlock = 200;           // run nodes taken at a time
constexpr uint32_t kSegRunsMax = 4096;           // runs of one glyph
constexpr uint16_t kSegRowBytesMax = 31;         // every x of the copy must fit in a byte
constexpr uint16_t kOutlineMovesMin = 9;         // a shorter outline is no part
constexpr uint32_t kOutlineBudgetPerPixel = 10;  // chain bytes per pixel of height + width

// The black runs of every row of a bitmap (height rows of bytes_per_row
// bytes, MSB first): an array of height + 2 row heads. *run_count receives
// the number of runs. Abandons for a row wider than 31 bytes, more than 4,096
// runs, a row of 200 runs or more, no scratch memory or no pool room.
SegRun** RunRowsBuild(const uint8_t* bitmap, uint16_t bytes_per_row, uint16_t height,
                      uint32_t* run_count);

// Makes corner contacts between runs of consecutive rows into edge contacts
// where a row has room (one pixel more on one of the two runs).
void RunRowsDiagonalJoin(SegRun** rows, uint16_t height);

// Traces the outline of every separate part (first found last); parts of 8
// moves or fewer are dropped. Answers null when no outline is kept. The
// chains share a budget of 10 x (height + width) moves; a chain that outgrows
// it abandons. `run_count` is RunRowsBuild's count.
PartOutline* OutlinesTrace(SegRun** rows, uint16_t height, uint16_t width, uint32_t run_count);

// Replaces every row's black runs by its white runs over [0, width): a row
// of k black runs becomes k + 1 white runs, empty ones included; the border
// rows become one white run each. Marks are cleared.
void RunRowsInvert(SegRun** rows, uint16_t height, uint16_t width);

}  // namespace qel
