// Bold words of a page (page step 7 of the word pass). A page's bold text is
// told mainly by stroke weight measured on the page itself: every word gets a
// weight (the mean ink density of its letters and digits times its point
// size), every line and block the mean of its words and lines, the page an
// average over its body text, and a series of rules compares them: dot-leader
// labels, heavy blocks, heavy lines (with capitals and title case), groups of
// lines of one size, headlines set apart by gaps and fonts, hyphenated words.
// The rules weigh lines; the bold words inside a plain line are found by
// their letters' ink against the same letters elsewhere on the page
// (WordInkRule). A pass compares every character with its own character
// class on the page (char_ink_classes.h), and last the words whose letters'
// strokes are clearly wider than the same letters elsewhere are made bold
// (WordStrokeRule). Bold words get word flag 0x0001.
//
// The step works on the page's style records (word_styles.h) and the point
// sizes of page step 5; it destroys the style records at its end.
#pragma once

#include <cstdint>

#include "passes/char_ink_classes.h"
#include "passes/word_styles.h"
#include "qel.h"

namespace qel {

// A word's weight: the mean ink of its counted glyphs (letters and digits
// other than 1, I and l; every glyph of a one-glyph word; capitals and
// digits count an eighth more) times its point size. `counted` takes the
// number of glyphs counted. Not cut to 16 bits.
uint32_t WordWeight(const WordRecord* word, uint32_t* counted);
uint32_t WordWeight(const WordRecord* word, uint32_t* counted, GlyphInkMeasures& inks);

// Over words from..to-1 of the line: 2 capitals, 1 title case (also for an
// empty range), 0 otherwise.
int LineCaseClass(const REPage* page, const RELine* line, uint32_t from, uint32_t to);

// A line's label: its words before a separator (':' '_' '-', or a run of
// '.' or '*'), and where its content starts.
struct LineLabel {
    uint16_t separator;      // the closing character, 0 = no label
    uint32_t leader_run;     // separators and signs between label and content
    uint32_t label_words;    // words of the label
    uint32_t first_content;  // the first word with a letter or digit after it
};
LineLabel LabelFind(const REPage* page, const RELine* line);

// Page step 7: the page's bold words. Does nothing when the page has no
// style records; destroys them at its end in every case. Declared for the
// pass frame in pass_steps.h.
void WordWeightClassify(REPage* page, uint8_t point_size, uint16_t dominant_font);

}  // namespace qel
