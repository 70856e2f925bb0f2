// The end of the page's glyph samples in page step 8: the per-font trees are
// pruned of places that the steps since have made stale and laid out as one
// flat list; then, on a page whose images repeat nearly exactly (adaptive),
// every confident glyph is sampled, equal images are grouped per reading, and
// an image whose places mostly failed verification is given another reading
// when that makes more of its words verify, on every place at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classifier/glyph_samples.h"

namespace qel {

constexpr int kSampleCodeLists = 256;
constexpr uint8_t kTwoCodeList = 255;  // the list of images read as two characters
constexpr int kRecodeRounds = 2;
constexpr int kRecodeConsideredPerRound = 20;
// The most other readings an image is tried with.
constexpr size_t kRecodeAlternativesMax = 5;

// Prunes every sample of the fonts' trees, resets its style from its word and
// chains them into one flat list in `sample_groups`. Groups of font 0 are
// dropped with their samples.
void SampleGroupsCompact();
// The re-recognition of an adaptive page; nothing on any other page, and the
// flat list stays as it is when the code index cannot be had.
void AdaptiveRecognizePass(REPage* page);

// Drops the sample's places whose glyph has left its word, whose word has
// left the page (only checked when `live_words` is given: the page's words
// sorted by address), or whose glyph's chain no longer fits the reading; then
// recounts `count` and `suspect_count` (at most 255) and clears `cluster`.
void SampleOccurrencesPrune(GlyphSample* sample, const WordRecord* const* live_words = nullptr,
                            size_t live_count = 0);
// Takes the 256 list heads from the pool and sorts the flat list into them;
// false (nothing moved) without room.
bool SampleIndexBuild();
// The code index of the pass, or null before SampleIndexBuild.
GlyphSample** SampleCodeIndex();
void PageGlyphsSample(REPage* page);
void SampleClustersMark();
void SampleIndexFlatten();
void SampleClustersRecode(REPage* page);
// How many of the sample's words verify outright with its glyph read as
// `code` (its `count` at once when more than 10 did at 80 percent); *longest
// receives the glyph count of the longest verified word.
int SampleCodeTryWords(REPage* page, GlyphSample* sample, uint8_t code, int* longest);
// Whether exact copies of the sample in `list` (the samples reading the
// list's first code) mostly read well.
bool SampleExactSupport(const GlyphSample* list, const GlyphSample* sample);
// Places of the sample in words that are neither suspect nor marked by
// verification, whose glyph follows one nearer the word's x-height than its
// capital height, the two heights being more than 2 pixels apart.
int SampleLowPrecededCount(const GlyphSample* sample);

}  // namespace qel
