// The line pass's work on one core: pages of 11 pt prose in three training
// faces, read against a database trained from their 10 and 12 pt pages.
//   LineFontIdentify     one line's font, page fonts already adopted
//   LinePassOverPage     a page's line pass: its lines identified, read and
//                        judged group by group, its glyph samples collected
// Each iteration works on a fresh copy of the page (made outside the timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/line_font_identify.h"
#include "classifier/recognizer.h"
#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "glyph_database.h"
#include "glyph_harvest.h"
#include "passes/pass_frame.h"

namespace {

using qel::testing::HarvestedGlyph;
using qel::testing::HarvestedLine;

// The index into this array is also the font number given to the harvest, and kFonts bounds every
// loop over it, so a face added here needs kFonts raised with it.
const char* const kFamilies[] = {"Liberation Serif", "Liberation Sans", "Liberation Mono"};
constexpr int kFonts = 3;

// Shared by both benchmarks and only read once built. The pages are kept as harvested lines, one
// entry per face, and the two totals are summed over all pages, as the benchmarks' item counts
// need.
struct Setup {
    std::vector<std::vector<HarvestedLine>> pages;
    std::string db_path;
    size_t glyphs = 0;
    size_t lines = 0;
};

// The function-local static runs the lambda on the first call only; later calls return the same
// object, which is never freed. Most failures print the reason and all that are checked end the
// process, so callers need no error path.
Setup& TheSetup() {
    static Setup* s = [] {
        auto* setup = new Setup;
        std::string error;
        auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
        if (!fonts) {
            std::fprintf(stderr, "line_pass_bench: %s\n", error.c_str());
            std::exit(1);
        }
        std::vector<HarvestedGlyph> train;
        for (int f = 0; f < kFonts; ++f) {
            pagerender::RenderedPage page;
            // The training glyphs come from sizes either side of the 11 pt page that is timed, so
            // that page's own glyphs never enter the database.
            for (double size : {10.0, 12.0}) {
                if (!qel::testing::RenderProse(*fonts, kFamilies[f], size, 11, &page, &error)) {
                    std::fprintf(stderr, "line_pass_bench: %s\n", error.c_str());
                    std::exit(1);
                }
                auto g = qel::testing::HarvestPage(page, f);
                train.insert(train.end(), g.begin(), g.end());
            }
            qel::testing::RenderProse(*fonts, kFamilies[f], 11, 777, &page, &error);
            setup->pages.push_back(qel::testing::HarvestLines(page, f));
            for (const HarvestedLine& l : setup->pages.back()) {
                ++setup->lines;
                for (const auto& w : l.words) {
                    setup->glyphs += w.size();
                }
            }
        }
        // The heap and handle tables must stand before BenchPage creates its first heap. This is
        // done once here, not per page.
        qel::MemStateReset();
        if (qel::MemHeapTableInit() != 0 || qel::MemHandleTableInit() != 0 ||
            qel::FileLayerInit(nullptr) != 0) {
            std::exit(1);
        }
        qel::VqdbContents db;
        std::vector<uint8_t> bytes;
        if (!qel::testing::GlyphDatabaseBuild(train, kFonts, &db, &error) ||
            !qel::VqdbWrite(db, &bytes, &error)) {
            std::fprintf(stderr, "line_pass_bench: %s\n", error.c_str());
            std::exit(1);
        }
        // Static because mkdtemp writes the final name into this array and the exit handler below
        // reads it after this function has returned. A lambda without captures can still name it.
        static char dir[] = "/tmp/line-pass-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            std::exit(1);
        }
        // Registered as soon as the directory exists, so a later std::exit from a failed
        // allocation or open removes it too.
        std::atexit([] { std::filesystem::remove_all(dir); });
        setup->db_path = std::string(dir) + "/vq.db";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before any Recognizer opens it.
        std::ofstream(setup->db_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::printf("line_pass_bench: %zu pages, %zu lines, %zu glyphs\n", setup->pages.size(),
                    setup->lines, setup->glyphs);
        return setup;
    }();
    return *s;
}

// Returns n zeroed objects from the heap, or ends the process. The zeroing matters to the lists
// built below: a record's next link stays null until another is appended, which is what ends each
// list. Nothing is freed singly; the memory goes with its heap.
template <typename T>
T* Take(qel::MemHeapId heap, size_t n = 1) {
    void* p = nullptr;
    if (qel::MemHeapAlloc(heap, static_cast<uint32_t>(sizeof(T) * n), &p) != 0) {
        std::exit(1);
    }
    std::memset(p, 0, sizeof(T) * n);
    return static_cast<T*>(p);
}

// A recognition page of one block holding the harvested lines, in two heaps
// of its own.
struct BenchPage {
    qel::MemHeapId records = 0;
    qel::MemHeapId bitmaps = 0;
    REPage* page = nullptr;
    explicit BenchPage(const std::vector<HarvestedLine>& lines) {
        if (qel::MemHeapCreate(qel::kHeapZeroFill, 60000, 60000, &records) != 0 ||
            qel::MemHeapCreate(qel::kHeapZeroFill, 60000, 60000, &bitmaps) != 0) {
            std::exit(1);
        }
        page = Take<REPage>(records);
        page->record_heap = records;
        page->bitmap_heap = bitmaps;
        page->alt_pool = Take<uint8_t>(records, qel::kAltPoolBytes);
        page->x_dpi = page->y_dpi = 300;
        auto* block = Take<REBlock>(records);
        page->first_block = block;
        page->block_count = 1;
        // Points at the link to fill next: first the block's first_line, then the next field of
        // the line just added. Appending therefore needs no special case for the first line, and
        // harvest order is kept. word_at does the same for words.
        RELine** line_at = &block->first_line;
        for (const HarvestedLine& hl : lines) {
            auto* line = Take<RELine>(records);
            line->high_size = hl.high;
            line->low_size = hl.low;
            *line_at = line;
            line_at = &line->next;
            ++block->line_count;
            WordRecord** word_at = &line->first_word;
            for (const auto& hw : hl.words) {
                auto* word = Take<WordRecord>(records);
                *word_at = word;
                word_at = &word->next;
                ++line->word_count;
                // Starts at null for each word, so the first glyph is stored in first_glyph and
                // later ones in the previous glyph's next. The chain runs both ways within a word
                // and never crosses into the next word.
                GlyphRecord* prev = nullptr;
                for (const HarvestedGlyph& h : hw) {
                    auto* g = Take<GlyphRecord>(records);
                    g->rect = h.rect;
                    g->bytes_per_row = h.bytes_per_row;
                    g->bitmap = Take<uint8_t>(bitmaps, h.bits.size());
                    std::memcpy(g->bitmap, h.bits.data(), h.bits.size());
                    // Only the rectangle, row width and bits come from the harvest; every glyph
                    // starts with this same code and score.
                    g->code = 127;
                    g->score = 255;
                    g->prev = prev;
                    (prev != nullptr ? prev->next : word->first_glyph) = g;
                    prev = g;
                    ++word->glyph_count;
                }
                // Called once the word's glyphs are all linked, and before the line takes its
                // rectangle from its first word. A line without words gets an empty rectangle.
                qel::WordBoundsUpdate(word);
            }
            line->rect = line->first_word != nullptr ? line->first_word->rect : QelRect{};
        }
    }
    // Frees the page, its records and its bitmaps in two calls, so no pointer taken from this page
    // may be used afterwards.
    ~BenchPage() {
        qel::MemHeapDestroy(records);
        qel::MemHeapDestroy(bitmaps);
    }
};

// The recognizer opened for one page.
struct Recognizer {
    qel::RecognitionContext* ctx = nullptr;
    explicit Recognizer(const std::string& path) {
        if (qel::RecognizerOpen(&ctx, path.c_str()) != 0) {
            std::exit(1);
        }
    }
    // The page's state is released while the context is still open, then the context is closed.
    ~Recognizer() {
        qel::RecognizerPageRelease(ctx);
        qel::RecognizerClose(ctx);
    }
};

// One iteration covers every page in the setup, each with its own page copy and recognizer.
void BM_LinePassOverPage(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        for (const auto& lines : s.pages) {
            state.PauseTiming();
            auto* page = new BenchPage(lines);
            auto* rec = new Recognizer(s.db_path);
            state.ResumeTiming();
            qel::LinePassBegin(page->page, rec->ctx, 0, nullptr);
            // A step returns 0 while there is more to do; any other value ends the loop, and
            // LinePassEnd then closes the pass inside the timing.
            while (qel::LinePassStep(page->page, rec->ctx) == 0) {
            }
            qel::LinePassEnd(page->page, rec->ctx);
            state.PauseTiming();
            // The recognizer goes first, while the page its context was working on still exists.
            delete rec;
            delete page;
            state.ResumeTiming();
        }
    }
    // Counts glyphs over all pages, so the rate is glyphs per second. The pages counter works
    // alike: 10 iterations over 3 pages count as 30.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.glyphs));
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * s.pages.size()), benchmark::Counter::kIsRate);
}

