// Line font identification: which trained font a run of lines is printed in.
// The page's fonts are tried first; when none convinces, the run's glyphs
// vote through the class trees for the fonts whose prototypes they resemble,
// the voted fonts are scored, and the best are grouped and adopted. Every
// glyph of the run is read on the way with the best font that read it.
#pragma once

#include <cstdint>

#include "classifier/font_vote.h"
#include "classifier/line_run_tables.h"

namespace qel {

constexpr uint32_t kVoteConfirmQuality = 650;
constexpr uint16_t kMeanScoreFloor = 30;
constexpr uint16_t kRunVoteFontsMax = 8;
constexpr uint16_t kRunVoteGlyphsAfter = 29;

// The font of the run first..end (end excluded): 1..N-3, 0 when nothing
// could be decided (no run tables, too little to judge), -1 when the run has
// no usable glyph or no font was found. mean_score: in, the mean glyph score
// the page's history expects; out, the run's. quality receives the chosen
// font's run quality (0 without one).
int16_t LineFontIdentify(uint8_t* alt_pool, RELine* first, RELine* end, uint16_t* mean_score,
                         uint16_t first_identify, uint32_t* quality);

// The steps.
void LineSizesCheck(RELine* first, RELine* end);
// Votes of the words with at least `level` usable glyphs; answers the sum of
// their voted fonts.
uint16_t RunClassVote(RunTables* t, uint16_t level);
// The word's class votes into its voted fonts; answers their number.
uint16_t WordFontVotes(WordFontEntry* word, const uint32_t* class_votes);
// The voted words' fonts merged into a new list; answers its leading count
// (at most 8), 0 when the list cannot be had.
uint16_t RunFontListBuild(const RunTables& t, VoteList* list);
// Appends up to three fonts of badly served words after list[0..count);
// answers the new end.
uint16_t RunFontListExtend(const RunTables& t, VoteList* list, uint16_t count);
bool VoteConfirmsFont(const VoteList& list, uint16_t count, int16_t font, uint32_t quality,
                      bool second);
// The run's quality with its readings as they stand; mean receives their
// mean score (144 when nothing is read). Words get their mean size ratios.
uint32_t RunFitMeasure(RunTables* t, uint16_t* mean);

}  // namespace qel
