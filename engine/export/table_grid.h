// Table grids of a region: the tab-stop slots each table row uses, the column
// every slot takes, the widest text of each column (the spreadsheet writers'
// column widths) and the grid of cells that the RTF writer writes as a table.
#pragma once

#include <cstdint>
#include <vector>

#include "api/page_record.h"
#include "api/page_region.h"
#include "foundation/mem_heap.h"

namespace qel {

constexpr int kColumnWidthCount = 1024;
constexpr int32_t kGridNoLeft = 28672;

// Slot lefts of the table row at line *index (from 1); *index moves past the
// row. lefts has RegionTabCount + 1 entries.
void TableRowSlotsGet(const PageRegion* region, uint16_t* index, std::vector<int32_t>& lefts);
// The column of every slot (RegionTabCount + 1 entries).
void TableColumnsNumber(const PageRegion* region, std::vector<uint16_t>& columns);
// widths[column] = the widest text of the column in characters (1024 columns).
void RegionTableWidths(const PageRegion* region, int32_t scale_x, uint16_t* widths);
Status TableColumnWidthsGet(PageRecord* page, uint16_t* widths);

struct TableCell {
    uint16_t line;   // the region line (from 1) that fills it
    uint16_t place;  // the visual line within the row
    uint16_t first_column;
    uint16_t last_column;
    TableCell* next;   // to the right; a row record: its first cell
    TableCell* below;  // stacked in the same cell; a row record: the next row
};

struct TableGrid {
    TableCell* rows;  // row records, linked by `below`
    std::vector<int32_t> lefts;  // column lefts, lefts[columns] = 28672
    uint16_t columns;
    uint16_t row_count;
};
// Builds the grid of a table region; cells come from the heap.
Status ExportTableGridBuild(const PageRegion* region, TableGrid* grid, MemHeapId heap);
void TableRowSpansFix(TableCell* row);

}  // namespace qel
