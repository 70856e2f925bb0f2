// Large objects: the tall blobs of a page grown into objects by absorbing the
// blobs really connected to them, then sorted into picture candidates,
// graphics, bars (vertical rules) or back into the blobs when they are text.
// Also the speck area of noisy pages and the dash test of flat chains.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"

namespace qel {

void LargeObjectsGrow(LayoutContext* context);
// Blobs added to the object this round.
int ObjectGrow(LayoutContext* context, LayoutNode* object);
bool BlobJoinsObject(LayoutContext* context, const LayoutNode* object, const Blob* blob);
bool BlobsConnected(LayoutContext* context, const Blob* m, const Blob* b);
bool EdgeSeparatedLeft(LayoutContext* context, const Blob* a, const Blob* b);
bool EdgeSeparatedRight(LayoutContext* context, const Blob* a, const Blob* b);
int LargeObjectTest(LayoutContext* context, const LayoutNode* object);
void GraphicDenseMark(LayoutNode* graphic);
void BarBlobAdd(LayoutContext* context, Blob* blob);
void BarNarrowBlobsTake(LayoutContext* context, LayoutNode* bar);

// Bars take their broken pieces; bars that are letter strokes go back to the
// blobs.
void BarsDissolve(LayoutContext* context);
int BarPiecesTake(LayoutContext* context, LayoutNode* bar);
bool BlobJoinsBar(LayoutContext* context, const LayoutNode* bar, const Blob* blob);
bool BarIsStroke(const LayoutContext* context, const LayoutNode* bar);

// The area where single-pixel specks concentrate, or null. Specks spread
// evenly over the whole page give no area.
LayoutNode* SpeckAreaFind(LayoutContext* context);
// First qualifying span of bins: *first and *end (exclusive); end <= first
// when there is none. *specks (when given) gets the span's sum, else 0.
void DenseSpanFind(const uint8_t* bins, int32_t count, uint32_t total, uint16_t bridge,
                   uint16_t min_length, int32_t* first, int32_t* end, uint32_t* specks = nullptr);
// True when the rectangle of the two spans (columns of page_columns bins,
// row groups of page_groups) is at least twice as dense in specks as the
// page, judging its share of the specks from the two spans' sums.
bool SpeckAreaConcentrated(uint32_t total, uint32_t column_specks, int32_t columns,
                           int32_t page_columns, uint32_t row_specks, int32_t groups,
                           int32_t page_groups);
void SpeckAreaBlobsTrim(LayoutContext* context);
// 0 drop, 1 kept in place, 2 trimmed on the left (re-sort it).
int SpeckBlobTrim(LayoutContext* context, Blob* blob);

// 1 when the blob's ink forms regularly spaced dashes; 0 otherwise and when
// the scratch arena cannot supply its buffer.
int DashedRuleTest(LayoutContext* context, const Blob* blob);

}  // namespace qel
