// Word merge and split corrections: the two primitive edits of the
// recognition page (WordsMerge, WordSplit) and the page-wide rules the pass
// runs once every word is verified: the join rules the character rules noted
// in each word's join field, the period and comma joins, the apostrophe
// pairs, the late word rules and the merge of adjacent suspect words.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// WordSplit after a word's last glyph: nothing to split.
constexpr Status kWordSplitNothing = 0x160A;

// Join rule results.
constexpr int kJoinNone = 0;
constexpr int kJoinedToPrevious = 1;
constexpr int kJoinedNext = 2;
constexpr int kSplitAfterMark = 3;
constexpr int kJoinedNextTwo = 4;

// Appends the following word's glyphs to the word and unlinks the following
// word (the caller corrects the line's count).
void WordsMerge(WordRecord* word, WordRecord* following);
// Splits the word after the glyph; *word becomes the new second part. Answers
// 0, kWordSplitNothing for its last glyph, or the memory manager's status
// (nothing changed).
Status WordSplit(GlyphRecord* glyph, WordRecord** word, PostProcContext* context);
// The page-wide rules; each line's word spacing runs again after its rules.
// Answers 0 or the status of a failed split of the late rules.
Status WordMergeRulesApply(REPage* page, PostProcContext* context);

// The digit gap limit of a word of cap height c on a page of this resolution.
int DigitGapLimit(int x_dpi, int cap_height);
// The digit-pair test between two glyphs.
bool DigitPairJoins(const GlyphRecord* left, const GlyphRecord* right, int limit, int pitch,
                    int cap);

int NumberJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
               PostProcContext* context);
int CloseJoin(WordRecord** word, WordRecord* prev, int direction);
int DigitsJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
               PostProcContext* context);
int BracketJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction);
int ZeroJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction);
int ShortWordJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
                  PostProcContext* context);
int TightJoin(WordRecord** word, WordRecord* prev, int direction);
int DigitPitchJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
                   PostProcContext* context);
int DigitOneJoin(GlyphRecord* glyph, WordRecord** word, WordRecord* prev, int direction,
                 PostProcContext* context);
int OneGlyphJoin(WordRecord** word, WordRecord* prev);
int BracketSplit(PostProcContext* context, WordRecord** word);
Status WordJoinRulesApply(WordRecord** word, WordRecord* prev, PostProcContext* context);
int PunctuationJoin(GlyphRecord* mark, WordRecord** word, RELine* line, PostProcContext* context);
void PunctuationJoinsApply(PostProcContext* context);
void ApostrophePairsMerge(PostProcContext* context, WordRecord* word, REBlock* block);
Status WordLateRules(PostProcContext* context, WordRecord** word);
void SuspectWordsMerge(REPage* page, PostProcContext* context);

}  // namespace qel
