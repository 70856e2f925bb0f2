// Choosing a page's lines from two readings of it. Print varies over a page:
// a line whose hairlines broke reads better from a thickened copy of the
// image, while on the same page a line of heavier print reads better as it
// was (its grown letters run together). Line by line, the line of the other
// reading that reads better replaces the kept reading's line.
#pragma once

#include <cstdint>

#include "api/result_build.h"
#include "qel.h"

namespace qel {

// The tally of one line of the page (ReadingTallyOf over that line alone).
ReadingTally LineTallyOf(const REPage* page, const RELine* line, uint16_t threshold);

// Whether two lines of readings of one page are the same line of print:
// their boxes overlap across at least half the narrower one and their
// baselines (the bottom of the box when no word knows its baseline) lie
// within kLineBaselineSlack pixels.
constexpr int32_t kLineBaselineSlack = 4;
bool ReadingLinesSame(const RELine* a, const RELine* b);

// Whether words of two readings of one line cover the same span of it:
// their left and right edges each lie within kWordEdgeSlack pixels (a
// reading grown by two pixels moves each edge by two).
constexpr int32_t kWordEdgeSlack = 3;
// The most words on either side of one span: a word broken into pieces, or
// words run together into one.
constexpr uint32_t kWordGroupMax = 4;

// A word reads surely when none of its characters is a suspect and it is
// not read as no word (the measures of ReadingTallyOf); it is doubtful when
// either holds.
bool ReadingWordSure(const REPage* page, const WordRecord* word, uint16_t threshold);
// The suspect characters of one word (ReadingTallyOf over it alone).
uint32_t ReadingWordSuspects(const REPage* page, const WordRecord* word, uint16_t threshold);

// Within one line read twice: each run of words of `line` (of `kept`) that
// covers the same span as a run of words of `other_line` (of `other`) is
// replaced by deep copies of the other run (REPageWordsCopy, strings from
// *alt_next on) when a kept word of it is doubtful or left in doubt by the
// word checks (the classifier's verification flags 0x0400 and 0x0800) while
// every word of the other run reads surely and no word check left it in
// doubt (a run of more words than the kept one: pieces of two characters or
// more), or when the other run is of fewer words, in doubt a third as much
// or less (suspects, words read as no word) and not left in doubt by a word
// check, sure or not: pieces of a letter fallen apart that the other copy
// read whole. A kept run of words the main dictionary knows that is in doubt in
// one way only (one suspect, the no-word flag or a word check) is not
// replaced by a run of more letters: a copy that cut a letter in two ('h'
// read as "li") reads the pieces surely and may spell another word. With
// `keep_signs`, a run of `other` that keeps fewer glyphs or fewer of any
// sign than the kept run is not taken (ReadingLinesChooseHeavy). Figures
// hold their digits: a kept figure (digits and no letter, two digits or
// more) is not replaced by a run with letters, and a kept figure misread
// with letters between its digits or an ampersand among them ("1c.i87",
// "78&") is replaced by a figure of the same span, sure or not, that has no
// more suspects than it and that no word check left in doubt. `other`
// may be `kept` itself (a line it no longer holds). A run that cannot be
// copied stays. Answers the kept words replaced.
uint32_t ReadingWordsChoose(REPage* kept, RELine* line, const REPage* other,
                            const RELine* other_line, uint16_t* alt_next, uint16_t threshold,
                            bool keep_signs = false);

// Light print read from several copies of its image (as it is, grown by one
// or two pixels, its gaps closed): a copy may read a word that has come
// apart wrongly but surely, while the other copies agree on another
// reading of it. Within each line of `kept`, each run of words that covers
// the same span as runs of the `count` other readings (the same line,
// ReadingLinesSame; runs as ReadingWordsChoose matches them) is replaced by
// deep copies of the run that at least kRunVotesMin of the other readings
// read alike and more of them than read it as the kept run does (the kept
// run a vote of its own; each reading votes with its run over the same kept
// words, wherever its own shortest matching run ends); of those, the one
// with fewest suspects gives the copy; not when the kept run is of
// dictionary words and that run is not and holds no digit, nor when the
// kept run is of common words and that run is not, nor when the kept run
// is a figure and that run holds letters (as ReadingWordsChoose), nor when
// they differ in the case of letters alone.
// The other readings must be as they were read, none with lines of
// another: each is one vote. A kept run copied from one of them when the
// lines and words were chosen (every glyph in the very box of that one's:
// copies grown or closed apart move the edges of their glyphs) is that
// reading's vote, not one more. Answers the kept words replaced; nothing is
// replaced for a null or the kept page among the others or more than
// kReadingVotersMax of them. The kept page's alternates pool is packed
// first (REPageAltPoolPack); a run that cannot be copied stays.
constexpr uint32_t kReadingVotersMax = 3;
constexpr uint32_t kRunVotesMin = 2;
uint32_t ReadingWordsVote(REPage* kept, const REPage* const* others, uint32_t count,
                          uint16_t threshold);

// Replaces each line of `kept` by a deep copy of the line of `other` that is
// the same line (ReadingLinesSame, in the block of the same place, and no
// other line of either block is) when it reads better: less doubtful by
// ReadingTallyBetter of the two lines' tallies (`other_thickened` when
// `other` was read from a copy thicker than kept's) and with fewer suspects
// and doubtful words in all. For this choice a figure with letters between
// its digits ("72ee8", "1c.i87") or an ampersand among them ("78&") is a
// doubtful word, and a line of more words than
// the kept one that reads more glyphs as rejects is not taken (a letter
// cut apart into a piece read as nothing), nor a line that leaves out a run
// of three characters or more of the kept line (no glyph of it over their
// middle columns, two pixels of slack: print it dropped as noise has no
// doubts). The kept page's alternates pool is packed first
// (REPageAltPoolPack). A line that cannot be copied (a full alternates pool,
// no memory) stays as it is. Then within each line of the
// pair, kept or taken, the words are chosen (ReadingWordsChoose) from the
// line not kept. A line of `other` whose rows no line of the kept block
// shares (print the kept reading dropped as noise) is put into the block in
// its place when two of its words or more read surely and three quarters of
// its glyphs or more are letters and digits. Answers the lines replaced or
// put in, and the words replaced in *words when it is not null.
uint32_t ReadingLinesChoose(REPage* kept, const REPage* other, bool other_thickened,
                            uint16_t threshold, uint32_t* words = nullptr);

// The same for heavy print, one of the two readings from a thinned copy:
// thinning parts letters run together but wipes out thin strokes (stops,
// commas, hyphens, brackets) and leaves fewer suspects where it did, while
// the print as it was reads some signs as parts of letters. A line or a run
// of words of `other` is taken as ReadingLinesChoose takes it, and only
// where it keeps as many glyphs and as many of each sign (a character
// neither a letter nor a digit) as the kept ones and the kept line does not
// read surely (no suspects, no doubtful words). A line that reads surely
// still takes a run of as many words and letters that reads surely with
// every sign of the kept run and a stop or a comma more: thinning never
// makes a mark, so the kept reading ran that one into a letter ("riven"
// for "river.").
uint32_t ReadingLinesChooseHeavy(REPage* kept, const REPage* other, uint16_t threshold,
                                 uint32_t* words = nullptr);

}  // namespace qel
