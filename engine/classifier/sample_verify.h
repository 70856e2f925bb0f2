// Page step 1 of the word pass: the page's glyph samples that are not
// settled yet (and a few kinds always looked at again) are weighed against
// what the page says of their image: the candidates of its shape key, the
// alternates its places were given, and whether a new reading makes the
// words of its places verify. A sample that passes is settled; one that
// fails is relabelled and the reading reaches every place of its image.
// Rejected pieces are read again as single characters, a few two-character
// images become one character ('y', '%', '?'), and commas and periods whose
// places were read as ';' or ':' become those.
#pragma once

#include <cstdint>

#include "classifier/glyph_edit.h"
#include "classifier/glyph_samples.h"

namespace qel {

constexpr uint8_t kCodeLookalikeLI1 = 191;
constexpr uint8_t kCodeQuoteMark = 176;  // , ' `
// Shape-key candidates below this many are each tried when no vote chose.
constexpr int kFewCandidatesForAll = 4;
// The most codes page step 1 tries at the places of one sample: the fresh
// reading of a rejected piece, then the two voted codes and the few
// candidates (or one code every place agrees on).
constexpr int kVerifyCodeTriesPerSample = 1 + 2 + (kFewCandidatesForAll - 1);

// Bit of a word verification's answer: the word verified only by taking
// glyphs' alternates or rejects into account.
constexpr uint16_t kVerifiedThroughAlternates = 0x0001;

// Whether a glyph of the word outside first..last may read as a letter the
// verifier chooses: a reject, or a glyph with a letter among its
// alternates. A verification with kVerifiedThroughAlternates then read
// another word than the one the run stands in.
bool WordLettersOpenOutside(const REPage* page, const WordRecord* word, const GlyphRecord* first,
                            const GlyphRecord* last);

// The alternates string a place of a rejected piece gets when the piece's
// image was read again without settling: the codes of `read`, each once; a
// 207 glyph (which reads its string's first code) keeps that code first, so
// that the place reads as before.
void PlaceStringMerge(const REPage* page, const GlyphRecord* place, const uint8_t* read,
                      uint8_t* out);

// Page step 1 over every group of a font.
void SampleVerifyPass(REPage* page);
// 1 when the shape key settled the sample, else 0.
int SampleVerify(REPage* page, GlyphSample* sample);

// Whether the sample's own place is still in its word.
bool SampleOwnPlaceValid(const GlyphSample* sample);
// The glyph's character: its code, the first alternate for a 207 glyph.
uint8_t GlyphCharacter(const REPage* page, const GlyphRecord* glyph);
// Every place of the sample, its own first: (word, glyph) pairs still in
// their words. Visit returns nothing.
template <typename Visit>
void SamplePlacesVisit(GlyphSample* sample, bool own, Visit visit);

// The first two codes of the alternates of every valid place, tallied over
// two slots (the larger vote first); answers the number of places counted
// (the own place and the valid occurrences).
uint16_t SampleAlternatesTally(REPage* page, GlyphSample* sample, uint8_t codes[2],
                               uint8_t votes[2]);
// Tries code a at every valid place: 0 none verified, 1 verified in one
// reading context, 255 in differing contexts. *out: the code the last
// accepted place reads; *count: the places accepted (at most 255).
uint8_t SampleCodeTry(REPage* page, GlyphSample* sample, uint8_t a, uint8_t* out, uint8_t* count);
// Whether a word's flags after a trial make it speak for the tried code: a
// suspect word that verified, or a word accepted in doubt that now verifies
// without doubt.
bool WordTrialAcceptable(uint16_t flags_after, uint16_t flags_before);
bool CodesCompatible(uint8_t a, uint8_t b);
// The filled occurrence slots; *good those valid in words not suspect.
uint16_t SampleOccurrencesCount(const GlyphSample* sample, uint16_t* good);

void SampleRelabelByVote(REPage* page, GlyphSample* sample, const uint8_t* candidates, uint16_t k,
                         uint16_t good);
// A rejected piece read again; its code, 127 when nothing was read.
uint8_t SampleSegmentRecognize(REPage* page, GlyphSample* sample);
void SamplePairRecheck(REPage* page, GlyphSample* sample);
void SamplePercentMerge(REPage* page, GlyphSample* sample);
void SampleMarkRecheck(REPage* page, GlyphSample* sample);
// The valid places where the pair's image read as `code` makes its word
// verify (each place put back afterwards).
uint16_t SamplePairOccurrencesTry(REPage* page, GlyphSample* sample, uint8_t code);

// Heights in pixels of a glyph that stands as a fraction's numerator (before
// a '/'), its denominator (after one), or a low glyph after a '/'; 0 when
// it does not.
int FractionNumeratorFits(const WordRecord* word, const GlyphRecord* g);
int FractionDenominatorFits(const WordRecord* word, const GlyphRecord* g);
int SlashFollowerLow(const WordRecord* word, const GlyphRecord* x);

template <typename Visit>
void SamplePlacesVisit(GlyphSample* sample, bool own, Visit visit) {
    if (own && SampleOwnPlaceValid(sample)) {
        visit(sample->word, sample->glyph);
    }
    for (SampleOccurrenceBlock* b = sample->occurrences; b != nullptr; b = b->next) {
        for (int i = 0; i < kOccurrencesPerBlock; ++i) {
            WordRecord* w = b->words[i];
            GlyphRecord* g = b->glyphs[i];
            if (w != nullptr && g != nullptr && WordHasGlyph(w, g)) {
                visit(w, g);
            }
        }
    }
}

}  // namespace qel
