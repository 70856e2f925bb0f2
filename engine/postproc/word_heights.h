// Word heights, character case rules and join marks: the cap height and
// x-height of each word that the case and mark decisions compare against;
// the case of letters whose capital and small forms look alike; small marks;
// and the join field that tells how a word's first and last characters may
// attach to its neighbours.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// Join field of a word.
constexpr uint16_t kJoinFirstMask = 0x000F;
constexpr uint16_t kJoinLastMask = 0x00F0;
constexpr uint16_t kJoinBracketInside = 0x0100;
constexpr uint16_t kJoinApostrophes = 0x0800;
constexpr uint16_t kJoinOneMask = 0xF000;
constexpr uint16_t kJoinOneColon = 0x3000;
constexpr uint16_t kJoinOneQuote = 0x4000;

// 1 on the baseline, -1 descending, 0 neither.
int CharBaselineKind(uint8_t code);
void WordHeightProfileMeasure(PostProcContext* context, WordWorkBuffer* b, WordRecord* word);
void DigitHeightMeasure(const WordRecord* word, PostProcContext* context);
void WordBaselineMeasure(const REPage* page, WordRecord* word);
// The per-word case rules and join marks of the pass.
void WordCharRulesApply(WordWorkBuffer* b, PostProcContext* context, WordRecord* word);
// The rules of one glyph; *glyph may become another record (a mark merge).
void GlyphCaseRulesApply(WordWorkBuffer* b, PostProcContext* context, GlyphRecord** glyph,
                         WordRecord* word);
// Whether the glyph is an at sign by its ring and its place between small
// letters, whatever the classifier read.
bool AtSignGlyphIs(const PostProcContext* context, const GlyphRecord* glyph);
// The accented letter whose accent the glyph's drawing shows, when the code
// read carries another accent, or is the plain letter with such an
// alternate or, in the word (its buffer's heights) where an accent stands,
// under a stroke accent (an i only with its i diaeresis alternate, under
// two dots); 0 to keep the code. Without a buffer the word's heights are
// unknown.
uint8_t AccentRead(const PostProcContext* context, const GlyphRecord* glyph,
                   const WordWorkBuffer* buffer = nullptr, const WordRecord* word = nullptr);
// Joins dot pieces of an i's diaeresis cut off as marks of their own to the
// i (*glyph becomes the joined glyph); false when nothing was joined.
bool DiaeresisPiecesJoin(PostProcContext* context, GlyphRecord** glyph, WordRecord* word);
void WordJoinMarksSet(WordWorkBuffer* b, PostProcContext* context, GlyphRecord* glyph,
                      WordRecord* word);
void GlyphGroupsCaseApply(PostProcContext* context);
// 1 capital, 0 unsure, -1 small.
int CaseByNeighbourLines(const WordWorkBuffer* b, const PostProcContext* context,
                         const GlyphRecord* glyph, const WordRecord* word);
int TopSpeckRows(const PostProcContext* context, const GlyphRecord* glyph);

}  // namespace qel
