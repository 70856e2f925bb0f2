// How often a letter's true width lies in the width range the touching-
// character segmenter expects for its height, per evaluation face of
// data/fonts.txt, on clean pages rendered at 10, 11 and 12 pt.
//
// Every line's high and low sizes are estimated from its truth boxes by the
// engine's own line-size estimate. Two width models are measured:
//   measured - the ratios from the page's mean letter widths (what the word
//              pass collects from the line pass's readings; here from the
//              truth, so a perfect reading), else from the record;
//   record   - the ratios from the width record of the database's regular
//              face of the same class (serif 1, sans 2, mono 3), as when the
//              page gave no width for the estimators' letters.
//
// Usage: width_range_bench [--db PATH/vq.db] [--set evaluation|stress|training] [--trace]
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "font_list.h"
#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "page_render.h"
#include "passes/font_width_stats.h"
#include "passes/seg_widths.h"

namespace {

// The index into this list also picks the page's seed and its slot in per_size. That array and the
// "10 / 11 / 12 pt" column are written out for three sizes, so a change here must be made there
// too.
constexpr double kSizes[] = {10, 11, 12};
// The page at size index s is rendered with kSeed + s, so 4100, 4101 and 4102, the same three for
// each family.
constexpr uint64_t kSeed = 4100;
bool g_trace = false;  // --trace: every letter with its range on stderr

// Used once per page and once per family, where the page counts are added up. Since a letter is in
// range, too narrow or too wide, letters == in_measured + narrow + wide.
struct Tally {
    long letters = 0;
    long in_measured = 0;
    long in_record = 0;
    long narrow = 0;  // below the measured range
    long wide = 0;    // above it
    // Filled in the family tally only, and only for misses of the measured range.
    std::map<char, long> misses;
};

// One truth letter with its box size in pixels. The line field indexes the vector LineSizes
// returns, counted over all zones of the page and not per zone.
struct Letter {
    char c;
    int width, height;
    bool italic;
    size_t line;
};

// Percentage of n in of, so 45 of 60 gives 75.0. An empty total gives 0, which is what a size
// whose page failed to render shows.
double Share(long n, long of) {
    return of == 0 ? 0 : 100.0 * static_cast<double>(n) / static_cast<double>(of);
}

// Sizes of every truth line as the engine estimates them from its boxes.
std::vector<std::pair<uint8_t, uint8_t>> LineSizes(const pagerender::PageTruth& truth) {
    // Gets exactly one entry per line, also for a line without words or boxed glyphs, because
    // Letters counts its line_index the same way.
    std::vector<std::pair<uint8_t, uint8_t>> sizes;
    for (const auto& zone : truth.zones) {
        for (const auto& line : zone.lines) {
            // Sized up front and never grown, so the next and first_word pointers into it stay
            // valid.
            std::vector<WordRecord> words(line.words.size());
            std::vector<std::vector<GlyphRecord>> glyphs(line.words.size());
            RELine rl{};
            for (size_t w = 0; w < line.words.size(); ++w) {
                for (const auto& g : line.words[w].glyphs) {
                    // Glyphs without a box have no extent to estimate from and are left out of the
                    // chain.
                    if (g.box.Empty()) {
                        continue;
                    }
                    GlyphRecord r{};
                    r.rect = {static_cast<int16_t>(g.box.x0), static_cast<int16_t>(g.box.y0),
                              static_cast<int16_t>(g.box.x1), static_cast<int16_t>(g.box.y1)};
                    glyphs[w].push_back(r);
                }
                // The links are set only after the last push_back, since growing the vector moves
                // its records and would leave earlier pointers dangling.
                for (size_t i = 0; i + 1 < glyphs[w].size(); ++i) {
                    glyphs[w][i].next = &glyphs[w][i + 1];
                }
                // A word whose glyphs were all skipped stays in the line with a null chain and a
                // count of 0.
                words[w].first_glyph = glyphs[w].empty() ? nullptr : &glyphs[w][0];
                words[w].glyph_count = static_cast<uint16_t>(glyphs[w].size());
                words[w].next = w + 1 < words.size() ? &words[w + 1] : nullptr;
            }
            rl.first_word = words.empty() ? nullptr : &words[0];
            rl.word_count = static_cast<uint16_t>(words.size());
            // The estimate leaves its result in rl.high_size and rl.low_size. Both are copied out
            // before the word and glyph vectors that rl points into go out of scope.
            qel::LineSizesEstimate(&rl);
            sizes.emplace_back(rl.high_size, rl.low_size);
        }
    }
    return sizes;
}

// Walks zones and lines in the same order as LineSizes, which is what makes Letter::line a valid
// index into its result.
std::vector<Letter> Letters(const pagerender::PageTruth& truth) {
    std::vector<Letter> out;
    size_t line_index = 0;
    for (const auto& zone : truth.zones) {
        for (const auto& line : zone.lines) {
            for (const auto& word : line.words) {
                for (const auto& g : word.glyphs) {
                    // A glyph that stands for several characters, such as an fi ligature, has no
                    // width of a single letter and is skipped.
                    if (g.box.Empty() || g.text.size() != 1) {
                        continue;
                    }
                    const char32_t c = g.text[0];
                    // Only unaccented ASCII letters pass, so the cast to char below loses nothing.
                    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
                        continue;
                    }
                    const bool italic =
                        pagerender::IsItalic(truth.fonts[static_cast<size_t>(g.font)].style);
                    out.push_back({static_cast<char>(c), g.box.x1 - g.box.x0, g.box.y1 - g.box.y0,
                                   italic, line_index});
                }
            }
            // Counted for each line, even one that gave no letters. Otherwise later letters would
            // be paired with the sizes of the wrong line.
            ++line_index;
        }
    }
    return out;
}

