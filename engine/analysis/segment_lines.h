// Line segmentation: the projection path (cells cut at blank pixel columns of
// each part of a located line), the general path (connected components
// followed along the baselines of the printed lines inside a located line),
// and the line-record services both paths and word spacing share.
#pragma once

#include <cstdint>

#include "analysis/layout_context.h"
#include "analysis/layout_node.h"
#include "analysis/segment.h"

namespace qel {

// mode 1: draft quality.
Status LineSegmentProjection(const LayoutNode* line, uint16_t mode, WordRecord** out);
Status LinePartProjectionCut(const LayoutNode* part, uint16_t mode, GlyphRecord** out);
Status LineSegmentGeneral(const LayoutNode* line, WordRecord** out);
// 1 when the general path should redo a projection-path record.
int LineNeedsGeneralPath(WordRecord* record);
// Rebuilds a tall glyph cut into pieces by overlapping line records.
Status LineRecordsStackCheck(WordRecord** first);
// Splits the record's wide glyphs into their components: 0, kSegNothingLeft
// when no glyph is left, or a labelling code that ends splitting.
Status LineCellsSplitWide(WordRecord* record);
// Each record through LineCellsSplitWide; emptied records are unlinked.
Status LineWordsRecheck(WordRecord** chain);
// A cell holding a letter over a short flat bar that lies under the line's
// baseline, apart from the letter by white rows and reaching under all of it,
// loses the bar and is marked underlined (glyph flag 0x40). A bar alone, or
// over a rest that is itself no taller than a bar, stays.
void LineUnderbarsStrip(WordRecord* records);
// Cuts runs of at least four low dots out of the records into leader words
// (flag 0x2000, 2 blanks before); the last found first.
Status DottedLeadersExtract(WordRecord* records, int32_t h, WordRecord** out);
// r before the first record whose left is at least r's; the record after it
// gets 2 blanks before. Answers the list.
WordRecord* WordRecordInsertByLeft(WordRecord* list, WordRecord* r);
// Gives a the union of both glyphs and one bitmap holding both (ORed); false
// when the union is over the limits or memory is short (b is then left alone).
bool GlyphBitmapsMerge(GlyphRecord* a, GlyphRecord* b);
// The glyphs of the blocks overlapping the layout's speck area lose their
// specks; emptied glyphs and records are unlinked (a block left without
// records is dropped when the lines are built).
void SpeckAreaClean(LayoutContext* layout, SegBlockChain* chains);

}  // namespace qel
