// The per-character verifiers: each looks at the current glyph of the word
// under check, with its neighbours and the shape tests, and writes the
// position record of the current position (candidate readings, confidences,
// flags); many also rewrite the character in WordText when the context leaves
// no doubt. The candidate entry of the code names its verifier. All answer 0
// unless a glyph split cannot get its record.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"
#include "postproc/char_rules.h"

namespace qel {

struct PositionRecord;

Status GeneralVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status DigitVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status TwoLetterVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status ShortLetterVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status HookVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status LigatureVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status LongLigatureVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status CurrencyLetterVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status CurrencyVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status MarkVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status PointClassVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status ColonVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status BracketVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status StemVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status RoundVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status SingleAltVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status AsteriskVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status SlashVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status RejectVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status AlternatesVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
Status BoxVerify(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);

// Appends a candidate of up to three codes (NUL-terminated in codes) unless
// the record holds ten or the same codes already: confidence 255 for the
// first, else 5 below the one before. Answers the new count.
int GlyphCandidateAdd(PositionRecord* record, const uint8_t* codes);
int GlyphCandidateAddCode(PositionRecord* record, uint8_t code);
// The record of a hyphen (the code-8 line-end join first where it applies).
void HyphenRecordMake(WordWorkBuffer* b);

}  // namespace qel
