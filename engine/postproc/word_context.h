// The post-processing check of one word: the font's tables made current, the
// word's case and character profile read, each character's verifier run to
// fill the position records, a dictionary reading chosen for alphabetic
// words, and the outcome carried out on the recognition page; a narrower
// second round re-verifies single characters of mixed words as digits.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/postproc_context.h"

namespace qel {

// The buffer holds the word, its continuation word, its heights and the
// flags the pass set. Answers the application's status when it is not 0,
// else the verification's.
Status WordContextCheck(PostProcContext* context, WordWorkBuffer* b, WordRecord* word,
                        REBlock* block);
// ProfileText, the word kind and the pure-letter span; joins a line-end
// hyphenated word with its continuation.
void WordProfileBuild(PostProcContext* context, WordWorkBuffer* b);
// The verifiers over the word and the steps after them. Answers the last
// status a verifier returned (0 also for a word too long to check).
Status GlyphRulesApply(PostProcContext* context, WordWorkBuffer* b);
// Whether the word opens with a sign that capitals read badly as, before a
// small letter ("@arch"): such a word goes through the check however sure
// its glyphs were read.
bool WordOpensWithSign(const WordRecord* word);
// A word still ending, after its check, in a sign that hangs below the
// baseline after a small letter (closing marks may follow): no dictionary
// word took the letter it
// stands for ("Qt£" of "Qty"), and the sign never stands there. It reads y,
// the commonest letter of that shape to end a word. The buffer holds the
// word's measures.
void WordDescendingSignEndFix(const WordWorkBuffer* b, WordRecord* word);
// Such a word goes to the check, where a dictionary word may take the
// letter ("<ta§>," is "<tag>,").
bool WordEndsInDescendingSign(const WordWorkBuffer* b, const WordRecord* word);
// A capital after a small letter, before another or closing the word: the
// word goes to the check, which may read it as letters that touch.
bool WordHasInnerCapital(const WordRecord* word);
// A stem and an arch standing against each other where worn print broke an
// h or an n in two ("tire", "arid"): the word goes to the check, which may
// read them as one letter. The buffer holds the word's measures.
bool WordHasBrokenLetter(const PostProcContext* context, const WordWorkBuffer* b,
                         const WordRecord* word);
// The second round of a mixed word read as numeric.
Status WordDigitPass(PostProcContext* context, WordWorkBuffer* b);

}  // namespace qel
