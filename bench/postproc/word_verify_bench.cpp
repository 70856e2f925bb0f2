// Times WordVerify with the built main dictionary on the words of the
// standard corpus's ground truth (each glyph cut from the page at its truth
// box), as read and with one letter made its look-alike class or a reject
// holding it among its alternates, in words per second on one core; and, in
// the same run, hunspell with Debian's en_US dictionary checking the same
// words and suggesting for the misread ones. Prints both, their ratio and how
// often each brings the misread words back.
// Usage: word_verify_bench [repeats]   (default 5)
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/word_verify_entry.h"
#include "corpus.h"
#include "cp1252.h"
#include "foundation/file_layer.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "postproc/dict_main.h"
#include "postproc/postproc_arena.h"
#include "postproc/postproc_context.h"

namespace {

using namespace qel;
using Clock = std::chrono::steady_clock;

constexpr const char* kAff = "/usr/share/hunspell/en_US.aff";
constexpr const char* kDic = "/usr/share/hunspell/en_US.dic";

// One word for both contenders: the records for WordVerify, the strings for hunspell. The pointers
// lead into the page's record heap, which has to stay alive as long as the words do. A null glyph
// means that the word has no misread letter and takes part in the clean run alone.
struct BenchWord {
    REPage* page = nullptr;
    RELine* line = nullptr;
    WordRecord* word = nullptr;
    std::string text;
    // The misread letter: its glyph, the code it is read as, its alternates.
    GlyphRecord* glyph = nullptr;
    uint8_t misread = 0;
    uint8_t alts[kAltsPerGlyph] = {};
    std::string misread_text;
};

// The two strings are parallel: the letter at a place in kFrom becomes the one at the same place
// in kTo, so c turns into e and l into i. j maps to itself, and a character that is no small
// letter comes back unchanged. 0 is kept from strchr, which would find the end of the string.
uint8_t LookAlike(uint8_t c) {
    static const char kFrom[] = "abcdefghijklmnopqrstuvwxyz";
    static const char kTo[] = "ohealtqbljhinuaqgtefnyvzvx";
    const char* at = c != 0 ? std::strchr(kFrom, c) : nullptr;
    return at != nullptr ? static_cast<uint8_t>(kTo[at - kFrom]) : c;
}

// The class code that stands for a misread l, i or o. 0 means that the letter has none, and the
// caller then takes kCodeReject.
uint8_t ClassOf(uint8_t c) {
    return c == 'l' ? 193 : c == 'i' ? 192 : c == 'o' ? 220 : 0;
}

template <typename T>
T* Record(MemHeapId heap) {
    // Aborts instead of returning null, so the callers use the record without a test.
    T* p = nullptr;
    if (MemHeapAllocRecord(heap, &p) != 0) {
        std::abort();
    }
    return p;
}

// One corpus page as a recognition page; its words appended to out.
REPage* PageFromTruth(const pagerender::RenderedPage& r, std::vector<BenchWord>* out) {
    // Builds the page, block, line, word and glyph records from the truth, with the glyph bitmaps
    // in a heap of their own. Both heaps are noted in the page, and nothing here frees them,
    // because the words handed out point into them.
    MemHeapId records = 0;
    MemHeapId bitmaps = 0;
    // The zero fill matters: the code below counts up from fields it never set and tests links
    // such as first_glyph for null.
    if (MemHeapCreate(kHeapZeroFill, 65000, 65000, &records) != 0 ||
        MemHeapCreate(kHeapZeroFill, 65000, 65000, &bitmaps) != 0) {
        std::abort();
    }
    REPage* page = Record<REPage>(records);
    page->record_heap = records;
    page->bitmap_heap = bitmaps;
    page->x_dpi = page->y_dpi = 300;
    void* pool = nullptr;
    if (MemHeapAlloc(records, kAltPoolBytes, &pool) != 0) {
        std::abort();
    }
    std::memset(pool, 0, kAltPoolBytes);
    page->alt_pool = static_cast<uint8_t*>(pool);
    // Moves on before each use, so the first alternates go to offset kAltsPerGlyph and the start
    // of the pool stays empty. A glyph without alternates keeps the zero offset of its new record.
    uint32_t next_alt = 0;
    // Points at the link to fill next: first the page's first_block, then the next field of the
    // block just added. The lines and words are chained in the same way, which needs no special
    // case for the first.
    REBlock** blink = &page->first_block;
    for (const pagerender::TruthZone& z : r.truth.zones) {
        REBlock* block = Record<REBlock>(records);
        *blink = block;
        blink = &block->next;
        ++page->block_count;
        RELine** llink = &block->first_line;
        for (const pagerender::TruthLine& tl : z.lines) {
            RELine* line = Record<RELine>(records);
            *llink = line;
            llink = &line->next;
            ++block->line_count;
            // Heights of tall letters, heights of small letters and bottom edges, gathered over
            // the whole line before its words are built, because each word gets the line's values.
            std::vector<int> caps;
            std::vector<int> xs;
            std::vector<int> bases;
            for (const auto& tw : tl.words) {
                for (const auto& tg : tw.glyphs) {
                    // Takes single ASCII characters with a box; others say nothing reliable about
                    // the line's heights and would not suit the strchr tests below.
                    if (tg.box.Empty() || tg.text.size() != 1 || tg.text[0] >= 128) {
                        continue;
                    }
                    const int ch = static_cast<int>(tg.text[0]);
                    if (std::strchr("ABDEFHKLMNRTbdhkl", ch) != nullptr) {
                        caps.push_back(tg.box.y1 - tg.box.y0);
                    }
                    // Letters with neither ascender nor descender: their height is the x-height
                    // and their bottom edge lies on the baseline.
                    if (std::strchr("acemnorsuvwxz", ch) != nullptr) {
                        xs.push_back(tg.box.y1 - tg.box.y0);
                        bases.push_back(tg.box.y1);
                    }
                }
            }
            // The median keeps one odd box from moving the value: 20, 20 and 35 give 20. A line
            // without fitting letters gives 0.
            auto median = [](std::vector<int> v) {
                std::sort(v.begin(), v.end());
                return v.empty() ? 0 : v[v.size() / 2];
            };
            const int cap = median(caps);
            const int x = median(xs);
            const int base = median(bases);
            WordRecord** wlink = &line->first_word;
            for (const auto& tw : tl.words) {
                WordRecord* w = Record<WordRecord>(records);
                w->font_id = 5;
                w->size = 11;
                // word_count grows only when a word is linked, so the first word kept gets 0 even
                // if an empty one was skipped before it.
                w->blanks_before = line->word_count == 0 ? 0 : 1;
                std::string text;
                GlyphRecord* prev = nullptr;
                for (const auto& tg : tw.glyphs) {
                    if (tg.box.Empty()) {
                        continue;
                    }
                    GlyphRecord* g = Record<GlyphRecord>(records);
                    // The record holds 16-bit coordinates, so the page must be no larger than
                    // 32767 pixels either way.
                    g->rect = QelRect{static_cast<int16_t>(tg.box.x0), static_cast<int16_t>(tg.box.y0),
                                      static_cast<int16_t>(tg.box.x1), static_cast<int16_t>(tg.box.y1)};
                    // A glyph of several characters, or one with no place in code page 1252, is
                    // entered as a reject, so it still takes its position in the word.
                    const int c = tg.text.size() == 1 ? pagerender::UnicodeToCp1252(tg.text[0]) : -1;
                    g->code = c > 0 ? static_cast<uint8_t>(c) : kCodeReject;
                    g->score = 20;
                    // The bitmap keeps the byte alignment of the page, so the row begins at the
                    // byte that holds x0 and not at x0 itself. A box from 13 to 27 touches bytes 1
                    // to 3 and takes 26 / 8 - 13 / 8 + 1 = 3 bytes.
                    g->bytes_per_row = static_cast<uint8_t>((tg.box.x1 - 1) / 8 - tg.box.x0 / 8 + 1);
                    const int rows = tg.box.y1 - tg.box.y0;
                    void* bits = nullptr;
                    if (MemHeapAlloc(bitmaps, static_cast<uint32_t>(g->bytes_per_row * rows), &bits) != 0) {
                        std::abort();
                    }
                    g->bitmap = static_cast<uint8_t*>(bits);
                    // The loop below only sets bits, so the rows have to start out white.
                    std::memset(bits, 0, static_cast<size_t>(g->bytes_per_row * rows));
                    for (int yy = 0; yy < rows; ++yy) {
                        for (int xx = tg.box.x0; xx < tg.box.x1; ++xx) {
                            if (r.image.Get(xx, tg.box.y0 + yy)) {
                                // Counts from the byte boundary at or before x0. With x0 = 13, the
                                // pixel at 13 has column 5 and sets 0x04 in byte 0; the one at 26
                                // has column 18 and sets 0x20 in byte 2.
                                const int col = xx - tg.box.x0 / 8 * 8;
                                g->bitmap[yy * g->bytes_per_row + col / 8] |=
                                    static_cast<uint8_t>(0x80 >> (col % 8));
                            }
                        }
                    }
                    g->prev = prev;
                    (prev != nullptr ? prev->next : w->first_glyph) = g;
                    prev = g;
                    ++w->glyph_count;
                    // The first glyph sets the box and later ones widen it; joining with the
                    // zeroed box of a new record would pull its corner to 0, 0.
                    w->rect = w->glyph_count == 1
                                  ? g->rect
                                  : QelRect{std::min(w->rect.left, g->rect.left),
                                            std::min(w->rect.top, g->rect.top),
                                            std::max(w->rect.right, g->rect.right),
                                            std::max(w->rect.bottom, g->rect.bottom)};
                    // One byte for each linked glyph, rejects included, so an index into text is
                    // also the glyph's place in the chain. The search for the middle letter relies
                    // on this.
                    text += static_cast<char>(GlyphCode(g));
                }
                // Without a glyph the word is not linked or counted; its record just stays in the
                // heap.
                if (w->first_glyph == nullptr) {
                    continue;
                }
                // These three fields are bytes, so larger values are held at 255. The baseline is
                // measured down from the top of the word: a base of 250 under a top of 225 gives
                // 25.
                w->high_size = static_cast<uint8_t>(std::min(cap, 255));
                w->low_size = static_cast<uint8_t>(std::min(x, 255));
                w->baseline_offset = static_cast<uint8_t>(std::clamp(base - w->rect.top, 0, 255));
                *wlink = w;
                wlink = &w->next;
                ++line->word_count;
                BenchWord bw;
                bw.page = page;
                bw.line = line;
                bw.word = w;
                bw.text = text;
                // The misread letter: the middle one, when it is a small letter.
                GlyphRecord* g = w->first_glyph;
                for (size_t i = 0; i < text.size() / 2; ++i) {
                    g = g->next;
                }
                const uint8_t letter = GlyphCode(g);
                // The word needs three glyphs and a small letter in the middle. The factor 2 is
                // there because next_alt moves on by one set before the copy: the set must still
                // end inside the pool after that step.
                if (letter >= 'a' && letter <= 'z' && text.size() >= 3 &&
                    next_alt + 2 * kAltsPerGlyph <= kAltPoolBytes) {
                    bw.glyph = g;
                    bw.misread = ClassOf(letter) != 0 ? ClassOf(letter) : kCodeReject;
                    // The wrong letter comes first and the true one second, so taking the first
                    // alternate does not bring the word back. For "hello" the middle l is read as
                    // class 193 with the alternates i and l, and hunspell gets "heilo". The glyph
                    // itself keeps its true code here; verify_all changes it for each call.
                    bw.alts[0] = LookAlike(letter);
                    bw.alts[1] = letter;
                    next_alt += kAltsPerGlyph;
                    g->alt_offset = static_cast<uint16_t>(next_alt);
                    std::memcpy(page->alt_pool + next_alt, bw.alts, kAltsPerGlyph);
                    bw.misread_text = text;
                    bw.misread_text[text.size() / 2] = static_cast<char>(LookAlike(letter));
                }
                out->push_back(bw);
            }
        }
    }
    return page;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    // At least one repeat, because the results are taken from the last one.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    MemStateReset();
    // The tests run from left to right and stop at the first failure, so the dictionary is loaded
    // only once the heaps, handles and file layer are up.
    if (MemHeapTableInit() != 0 || MemHandleTableInit() != 0 || FileLayerInit(nullptr) != 0 ||
        DictMainLoad(0, WORD_VERIFY_BENCH_DICT) != 0) {
        std::fprintf(stderr, "cannot load %s\n", WORD_VERIFY_BENCH_DICT);
        return 1;
    }
    std::string error;
    auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
    if (!fonts) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::vector<BenchWord> words;
    for (const pagerender::CorpusPage& cp : pagerender::StandardCorpus()) {
        pagerender::RenderedPage rendered;
        if (!pagerender::RenderPage(cp.options, cp.content, &*fonts, &rendered, &error)) {
            std::fprintf(stderr, "%s: %s\n", cp.name.c_str(), error.c_str());
            return 1;
        }
        // PageFromTruth copies the pixels into glyph bitmaps, so the rendered page can go at the
        // end of each turn while the words stay usable.
        PageFromTruth(rendered, &words);
    }
    PostProcContext* c = nullptr;
    if (PostProcContextCreate(&c) != 0 || PostProcArenaInit() != 0) {
        return 1;
    }
    // Points into words, so it is filled after the last page: a later push_back could move the
    // elements and leave these pointers dangling.
    std::vector<BenchWord*> misread;
    for (BenchWord& w : words) {
        if (w.glyph != nullptr) {
            misread.push_back(&w);
        }
    }
    // WordVerify as the recognizer asks it (a verdict: the glyphs stay).
    auto verify_all = [&](bool misread_run) {
        int back = 0;
        const auto start = Clock::now();
        for (int r = 0; r < repeats; ++r) {
            back = 0;
            if (!misread_run) {
                for (BenchWord& w : words) {
                    // Set before each call: a word counts as accepted when WordVerify has cleared
                    // the flag, and a flag left clear by the repeat before would count without any
                    // check.
                    w.word->flags = kWordSuspect;
                    WordVerify(c, w.page, w.line, w.word, -2);
                    back += (w.word->flags & kWordSuspect) == 0 ? 1 : 0;
                }
                continue;
            }
            for (BenchWord* w : misread) {
                // The true code is kept and put back after the call, so the next repeat starts
                // from the same page. Both code changes fall within the measured time.
                const uint8_t letter = GlyphCode(w->glyph);
                GlyphCodeSet(w->glyph, w->misread);
                w->word->flags = kWordSuspect;
                WordVerify(c, w->page, w->line, w->word, -2);
                // Acceptance is not enough for a misread word: the text left in the context's
                // buffer must also be the true one, or a different dictionary word would count as
                // brought back.
                const bool ok = (w->word->flags & kWordSuspect) == 0 &&
                                std::strcmp(reinterpret_cast<const char*>(c->wbuf->text),
                                            w->text.c_str()) == 0;
                back += ok ? 1 : 0;
                GlyphCodeSet(w->glyph, letter);
            }
        }
        const double s = Seconds(start);
        const size_t n = (misread_run ? misread.size() : words.size()) * static_cast<size_t>(repeats);
        return std::make_pair(static_cast<double>(n) / s, back);
    };
    // The dictionary is loaded here, outside the measured time, as ours was loaded before
    // verify_all.
    Hunspell hun(kAff, kDic);
    auto hunspell_clean = [&]() {
        int known = 0;
        const auto start = Clock::now();
        for (int r = 0; r < repeats; ++r) {
            known = 0;
            for (const BenchWord& w : words) {
                known += hun.spell(w.text) ? 1 : 0;
            }
        }
        const size_t n = words.size() * static_cast<size_t>(repeats);
        return std::make_pair(static_cast<double>(n) / Seconds(start), known);
    };
    // Suggesting is slow: hunspell takes the first kHunspellMisread misread
    // words, once.
    constexpr size_t kHunspellMisread = 1500;
    const size_t hun_count = std::min(misread.size(), kHunspellMisread);
    auto hunspell_misread = [&]() {
        int back = 0;
        const auto start = Clock::now();
        for (size_t i = 0; i < hun_count; ++i) {
            const BenchWord* w = misread[i];
            // A misread word that hunspell finds in its dictionary is not sent for suggestions and
            // counts as not brought back. The spell call is part of the time in either case.
            if (!hun.spell(w->misread_text)) {
                const std::vector<std::string> s = hun.suggest(w->misread_text);
                // The first suggestion alone counts; the right word further down the list does
                // not.
                back += !s.empty() && s[0] == w->text ? 1 : 0;
            }
        }
        return std::make_pair(static_cast<double>(hun_count) / Seconds(start), back);
    };
    const auto ours_clean = verify_all(false);
    const auto ours_misread = verify_all(true);
    // Suggesting is slow: hunspell's misread run goes once.
    const auto hun_clean = hunspell_clean();
    const auto hun_misread = hunspell_misread();
    std::printf("standard corpus: %zu words, %zu with a misread letter, %d repeats\n",
                words.size(), misread.size(), repeats);
    std::printf("%-34s %14s %14s %8s\n", "", "WordVerify", "hunspell", "ratio");
    std::printf("%-34s %14.0f %14.0f %8.2f\n", "words as read, words/s", ours_clean.first,
                hun_clean.first, ours_clean.first / hun_clean.first);
    // Both columns are rates, so words checked once by hunspell and repeatedly by WordVerify can
    // stand side by side. A ratio above 1 means that WordVerify is faster.
    std::printf("%-34s %14.0f %14.0f %8.2f\n", "one letter misread, words/s", ours_misread.first,
                hun_misread.first, ours_misread.first / hun_misread.first);
    std::printf("%-34s %13.1f%% %13.1f%%\n", "words as read accepted",
                100.0 * ours_clean.second / static_cast<double>(words.size()),
                100.0 * hun_clean.second / static_cast<double>(words.size()));
    // Each share has its own divisor: WordVerify went through all misread words, hunspell through
    // the first hun_count of them.
    std::printf("%-34s %13.1f%% %13.1f%%  (hunspell: first suggestion, %zu words)\n",
                "misread words brought back",
                100.0 * ours_misread.second / static_cast<double>(misread.size()),
                100.0 * hun_misread.second / static_cast<double>(hun_count), hun_count);
    // Taken down in the reverse of the order they were set up: arena, context, dictionary.
    PostProcArenaFree();
    PostProcContextDestroy(c);
    DictMainFree();
    return 0;
}
