// Page repairs of broken letters, run at the end of word re-segmentation
// (page step 3): some faces break the same letters all over a page (the tail
// of a 'y' off its 'v', a 'w' in a 'v' and a stroke, the hook of an 'f', the
// arms of a 'T'). The merge counts of re-segmentation decide which of the
// four repairs are worth running; a repair merges the pieces by their
// geometry and keeps the merge when word verification takes the word (or,
// for "by", "of" and "we", without it).
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "qel.h"

namespace qel {

// Repair set bits.
constexpr uint16_t kRepairY = 0x0001;
constexpr uint16_t kRepairW = 0x0002;
constexpr uint16_t kRepairF = 0x0004;
constexpr uint16_t kRepairT = 0x0008;
constexpr uint16_t kRepairAll = kRepairY | kRepairW | kRepairF | kRepairT;

// What the page's counters say about its merges.
struct PageMergeCounts {
    const uint8_t* codes = nullptr;  // 256 counters of clean merges per code
    uint16_t checked_non_rejects = 0;
    uint16_t merges = 0;
    uint16_t split_glyphs = 0;
    uint16_t other_font_glyphs = 0;
};

// The counts the recognizer's context holds for the page in hand.
PageMergeCounts PageMergeCountsOf(const RecognitionContext* ctx);

// The repairs worth running on the page (a set of kRepair* bits); none
// without a counter table.
uint16_t PageRepairFlags(const PageMergeCounts& counts);

// Walks every word of the page and repairs the doubtful ones (and, for 'y',
// short words that end in a y's tail); answers the repairs made. Replaced
// glyphs are only unlinked: they stay in the page's record heap.
uint16_t PageRepairPass(REPage* page, uint16_t set);

// Told of every repair kept: its kRepair* bit and the merged glyph. For
// measuring tools; null (the default) costs one test per repair kept.
using PageRepairObserver = void (*)(uint16_t repair, const GlyphRecord* merged);
// Sets the observer (null for none); answers the one before.
PageRepairObserver PageRepairObserverSet(PageRepairObserver observer);

// Whether word verification takes the word with the run first..last read
// as one glyph like `model` reading `code`. Tried on a copy: the word's own
// glyphs are put back either way; its flags stay as verification left them.
// False also when no work block can be had.
bool WordTakesReading(REPage* page, WordRecord* word, const GlyphRecord* model, uint8_t code,
                      GlyphRecord* first, GlyphRecord* last);
// The same with first..last replaced by the linked run new_first..new_last
// (verification writes its reading into those records).
bool WordTakesRun(REPage* page, WordRecord* word, GlyphRecord* new_first, GlyphRecord* new_last,
                  GlyphRecord* first, GlyphRecord* last);

// One word: 0 or 1 repair made.
uint16_t WordRepair(REPage* page, WordRecord* word, uint16_t set);

// Whether the word's last glyph is a mark or dash after a glyph that reads
// like the upper part of a 'y'.
bool WordEndsInYPiece(const REPage* page, const WordRecord* word);

// Whether the word, not left alone by the passes, starts with a flat mark
// level with the top of a tall narrow stem: the left arm of a 'T' whose bar
// broke, which verification may have passed as a quote ("'[he").
bool WordStartsWithBarPiece(const REPage* page, const WordRecord* word);

// A 'y' whose tail broke off is left as a 'v'. In a doubtful word (as the
// page repairs count them) that word verification does not take as read, a
// 'v' after a small letter, before a small letter, a sign or the word's end
// and as tall as the word's small letters is read as 'y' when verification
// then takes the word ("stvle", "Thev"); a word as read keeps its 'v'
// ("cover", not "coyer"). At most one a word; answers the words mended.
// Replaced glyphs stay in the page's record heap.
uint16_t TaillessYPass(REPage* page);

// A round letter whose thin top and bottom did not print falls into its two
// sides, read as brackets "()" or as 'c' or 'C' and ')'. Glyph a and the
// glyph b right of it are such sides when a reads '(', 'c' or 'C' and b
// reads ')'; they stand level (tops and bottoms within an eighth of their
// height, at least 2 pixels); the gap between them is at most half their
// height; together they are at least half and at most five fourths as wide
// as high; they are no taller than the word's capitals (a bracket reaches
// above them and below the baseline) and at least four fifths of its small
// letters; and the middle third of the box they make is paper. Answers the
// letter they make: '0' beside a figure, 'o' where they are nearer the
// small letters' height than the capitals', else 'O'; 0 for no such sides.
uint8_t RoundLetterSides(const REPage* page, const WordRecord* word, const GlyphRecord* a,
                         const GlyphRecord* b);

// In every word the passes may read again (verification may not have
// judged one holding brackets), the first pair of round-letter sides is
// joined; where the joined image reads as a round letter or figure and
// word verification then takes the word with the letter they make, the
// word keeps it ("()ur", "()ld"). Brackets that are brackets keep their
// reading. Answers the words mended; replaced glyphs stay in the page's
// record heap, the alternates of the joined reading go back to the pool.
uint16_t RoundLetterPass(REPage* page);

}  // namespace qel
