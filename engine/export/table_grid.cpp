#include "export/table_grid.h"

#include <algorithm>

#include "api/page_region_list.h"
#include "export/export_order.h"
#include "export/export_page.h"

namespace qel {

void TableRowSlotsGet(const PageRegion* region, uint16_t* index, std::vector<int32_t>& lefts) {
    lefts.assign(RegionTabCount(region) + 1u, 0);
    uint16_t last = ParagraphLast(region, *index);
    for (uint16_t i = *index; i <= last; ++i) {
        const PageLine* line = LineAt(region, i);
        uint16_t slot = LineSlot(region, line);
        int32_t left = LineEdge(line, kLeft);
        if (lefts[slot] == 0 || left < lefts[slot]) {
            lefts[slot] = left;
        }
    }
    *index = static_cast<uint16_t>(last + 1);
}

void TableColumnsNumber(const PageRegion* region, std::vector<uint16_t>& columns) {
    uint16_t stops = RegionTabCount(region);
    columns.assign(stops + 1u, 0);
    if (stops == 0) {
        return;
    }
    std::vector<int32_t> lefts;
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    while (i <= n) {
        if (!LineHas(LineAt(region, i), kLineTableRow)) {
            i = static_cast<uint16_t>(ParagraphLast(region, i) + 1);
            continue;
        }
        TableRowSlotsGet(region, &i, lefts);
        // Used slots numbered left to right: the column of a slot is the
        // largest it takes in any row, never less than one used before it.
        std::vector<uint16_t> used;
        for (uint16_t s = 0; s <= stops; ++s) {
            if (lefts[s] != 0) {
                used.push_back(s);
            }
        }
        std::stable_sort(used.begin(), used.end(),
                         [&](uint16_t a, uint16_t b) { return lefts[a] < lefts[b]; });
        uint32_t k = 0;
        for (uint16_t s : used) {
            if (k > columns[s]) {
                columns[s] = static_cast<uint16_t>(std::min<uint32_t>(k, 0xFFFF));
            } else if (k < columns[s]) {
                k = columns[s];
            }
            ++k;
        }
    }
}

void RegionTableWidths(const PageRegion* region, int32_t scale_x, uint16_t* widths) {
    std::vector<uint16_t> columns;
    TableColumnsNumber(region, columns);
    std::vector<int32_t> lefts;
    uint16_t n = LinesOf(region);
    uint16_t i = 1;
    while (i <= n) {
        if (!LineHas(LineAt(region, i), kLineTableRow)) {
            i = static_cast<uint16_t>(ParagraphLast(region, i) + 1);
            continue;
        }
        uint16_t first = i;
        TableRowSlotsGet(region, &i, lefts);
        for (uint16_t k = first; k < i; ++k) {
            const PageLine* line = LineAt(region, k);
            uint16_t slot = LineSlot(region, line);
            int32_t width = 4;
            if (slot != 0 || LineHas(line, kLineRowContinues)) {
                width = LineCharCount(line);
            }
            if (slot != 0) {
                for (size_t later = slot + 1u; later < lefts.size(); ++later) {
                    if (lefts[later] != 0 && lefts[later] < LineEdge(line, kRight)) {
                        width = Scaled(lefts[later] - LineEdge(line, kLeft), scale_x) / 40;
                        break;
                    }
                }
            }
            uint16_t column = columns[slot];
            if (column < kColumnWidthCount && width > widths[column]) {
                widths[column] = static_cast<uint16_t>(std::min<int32_t>(width, 0xFFFF));
            }
        }
    }
}

Status TableColumnWidthsGet(PageRecord* page, uint16_t* widths) {
    int32_t sx = PageScaleX(page);
    uint16_t count = PageRegionCount(page, kAllRegionList);
    auto each_text_region = [&]() {
        for (uint16_t n = 1; n <= count; ++n) {
            const PageRegion* region = PageRegionGet(page, n, kAllRegionList);
            if (region != nullptr && !RegionIsPicture(region)) {
                RegionTableWidths(region, sx, widths);
            }
        }
    };
    if (PageLocateStateGet(page) == kLocateMethod2) {
        each_text_region();
        return kOk;
    }
    ScratchHeap heap;
    Status st = heap.Create(4096, 4096);
    if (st != kOk) {
        return st;
    }
    ColumnBox* bands = nullptr;
    st = ColumnOrderBuild(heap.id(), page, &bands);
    if (st != kOk) {
        return st;
    }
    if (ColumnOrderIsIrregular(page, bands)) {
        each_text_region();
        return kOk;
    }
    for (ColumnBox* band = bands; band != nullptr; band = band->next) {
        for (ColumnBlock* block = band->first; block != nullptr; block = block->next) {
            for (RegionBox* box = block->first; box != nullptr; box = box->next) {
                const PageRegion* region = PageRegionGet(page, box->region, kAllRegionList);
                if (region != nullptr && !RegionIsPicture(region)) {
                    RegionTableWidths(region, sx, widths);
                }
                if (box == block->last) {
                    break;
                }
            }
        }
    }
    return kOk;
}

void TableRowSpansFix(TableCell* row) {
    for (TableCell* cell = row->next; cell != nullptr; cell = cell->next) {
        uint16_t end = cell->last_column;
        for (TableCell* c = cell->below; c != nullptr; c = c->below) {
            end = std::max(end, c->last_column);
        }
        if (cell->next != nullptr && cell->next->first_column > 0 &&
            end > cell->next->first_column - 1) {
            end = static_cast<uint16_t>(cell->next->first_column - 1);
        }
        if (end < cell->first_column) {
            end = cell->first_column;
        }
        for (TableCell* c = cell; c != nullptr; c = c->below) {
            c->last_column = end;
        }
    }
}

Status ExportTableGridBuild(const PageRegion* region, TableGrid* grid, MemHeapId heap) {
    std::vector<uint16_t> columns;
    TableColumnsNumber(region, columns);
    uint16_t n = LinesOf(region);
    uint16_t m = 0;
    for (uint16_t c : columns) {
        m = std::max(m, c);
    }
    grid->lefts.assign(m + 2u, kGridNoLeft);
    for (uint16_t i = 1; i <= n; ++i) {
        const PageLine* line = LineAt(region, i);
        uint16_t col = columns[LineSlot(region, line)];
        grid->lefts[col] = std::min<int32_t>(grid->lefts[col], LineEdge(line, kLeft));
    }
    grid->lefts[m + 1u] = kGridNoLeft;
    grid->rows = nullptr;
    grid->row_count = 0;
    TableCell* row = nullptr;
    TableCell* row_tail = nullptr;
    std::vector<TableCell*> current(m + 1u, nullptr);
    uint16_t place = 0;
    for (uint16_t i = 1; i <= n; ++i) {
        const PageLine* line = LineAt(region, i);
        const PageLine* before = i > 1 ? LineAt(region, static_cast<uint16_t>(i - 1)) : nullptr;
        bool new_row = i == 1 || (LineHas(line, kLineRowStart) &&
                                  !LineHas(before, kLineRowContinues));
        if (new_row) {
            TableCell* r = nullptr;
            Status st = MemHeapAllocRecord(heap, &r);
            if (st != kOk) {
                return st;
            }
            if (row != nullptr) {
                TableRowSpansFix(row);
                row_tail->below = r;
            } else {
                grid->rows = r;
            }
            row = r;
            row_tail = r;
            ++grid->row_count;
            std::fill(current.begin(), current.end(), nullptr);
            place = 0;
        }
        TableCell* cell = nullptr;
        Status st = MemHeapAllocRecord(heap, &cell);
        if (st != kOk) {
            return st;
        }
        cell->line = i;
        cell->place = place;
        if (!LineHas(line, kLineRowContinues)) {
            ++place;
        }
        uint16_t col = columns[LineSlot(region, line)];
        cell->first_column = col;
        if (current[col] == nullptr) {
            TableCell* at = row;  // insert after the cells whose first column is not greater
            while (at->next != nullptr && at->next->first_column <= col) {
                at = at->next;
            }
            cell->next = at->next;
            at->next = cell;
        } else {
            TableCell* bottom = current[col];
            while (bottom->below != nullptr) {
                bottom = bottom->below;
            }
            bottom->below = cell;
        }
        current[col] = cell;
        uint16_t last = col;
        while (last + 1u <= m && grid->lefts[last + 1u] <= LineEdge(line, kRight)) {
            ++last;
        }
        cell->last_column = last;
    }
    if (row != nullptr) {
        TableRowSpansFix(row);
    }
    grid->columns = static_cast<uint16_t>(m + 1);
    grid->row_count = static_cast<uint16_t>(grid->row_count + 1);
    return kOk;
}

}  // namespace qel
