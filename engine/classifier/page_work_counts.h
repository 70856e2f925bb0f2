// Counts of the work the word pass's sample steps do on one page: image
// comparisons of glyph samples, the codes page step 1 tries at a sample's
// places, page step 2's walks over a font's samples, and in page step 8 the
// retry's trials and the adaptive re-read's word trials; beside them the
// size of the page the steps found. For the benches and tests that check
// the work stays within its bound (passes/page_work_bounds.h); the shipped
// library offers no way to read them. The recognize job clears them when it
// starts a page; a page read again with thicker strokes adds every round.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Page steps 0 (words read, with the line pass) to 8; later steps count in 8.
constexpr int kPageWorkSteps = 9;

struct PageWorkCounts {
    // The page at the start of page steps 1, 2 and 8, the most of any start:
    // glyph records in words, words; at the start of steps 1 and 2 the
    // samples in the font groups, their places (own place and filled
    // occurrence slots) and the groups.
    uint32_t glyphs;
    uint32_t words;
    uint32_t samples;
    uint32_t places;
    uint32_t groups;
    uint32_t rounds;  // starts of page step 1
    uint64_t samples_made;
    // Searches over stored samples (one probe against a tree or a list,
    // each sample compared at most once) and the image comparisons, by the
    // page step they ran in.
    uint64_t searches[kPageWorkSteps];
    uint64_t distances[kPageWorkSteps];
    uint64_t verify_trials;     // step 1: a code tried at one place, then put back or kept
    uint64_t relabel_walks;     // step 2: walks over one font's samples
    uint64_t retry_trials;      // step 8: glyphs read again and words re-read by the retry
    uint64_t adaptive_rereads;  // step 8: words verified again with a sample's other reading
};

const PageWorkCounts& PageWorkCountsGet();
void PageWorkCountsReset();

// Takes the page's size at the start of a page step (1 also counts a round).
void PageWorkPageMeasure(const REPage* page, uint8_t page_step);

// The counters the steps raise; each is a plain add.
void PageWorkSampleMade();
void PageWorkSearch();
void PageWorkDistance();
void PageWorkVerifyTrial();
void PageWorkRelabelWalk();
void PageWorkRetryTrial();
void PageWorkAdaptiveReread();

// Distances summed over every page step.
uint64_t PageWorkDistancesTotal(const PageWorkCounts& counts);
uint64_t PageWorkSearchesTotal(const PageWorkCounts& counts);

}  // namespace qel
