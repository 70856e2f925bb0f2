// libFuzzer target: a recognition page built from the input's bytes (every
// glyph's code, score, flags, box, bitmap and alternates) is checked word by
// word by WordVerify in the lengths the recognizer uses, then read by every
// shape test, the case rules, the mark vote and the merge and split rules as
// the post-processing pass reads it. Nothing may read or write out of bounds,
// the page must keep its counts and links, and everything the run took from
// the memory manager must come back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/word_verify_entry.h"
#include "postproc/dict_main.h"
#include "postproc/dict_writer.h"
#include "postproc/glyph_utils.h"
#include "postproc/marks.h"
#include "postproc/postproc_arena.h"
#include "postproc/postproc_context.h"
#include "postproc/postproc_state.h"
#include "postproc/shape_tests.h"
#include "postproc/word_heights.h"
#include "postproc/word_merge.h"
#include "vqdb/fuzz_env.h"

namespace {

using namespace qel;

// Both ways of running out matter: Byte gives zeros past the end, so a record already started is
// still filled completely, while Done lets the build loops stop adding records.
struct Input {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    uint8_t Byte() { return at < n ? p[at++] : 0; }
    bool Done() const { return at >= n; }
};

void DictionaryLoad() {
    // The static initializer runs once per process, so the dictionary is written and loaded for
    // the first input only and stays loaded for the later ones.
    static const bool loaded = [] {
        std::vector<DictWriterWord> words;
        for (const char* w : {"hello", "world", "example", "finding", "house", "green", "modern",
                              "well", "known", "cat", "of", "the", "and", "it's", "co-op"}) {
            words.push_back({w, false});
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!DictWrite(words, &bytes, nullptr, &error)) {
            std::abort();
        }
        const std::string path =
            scrivix::fuzz::WriteInput("general.us", bytes.data(), bytes.size());
        return DictMainLoad(0, path.c_str()) == 0;
    }();
    if (!loaded) {
        std::abort();
    }
}

// The record is not cleared here, yet PageBuild increments its counts and leaves the last next
// link unset, so it must arrive zeroed. A failed allocation aborts, which is why callers use the
// pointer unchecked.
template <typename T>
T* Record(MemHeapId heap) {
    T* p = nullptr;
    if (MemHeapAllocRecord(heap, &p) != 0) {
        std::abort();
    }
    return p;
}

// Builds one glyph and moves the two cursors it is given: x, the running column on the line, and
// next_alt, the last alternates slot handed out for the whole page. Linking the glyph into its
// word is left to PageBuild.
GlyphRecord* GlyphFrom(Input& in, MemHeapId records, MemHeapId bitmaps, uint8_t* pool,
                       uint32_t* next_alt, int* x) {
    GlyphRecord* g = Record<GlyphRecord>(records);
    g->code = in.Byte();
    g->score = in.Byte();
    g->flags = in.Byte();
    const int width = in.Byte() % 64;
    // The byte is read as signed, so the height runs from -128 to 127 and the box can be empty or
    // upside down. With top between 40 and 103, the bottom lies between -88 and 230.
    const int height = static_cast<int>(static_cast<int8_t>(in.Byte()));
    const int top = 40 + in.Byte() % 64;
    *x += in.Byte() % 24;
    // The int16_t casts lose nothing. A line has at most 4 words of 89 glyphs, each advancing x by
    // at most 23 + 63 = 86, plus 10 between words: 4 * 89 * 86 + 30 = 30646, below 32767. Raising
    // any of these limits needs this sum checked again.
    g->rect = QelRect{static_cast<int16_t>(*x), static_cast<int16_t>(top),
                      static_cast<int16_t>(*x + width), static_cast<int16_t>(top + height)};
    g->font_id = static_cast<uint16_t>(1 + in.Byte() % 3);
    // Rows are aligned to the page's byte columns, not to the glyph's left edge, so this counts
    // the bytes touched by columns x to x + width - 1. For x = 5 and width = 10 that is 14 / 8 - 5
    // / 8 + 1 = 2. A zero width at x = 8 gives 0, hence the lower bound of 1. The largest result
    // is 9, which fits the uint8_t field.
    const int bpr = std::max(1, (*x + width - 1) / 8 - *x / 8 + 1);
    g->bytes_per_row = static_cast<uint8_t>(bpr);
    const int rows = std::max(height, 0);
    void* bits = nullptr;
    // At least one byte is requested, so a glyph without rows still has a bitmap pointer of its
    // own.
    if (MemHeapAlloc(bitmaps, static_cast<uint32_t>(std::max(1, bpr * rows)), &bits) != 0) {
        std::abort();
    }
    g->bitmap = static_cast<uint8_t*>(bits);
    for (int i = 0; i < bpr * rows; ++i) {
        g->bitmap[i] = in.Byte();
    }
    // The cursor moves before it is used, so the new slot covers next_alt + kAltsPerGlyph up to
    // next_alt + 2 * kAltsPerGlyph, and the test needs the factor 2 to keep its end inside the
    // pool. The first slot handed out starts at kAltsPerGlyph, which keeps offset 0 for glyphs
    // that got no alternates.
    if ((g->flags & 1) != 0 && *next_alt + 2 * kAltsPerGlyph <= kAltPoolBytes) {
        *next_alt += kAltsPerGlyph;
        g->alt_offset = static_cast<uint16_t>(*next_alt);
        for (int i = 0; i < kAltsPerGlyph; ++i) {
            pool[*next_alt + i] = in.Byte();
        }
    }
    *x += width;
    return g;
}

// Each link variable points at the pointer that must receive the next record, so the first record
// and later ones are appended by the same assignment. Every append is paired with its count, which
// keeps the page consistent even when the input ends halfway.
void PageBuild(Input& in, REPage* page, MemHeapId records, MemHeapId bitmaps) {
    uint32_t next_alt = 0;
    REBlock** block_link = &page->first_block;
    const int blocks = 1 + in.Byte() % 2;
    for (int b = 0; b < blocks && !in.Done(); ++b) {
        REBlock* block = Record<REBlock>(records);
        *block_link = block;
        block_link = &block->next;
        ++page->block_count;
        RELine** line_link = &block->first_line;
        const int lines = 1 + in.Byte() % 3;
        for (int l = 0; l < lines && !in.Done(); ++l) {
            RELine* line = Record<RELine>(records);
            line->cell_width = in.Byte();
            line->space_threshold = in.Byte();
            line->flags = in.Byte() & 1;
            *line_link = line;
            line_link = &line->next;
            ++block->line_count;
            WordRecord** word_link = &line->first_word;
            const int words = in.Byte() % 5;
            // The column restarts on each line and runs on through its words, so glyph boxes never
            // move left along a line.
            int x = 0;
            for (int w = 0; w < words && !in.Done(); ++w) {
                WordRecord* word = Record<WordRecord>(records);
                word->flags = static_cast<uint16_t>(in.Byte() | (in.Byte() << 8));
                word->high_size = in.Byte();
                word->low_size = in.Byte();
                word->baseline_offset = in.Byte();
                word->blanks_before = in.Byte() % 4;
                word->join_field = static_cast<uint16_t>(in.Byte() | (in.Byte() << 8));
                word->size = in.Byte();
                word->font_id = static_cast<uint16_t>(1 + in.Byte() % 3);
                GlyphRecord* prev = nullptr;
                // Zero is possible, so words without glyphs reach the engine too.
                const int glyphs = in.Byte() % 90;
                for (int g = 0; g < glyphs && !in.Done(); ++g) {
                    GlyphRecord* glyph = GlyphFrom(in, records, bitmaps, page->alt_pool, &next_alt, &x);
                    glyph->prev = prev;
                    if (prev != nullptr) {
                        prev->next = glyph;
                    } else {
                        word->first_glyph = glyph;
                    }
                    prev = glyph;
                    ++word->glyph_count;
                }
                WordBoxUpdate(word);
                *word_link = word;
                word_link = &word->next;
                ++line->word_count;
                x += 10;
            }
        }
    }
}

// Recounts every list and compares it with the stored count. It traps at once, so calling it after
// each engine step narrows a failure down to that step.
void Invariants(const REPage& page) {
    int blocks = 0;
    for (const REBlock* b = page.first_block; b != nullptr; b = b->next, ++blocks) {
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++lines) {
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next, ++words) {
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++glyphs) {
                    // The limit ends the walk should the glyph chain ever grow without end; the
                    // builder itself puts at most 89 glyphs in a word.
                    if (g->prev != prev || glyphs > 10000) {
                        __builtin_trap();
                    }
                    prev = g;
                }
                if (w->glyph_count != glyphs) {
                    __builtin_trap();
                }
            }
            if (l->word_count != words) {
                __builtin_trap();
            }
        }
        if (b->line_count != lines) {
            __builtin_trap();
        }
    }
    if (page.block_count != blocks) {
        __builtin_trap();
    }
}

