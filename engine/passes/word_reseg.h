// Word re-segmentation (page step 3 of the word pass): adjacent glyphs of a
// doubtful word that may be pieces of one broken character ('m' cut into 'r'
// and 'n', 'H' into two bars and a dash, '%' into its parts) are merged run
// by run and read again; the cover whose runs read cheapest in sum is tried
// first (on a page whose letters come apart, PageGapSlack, the next
// cheapest covers that merge too), then a best-first search with a little backtracking picks chains
// of runs that cover the word, and word verification
// decides whether that reading replaces the old one. The rules that judge
// one merged run against its pieces and neighbours are in
// reseg_context_rules.cpp. Positions that the word alternatives confirm are
// never merged. At the end of a page the counts of clean merges per code
// choose the page repairs of broken letters (page_repairs.h).
#pragma once

#include <cstdint>

#include "classifier/recognition_context.h"
#include "foundation/mem_heap.h"
#include "qel.h"

namespace qel {

constexpr int kResegMaxGlyphs = 255;

// Candidate states: higher ones are tried first.
constexpr uint16_t kResegOrdinary = 0;
constexpr uint16_t kResegPreferred = 1;
constexpr uint16_t kResegCertain = 2;
constexpr uint16_t kResegMarkPair = 3;

struct ResegCandidate {
    uint8_t first;
    uint8_t last;
    uint16_t state;
    bool own_pair;  // one image already read as two codes, taken as it is
    bool merged;    // glyph is a merged record of this step's own
    GlyphRecord* glyph;   // the word's own glyph for a one-glyph run, else the merged record
    GlyphRecord* second;  // the merged image's second reading, or null
    ResegCandidate* next;
};

struct ResegNode {
    uint8_t first;
    uint8_t last;
    uint8_t mean;
    uint8_t highest;
    uint8_t depth;
    uint8_t used;
    bool own_pair;
    bool merged;
    GlyphRecord* glyph;
    GlyphRecord* second;
    ResegCandidate* candidates;
    ResegNode* parent;
};

struct ResegPath {
    ResegNode* last_node;
    uint8_t average;
    uint8_t highest;
    uint8_t rejects;
    uint8_t accepted;
    ResegPath* next;
};

struct ResegLattice {
    MemHeapId heap;
    REPage* page;
    WordRecord* word;
    GlyphRecord** glyphs;
    uint8_t* marks;  // dictionary marks per position, 0 = unmarked
    uint8_t average;
    uint8_t highest;
    uint8_t count;
    uint8_t rejects;
    uint8_t branches;
    uint16_t middle;
    // Gap between pieces that counts for nothing: 0, or on a page whose
    // letters come apart its usual gap between the glyphs of a word.
    uint8_t gap_slack;
    ResegPath* paths;
    ResegNode* start;
};

// Step 3 of the word pass: 1 while lines remain (at most 8 a call), 0 when
// the page is done.
uint16_t WordResegmentPass(REPage* page);
// The number of runs merged into the word (0: unchanged). `gap_slack` is the
// gap between pieces that counts for nothing (PageGapSlack).
uint16_t WordResegment(REPage* page, WordRecord* word, uint8_t gap_slack = 0);

// How wide a gap between two pieces of a glyph the page's print explains:
// 0 on most pages. On a page printed so light that its letters come apart
// (more than half of its words of two or more glyphs doubtful, and more than
// a fifth of their glyphs narrow pieces: narrower than a quarter of the
// word's height and at least half as tall) a
// gap up to the page's median gap between the glyphs of a word says nothing
// about whether two pieces are one letter: that median, at most 7. A glyph
// that much beyond the usual reach of a join still joins a run there.
// A page read again from a copy thickened because its print measured light
// (`thickened`) has its pieces grown closer and fewer of its words in doubt:
// it counts as light when more than a tenth of its glyphs are narrow pieces.
uint8_t PageGapSlack(const REPage* page, bool thickened = false);
// Whether more than a tenth of the glyphs of the page's words of two or more
// glyphs are narrow pieces (as PageGapSlack counts them): its letters are
// still coming apart, as a thickened copy of a light page counts as light.
bool PageLettersInPieces(const REPage* page);

// Whether the pages step 3 sees from now on are read from a thickened copy
// of a light page's image (set by the recognize job around its rereads).
void WordResegmentThickenedSet(bool thickened);
bool WordResegmentThickened();

// The gap between glyph a and glyph b to its right, less `slack`; never
// below 0 when the two were apart.
int GapBeyondSlack(const GlyphRecord* a, const GlyphRecord* b, int slack);
// Forgets the step's page position and gives back its counter table: a new
// page starts, or the job that ran the step was cancelled.
void WordResegmentReset(RecognitionContext* ctx);

// Counts one more clean merge read as `code` in the page's table of 256
// counters (null: nothing counted); a counter stops at 255.
void MergeCodeCountAdd(uint8_t* counts, uint8_t code);

// Whether the glyph rises less than a fifth above the word's small letters
// (the word's small-letter height, or the lowest of its glyphs read as a
// letter of that height when that is lower): read as an 'i' it is a stem
// without the dot (which stands about as high as the capitals), as often
// the first stroke of a broken 'm' or 'n'. False when the word has no
// small-letter height below its capitals' height.
bool DotlessStem(const WordRecord* word, const GlyphRecord* glyph);

// Whether a glyph of the word reads 'i' and is such a stem without its dot:
// the word may read as a word from the pieces of a broken letter ("arid" of
// "and"), and step 3 looks at it even so.
bool WordHoldsDotlessStem(const REPage* page, const WordRecord* word);

// Whether a glyph of the word reads as a capital I next to a small letter:
// the stem of an 'h', 'b' or 'k' whose bowl or arch broke off reads so, and
// the word may pass as a word in another case ("tIre" of "the"); step 3
// looks at it even so. A word of capitals (whose I stands among capitals)
// does not count.
bool WordHoldsCapitalStemInside(const REPage* page, const WordRecord* word);

// The letter a glyph stands for: its code, or its first alternate for 207.
uint8_t ResegLetter(const REPage* page, const GlyphRecord* glyph);

// A point or comma well below and right of a raised sign (an asterisk or
// quote the fonts read poorly) is no part of it: together the two look like
// a letter with a tail ("*," read as q or b). A sign read as a letter or
// digit must stand the mark's whole height above it, as a piece of a broken
// letter stands closer; the head of a broken comma reads as a point, and
// either may still join. Both glyphs are as read before any
// merge; `before` lies immediately left of `mark`.
bool MarkEndsRaisedSign(const REPage* page, const GlyphRecord* before, const GlyphRecord* mark);

// What a two-glyph run read as a round letter ('o', 'O' or '0') joins: the
// two sides of a round letter whose thin top and bottom did not print, a
// narrow arc open to the right (read '(', 'c', 't', ...) and one open to
// the left (read ')', 'i', 'l', ...), level and close.
enum ArcsKind : uint8_t {
    kArcsNone,
    // Of the word's small-letter height, where a 't', a dotted 'i' or an 'l'
    // would rise above it; together about as wide as high.
    kArcsSmallLetter,
    // Level with a figure beside the run and as tall; together narrower than
    // high: a 0.
    kArcsZero,
    // As tall as the word's capitals and level with them, the right piece
    // as narrow as the left (the other arc, a 'C''s terminals, a 'G''s
    // spur); together about as wide as high: a round capital, also read
    // 'C', 'G' or 'Q'.
    kArcsCapital,
};
ArcsKind RunArcsKind(const ResegLattice* lattice, const ResegCandidate* candidate);
bool RunJoinsArcs(const ResegLattice* lattice, const ResegCandidate* candidate);

// Whether a two-glyph run read as a pair, a figure `code` and a left arc
// `code2`, holds the figure and the left side of a 0 whose right side is the
// glyph after the run: the run's last glyph and that one stand as the sides
// of a 0 beside the figure (its first glyph).
bool PairEndsInSideOfZero(const ResegLattice* lattice, const ResegCandidate* candidate,
                          uint8_t code, uint8_t code2);

// Whether glyph a and glyph b right of it are the pieces of a small
// letter whose bowl lost the hairlines that close it at its top and bottom:
// a stem and a right arc ('b', 'p'), a left arc and a stem ('d', 'q') or two
// arcs ('o'). An arc reads as a bracket but is no taller than the word's
// small letters (DotlessStem) and at least four fifths of them, where a
// bracket stands taller than any letter beside it (the arc left of a stem
// may read as a 'c' or a 't' too when it is at most two thirds as wide as
// high, narrower than those letters are); a stem reads as an
// upright bar ('l', 'i', 'I', '1') or a 't', at most half as wide as the
// arc's height, and reaches from the arc's top to its bottom (within 2
// pixels); two arcs stand level (within 2 pixels). The blank between the
// pieces (the bowl's inside) is at most two thirds of the arc's height,
// and together they are at least three fifths and at most five fourths as
// wide as it is high.
bool OpenBowlPieces(const REPage* page, const WordRecord* word, const GlyphRecord* a,
                    const GlyphRecord* b);

// Judges a merged run of two or more glyphs against its pieces and its
// neighbours: may make it certain or a mark pair, penalise or reject its
// reading, or change its code. `node` is the node the run extends.
void ContextRulesApply(ResegLattice* lattice, const ResegNode* node, ResegCandidate* candidate);

}  // namespace qel
