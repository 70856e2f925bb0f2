// Glyph samples: copies of the images of characters read on the current page,
// aligned at their ink balance point and labelled with their reading, kept per
// font in trees of similar size and linked to every other place of the page
// where the same image was seen. The page's own typeface thus becomes a
// second classifier. Everything lives in the recognizer's sample pool, a
// zero-filling sub-heap destroyed with the page.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

constexpr int kOccurrencesPerBlock = 5;

struct SampleOccurrenceBlock {
    SampleOccurrenceBlock* next;
    WordRecord* words[kOccurrencesPerBlock];
    GlyphRecord* glyphs[kOccurrencesPerBlock];
};

struct GlyphSample {
    GlyphSample* next;  // next sample of the same tree level
    WordRecord* word;   // where the sample was made
    GlyphRecord* glyph;
    SampleOccurrenceBlock* occurrences;
    uint8_t* bitmap;  // rows x bytes_per_row of image, then as much of mask
    uint8_t rows;
    uint8_t bytes_per_row;
    uint8_t balance_row;
    uint8_t balance_byte;  // its most significant bit is the balance column
    uint8_t code;
    uint8_t code2;  // 127 for one character
    uint8_t style;
    uint16_t cluster;  // page step 8's cluster number in its code's list, 0 none
    uint8_t suspect_count;
    uint8_t count;  // places of the image, at most 255
    uint8_t search_distance;
    uint8_t search_radius;
    uint8_t check;  // 0 made, 1 to verify, 254 cross-matched, 255 settled
    uint8_t ink_width;
    uint8_t conflict_code;
    uint8_t conflict_count;
    uint16_t ink;
    GlyphSample* child;  // first sample of the level below
    GlyphSample* link;   // work link of the tree walks
};

struct SampleGroup {
    SampleGroup* next;
    uint16_t font_id;
    GlyphSample* first;
    uint16_t m_matches;
};

constexpr uint8_t kSampleSettled = 255;
constexpr uint8_t kSampleCrossMatched = 254;
constexpr uint8_t kSampleToVerify = 1;
constexpr uint8_t kSampleSingle = 127;  // code2 of a one-character reading
constexpr int kSampleMatchDistance = 10;
constexpr int kSampleAdaptiveMatch = 6;
constexpr uint8_t kFallbackScoreValue = 10;  // the score of a fallback match

// The line pass's start: a new pool (the old one destroyed), no groups, the
// match counters and the adaptive flag cleared. Answers the pool's code.
Status SamplePoolOpen();
// The line pass's end: the page is adaptive when more than 90 percent of the
// samples found equal to a stored one were exact.
void SamplesAdaptiveDecide();

// A new sample of the glyph (not stored), or null when the glyph is not
// eligible (over 60 rows with the word's high size, over 12 bytes a row,
// too wide for its height, no ink) or the pool has no room.
GlyphSample* SampleCreate(WordRecord* word, GlyphRecord* glyph);
// Gives a sample that has no occurrences back to the pool.
void SampleFree(GlyphSample* sample);
// Distance of probe B to stored A (0 for identical images, not symmetric);
// *size receives the size term.
uint16_t SampleDistance(const GlyphSample* a, const GlyphSample* b, uint16_t* size);
// The stored sample of the font with the probe's code pair at distance below
// 10, or null; counts the match.
GlyphSample* SampleFindSimilar(uint16_t font_id, const GlyphSample* probe);
void SampleStore(REPage* page, GlyphSample* sample, uint16_t font_id);
void SampleTreeInsert(REPage* page, SampleGroup* group, GlyphSample* sample);
void SampleGroupAdd(uint16_t font_id, GlyphSample* after, GlyphSample* sample);
// The best-first search over every group's tree: the matched (or nearest in
// size of the caller's font) sample, with the match's score and codes (127
// when nothing matched).
GlyphSample* SampleBestMatch(REPage* page, const GlyphSample* probe, uint16_t font_id,
                             uint8_t* score, uint8_t* code, uint8_t* code2);
// A new sample of a glyph and its best match among the page's samples of
// the word's font; `sample` is null when none could be made (then nothing
// matched), `match` null or a sample whose code may be 127 (no match).
struct SampleProbe {
    GlyphSample* sample;
    GlyphSample* match;
    uint8_t score;
    uint8_t code;
    uint8_t code2;
};
SampleProbe SampleProbeMake(REPage* page, WordRecord* word, GlyphRecord* glyph);

bool SampleCodesAgree(REPage* page, const GlyphSample* stored, const GlyphSample* probe);
bool SampleShapeKeysClose(const GlyphSample* stored, const GlyphSample* probe);
// Records (word, glyph) as a place of the sample; the pool's code, 0 on success.
Status SampleOccurrenceAdd(WordRecord* word, GlyphSample* sample, GlyphRecord* glyph);
bool SampleContextDiffers(const GlyphSample* sample, const GlyphRecord* glyph);
void SampleMarkSettled(GlyphSample* sample);
// Counts the samples reading (c1, c2) and the groups' 'm' matches.
void SampleCodePairCount(uint8_t c1, uint8_t c2);
// The glyph reads code, or reads 207 with code among its alternates.
bool GlyphHasCode(const REPage* page, const GlyphRecord* glyph, uint8_t code);

// Depth-first walk over a group's tree without recursion.
template <typename Visit>
void SampleTreeWalk(GlyphSample* first, Visit visit);

}  // namespace qel

#include "classifier/glyph_samples_inl.h"
