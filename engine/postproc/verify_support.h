// Helpers shared by the character verifiers: the position record being
// written, the entry's candidates, the shape result and the standard
// candidate list.
#pragma once

#include <cstdint>
#include <span>

#include "postproc/postproc_context.h"
#include "postproc/shape_tests.h"
#include "postproc/verifiers.h"

namespace qel::verify {

inline PositionRecord& Rec(WordWorkBuffer* b) {
    return b->rec[b->pos];
}
inline bool Alpha(const WordWorkBuffer* b) {
    return (b->kind & kKindAlpha) != 0;
}
inline bool Numeric(const WordWorkBuffer* b) {
    return (b->kind & (kKindNumeric | kKindSigned)) != 0;
}
inline bool Switch(const WordWorkBuffer* b) {
    return b->shape_switch != 0;
}
inline bool Caps(const WordWorkBuffer* b) {
    return (b->flags & kWorkCaps) != 0;
}
inline void TextSet(WordWorkBuffer* b, uint8_t code) {
    if (b->text_at < kWordCharsMax) {
        b->text[b->text_at] = code;
    }
    b->cur_char = code;
}
inline uint8_t Props(const PostProcContext* c, uint8_t code) {
    return c->char_props[code];
}
// Whether the current position lies outside the span of pure letters.
inline bool OutsideLetters(const WordWorkBuffer* b) {
    return b->first_letter == 255 || b->pos < b->first_letter || b->pos > b->last_letter;
}
// The word whose glyph is being verified (the continuation word while it is
// walked).
const WordRecord* CurrentWord(const WordWorkBuffer* b);

// The entry's candidate i (ordinary candidates first, then digit, currency).
const uint8_t* EntryCodes(const PostProcContext* c, const CandidateEntry* e, int i);
uint8_t EntryWeight(const PostProcContext* c, const CandidateEntry* e, int i);
// The digit and currency alternatives, 0 when the entry has none.
uint8_t EntryDigit(const PostProcContext* c, const CandidateEntry* e);
uint8_t EntryCurrency(const PostProcContext* c, const CandidateEntry* e);

// Appends with an explicit confidence; false when the record is full or
// holds the same codes.
bool CandAdd(PositionRecord& r, const uint8_t* codes, int n, uint8_t conf);
bool CandAddCode(PositionRecord& r, uint8_t code, uint8_t conf);
// The falling confidence of the next alternative offered for a reject or a
// class: 255, 250, ...
uint8_t RampConfidence(const PositionRecord& r);
// Appends readings of one to three characters each at the falling
// confidences; the position then takes readings of up to three characters,
// offered as a reject's (none of them costs a penalty).
void ReadingsAdd(PositionRecord& r, std::span<const char* const> readings);
void RecordAlone(WordWorkBuffer* b, uint8_t code);
void RecordClear(PositionRecord& r);

// The shape result of the current glyph for a code (no opinion with the
// switch off); answers the test's return value.
int ShapeOf(PostProcContext* c, WordWorkBuffer* b, uint8_t code, ShapeResult* out);
// The entry's strong candidates with ramp confidences (skip: an index left
// out, -1 none).
void StrongCandidatesAdd(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e,
                         int skip);
// The weak ones from index from on, as many as the record and the weak count
// allow, each kept when the shape allows it (shape null: all); their number
// is the record's costly count.
void WeakCandidatesAdd(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e,
                       const ShapeResult* shape, int from, int skip);
// Standard candidates: the current character, the strong candidates and the
// allowed weak ones (shape may be null: every weak one allowed).
void StandardCandidates(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e,
                        const ShapeResult* shape);
// The strong candidates and as many weak ones as fit into ten, unfiltered;
// the weak ones count as costly.
void AllCandidates(PostProcContext* c, WordWorkBuffer* b, const CandidateEntry* e);
// Pair weight of two small letters (0 when either is not one).
int PairWeight(const PostProcContext* c, uint8_t a, uint8_t b);
// The font's width ratio of a code for the word's slant; 0 unknown.
int WidthRatio(const PostProcContext* c, const WordWorkBuffer* b, uint8_t code);

}  // namespace qel::verify
