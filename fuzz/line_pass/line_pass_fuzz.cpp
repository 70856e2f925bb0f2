// libFuzzer target: a page of lines made of arbitrary bytes run through the
// line pass as the recognize job runs it (begin, every step, end: each
// block's first group identified and read, the groups after it, the block's
// word check and samples, the page end's reading of lines without a font)
// against a writer-built database. The input's first bytes choose the
// switches (degraded quality, draft, block flags) and the layout: per line
// its high and low sizes, a pitch and its word count, per word its gap,
// flags and glyph count, per glyph its rows, bytes per row and left column;
// the rest fills the bitmaps. Nothing may read or write outside what it was
// given, the counts must equal the lists afterwards, and every alternates
// string must lie in the pool.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/vqdb_fixture.h"
#include "foundation/mem_heap.h"
#include "passes/pass_frame.h"
#include "vqdb/fuzz_env.h"

namespace {

constexpr int kMaxLines = 6;
constexpr int kMaxWords = 5;
constexpr int kMaxGlyphs = 12;
constexpr int kMaxRows = 90;
constexpr int kMaxBytesPerRow = 6;

qel::RecognitionContext* TheContext() {
    static qel::RecognitionContext* ctx = [] {
        scrivix::fuzz::EngineMemoryStart();
        qel::VqdbContents db;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!qel::VqdbFixtureContents(3, &db, &error) || !qel::VqdbWrite(db, &bytes, &error)) {
            std::abort();
        }
        std::string path = scrivix::fuzz::WriteInput("vq.db", bytes.data(), bytes.size());
        qel::RecognitionContext* c = nullptr;
        if (qel::RecognizerOpen(&c, path.c_str()) != 0) {
            std::abort();
        }
        return c;
    }();
    return ctx;
}

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

// Bytes taken in turn; zeros once the input runs out.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

template <typename T>
T* Take(qel::MemHeapId heap, size_t n = 1) {
    void* p = nullptr;
    if (qel::MemHeapAlloc(heap, static_cast<uint32_t>(sizeof(T) * n), &p) != 0) {
        return nullptr;
    }
    std::memset(p, 0, sizeof(T) * n);
    return static_cast<T*>(p);
}

REPage* PageBuild(Reader* in, qel::MemHeapId records, qel::MemHeapId bitmaps,
                  uint16_t block_flags) {
    auto* page = Take<REPage>(records);
    auto* block = Take<REBlock>(records);
    uint8_t* pool = Take<uint8_t>(records, qel::kAltPoolBytes);
    if (page == nullptr || block == nullptr || pool == nullptr) {
        return nullptr;
    }
    page->record_heap = records;
    page->bitmap_heap = bitmaps;
    page->alt_pool = pool;
    page->x_dpi = page->y_dpi = 300;
    page->first_block = block;
    page->block_count = 1;
    block->rect = {0, 0, 30000, 30000};
    block->flags = block_flags;
    block->pitch = in->Next() % 40;
    int lines = in->Next() % kMaxLines + 1;
    RELine** line_at = &block->first_line;
    int top = 0;
    for (int l = 0; l < lines; ++l) {
        auto* line = Take<RELine>(records);
        if (line == nullptr) {
            return nullptr;
        }
        line->high_size = in->Next();
        line->low_size = in->Next();
        line->font_id = in->Next() % 4;  // a pitch left by segmentation
        *line_at = line;
        line_at = &line->next;
        ++block->line_count;
        int words = in->Next() % (kMaxWords + 1);
        WordRecord** word_at = &line->first_word;
        int x = 16;
        for (int w = 0; w < words; ++w) {
            auto* word = Take<WordRecord>(records);
            if (word == nullptr) {
                return nullptr;
            }
            word->blanks_before = in->Next() % 8;
            word->flags = static_cast<uint16_t>(in->Next() & 0x21);  // leader, bold
            *word_at = word;
            word_at = &word->next;
            ++line->word_count;
            int glyphs = in->Next() % (kMaxGlyphs + 1);
            GlyphRecord* prev = nullptr;
            for (int g = 0; g < glyphs; ++g) {
                auto* glyph = Take<GlyphRecord>(records);
                if (glyph == nullptr) {
                    return nullptr;
                }
                int rows = in->Next() % kMaxRows + 1;
                int bpr = in->Next() % kMaxBytesPerRow + 1;
                int left = x + in->Next() % 8;
                int right = left + std::max(1, bpr * 8 - 7);
                glyph->rect = {static_cast<int16_t>(left), static_cast<int16_t>(top),
                               static_cast<int16_t>(right), static_cast<int16_t>(top + rows)};
                glyph->bytes_per_row = qel::BytesPerRowOf(left, right);
                size_t bytes = static_cast<size_t>(rows) * glyph->bytes_per_row;
                glyph->bitmap = Take<uint8_t>(bitmaps, bytes);
                if (glyph->bitmap == nullptr) {
                    return nullptr;
                }
                for (size_t i = 0; i < bytes; ++i) {
                    glyph->bitmap[i] = in->Next();
                }
                glyph->code = qel::kCodeReject;
                glyph->score = 255;
                glyph->prev = prev;
                if (prev != nullptr) {
                    prev->next = glyph;
                } else {
                    word->first_glyph = glyph;
                }
                prev = glyph;
                ++word->glyph_count;
                x = right + 4;
            }
            qel::WordBoundsUpdate(word);
            x += 24;
        }
        line->rect = {0, static_cast<int16_t>(top), 30000, static_cast<int16_t>(top + 100)};
        top += 100;
    }
    return page;
}

