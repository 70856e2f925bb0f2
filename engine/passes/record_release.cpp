#include "passes/record_release.h"

#include <unordered_set>

#include "classifier/glyph_edit.h"
#include "classifier/glyph_samples.h"
#include "classifier/recognizer.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

// Every word and glyph address the page's glyph samples hold.
std::unordered_set<const void*> SampleNamedRecords() {
    std::unordered_set<const void*> named;
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr) {
        return named;
    }
    for (auto* group = static_cast<SampleGroup*>(ctx->sample_groups); group != nullptr;
         group = group->next) {
        SampleTreeWalk(group->first, [&](GlyphSample* s) {
            named.insert(s->word);
            named.insert(s->glyph);
            for (const SampleOccurrenceBlock* b = s->occurrences; b != nullptr; b = b->next) {
                for (int i = 0; i < kOccurrencesPerBlock; ++i) {
                    named.insert(b->words[i]);
                    named.insert(b->glyphs[i]);
                }
            }
        });
    }
    named.erase(nullptr);
    return named;
}

}  // namespace

void RemovedRecords::Word(WordRecord* word) {
    if (word != nullptr) {
        words_.push_back(word);
    }
}

void RemovedRecords::Glyph(GlyphRecord* glyph) {
    if (glyph != nullptr) {
        glyphs_.push_back(glyph);
    }
}

void RemovedRecords::Release() {
    if (words_.empty() && glyphs_.empty()) {
        return;
    }
    if (page_ == nullptr) {
        words_.clear();
        glyphs_.clear();
        return;
    }
    const std::unordered_set<const void*> named = SampleNamedRecords();
    RecognitionContext* ctx = RecognizerContextGet();
    const auto heap = static_cast<MemHeapId>(page_->record_heap);
    for (WordRecord* w : words_) {
        // A sample that names the word walks its glyphs, and one that names
        // a glyph may read the record after it: a word any sample names
        // keeps itself and all its glyphs.
        bool kept = named.count(w) != 0;
        for (const GlyphRecord* g = w->first_glyph; g != nullptr && !kept; g = g->next) {
            kept = named.count(g) != 0;
        }
        if (kept) {
            continue;
        }
        GlyphRecord* g = w->first_glyph;
        while (g != nullptr) {
            GlyphRecord* next = g->next;
            GlyphRecordFree(page_, g);
            g = next;
        }
        if (ctx != nullptr && ctx->cur_word == w) {
            ctx->cur_word = nullptr;
        }
        MemHeapFree(heap, w, sizeof(WordRecord));
    }
    for (GlyphRecord* g : glyphs_) {
        if (named.count(g) == 0) {
            GlyphRecordFree(page_, g);
        }
    }
    words_.clear();
    glyphs_.clear();
}

}  // namespace qel
