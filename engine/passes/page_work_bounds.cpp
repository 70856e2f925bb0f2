#include "passes/page_work_bounds.h"

#include "classifier/adaptive_recognize.h"
#include "classifier/sample_verify.h"
#include "passes/sample_relabel.h"
#include "passes/unknowns_retry.h"

namespace qel {
namespace {

// A word is retried at most twice (a suspect word once; another at its
// punctuation and, when short, as a short word), and re-read whole once.
constexpr uint64_t kRetryCallsPerWord = 2;

}  // namespace

PageWorkBounds PageWorkBoundsOf(const PageWorkCounts& c) {
    const uint64_t rounds = c.rounds;
    const uint64_t n = c.glyphs;
    const uint64_t w = c.words;
    PageWorkBounds b{};
    // Step 1: each sample once, a few codes each tried at every place.
    b.verify_trials = rounds * kVerifyCodeTriesPerSample * c.places;
    // Step 2: one walk a sample of its group and a fixed number beyond.
    b.relabel_walks = rounds * (c.samples + kRelabelExtraWalks * c.groups);
    // Step 8, the retry: a call reads again at most the records its walk may
    // look at and the word's worst glyph; the second call is a short word's.
    const uint64_t first_call = kRetryWalkPerGlyph * n + (kRetryWalkExtra + 1) * w;
    const uint64_t second_call =
        (kRetryWalkPerGlyph * (kRetryShortWordGlyphs - 1) + kRetryWalkExtra + 1) * w;
    b.retry_trials = rounds * (first_call + (kRetryCallsPerWord - 1) * second_call + w);
    // Step 8, the adaptive re-read: the samples considered, each with its
    // other readings at every place (the places it had, and at most one a
    // glyph the page sampling adds).
    b.adaptive_rereads = rounds * kRecodeRounds * kRecodeConsideredPerRound *
                         kRecodeAlternativesMax * (c.places + n);
    // A search compares its probe with each stored sample at most once.
    b.distances = PageWorkSearchesTotal(c) * c.samples_made;
    return b;
}

}  // namespace qel
