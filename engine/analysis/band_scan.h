// The first pass of page analysis: the page image is read once, row by row,
// and its ink turned into Blob rectangles (byte columns and rows) kept sorted
// by left edge. While it scans it counts one-pixel specks, reports solid black
// runs and long vertical ink to box building and hands flat blobs to the
// rule-chain finder. One step scans at most half an image band.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

// A blob shorter than this many rows counts as flat for the rule-chain finder.
constexpr int32_t kFlatBlobRows = 10;
// A triad check with this many specks since the last one is a noisy stretch.
constexpr uint16_t kNoisySpecks = 40;

// Allocates the three column arrays and the two speck arrays from the
// context's heap (throws when they cannot be had) and clears them.
void ColumnArraysAlloc(LayoutContext* context);
void ColumnArraysClear(LayoutContext* context);

// One step of the first pass from the scan row; advances the scan row.
void BandRowsScan(LayoutContext* context);
// Scans one row (starting at the area's left byte column) as the scan row.
void RowScan(LayoutContext* context, const uint8_t* row);
void GapColumnsClose(LayoutContext* context, int32_t first, int32_t last);
void ColumnRunClose(LayoutContext* context, int32_t first, int32_t last);
void ColumnGroupClose(LayoutContext* context, int32_t first, int32_t top, int32_t last);
void BlobCreate(LayoutContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom);
void NewBlobInsert(LayoutContext* context, Blob* blob);
void BlobListInsert(LayoutContext* context, Blob* blob);
void NewBlobsMerge(LayoutContext* context);
void RowTriadCheck(LayoutContext* context);

// Open-column state of one byte column: whether an ink stretch is open, the
// row it opened at, and the row a closed stretch closed at (-1 for never).
bool ColumnIsOpen(const LayoutContext* context, int32_t column);
int32_t ColumnStartRow(const LayoutContext* context, int32_t column);
int32_t ColumnClosedRow(const LayoutContext* context, int32_t column);

// The rescan of the picture regions for the blobs inside each.
void PictureRegionsBlobScan(LayoutContext* context);
void RegionRowsScan(LayoutContext* context, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);
void RegionBlobsFilter(LayoutContext* context, PictureRegion* region);

// Fixed points where later passes may look at the lists; they do nothing.
void LayoutHookContext(LayoutContext* context);
void LayoutHookList(LayoutContext* context, void* list);

}  // namespace qel