void PageCheck(const REPage* page) {
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            ++lines;
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ++words;
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    Check(g->prev == prev);
                    Check(g->alt_offset == 0 ||
                          g->alt_offset + qel::kAltStringBytes <= qel::kAltPoolBytes);
                    prev = g;
                    ++glyphs;
                }
                Check(glyphs == w->glyph_count);
            }
            Check(words == l->word_count);
        }
        Check(lines == b->line_count);
    }
}

// The line pass as the recognize job runs it (no post-processing run, so no
// word is looked up).
void LinePass(REPage* page, qel::RecognitionContext* ctx, uint16_t options) {
    Check(qel::LinePassBegin(page, ctx, options, nullptr) == 0);
    qel::Status st = 0;
    for (int i = 0; i < 10000 && st == 0; ++i) {
        st = qel::LinePassStep(page, ctx);
    }
    Check(st == qel::kLinePassDone);
    PageCheck(page);
    Check(qel::LinePassEnd(page, ctx) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qel::RecognitionContext* ctx = TheContext();
    Reader in{data, size};
    uint8_t switches = in.Next();
    qel::MemHeapId records = 0;
    qel::MemHeapId bitmaps = 0;
    if (qel::MemHeapCreate(qel::kHeapZeroFill, 60000, 60000, &records) != 0 ||
        qel::MemHeapCreate(qel::kHeapZeroFill, 60000, 60000, &bitmaps) != 0) {
        std::abort();
    }
    uint16_t block_flags = static_cast<uint16_t>(((switches & 4) != 0 ? 0x0100 : 0) |
                                                 ((switches & 8) != 0 ? 0x0001 : 0));
    REPage* page = PageBuild(&in, records, bitmaps, block_flags);
    if (page != nullptr) {
        qel::RecognizerDegradedSet(ctx, (switches & 1) != 0 ? 1 : 0);
        LinePass(page, ctx, (switches & 2) != 0 ? 1 : 0);
        if (ctx->blocks_joined != 0) {
            qel::BlocksSplitBack(page);
            ctx->blocks_joined = 0;
        }
        PageCheck(page);
        Check(ctx->class_font_map == nullptr);
        Check(ctx->db_file == 0);
    }
    // The next input starts from free font slots, as every page does.
    qel::RecognizerPassCleanup(page, ctx);
    qel::MemHeapDestroy(records);
    qel::MemHeapDestroy(bitmaps);
    return 0;
}