// Calls the identification directly, without LinePassBegin, so the table lock and the context
// fields are set by hand before the clock resumes.
void BM_LineFontIdentify(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        for (const auto& lines : s.pages) {
            state.PauseTiming();
            auto* page = new BenchPage(lines);
            auto* rec = new Recognizer(s.db_path);
            qel::RecognizerTablesLock(rec->ctx);
            rec->ctx->next_block = page->page->first_block;
            rec->ctx->alt_pool_next = qel::kAltPoolFirst;
            state.ResumeTiming();
            // Stays 1 until a line yields a font above 0, then is 0 for the rest of the page. If
            // four lines return 0, 0, 2 and 0, the calls receive 1, 1, 1 and 0.
            uint16_t first = 1;
            for (RELine* l = page->page->first_block->first_line; l != nullptr; l = l->next) {
                // Set afresh for each line, so a value written through the pointer doesn't carry
                // over to the next call.
                uint16_t mean = 30;
                uint32_t quality = 0;
                int16_t font =
                    qel::LineFontIdentify(page->page->alt_pool, l, l->next, &mean, first, &quality);
                first = font > 0 ? 0 : first;
                // Moved on after each call, so that the next one finds the line just handled in
                // the context.
                rec->ctx->prev_group = l;
                benchmark::DoNotOptimize(font);
            }
            state.PauseTiming();
            // Pairs with the lock above and must come before the recognizer is deleted.
            qel::RecognizerTablesUnlock(rec->ctx);
            delete rec;
            delete page;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.lines));
}

// Whichever benchmark runs first builds the setup, ahead of its timed loop, so training isn't
// measured.
BENCHMARK(BM_LineFontIdentify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePassOverPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
