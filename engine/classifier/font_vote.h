// Votes among fonts through the class trees. A glyph searched in the class
// trees gives every prototype class it comes near a vote (the nearest 1000,
// none beyond 20 of the least distance); a font's vote is the largest vote of
// its classes (ClassFontMap). The line font vote lets a run's well-read
// glyphs confirm a page font; the unknown-glyph vote (degraded quality only)
// reads reject glyphs from the trees, lets them vote, pins the winners and
// reads the page's doubtful glyphs again with them.
#pragma once

#include <cstdint>

#include "classifier/line_run_tables.h"
#include "classifier/vqdb_format.h"
#include "qel.h"

namespace qel {

constexpr uint16_t kClassVoteReach = 20;  // distances beyond the least + 20 get nothing
constexpr uint16_t kClassVoteUnit = 50;
constexpr uint16_t kVotedFontsUsed = 4;
constexpr uint16_t kUnknownGlyphsVoting = 65;
constexpr uint16_t kLineVoteGlyphsAfter = 30;  // no glyph looked at once more have voted

// A vote list in a 160-byte movable handle: `length` pairs, best first.
struct VoteList {
    MemHandleId handle = 0;
    FontVotePair* pairs = nullptr;
    uint16_t length = 0;
};
void VoteListFree(VoteList* list);

// Per-class votes and distances of one vote (class c at index c - 1).
using ClassVotes = uint32_t[kPrototypeClassCount];
using ClassDistances = uint8_t[kPrototypeClassCount];

// Locks the ClassFontMap into the context (and starts an identification:
// best run quality 0, fewest rejects 0x7FFF); false when it cannot be had.
bool ClassFontMapLock();
void ClassFontMapUnlock();

// Adds a glyph's class votes: max(0, (least + 20 - d) x 50) to every class
// that its search reached (d not 255).
void ClassVotesAdd(uint32_t* votes, const uint8_t* distances, uint16_t least);

// Searches the class trees of the glyph's shape-key candidates (mode 2
// normal, 4 wide margins); the candidate with the most recorded nodes wins
// (on equal counts the nearer). Answers its code, 127 when none, with its
// least distance (255 none) and per-class distances (255 unreached).
uint8_t ClassDistancesCompute(uint8_t* feature_buf, uint16_t mode, uint16_t* least,
                              uint8_t* distances);

// Orders indexes[0..n) so that the first k hold the indexes of the k largest
// keys, largest first (equal keys in index order); later positions in no
// particular order.
void TopIndicesSort(const uint32_t* keys, uint16_t* indexes, uint16_t k, uint16_t n);

// Font votes from class votes, a font's vote being the largest of its
// classes' (font_votes and order hold kFontIdsMax entries): answers how many
// fonts have a vote, and orders the font ids in order[0..setCount) so that
// the first min(that, ranked) are the best, best first. 0 without the
// ClassFontMap.
constexpr uint16_t kFontIdsMax = kVqdbMaxSets;
uint16_t FontVotesOrder(const uint32_t* class_votes, uint32_t* font_votes, uint16_t* order,
                        uint16_t ranked);

// The fonts of a set of class votes into a new list: answers the number of
// leading fonts close to the best (above 7/10 of its vote, at most 3), 0 and
// no list when no font has a vote or the list cannot be had.
uint16_t FontVotesRank(const uint32_t* class_votes, VoteList* list);

// The class distances of a glyph's features within the tree of `*code`;
// *code becomes 127 when the code has no tree, the search reached nothing or
// its least distance passes 19. Answers 1 when the tree was searched.
uint16_t GlyphClassDistances(const uint8_t* features, uint8_t* code, uint16_t* least,
                             uint8_t* distances);

// Up to 31 read glyphs of the run vote; answers the list's leading count.
uint16_t LineFontVote(const RunTables& t, VoteList* list);

// Degraded quality only (the callers test it): mode 1 at the end of the line
// pass, 2 in page step 4. Answers the number of fonts used.
uint16_t UnknownGlyphsFontVote(REPage* page, uint16_t mode);
// Pins the first min(n, 4) fonts of the list and reads the suspect words'
// rejects and weak glyphs again with them.
void VotedFontsReclassify(REPage* page, const FontVotePair* list, uint16_t n, uint16_t mode);

}  // namespace qel
