#include "classifier/page_work_counts.h"

#include <algorithm>

#include "classifier/glyph_samples.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

// Cleared by the recognize job for each page and only read by benches and
// tests; no recognition decision depends on it. (The recognizer's context
// and the recognition page are laid out as the database builder expects,
// so the counts stay beside them, as the page-step switches do.)
PageWorkCounts g_counts;

int StepIndex() {
    const RecognitionContext* ctx = RecognizerContextGet();
    return ctx != nullptr ? std::min<int>(ctx->page_step, kPageWorkSteps - 1) : 0;
}

}  // namespace

const PageWorkCounts& PageWorkCountsGet() {
    return g_counts;
}

void PageWorkCountsReset() {
    g_counts = PageWorkCounts{};
}

void PageWorkPageMeasure(const REPage* page, uint8_t page_step) {
    if (page_step == 1) {
        ++g_counts.rounds;
    }
    uint32_t glyphs = 0;
    uint32_t words = 0;
    for (const REBlock* b = page != nullptr ? page->first_block : nullptr; b != nullptr;
         b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ++words;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    ++glyphs;
                }
            }
        }
    }
    uint32_t samples = 0;
    uint32_t places = 0;
    uint32_t groups = 0;
    // Page step 8 lays the trees out as one list; only steps 1 and 2 find
    // the font groups.
    const RecognitionContext* ctx = RecognizerContextGet();
    const bool grouped = ctx != nullptr && (page_step == 1 || page_step == 2);
    for (auto* grp = grouped ? static_cast<SampleGroup*>(ctx->sample_groups) : nullptr;
         grp != nullptr; grp = grp->next) {
        if (grp->font_id == 0 || grp->first == nullptr) {
            continue;
        }
        ++groups;
        SampleTreeWalk(grp->first, [&](GlyphSample* s) {
            ++samples;
            ++places;
            for (const SampleOccurrenceBlock* o = s->occurrences; o != nullptr; o = o->next) {
                for (int i = 0; i < kOccurrencesPerBlock; ++i) {
                    places += o->words[i] != nullptr ? 1 : 0;
                }
            }
        });
    }
    g_counts.glyphs = std::max(g_counts.glyphs, glyphs);
    g_counts.words = std::max(g_counts.words, words);
    g_counts.samples = std::max(g_counts.samples, samples);
    g_counts.places = std::max(g_counts.places, places);
    g_counts.groups = std::max(g_counts.groups, groups);
}

void PageWorkSampleMade() {
    ++g_counts.samples_made;
}

void PageWorkSearch() {
    ++g_counts.searches[StepIndex()];
}

void PageWorkDistance() {
    ++g_counts.distances[StepIndex()];
}

void PageWorkVerifyTrial() {
    ++g_counts.verify_trials;
}

void PageWorkRelabelWalk() {
    ++g_counts.relabel_walks;
}

void PageWorkRetryTrial() {
    ++g_counts.retry_trials;
}

void PageWorkAdaptiveReread() {
    ++g_counts.adaptive_rereads;
}

uint64_t PageWorkDistancesTotal(const PageWorkCounts& counts) {
    uint64_t n = 0;
    for (uint64_t d : counts.distances) {
        n += d;
    }
    return n;
}

uint64_t PageWorkSearchesTotal(const PageWorkCounts& counts) {
    uint64_t n = 0;
    for (uint64_t s : counts.searches) {
        n += s;
    }
    return n;
}

}  // namespace qel
