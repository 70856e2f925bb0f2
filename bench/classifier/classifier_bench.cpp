// Glyphs per second of the classifier on one core: the glyphs of 11 pt pages
// of three training families, read against a database trained from 10 and
// 12 pt pages of five families (the three, DejaVu Serif and DejaVu Sans).
//   FeaturesExtract       features of every glyph
//   GlyphClassify         the line pass's path: the word's own font
//   FontsClassify         every loaded font, best first (five)
//   ClassTreeVerify       the fallback without fonts
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/recognizer.h"
#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "glyph_database.h"
#include "glyph_harvest.h"

namespace {

using qel::testing::HarvestedGlyph;

// Order matters: the index here is the font number the harvested glyphs carry, and the
// recognizer's font number is that index plus one. The first kTestFonts entries also supply the
// glyphs that are timed.
const char* const kFamilies[] = {"Liberation Serif", "Liberation Sans", "Liberation Mono",
                                 "DejaVu Serif", "DejaVu Sans"};
// Must match the length of kFamilies, which the training loop indexes up to this bound.
constexpr int kFonts = 5;
constexpr int kTestFonts = 3;

// Shared by all the benchmarks. blocks and slots are indexed by the recognizer's font number,
// which starts at 1, so they have one spare element and element 0 stays unused.
struct Setup {
    std::vector<HarvestedGlyph> glyphs;
    qel::RecognitionContext* ctx = nullptr;
    void* blocks[kFonts + 1] = {};
    uint16_t slots[kFonts + 1] = {};
    std::vector<uint8_t> pool = std::vector<uint8_t>(qel::kAltPoolBytes, 0);
};

// Builds everything on the first call and hands the same object to later callers. Each benchmark
// calls it before its timed loop, so training and loading stay out of the figures. The object is
// never deleted, and a failed step that is checked here ends the program.
Setup& TheSetup() {
    static Setup* s = [] {
        auto* setup = new Setup;
        std::string error;
        auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
        if (!fonts) {
            std::fprintf(stderr, "classifier_bench: %s\n", error.c_str());
            std::exit(1);
        }
        std::vector<HarvestedGlyph> train;
        for (int f = 0; f < kFonts; ++f) {
            for (double size : {10.0, 12.0}) {
                pagerender::RenderedPage page;
                if (!qel::testing::RenderProse(*fonts, kFamilies[f], size, 11, &page, &error)) {
                    std::fprintf(stderr, "classifier_bench: %s\n", error.c_str());
                    std::exit(1);
                }
                auto g = qel::testing::HarvestPage(page, f);
                train.insert(train.end(), g.begin(), g.end());
            }
            // The timed glyphs come from an 11 pt page, a size between the two trained ones, so
            // these pages are not among the training pages.
            if (f < kTestFonts) {
                pagerender::RenderedPage page;
                qel::testing::RenderProse(*fonts, kFamilies[f], 11, 777, &page, &error);
                auto g = qel::testing::HarvestPage(page, f);
                setup->glyphs.insert(setup->glyphs.end(), g.begin(), g.end());
            }
        }
        // The memory and file layers come up before the recognizer is opened; the first one to
        // return nonzero stops the chain and the program.
        qel::MemStateReset();
        if (qel::MemHeapTableInit() != 0 || qel::MemHandleTableInit() != 0 ||
            qel::FileLayerInit(nullptr) != 0) {
            std::exit(1);
        }
        qel::VqdbContents db;
        std::vector<uint8_t> bytes;
        if (!qel::testing::GlyphDatabaseBuild(train, kFonts, &db, &error) ||
            !qel::VqdbWrite(db, &bytes, &error)) {
            std::fprintf(stderr, "classifier_bench: %s\n", error.c_str());
            std::exit(1);
        }
        // The recognizer reads fonts from the file as it needs them; the
        // folder goes when the program ends.
        static char dir[] = "/tmp/classifier-bench-XXXXXX";
        // mkdtemp replaces the X's in place, so the name has to be a writable array. It is static
        // because the exit handler below captures nothing and runs long after this function has
        // returned.
        if (mkdtemp(dir) == nullptr) {
            std::exit(1);
        }
        std::atexit([] { std::filesystem::remove_all(dir); });
        std::string path = std::string(dir) + "/vq.db";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before RecognizerOpen gets the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (qel::RecognizerOpen(&setup->ctx, path.c_str()) != 0 ||
            qel::RecognizerTablesLock(setup->ctx) != 0) {
            std::exit(1);
        }
        for (int16_t f = 1; f <= kFonts; ++f) {
            setup->blocks[f] = qel::FontGet(f, &setup->slots[f]);
            if (setup->blocks[f] == nullptr) {
                std::exit(1);
            }
            setup->ctx->font_slots[setup->slots[f]].pinned = 1;
            // Scores fall strictly with the font number, 9 for font 1 down to 5 for font 5, so no
            // two fonts tie.
            setup->ctx->font_slots[setup->slots[f]].score = static_cast<uint16_t>(10 - f);
        }
        // How many of the glyphs the word's font reads (a reading of 127 is
        // quick, so the figures mean something only when most are read).
        size_t read = 0;
        for (HarvestedGlyph& h : setup->glyphs) {
            GlyphRecord g = qel::testing::GlyphOf(h);
            auto font = static_cast<uint16_t>(h.font + 1);
            // Each glyph starts the alternates pool afresh, so one buffer serves them all.
            // Anything wanted from the pool must be read before the next glyph.
            setup->ctx->alt_pool_next = qel::kAltPoolFirst;
            // The block, the slot and the job's font number must all name the same font: a glyph
            // harvested with font 0 uses entry 1 of both arrays.
            setup->ctx->font_set = setup->blocks[font];
            setup->ctx->cur_font_slot = setup->slots[font];
            qel::WordJob job{setup->ctx, font, nullptr, h.high, h.low, 0, 0, setup->pool.data(),
                             nullptr, nullptr, 0};
            qel::GlyphClassify(&g, &job);
            uint8_t c = static_cast<uint8_t>(g.code);
            // This code is not a reading itself; the character then has to be fetched from the
            // pool.
            if (c == qel::kCodeSeeAlternates) {
                c = qel::GlyphAltCode(setup->pool.data(), &g);
            }
            read += c == h.code ? 1 : 0;
        }
        std::printf("classifier_bench: %zu glyphs, %zu read as their own character\n",
                    setup->glyphs.size(), read);
        return setup;
    }();
    return *s;
}

// Uses a buffer of its own, while the two benchmarks that call FeaturesExtract before classifying
// use the recognizer's.
void BM_FeaturesExtract(benchmark::State& state) {
    Setup& s = TheSetup();
    std::vector<uint8_t> fb(qel::kFeatureBufBytes);
    for (auto _ : state) {
        for (HarvestedGlyph& h : s.glyphs) {
            GlyphRecord g = qel::testing::GlyphOf(h);
            benchmark::DoNotOptimize(qel::FeaturesExtract(&g, h.high, fb.data()));
        }
    }
    // One iteration goes through the whole glyph set, so items per second means glyphs per second:
    // 40 iterations over 1000 glyphs count as 40000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.glyphs.size()));
}

// Repeats the per-glyph preparation of the counting pass in TheSetup, so the printed count of
// correct readings describes the work timed here. Building the record is part of the time.
void BM_GlyphClassifyOwnFont(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        for (HarvestedGlyph& h : s.glyphs) {
            GlyphRecord g = qel::testing::GlyphOf(h);
            auto font = static_cast<uint16_t>(h.font + 1);
            s.ctx->alt_pool_next = qel::kAltPoolFirst;
            s.ctx->font_set = s.blocks[font];
            s.ctx->cur_font_slot = s.slots[font];
            qel::WordJob job{s.ctx, font, nullptr, h.high, h.low, 0, 0, s.pool.data(),
                             nullptr, nullptr, 0};
            qel::GlyphClassify(&g, &job);
            benchmark::DoNotOptimize(g.code);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.glyphs.size()));
}

