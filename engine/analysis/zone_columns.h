// Column structure of a zone and the relation tests between two zones that the
// zone merging passes use: whether a zone's text stands in narrow columns like
// a table or a list, how wide and far apart those columns are and how their
// text is aligned, and whether anything lies between two zones. Nothing here
// changes a zone. The rows of a zone are its blocks, the pieces of a row the
// block's lines.
#pragma once

#include <cstdint>

#include "analysis/zone.h"

namespace qel {

constexpr int32_t kMaxColumns = 32;

// Columns of a zone, each an inclusive extent [left, right] in byte columns,
// and (once widened) the rows the matched pieces span.
struct ColumnModel {
    int32_t count;
    int32_t left[kMaxColumns];
    int32_t right[kMaxColumns];
    int32_t span_top;
    int32_t span_bottom;
};

// True when the piece covers two thirds of the narrower of itself and [l, r].
bool PieceMatchesColumn(const LayoutNode* piece, int32_t l, int32_t r);
// Pieces at least 10 rows tall that start the row or stand 7 columns clear
// of the piece before them.
int32_t RowColumnCount(const LayoutNode* block);
// The largest row column count, and the first block reaching it (may be null).
int32_t ZoneColumnCount(const Zone* zone, const LayoutNode** model_row);
// The model of the zone's model row (count 0 for a zone without blocks).
void ColumnExtents(const Zone* zone, ColumnModel* model);
// Every piece of every row widens the first column it matches (unless it
// straddles a later one without matching the first); the span is set too.
void ColumnsWiden(const Zone* zone, ColumnModel* model);
// The column count, or 0 when some row does not fit the model.
int32_t ZoneColumnsConsistent(const Zone* zone);
int32_t ZoneColumnHeight(const Zone* zone);

int32_t ZoneMeanPieceWidth(const Zone* zone);
int32_t ColumnMeanPieceWidth(const Zone* zone, int32_t l, int32_t r);
int32_t ZoneColumnMaxWidth(const Zone* zone);
int32_t ZoneColumnWidthMean(const Zone* zone, int32_t first_column);
int32_t ZoneColumnGapMean(const Zone* zone);
int32_t ZonesColumnGap(const Zone* a, const Zone* b);

// Alignment codes: 4 left, 1 right, 2 centred, one bit for each that holds.
constexpr uint16_t kAlignLeft = 4;
constexpr uint16_t kAlignCentre = 2;
constexpr uint16_t kAlignRight = 1;
constexpr uint16_t kAlignAll = 7;
uint16_t ColumnAlignmentCode(const Zone* zone, int32_t column);
uint16_t ZoneAlignmentCode(const Zone* zone);
bool AlignmentsCompatible(uint16_t a, uint16_t b);

bool ZoneIsNarrowColumns(const LayoutContext* context, const Zone* zone);
bool NarrowPiecesBoth(const LayoutContext* context, const Zone* a, const Zone* b);
// One column of rows wider than a narrow column's pieces may be: lines of a
// paragraph, however their word gaps cut them into pieces.
bool ZoneIsRunningText(const LayoutContext* context, const Zone* zone);

// Relations; the zones passed are members of the context's zone list.
bool SideBySideClear(const LayoutContext* context, const Zone* a, const Zone* b);
bool NoBarBetween(const LayoutContext* context, const Zone* a, const Zone* b);
bool StackedClear(const LayoutContext* context, const Zone* a, const Zone* b);
// True when a and b stand side by side with a page gutter between them: white
// columns that no zone or picture region crosses beside the two, along which
// the text of both sides' columns goes on above the pair or below it.
bool ColumnGutterBetween(const LayoutContext* context, const Zone* a, const Zone* b);
bool ZoneUncovered(const LayoutContext* context, const Zone* a, const Zone* b);
bool TableZonesCompatible(const Zone* a, const Zone* b);

// a and b within a factor num / den of each other both ways.
inline bool WithinFactor(int32_t a, int32_t b, int32_t num, int32_t den) {
    return int64_t{den} * a <= int64_t{num} * b && int64_t{den} * b <= int64_t{num} * a;
}

}  // namespace qel
