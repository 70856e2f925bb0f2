// Rules meeting text: at the end of the first pass every blob that touches a
// solid box (a descender through an underline, a letter standing on a table
// line) is cut loose from it; after zoning, a box just under words marks them
// underlined unless it is a frame line, and a short box beside a text line
// becomes a word of that line.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/zone.h"

namespace qel {

// Blob flag of a solid box that stays a rule: it never becomes a word.
constexpr uint16_t kBoxKeptRule = 0x0020;

// Cuts the blobs touching the solid boxes; leaves the rule pieces of all
// boxes in the new-blob list. The image is restored after each box.
void RuleTouchingBlobsCut(LayoutContext* context);
// Drops the boxes that are strokes of taller objects.
void StrokeRulesDrop(LayoutContext* context);
// Pieces of a blob whose rule rows were erased from the image, band by band
// from the top, right to left inside a band.
Blob* BlobCutAtRule(LayoutContext* context, const Blob* blob, const Blob* rule_pieces);
// True when a rule piece lies on the row and overlaps left..right.
bool RulePieceAt(const Blob* rule_pieces, int32_t row, int32_t left, int32_t right);

// After zoning: flags the words lying on a solid box underlined, unless the
// box is a frame line. Boxes of rejected grids are left out.
void UnderlinesMark(LayoutContext* context);
// The narrow horizontal rules of the first pass join the solid boxes: a box
// touching one takes its rectangle, else a copy goes at the front.
void FirstPassRulesMerge(LayoutContext* context);
// A narrow box just beside a text line (a dash, a blank to fill in) leaves
// the solid boxes and becomes a word of that line.
void ShortRulesIntoLines(LayoutContext* context);

// True when x's ends lie within 4 byte columns of left and right.
bool ExtentsAlike(const Blob* x, int32_t left, int32_t right);
// 1 when the box is a frame line rather than an underline: an alike box lies
// 21 to 299 rows from it and the blocks between them do not reach both ends.
int FrameRuleTest(LayoutContext* context, const Blob* rule);
// Flags the words of the zone's blocks that the box underlines.
void UnderlineWordsMark(LayoutContext* context, Zone* zone, const Blob* rule);
// Flags every word of every line of the block underlined.
void BlockUnderline(LayoutNode* block);
// Puts the word at the front of the line's words when it lies left of the
// line, else at the end; the line grows to include it.
void LineWordAppend(LayoutNode* line, LayoutNode* word);

}  // namespace qel
