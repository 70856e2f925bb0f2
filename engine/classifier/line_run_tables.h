// The work tables of one line font identification and the scoring of fonts
// over a line run (a chain of RELines from `first` up to, not including,
// `end`): a WordFontEntry per word, a GlyphFeatureSample per glyph and the
// TriedFontList. While the tables exist a word's size byte holds its entry
// index and a glyph's extra byte its sample index (255: no sample). Scoring a
// font leaves its best reading in every glyph, so a run is read as a side
// effect of being identified.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

constexpr uint16_t kRunWordsBelow = 255;  // a run of 255 words or more is not identified
constexpr uint8_t kNoSample = 255;        // extra byte of a glyph without a sample
constexpr uint16_t kRunSamplesMax = 255;
constexpr uint16_t kLongWordGlyphs = 97;  // words this long take no part
constexpr uint16_t kTriedFontsMax = 40;
constexpr size_t kGoodFontsMax = 8;
constexpr size_t kSampleReadings = 4;
constexpr size_t kWordTallyFonts = 20;
constexpr uint8_t kFewestRejectsStart = 250;
constexpr uint8_t kGoodFontScoreBelow = 64;
constexpr uint32_t kSureFontQuality = 940;
constexpr uint8_t kNoReadingScore = 144;  // mean score of a font that reads nothing

struct GlyphFeatureSample {
    uint8_t features[84];                // the glyph's FeatureVector
    uint16_t good_fonts[kGoodFontsMax];  // fonts reading it below 64, in the order met
    uint8_t usable;                      // fit to judge fonts
    uint8_t height_ratio;                // to the prototype of its best reading, 0 unmeasured
    uint8_t width_ratio;
    uint8_t reading_codes[kSampleReadings];  // best readings over all fonts, code 0 free
    uint8_t reading_scores[kSampleReadings];
};

struct WordFontEntry {
    uint16_t tally_fonts[kWordTallyFonts];
    uint8_t tally_counts[kWordTallyFonts];
    // Score sums; once the tallies are ranked, the ranking keys (count x 1000
    // + 1000 / (sum + 1)), which pass 16 bits for words of 66 glyphs or more.
    uint32_t tally_scores[kWordTallyFonts];
    uint16_t voted_fonts[kWordTallyFonts];
    uint16_t votes[kWordTallyFonts];
    uint8_t usable;
    uint8_t fewest_rejects;
    uint8_t voted;
    uint8_t usable_saved;
};

struct TriedFontList {
    uint16_t count;
    uint16_t fonts[kTriedFontsMax];
    uint32_t qualities[kTriedFontsMax];
    uint8_t mean_scores[kTriedFontsMax];
    uint8_t group_marks[kTriedFontsMax];
};

// A (font, vote) pair of a vote list; lists hold at most 40, best first.
struct FontVotePair {
    uint16_t font;
    uint16_t vote;
};
constexpr uint16_t kVoteListPairs = 40;
static_assert(sizeof(FontVotePair) * kVoteListPairs == 160);

// The tables of one identification. Every table lives in a movable handle
// of the engine's handle heap.
struct RunTables {
    RELine* first = nullptr;
    RELine* end = nullptr;
    uint8_t* alt_pool = nullptr;
    WordFontEntry* words = nullptr;
    uint16_t word_count = 0;
    GlyphFeatureSample* samples = nullptr;
    uint16_t glyph_count = 0;  // glyphs with a sample
    TriedFontList* tried = nullptr;
    MemHandleId words_handle = 0;
    MemHandleId samples_handle = 0;
    MemHandleId tried_handle = 0;
};

// Builds the three tables and links the run's records to them: 0 done, 1
// failed (a run of no words or of 255 words or more, or no memory), in which
// case nothing is held and no record of the run has changed.
uint16_t RunTablesCreate(RunTables* t, uint8_t* alt_pool, RELine* first, RELine* end);
void RunTablesFree(RunTables* t);

// The sample of a glyph and the entry of a word, null when it has none.
GlyphFeatureSample* RunSampleOf(const RunTables& t, const GlyphRecord* glyph);
WordFontEntry* RunWordOf(const RunTables& t, const WordRecord* word);

// Extracts the features of the run's glyphs into their samples and marks
// those fit to judge fonts; answers their number.
uint16_t GlyphFeaturesCollect(RunTables* t);
// 0-5: how much the usable glyphs can tell.
uint16_t RunLevelGet(const RunTables& t, uint16_t usable);

// The tally of a word and the readings of a sample as a font reads a glyph.
void WordFontTallyAdd(WordFontEntry* word, GlyphFeatureSample* sample, uint16_t font,
                      uint16_t score);
void SampleReadingAdd(GlyphFeatureSample* sample, uint8_t code, uint16_t score);

// The run quality of one font (glyphs read per thousand glyphs of the run
// plus 144 / mean score; 0 for a run without samples); mean_score receives
// the mean score of its readings (144 when it reads nothing).
uint32_t FontRunScore(RunTables* t, int16_t font, const uint8_t* block, uint16_t* mean_score);

// Scores the page's fonts best first: 1 when one is taken at once, else 0.
// best_font names the best scored page font, 0 when none was scored.
uint16_t PageFontsTry(RunTables* t, int16_t* best_font);
// Scores the fonts of pairs[from..to) not yet in the tried list.
void ListedFontsTry(RunTables* t, const FontVotePair* pairs, uint16_t from, uint16_t to);

// Appends a font to the tried list (nothing when it is full).
void TriedFontAdd(TriedFontList* list, uint16_t font, uint32_t quality, uint16_t mean_score);
bool TriedFontHas(const TriedFontList* list, uint16_t font);

// Walks the glyphs of the run that have a sample; stops a word's walk at its
// first glyph without one.
template <typename F>
void RunSampledGlyphsWalk(const RunTables& t, F&& visit) {
    for (RELine* l = t.first; l != nullptr && l != t.end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                GlyphFeatureSample* s = RunSampleOf(t, g);
                if (s == nullptr) {
                    break;
                }
                visit(l, w, g, s);
            }
        }
    }
}

}  // namespace qel
