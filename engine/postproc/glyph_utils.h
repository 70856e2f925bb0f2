// Glyph and word utilities of post-processing: bitmap ownership, boxes, new
// glyphs merged from a run of glyphs, the alternates test, the verify-needed
// test, string comparison, and the trial merge and split of words through
// WordVerify.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// 0 when the glyph's bitmap is that of its previous or next glyph (pieces of
// one cut bitmap), else 1.
int GlyphOwnsBitmap(const GlyphRecord* glyph);
// The glyph's bottom lies clearly under that of its previous or next glyph
// (a glyph of its own image).
bool ReachesUnderNeighbour(const GlyphRecord* g);
QelRect RectUnion(const QelRect& a, const QelRect& b);
// The word's rectangle becomes the union of its glyphs' rectangles.
void WordBoxUpdate(WordRecord* word);
// The number of glyphs in the word's list.
int WordGlyphsCount(const WordRecord* word);
GlyphRecord* WordLastGlyph(const WordRecord* word);
// ORs the bitmaps of the glyphs from first up to (not including) after into
// the new glyph's bitmap at their offsets.
void GlyphBitmapsOr(GlyphRecord* fresh, const GlyphRecord* first, const GlyphRecord* after,
                    const PostProcContext* context);
// A new glyph of the page's record heap whose box and bitmap are those of the
// run first..last; null when the run is too large (21 or more bytes wide, 160
// or more rows) or no memory can be had. Score and code from the first glyph.
GlyphRecord* GlyphsMergeNew(PostProcContext* context, GlyphRecord* first, GlyphRecord* last);
// The glyph and its next merged into one glyph linked in their place; null
// when refused (nothing changed).
GlyphRecord* GlyphPairJoin(PostProcContext* context, GlyphRecord* glyph);
// The same for a glyph of the word: its first glyph and glyph count follow.
GlyphRecord* WordGlyphPairJoin(PostProcContext* context, WordRecord* word, GlyphRecord* glyph);
// A copy of the glyph (same box, bitmap and fields) linked after it; null
// when no record can be had.
GlyphRecord* GlyphCopyAfter(PostProcContext* context, GlyphRecord* glyph);
// The alternates test of a see-alternates glyph: 1 when it was given a code
// (and *props its properties), 0 when its alternates fit no class.
int AltsToClassCode(const PostProcContext* context, GlyphRecord* glyph, uint8_t* props);
// Whether the glyph needs its verifier (entry_number 0: no entry).
int GlyphNeedsVerify(int entry_number, uint8_t score_limit, const GlyphRecord* glyph,
                     const PostProcContext* context, const WordWorkBuffer* b);
int WordStringCompare(const uint8_t* a, const uint8_t* b);
// 1 when the current glyph is lower than the mean of the word's heights.
int ShortGlyphTest(const WordWorkBuffer* b);
// Trial merge of two neighbour words through WordVerify; 1 when the merged
// word spells one dictionary word. The words are left as they were.
int WordsJoinTest(WordRecord* first, WordRecord* second, PostProcContext* context);
// Trial cut of the word after the glyph; 1 when both parts verify. The word
// is left as it was.
int WordSplitTest(GlyphRecord* glyph, WordRecord* word, PostProcContext* context);
void BlockMarkCount(REBlock* block);
// A new word record of the page's record heap, a copy of the given one.
WordRecord* WordRecordNew(PostProcContext* context, const WordRecord* copy_of);
void WordRecordFree(PostProcContext* context, WordRecord* word);
// The word's baseline offset kept at the same height after its top moved.
void WordBaselineKeep(WordRecord* word, int old_top);

}  // namespace qel
