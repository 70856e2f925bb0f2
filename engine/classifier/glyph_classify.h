// The glyph classification drivers: GlyphClassify reads a piece of a word for
// the touching-character segmenter against the word's font (its linked fonts
// next), GlyphRecognize reads a single glyph against every loaded font,
// FontsClassify tries the loaded fonts best first, ClassTreeVerify is the
// fallback that needs no font (shape-key candidates checked against their
// class trees), and UnknownFontLinesRecognize re-reads the lines whose font
// was not identified and empties those that turn out to be noise.
#pragma once

#include <array>
#include <cstdint>

#include "classifier/classifier_state.h"
#include "classifier/glyph_features.h"
#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

constexpr uint8_t kClassTreeScore = 144;
constexpr uint8_t kOwnFontBelow = 96;
constexpr uint8_t kLinkedFontBelow = 193;
constexpr uint8_t kGoodEnoughScore = 48;

// Word recognition's record of the word in work, handed to the segmenter and
// through it to GlyphClassify.
struct WordJob {
    RecognitionContext* context;
    uint16_t font_id;  // above 0 when the word has a font
    WordRecord* word;
    uint8_t high_size;
    uint8_t low_size;
    uint16_t word_flags;
    uint16_t split_flag;  // written by the segmenter
    uint8_t* alt_pool;
    void* page_width_stats;
    void* font_width_stats;
    uint8_t font_head_byte;
};

// Gives the glyph its code, score, style bits, font and alternates.
void GlyphClassify(GlyphRecord* glyph, WordJob* job);
// The loaded fonts in the order of their scores; answers the glyph's code.
uint8_t FontsClassify(GlyphRecord* glyph, uint8_t* feature_buf, uint8_t* alt_pool,
                      uint16_t* alt_pool_next, ClassCandidate* list, uint8_t high_size,
                      uint8_t low_size);
// A glyph of an italic word read again against the sets `fonts` (count of
// them), or against every set of the database when count is 0: the set whose
// best reading is an italic prototype and scores best among them gives the
// glyph its reading (code, score, style bits, font, alternates) when that
// scores better than the glyph's own; true when it did. `out`, when given,
// receives the best italic total and its set either way (set 0: none); a
// search of every set ends at the first reading below kGoodEnoughScore. The
// word's own set (job->font_id) is skipped: it was asked first. Without
// `cache_sets`, sets not in the slot cache are read without entering it (a
// survey of many sets must not push the page's own sets out).
struct ItalicReading {
    uint16_t total;
    int16_t font;
};
bool GlyphItalicRead(GlyphRecord* glyph, WordJob* job, const int16_t* fonts, uint16_t count,
                     ItalicReading* out, bool cache_sets = true);
// The set of `fonts` (count of them) that reads the glyphs best as a whole:
// the sum over the glyphs (the first kItalicChooseGlyphs that have
// features) of each one's best total when that is an italic prototype, the
// classify limit when not; 0 when no set reads them below kGoodEnoughScore
// a glyph on the whole (a set reading the word poorly says nothing of its
// face). The word's own set is skipped; sets not cached are read without
// entering the cache.
constexpr uint16_t kItalicChooseGlyphs = 8;
int16_t ItalicSetChoose(GlyphRecord* const* glyphs, uint16_t n, WordJob* job, const int16_t* fonts,
                        uint16_t count);
// The italic sets of the database, at most max of them, into fonts; answers
// their number. Every prototype of a set carries the set's style bits, so
// the first one tells; only that record is read from the file, no set is
// loaded.
uint16_t ItalicSetsList(int16_t* fonts, uint16_t max);
// The first candidate's code of the class-tree check, 127 when none.
uint8_t ClassTreeVerify(uint8_t* feature_buf, uint16_t* count, ClassCandidate* list);
void UnknownFontLinesRecognize(REPage* page);
// The features one extraction made of a glyph, kept for a second reading of
// the same image at the same size (the symbol set after the fonts), which
// then need not extract them again. Not usable when the extraction trimmed
// the glyph: its image changed, and extracted again it may trim again.
struct KeptFeatures {
    bool usable = false;
    uint16_t size = 0;
    uint16_t result = 0;  // what the extraction answered (kFeaturesMade, ...)
    std::array<uint8_t, kFeatureVectorBytes> vector{};
};
// The code found (127 none); the glyph is changed only when it is not 127.
// `kept`, when given, receives the glyph's features as extracted at `size`.
uint8_t GlyphRecognize(REPage* page, GlyphRecord* glyph, uint16_t size,
                       KeptFeatures* kept = nullptr);
// The score at which the glyph and the glyph after it, joined into one image,
// read a letter other than either of them reads alone, in the fonts of the
// first (high and low sizes as given); 255 when they read none, or one of
// their own, or no image can be made. Neither glyph changes and
// nothing is taken from the page's alternates pool.
uint8_t JoinedLetterScore(REPage* page, const GlyphRecord* first, uint8_t high, uint8_t low);
// Whether glyphs joined (JoinedLetterScore) read a letter well and at most
// half the score of the glyph that reads worse alone: pieces of one letter,
// not two letters that happen to join into a third.
inline bool JoinedReadsBetter(uint8_t joined, int alone) {
    return joined <= kGoodEnoughScore && 2 * joined < alone;
}
// A glyph read against the digit prototypes of one font alone: every digit
// prototype of the set is scored, not only those of the leaf the descent
// reaches, so a worn digit that the search hands to a letter or a sign still
// meets its own class. `code` is the best digit (127 none), `total` its
// total and `other` the best total of any other digit (0xFFFF none), scored
// with twice the classify limit (the caller judges the totals). Only a
// set already in the slot cache is read (loading one would change what the
// page's later reads find there); the classifier's search state is put back.
struct DigitReading {
    uint8_t code = 127;
    uint16_t total = 0xFFFF;
    uint16_t other = 0xFFFF;
};
DigitReading GlyphDigitRead(GlyphRecord* glyph, int16_t font, uint8_t high_size);
// The shape-key candidates of the glyph's image; answers their number.
uint16_t GlyphShapeKeyCandidates(GlyphRecord* glyph, uint8_t* codes, uint8_t size);

}  // namespace qel
