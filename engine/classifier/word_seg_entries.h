// The segmentation entries of a word being recognized: one entry per glyph
// that says whether the glyph stays as read or is open, and which
// segmentation alternatives exist for it (the glyph itself, or records made
// from a matching glyph sample of the page); the per-glyph checks that
// decide; and the symbol classifier against the database's symbol set.
#pragma once

#include <cstdint>

#include "classifier/classifier_state.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_samples.h"
#include "qel.h"

namespace qel {

constexpr int kSegAlternatives = 4;

struct WordSegEntry {
    uint8_t state;  // 1 settled, 0 open
    uint8_t alt_count;
    uint8_t alt_current;
    uint8_t alt_link;
    uint8_t entry_flags;  // kEntryDoubtful, kEntryLigatureUnconfirmed
    uint8_t alt_chosen;   // 255 none
    uint8_t alt_marked;
    uint8_t code_pos;
    GlyphRecord* glyph;
    GlyphRecord* alt_first[kSegAlternatives];
    uint8_t alt_length[kSegAlternatives];
    GlyphSample* new_sample;
    GlyphSample* match_sample;
    void* seg_state;
};

constexpr uint8_t kEntryDoubtful = 0x01;
constexpr uint8_t kEntryLigatureUnconfirmed = 0x20;
// Flags of the builds.
constexpr uint16_t kSegConsultSamples = 0x100;
constexpr uint16_t kSegNoSamples = 0x200;
constexpr uint16_t kSegFinalLOpen = 0x004;

// Fills one entry per glyph of the word (the caller's array holds
// word->glyph_count entries); answers their number, 0 for a word whose glyph
// chain is longer than its count (nothing is written then).
uint16_t WordSegEntriesBuild(REPage* page, WordRecord* word, WordSegEntry* entries,
                             uint16_t flags, uint16_t* unknown_count, uint16_t* open_count,
                             uint16_t* l_position);
uint16_t WordSegEntriesRebuild(REPage* page, WordRecord* word, WordSegEntry* entries,
                               uint16_t flags, uint16_t* unknown_count, uint16_t* open_count);

// The glyph against the symbol set (FontSlot 2) with the acceptance rules;
// 127 when nothing fits. *score receives the best total (255 at most).
uint8_t SymbolClassify(REPage* page, GlyphRecord* glyph, uint8_t* score);
// The same with the glyph's features as GlyphRecognize kept them: used
// instead of extracting them again when they were made at the line's size.
uint8_t SymbolClassify(REPage* page, GlyphRecord* glyph, uint8_t* score, const KeptFeatures* kept);
// 169, 180 or 184, else 127 with score 255.
uint8_t SymbolMarkClassify(GlyphRecord* glyph, uint8_t* score);
// 1 when the page's samples settle the glyph.
int SymbolSegEntryUpdate(REPage* page, WordRecord* word, GlyphRecord* glyph,
                         WordSegEntry* entry);

// The checks the builds run, usable on their own.
uint8_t WordWorstScore(const WordRecord* word);
uint16_t LowLetterCount(const WordRecord* word);
bool CandidatesAllCode(const ClassCandidate* list, uint16_t n, uint8_t code);
bool QuestionMarkShape(const GlyphRecord* glyph);
uint8_t LetterVowelClass(const GlyphRecord* glyph);
uint16_t MidRowRunsCount(const GlyphRecord* glyph);
// 1 when the match's reading differs from the glyph's (noted in the match).
int SampleConflictNote(GlyphSample* match, const REPage* page, const GlyphRecord* glyph,
                       uint8_t c1);
// Records for the glyph from a matching sample's reading, linked in order;
// the first, or null. *count receives their number.
GlyphRecord* GlyphChainFromSample(REPage* page, const GlyphRecord* glyph,
                                  const GlyphSample* match, uint8_t d, uint8_t* count);

}  // namespace qel