// The time includes feature extraction, so compare it with BM_FeaturesExtract to see what the
// matching adds.
void BM_FontsClassifyFiveFonts(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        for (HarvestedGlyph& h : s.glyphs) {
            GlyphRecord g = qel::testing::GlyphOf(h);
            uint8_t* fb = qel::RecognizerFeatureBuf();
            s.ctx->alt_pool_next = qel::kAltPoolFirst;
            // Matching runs only when the low bit of the result is set. Glyphs without it skip the
            // matching but still count as items.
            if ((qel::FeaturesExtract(&g, h.high, fb) & 1) != 0) {
                qel::FontsClassify(&g, fb, s.pool.data(), &s.ctx->alt_pool_next,
                                   qel::RecognizerCandidatesA(), h.high, h.low);
            }
            benchmark::DoNotOptimize(g.code);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.glyphs.size()));
}

// Sets neither a current font nor the alternates pool, since the call takes just the features, a
// count and the candidate buffer. Extraction is timed here too.
void BM_ClassTreeVerify(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        for (HarvestedGlyph& h : s.glyphs) {
            GlyphRecord g = qel::testing::GlyphOf(h);
            uint8_t* fb = qel::RecognizerFeatureBuf();
            uint16_t n = 0;
            if ((qel::FeaturesExtract(&g, h.high, fb) & 1) != 0) {
                benchmark::DoNotOptimize(qel::ClassTreeVerify(fb, &n, qel::RecognizerCandidatesA()));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.glyphs.size()));
}

// Milliseconds suit these figures because an iteration covers every glyph, not one.
BENCHMARK(BM_FeaturesExtract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphClassifyOwnFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontsClassifyFiveFonts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassTreeVerify)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
