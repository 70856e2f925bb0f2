// Line layout analysis: for a paragraph of ordinary (non-table) lines, how
// the lines form paragraphs and how each is set (ragged, justified, right-
// aligned or centred, first-line or hanging indent, list item, paragraph
// end), written as line format bits into the RunGroups and from there into
// their runs.
#pragma once

#include <cstdint>

#include "api/result_records.h"

namespace qel {

// The lines first..last of a block whose left and right edges are left and
// right. Answers 0 or a memory code.
Status LineLayoutAnalyse(RunGroup* first, RunGroup* last, int32_t left, int32_t right,
                         MemHeapId heap, const ResultPageValues& values);

}  // namespace qel
