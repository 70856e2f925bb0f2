// Word recognition: one doubtful word is cut into characters again. Every
// glyph gets a segmentation entry (settled, or open with its alternatives);
// open glyphs are handed to the touching-character segmenter one split at a
// time, each split judged (split_judge.h) and kept as a further alternative;
// combinations of the alternatives are checked against the dictionaries
// until one verifies, and the word is relinked with the chosen ones, or with
// the best of each glyph and marked suspect. On the way the page's glyph
// samples of letter pairs are kept. The run-together cut and the symbol
// fallback (glyph_rescues.h) are paths of it.
#pragma once

#include <cstdint>

#include "classifier/glyph_classify.h"
#include "classifier/recognition_context.h"
#include "classifier/word_seg_entries.h"
#include "qel.h"

namespace qel {

constexpr int kWordRecognizeGlyphsMax = 200;
constexpr int kComboTriesMax = 65;
constexpr uint16_t kDoubtfulPairSamplesMax = 20;
// REBlock flags: splitting only for wide glyphs; a doubtful block (line
// pass); the rest of the block is not worth splitting.
constexpr uint16_t kBlockWideSplitsOnly = 0x0001;
constexpr uint16_t kBlockDoubtful = 0x0004;
constexpr uint16_t kBlockGivenUp = 0x0008;
// Word flag: underlined (a one-glyph word whose glyph had its underline cut
// off gets it).
constexpr uint16_t kWordUnderlined = 0x0004;

// The word's job for the segmenter and the classifier: its font, sizes,
// flags, the page's alternates pool and the width statistics of the page
// and of the current font.
WordJob WordJobFill(RecognitionContext* ctx, REPage* page, WordRecord* word);

// Re-reads one doubtful word: 1 when a combination verified and nothing had
// to change after it, else 0. mode: the recognize options (0x0001 draft)
// plus 0x0100 on the word pass's first visit; 0 skips the first check.
// A word of more than 200 glyphs, or one for whose font no prototype set
// can be had, is left as it is (0).
uint8_t WordRecognize(REPage* page, WordRecord* word, uint16_t mode);

// Whether two neighbouring glyphs of the word, both read as stems (i, l, t,
// r, I, j, f, 1, !, |) and one of them doubtfully (above 96), read one
// letter other than theirs when joined, well and at most half the worse one's
// score: pieces of a letter drawn apart. The word pass leaves such a word as it came, suspect,
// for the page's re-segmentation.
bool WordHoldsStemPieces(REPage* page, const WordRecord* word);

// The word's chain made of the entries' own glyphs, in order.
void WordChainRestore(WordRecord* word, WordSegEntry* entries, uint16_t count);
// The word's chain made of the entries' current alternatives; every entry's
// code position set; answers the glyph count.
uint16_t WordChainRelink(WordRecord* word, WordSegEntry* entries, uint16_t count);
// The combination odometer: false when the first combination cannot be
// made (an open entry without alternatives) or no further one exists.
bool ComboInit(WordSegEntry* entries, uint16_t count, uint16_t focus);
bool ComboNext(WordSegEntry* entries, uint16_t count);
// A focus of two alternatives whose first is its own glyph starts whole and
// reaches its split through the walk's carry; when an entry after it holds
// the carry (a settled one, or a settled last entry), the first combination
// is made again with the focus on its split. False when the walk reaches the
// focus or it is no such entry.
bool ComboFocusSplit(WordSegEntry* entries, uint16_t count, uint16_t focus);
// A word of fewer than 4 glyphs reads as one: letters and digits only, a
// capital after a small letter only one of C I O P S U V W X Y Z, an 'm'
// only when its shape allows one, a poor glyph of two narrower than the
// word's size. With `alternates` a glyph whose reading is kept among its
// alternates counts as the letter it reads first (a word not yet written).
bool ShortWordPlausible(REPage* page, const WordRecord* word, bool alternates = false);
// How a split (an alternative of more than one piece) is weighed against
// its glyph whole. A split is sure when every piece scores 24 or less or
// their mean is below 25.
//
// The focus entry's current alternative reads better than its chosen one:
// no reject in it, and a lower mean score, or a sure one unless the chosen
// alternative is the glyph whole scoring at least as well.
bool FocusAlternativeBetter(const WordSegEntry* focus);
// The dictionary does not vouch for a combination that verified: an entry's
// current alternative is a split, not sure, with a reject or a piece scoring
// above 96 (unless the split reads better than its glyph scores, the glyph
// read or holding candidates), or, when the word verified only as several
// dictionary words, any split that is not sure.
bool SplitUnvouched(const WordSegEntry* entries, uint16_t count, bool several_words);
// In a word that did not verify, the entry's current alternative is a split
// of a reject glyph (was_reject: one that was a reject before it was read
// whole) that reads no better than the glyph: not sure, and a piece is a
// reject or no letter or digit, two pieces make no letter pair, or every
// piece is a vertical stroke. The glyph then stays whole.
bool SplitLeavesGlyphWhole(const REPage* page, const WordSegEntry* entry, bool was_reject);
// The glyph becomes the entry's current alternative.
void EntryGlyphAlternative(WordSegEntry* entry, GlyphRecord* glyph);

// Clears the counters word recognition keeps for a page (the block's
// segmentation tries and hard ones, the doubtful pair samples, the split
// glyphs): at every word-pass begin and after a run that ended early.
void WordRecognizeCountsReset(RecognitionContext* ctx);
// Glyphs of the block in hand with a split that went badly (the block's
// hard splits counted once per glyph); set to 0 for the next block.
uint16_t WordRecognizeBlockHardGlyphs();
void WordRecognizeBlockHardGlyphsSet(uint16_t glyphs);
// Blocks given up (flagged 0x0008) since the engine started.
uint32_t WordRecognizeBlocksGivenUp();

}  // namespace qel