void ShapeTestsRun(PostProcContext* c, REPage* page) {
    static const uint8_t kCodes[] = {'1', 'I', 'l', 'i', 'f', 't', 'c', 'e', 'o', 191, 219};
    WordWorkBuffer* b = c->wbuf;
    for (REBlock* blk = page->first_block; blk != nullptr; blk = blk->next) {
        for (RELine* line = blk->first_line; line != nullptr; line = line->next) {
            c->line = line;
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                // The context has a single work buffer, so it is cleared for each word to keep the
                // previous word's state out of the tests.
                std::memset(b, 0, sizeof(*b));
                b->shape_switch = 1;
                b->word = w;
                b->cap_height = w->high_size;
                b->x_height = w->low_size;
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    // Cleared once per glyph, not per code: the tests for the glyph's own code and
                    // then the eleven fixed codes all write to the same result.
                    ShapeResult r{};
                    ShapeTestDispatch(GlyphCode(g), g, w, &r, c);
                    for (uint8_t code : kCodes) {
                        ShapeTestDispatch(code, g, w, &r, c);
                        ShapeResultAllows(code, r);
                        ShapeResultIs(code, r);
                    }
                    // Heights can be negative here. Without the clamp, -5 would become 65531 rows
                    // in the uint16_t, far beyond the bitmap.
                    ShapeDecideDotStem(g, g->bytes_per_row,
                                       static_cast<uint16_t>(std::max(0, GlyphHeight(g))));
                    ShapeDecideRtfl(g->bitmap, g->bytes_per_row,
                                    static_cast<int16_t>(std::max(0, GlyphHeight(g))));
                    uint16_t m = 0;
                    StemWaistRatio(g, w, b, c, &m);
                    RoundClassOf(c, w, g);
                    DollarShapeTest(c, g);
                    BulletShapeTest(g, w, b, c);
                    MarkClassify(g, b, c);
                    // StemContextKind and NumberContext take no glyph argument, so the buffer has
                    // to name the current one before they run.
                    b->glyph = g;
                    StemContextKind(b, c);
                    NumberContext(b, c);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scrivix::fuzz::EngineMemoryStart();
    DictionaryLoad();
    // Counted after the dictionary is loaded, because that memory outlives the run and would
    // otherwise look like a leak on the first input.
    const int before = scrivix::fuzz::LiveAllocations();
    Input in{data, size};
    // The remainder keeps the sign, giving -4 to 4: byte 249 is -7 as int8_t, and -7 % 5 is -2.
    const auto mode = static_cast<int16_t>(static_cast<int8_t>(in.Byte()) % 5);
    const bool arena = (in.Byte() & 1) != 0;
    PostProcContext* c = nullptr;
    if (PostProcContextCreate(&c) != 0) {
        std::abort();
    }
    MemHeapId records = 0;
    MemHeapId bitmaps = 0;
    if (MemHeapCreate(kHeapZeroFill, 16384, 16384, &records) != 0 ||
        MemHeapCreate(kHeapZeroFill, 16384, 16384, &bitmaps) != 0) {
        std::abort();
    }
    REPage page{};
    page.record_heap = records;
    page.bitmap_heap = bitmaps;
    page.x_dpi = page.y_dpi = 300;
    void* pool = nullptr;
    if (MemHeapAlloc(records, kAltPoolBytes, &pool) != 0) {
        std::abort();
    }
    std::memset(pool, 0, kAltPoolBytes);
    page.alt_pool = static_cast<uint8_t*>(pool);
    PageBuild(in, &page, records, bitmaps);
    // Checks the builder's own work first, so that a later trap points to the engine.
    Invariants(page);
    if (arena && PostProcArenaInit() != 0) {
        std::abort();
    }
    // As the recognizer asks.
    for (REBlock* blk = page.first_block; blk != nullptr; blk = blk->next) {
        for (RELine* line = blk->first_line; line != nullptr; line = line->next) {
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                WordVerify(c, &page, line, w, mode);
                // Each word is verified with both signs of the mode, so the sign drawn from the
                // input only decides which comes first.
                WordVerify(c, &page, line, w, static_cast<int16_t>(-mode));
                Invariants(page);
            }
        }
    }
    // As the pass reads them.
    ShapeTestsRun(c, &page);
    PostProcPageTablesBuild(c, &page);
    Invariants(page);
    for (REBlock* blk = page.first_block; blk != nullptr; blk = blk->next) {
        c->block = blk;
        for (RELine* line = blk->first_line; line != nullptr; line = line->next) {
            c->line = line;
            WordRecord* prev = nullptr;
            for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
                // The font context carries over from word to word and is selected again only when
                // the font id changes.
                if (w->font_id != c->current_font) {
                    FontContextSelect(c, w->font_id);
                }
                WordWorkBuffer* b = c->wbuf;
                // The same buffer serves every word, so the neighbours, sizes and flags must be
                // set again after the clear and before the height profile and character rules read
                // them.
                std::memset(b, 0, sizeof(*b));
                b->shape_switch = 1;
                b->flags = kWorkVotes;
                b->word = w;
                b->prev_word = prev;
                b->next_word = w->next;
                b->cap_height = w->high_size;
                b->x_height = w->low_size;
                WordHeightProfileMeasure(c, b, w);
                WordCharRulesApply(b, c, w);
                Invariants(page);
                prev = w;
            }
        }
    }
    MarkVotePass(c);
    WordMergeRulesApply(&page, c);
    Invariants(page);
    SentencePeriodCheck(&page, c);
    PostProcArenaFree();
    // The page is forgotten and the context destroyed while the page's records still exist; the
    // heaps holding the records, bitmaps and alternates pool go last.
    PostProcPageForget(&page);
    PostProcContextDestroy(c);
    MemHeapDestroy(records);
    MemHeapDestroy(bitmaps);
    // Compared only after both heaps are gone, since they were created after the first count.
    if (scrivix::fuzz::LiveAllocations() != before) {
        __builtin_trap();
    }
    return 0;
}
