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

// The area where single-pixel specks concentrate, or null.
LayoutNode* SpeckAreaFind(LayoutContext* context);
// First qualifying span of bins: *first and *end (exclusive); end <= first
// when there is none.
void DenseSpanFind(const uint8_t* bins, int32_t count, uint32_t total, uint16_t bridge,
                   uint16_t min_length, int32_t* first, int32_t* end);
void SpeckAreaBlobsTrim(LayoutContext* context);
// 0 drop, 1 kept in place, 2 trimmed on the left (re-sort it).
int SpeckBlobTrim(LayoutContext* context, Blob* blob);

// 1 when the blob's ink forms regularly spaced dashes; 0 otherwise and when
// the scratch arena cannot supply its buffer.
int DashedRuleTest(LayoutContext* context, const Blob* blob);

}  // namespace qel
