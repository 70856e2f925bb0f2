// Page step 2 of the word pass: font by font, every glyph sample that is
// still unsettled or was seen in words that failed verification is matched
// against the page's other samples. A match that reads the same settles the
// two or, when both are weak, has their words read again; one that reads
// differently is reconciled through word verification, or the weaker image
// takes the stronger's reading. Reading again: each word holding the image
// is recognized anew with the glyph opened up, the new readings are
// tallied, and a reading the words agree on is given to the words that did
// not change and becomes the sample's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classifier/glyph_samples.h"

namespace qel {

constexpr int kTallyEntries = 5;
constexpr int kTallyReadingBytes = 10;
constexpr int kRereadCodesMax = 8;
// Walks of one font's samples in page step 2 beyond one a sample: every
// sample is handled at most once, and samples that trials add on the way
// are bounded too.
constexpr size_t kRelabelExtraWalks = 64;

// Readings of the places of one image, counted case-insensitively; a
// reading met when all five entries hold others is not counted.
struct ReadingTally {
    uint8_t readings[kTallyEntries][kTallyReadingBytes];
    uint8_t counts[kTallyEntries];

    void Add(const uint8_t* codes);
    // The first entry with the highest count, -1 when none counts.
    int Best() const;
};

void SampleRelabelPass(REPage* page);
// 1 when it acted on the sample.
int SampleCrossMatch(REPage* page, GlyphSample* sample);
void SampleAgree(REPage* page, GlyphSample* match, GlyphSample* sample, uint8_t c1, uint8_t c2);
void SampleDisagree(REPage* page, GlyphSample* match, GlyphSample* sample, uint8_t c1, uint8_t c2);
void SampleResegment(REPage* page, GlyphSample* sample);
// Reads every place of the image again; answers the words that changed.
int SampleResegmentAll(REPage* page, GlyphSample* sample);
void SampleResegmentSuspects(REPage* page, GlyphSample* sample, int mode);
// The first tallied reading that makes the sample's word verify, -1 none.
int SampleReadingsTry(REPage* page, GlyphSample* sample, ReadingTally* tally);
void SampleReadingApply(REPage* page, GlyphSample* sample, const uint8_t* reading);
void GlyphSplitByCodes(REPage* page, WordRecord* word, GlyphRecord* glyph, const uint8_t* codes);
// Merges back, at every place marked as changed, a glyph split in two.
void SampleRunsMerge(REPage* page, GlyphSample* sample, uint8_t code);

// A word read again at a glyph: its flags before and after, the glyph's old
// score and the mean of the records now at its place (lower is better), how
// many records stand there and how many the glyph had, and whether the
// word recognized.
struct RereadOutcome {
    uint16_t flags_before;
    uint16_t flags_after;
    int old_score;
    int new_score;
    int pieces;
    int records;
    bool recognized;
    // Of the records now at the place, those reading as punctuation.
    int marks = 0;
};
// Whether the new reading is kept: the word verifies better with it (a word
// accepted only in doubt also needs the reading to match better), or it
// matches clearly better without making the word worse or cutting a glyph
// apart; a reading with fewer records than the glyph needs a better word,
// and one that cuts the glyph into pieces mostly reading as marks needs the
// scores to speak clearly.
bool RereadKept(const RereadOutcome& outcome);

// Recognizes the word again with glyph g opened up (read as a reject). The
// new reading is kept when it verifies better or scores clearly better;
// then *changed is 1 and codes (zero-terminated, at most 8) holds what the
// glyphs from g's place up to the glyph after its chain now read (empty
// when more than 8). Answers the glyph now standing at g's place (g itself
// when the word was put back), null when nothing was tried. The
// recognizer's current word, block, line and font come back afterwards.
GlyphRecord* WordRerecognizeAtGlyph(REPage* page, WordRecord* word, GlyphRecord* g, uint8_t* codes,
                                    uint8_t* changed);

}  // namespace qel