// The page's mean letter widths in 64ths of the line's high size, as the
// word pass measures them (the first 20 of a class).
qel::FontWidthStats PageStats(const std::vector<Letter>& letters,
                              const std::vector<std::pair<uint8_t, uint8_t>>& sizes) {
    // During the first loop the width fields hold running sums, and the second loop turns them
    // into means. The result must not be used before both have run.
    qel::FontWidthStats stats{};
    for (const Letter& l : letters) {
        WordRecord word{};
        word.flags = l.italic ? qel::kWordItalic : 0;
        GlyphRecord g{};
        g.code = static_cast<uint8_t>(l.c);
        // The box is moved to the origin, so right and bottom are simply the letter's width and
        // height.
        g.rect = {0, 0, static_cast<int16_t>(l.width), static_cast<int16_t>(l.height)};
        qel::FontWidthStatsAdd(&word, &g, &stats, sizes[l.line].first);
    }
    // Integer division drops the fraction: a sum of 100 over 3 letters becomes 33. A class with no
    // letters keeps width 0 and count 0.
    for (int k = 0; k < qel::kWidthClasses; ++k) {
        if (stats.upright_counts[k] != 0) {
            stats.upright_widths[k] =
                static_cast<uint16_t>(stats.upright_widths[k] / stats.upright_counts[k]);
        }
        if (stats.italic_counts[k] != 0) {
            stats.italic_widths[k] =
                static_cast<uint16_t>(stats.italic_widths[k] / stats.italic_counts[k]);
        }
    }
    return stats;
}

