// The figures the line pass judges a line group by: its statistics (mean
// score, glyphs read in another font, size deviation, glyph and reject
// counts), the size clusters of its words, the three-line history of good
// lines, and the rules that tell text from noise: the text rule against the
// history, the not-text rule on the codes, the line-doubt test, the block
// doubt rule and the size drop rule.
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "passes/pass_frame.h"
#include "qel.h"

namespace qel {

constexpr uint16_t kBlockKeepLines = 0x0100;   // lines never dropped, text never removed
constexpr uint16_t kBlockPitchSplit = 0x0001;  // split only glyphs 1.5 pitches wide
constexpr uint16_t kBlockDoubtful = 0x0004;
constexpr uint8_t kNoScoreMean = 96;  // mean score of a group without readings
constexpr uint16_t kHeightTolerance = 12;
constexpr uint16_t kWidthTolerance = 24;
constexpr uint8_t kNoCluster = 5;
constexpr uint16_t kHistoryLines = 3;
constexpr uint16_t kHistoryMeanFloor = 30;

// lineStats: the last three good lines (entry count mod 3 is written next).
struct LineHistory {
    uint16_t other_percent[kHistoryLines];
    uint16_t mean_score[kHistoryLines];
    uint16_t reject_percent[kHistoryLines];
    uint16_t count;
};
static_assert(sizeof(LineHistory) == 20);

// Averages and maxima over the entries whose mean score is not 0; `any` is
// false without such an entry.
struct HistoryFigures {
    bool any = false;
    int mean_s = 0, mean_o = 0, mean_r = 0;
    int max_s = 0, max_o = 0, max_r = 0;
};

struct GroupFigures {
    int s = kNoScoreMean;  // mean score of the read glyphs
    int o = 0;             // glyphs read in another font than their line's
    int d = 0;             // size deviation, percent
    int g = 0;             // glyphs of the lines that count
    int r = 0;             // rejects of those lines
};

// The block the line pass is in (the pass cursor's), and whether its lines
// are never dropped.
REBlock* LinePassBlock();
bool BlockKeepsLines();

LineHistory* LineHistoryGet();
void LineHistoryRecord(const GroupFigures& f);
HistoryFigures LineHistoryFigures();
// The history's mean line score, at least 30 (30 without history).
uint16_t LineHistoryMean();

// Statistics of the group first..end; modes below 2 first turn the words'
// ratio sums into means. Noise glyphs leave their words.
GroupFigures GroupStatistics(RELine* first, RELine* end, uint16_t mode);
// The size clusters of every line's words: tolerance 12 on height scales,
// 24 on width scales.
void GroupSizeClusters(RELine* first, RELine* end, uint16_t tolerance);
void GroupSizesFinish(RELine* first, RELine* end);

// Text rule on a line's figures (s mean score, o and r percentages): true
// for text.
bool TextRule(int s, int o, int r, const HistoryFigures& h, RELine* line);
// A reject of the line's letter height at least twice as wide as it is
// high: letters of close-set print run together into one glyph (a word or
// a whole line of it), which the classifier cannot read but which is text.
// The not-text rule counts such glyphs as text.
bool RejectOfLettersRunTogether(const RELine* line, const GlyphRecord* g);
// True when the group's codes say it is not text.
bool NotTextRule(const uint8_t* alt_pool, RELine* first, RELine* end);
// True when the group looks like text.
bool LineDoubtTest(const uint8_t* alt_pool, RELine* first, RELine* end, const GroupFigures& f);
uint16_t LineGapThreshold(const RELine* line);
bool SizeJumpTest(const RELine* previous, const RELine* current);
// Sets the block's doubt from an identification's quality, rejects, glyphs.
void BlockDoubtRule(uint32_t quality, int rejects, int glyphs);
// Quality under 750 with high size under 14, or under 550 under 16, on a
// line with words in a block that keeps lines not, its first word not a
// dotted leader.
bool SizeDropRule(uint32_t quality, const RELine* line);

}  // namespace qel
