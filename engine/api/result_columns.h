// Columns, bands and tab stops: the runs of a block's lines stacked into
// columns, columns that share rows gathered into bands, a tab candidate for
// each column; rows whose runs sit at tab stops become table rows, the other
// lines are joined whole again, cut into paragraph groups by their spacing
// and handed to the line layout analysis paragraph by paragraph.
#pragma once

#include <cstdint>

#include "api/result_records.h"

namespace qel {

// The gap path (blocks without flag 0x0002): paragraph groups, columns,
// bands and tabs, joined lines, paragraphs; the block's tab candidates in
// *tabs. Answers 0 or a memory code.
Status GroupsToLines(MemHeapId heap, uint16_t margin_numbers, RunGroup* first, TabCandidate** tabs,
                     int32_t block_left, int32_t block_right, ResultBuildContext* context);
// The flagged path (blocks beside a picture): every line a row of columns.
Status ColumnsStack(MemHeapId heap, RunGroup* first, TabCandidate** tabs,
                    const ResultPageValues& values);
// Numbers the kept candidates and gives every run its tab index.
void TabsIndex(TabCandidate* tabs, RunGroup* first, int32_t block_left);

// Record makers; they answer the memory manager's code on failure.
Status ColumnCreate(MemHeapId heap, TextRun* run, RunColumn** out);
void ColumnRunAppend(TextRun* run, RunColumn* column);
void ColumnInsertByLeft(RunColumn* column, RunColumn** list);
Status BandCreate(MemHeapId heap, RunColumn* column, RunBand** out);
Status BandAdd(RunColumn* column, RunBand** bands, MemHeapId heap);
Status ParagraphGroupCreate(MemHeapId heap, RunGroup* first, ParagraphGroup** out);
void ParagraphGroupAppend(ParagraphGroup* group, ParagraphGroup** chain);
Status TabCandidateCreate(MemHeapId heap, uint8_t kind, int32_t position, TabCandidate** out);
void TabCandidateInsert(TabCandidate* candidate, TabCandidate** list);
void TabCandidatesMerge(TabCandidate* list, TabCandidate** into);
// The candidate of that kind within 8 pixels (moved to the mean of the two
// positions), else a new one inserted in position order.
Status TabCandidateFind(TabCandidate** list, uint8_t kind, int32_t position, TabCandidate** out,
                        MemHeapId heap);
// Kind (left, right or centre) and position of a column's tab.
uint8_t ColumnAlignment(const RunColumn* column, int32_t* position);

}  // namespace qel
