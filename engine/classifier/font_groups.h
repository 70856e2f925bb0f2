// Font groups and adoption, the end of a line font identification: fonts
// that compete for the same words are grouped, each group's best font is
// adopted as a page font (pinned, its quality remembered) with its good
// rivals as links, the run's lines and words get their fonts, and a glyph
// that fonts read differently gets an alternates string of the readings
// close to its best one. Fonts tried but not adopted are left for eviction.
#pragma once

#include <cstdint>

#include "classifier/line_run_tables.h"

namespace qel {

constexpr uint8_t kGroupTaken = 255;
constexpr uint32_t kAdoptQualityAbove = 10;
constexpr uint32_t kLinkedContinuityAbove = 850;

// The finishing steps after the fonts of a run were scored (the tried list
// not empty). vote_decision: the fonts came from a class vote; prev_font: the
// run's first line's font before the call; vote_fonts: the vote list's
// count. Answers the chosen font (0 when no group was adopted) in *font and
// its run quality in *quality.
void FontGroupsFinish(RunTables* t, bool vote_decision, int16_t prev_font, uint16_t vote_fonts,
                      int16_t* font, uint32_t* quality);

// The steps, in their order.
void TriedListSort(TriedFontList* list);
void WordTalliesRank(RunTables* t);
void TriedFontsGroup(RunTables* t);
void WordFontsAssign(RunTables* t);
uint16_t GroupLeaderGet(const TriedFontList* list, uint16_t font);
uint16_t GroupsAdopt(RunTables* t, bool vote_decision, int* sel);
void WordFontsUnpinnedClear(RunTables* t);
void FontContinuityMark(int16_t font, int16_t prev_font, uint32_t quality);
void RunAlternatesBuild(RunTables* t);
void TriedFontsRelease(RunTables* t);
// Gives every glyph of the run its ink density back in its extra byte.
void GlyphExtraRestore(RunTables* t);

// The font the run's samples read well most often among those that neither
// the leader nor its links read well; 0 when none.
uint16_t OtherFontTally(const RunTables& t, uint16_t leader, const uint16_t* links);

}  // namespace qel