// Null stats select the record model, a pointer selects the measured one. Both ends of the range
// count as inside. For a range of 8..12, width 7 sets side to -1, 8 and 12 set it to 0, and 13
// sets it to 1.
bool InRange(qel::RecognitionContext* ctx, uint16_t font, const qel::FontWidthStats* stats,
             const Letter& l, uint8_t hi, uint8_t lo, int* side) {
    qel::WordJob job{};
    job.context = ctx;
    job.font_id = font;
    job.high_size = hi;
    job.low_size = lo;
    job.word_flags = l.italic ? qel::kWordItalic : 0;
    job.font_width_stats = const_cast<qel::FontWidthStats*>(stats);
    qel::WidthModel m{};
    qel::WidthModelFill(&job, &m);
    const qel::WidthBounds r = qel::WidthRange(m, &job, qel::kSegModeNormal, l.height);
    *side = l.width < r.min ? -1 : (l.width > r.max ? 1 : 0);
    // A letter gives two trace lines, as main asks for both models: first "stats 1" for the
    // measured one, then "stats 0" for the record.
    if (g_trace) {
        std::fprintf(stderr, "%c w %d h %d hi %d lo %d range %d..%d stats %d\n", l.c, l.width,
                     l.height, hi, lo, r.min, r.max, stats != nullptr);
    }
    return *side == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db = WIDTH_RANGE_BENCH_DB;
    std::string set = "evaluation";
    // An option that needs a value but comes last fails its i + 1 < argc test, so it ends in the
    // usage message and exit code 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) {
            g_trace = true;
        } else if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
            db = argv[++i];
        } else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
            set = argv[++i];
        } else {
            std::fprintf(stderr, "usage: width_range_bench [--db vq.db] [--set SET] [--trace]\n");
            return 2;
        }
    }
    std::string error;
    auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
    if (!fonts) {
        std::fprintf(stderr, "width_range_bench: %s\n", error.c_str());
        return 1;
    }
    qel::MemStateReset();
    qel::RecognitionContext* ctx = nullptr;
    // The chain stops at the first call that fails, so the recognizer is opened only once the
    // heap, handle and file layers are up.
    if (qel::MemHeapTableInit() != 0 || qel::MemHandleTableInit() != 0 ||
        qel::FileLayerInit(nullptr) != 0 || qel::RecognizerOpen(&ctx, db.c_str()) != 0) {
        std::fprintf(stderr, "width_range_bench: cannot open %s\n", db.c_str());
        return 1;
    }
    // Looked up with at(), which throws for a class other than these three, so a new class in the
    // font list needs an entry here.
    const std::map<std::string, uint16_t> class_font = {{"serif", 1}, {"sans", 2}, {"mono", 3}};
    std::printf(
        "| face | class | letters | in range, measured | in range, record | "
        "10 / 11 / 12 pt, measured | too narrow / too wide | most missed |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const pagerender::FontFamily* family : fonts->Select(set, "")) {
        Tally all;
        double per_size[3] = {};
        for (int s = 0; s < 3; ++s) {
            pagerender::PageOptions o;
            o.family = family->family;
            o.size_pt = kSizes[s];
            o.seed = kSeed + static_cast<uint64_t>(s);
            o.pictures = false;
            pagerender::PageContent content;
            content.sample = "prose";
            pagerender::RenderedPage page;
            if (!pagerender::RenderPage(o, content, &*fonts, &page, &error)) {
                std::fprintf(stderr, "width_range_bench: %s: %s\n", family->family.c_str(),
                             error.c_str());
                // Only this size is lost: its per_size entry stays 0, and the family's totals come
                // from the pages that did render.
                continue;
            }
            const auto sizes = LineSizes(page.truth);
            const auto letters = Letters(page.truth);
            const qel::FontWidthStats stats = PageStats(letters, sizes);
            Tally t;
            for (const Letter& l : letters) {
                const auto [hi, lo] = sizes[l.line];
                int side = 0;
                ++t.letters;
                if (InRange(ctx, class_font.at(family->klass), &stats, l, hi, lo, &side)) {
                    ++t.in_measured;
                } else {
                    (side < 0 ? t.narrow : t.wide) += 1;
                    ++all.misses[l.c];
                }
                int ignored = 0;
                // The side is dropped, so the narrow, wide and most missed columns speak of the
                // measured model alone.
                if (InRange(ctx, class_font.at(family->klass), nullptr, l, hi, lo, &ignored)) {
                    ++t.in_record;
                }
            }
            per_size[s] = Share(t.in_measured, t.letters);
            all.letters += t.letters;
            all.in_measured += t.in_measured;
            all.in_record += t.in_record;
            all.narrow += t.narrow;
            all.wide += t.wide;
        }
        std::string missed;
        // Picks the largest count up to three times and erases it after each pick. The strict
        // comparison gives ties to the lower character code: a 5, e 9, t 5 prints "e 9 a 5 t 5 ".
        for (int k = 0; k < 3; ++k) {
            auto most = all.misses.end();
            for (auto it = all.misses.begin(); it != all.misses.end(); ++it) {
                if (most == all.misses.end() || it->second > most->second) {
                    most = it;
                }
            }
            if (most == all.misses.end()) {
                break;
            }
            missed += std::string(1, most->first) + " " + std::to_string(most->second) + " ";
            all.misses.erase(most);
        }
        // The two overall shares pool the letters of all sizes, so a page with more letters weighs
        // more; they are not the mean of the three per-size figures.
        std::printf("| %s | %s | %ld | %.1f %% | %.1f %% | %.1f / %.1f / %.1f | %ld / %ld | %s|\n",
                    family->family.c_str(), family->klass.c_str(), all.letters,
                    Share(all.in_measured, all.letters), Share(all.in_record, all.letters),
                    per_size[0], per_size[1], per_size[2], all.narrow, all.wide, missed.c_str());
    }
    qel::RecognizerClose(ctx);
    return 0;
}
