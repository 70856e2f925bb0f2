// Judging one split of a glyph that the touching-character segmenter gave
// word recognition: the split is counted in the block's segmentation
// counters, junk is thrown away, piece patterns that form one character are
// merged back (brackets into letters, marks into a colon, bars into an M,
// rings and a slash into a percent sign), and the glyph's entry takes the
// pieces as its next alternative or is closed when no further split is
// worth asking for.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "classifier/word_seg_entries.h"
#include "qel.h"

namespace qel {

// SplitJudge's answers: stop the word's rounds; (bit) run no combination
// search for this glyph.
constexpr uint8_t kSplitStop = 1;
constexpr uint8_t kSplitNoSearch = 2;
// Entry states beside settled (1) and open (0).
constexpr uint8_t kEntryOpen = 0;
constexpr uint8_t kEntrySettled = 1;
constexpr uint8_t kEntryClosed = 2;
// The codes of a split the judge keeps (the pieces after them are counted
// and scored, their codes not compared).
constexpr int kSplitCodesKept = 10;

struct SplitPieces {
    int n;                           // pieces
    int mean;                        // their mean score
    uint8_t codes[kSplitCodesKept];  // of the first min(n, 10) pieces, 207 read through
    bool mark;                       // F1: a piece is a mark or dash, ';' or ':'
    bool bare_reject;                // F2: a piece is a reject without alternates
    bool confident;                  // every piece scores 24 or less, or the mean is below 25
};

// Measures the pieces (a piece of glyph flag 0x02 in an upright word that
// reads a bar, '/' or '[' is given '/').
SplitPieces SplitPiecesInfo(const REPage* page, const WordRecord* word, GlyphRecord* pieces);

// Judges the split `pieces` of entries[index] (word recognition's entries
// of the word, `count` of them), which becomes its alternative alt_index.
// l_position is the word's open 'L' (-1 none). Answers kSplitStop, a value
// with kSplitNoSearch, or 0. No split (null pieces) closes the entry and
// stops the word's rounds when it was the glyph's first ask, except in a
// word of more than 24 glyphs (words run on), where it neither stops nor
// counts as hard.
uint8_t SplitJudge(REPage* page, WordRecord* word, WordSegEntry* entries, uint16_t count,
                   uint16_t index, uint8_t alt_index, GlyphRecord* pieces, int l_position,
                   uint16_t split_flag);

// The block's segmentation counters: one more split judged, and one more
// that went badly. At 65,535 tries both are halved first, so that their
// ratio, the block's hard percentage, stays right.
void BlockSegTry(RecognitionContext* ctx);
void BlockSegHard(RecognitionContext* ctx);

// Closes an entry: no more splits are asked for it.
void EntryClose(WordSegEntry* entry);

}  // namespace qel
