// libFuzzer target: a page of lines made of arbitrary bytes run through the
// line pass's steps for one block (the block's first group identified and
// read, the groups after it, the block's word check) against a writer-built
// database. The input's first bytes choose the switches (degraded quality,
// draft, block flags, the first-group flag) and the layout: per line its
// high and low sizes and word count, per word its glyph count, per glyph its
// rows, bytes per row and left column; the rest fills the bitmaps. Nothing
// may read or write outside what it was given, the counts must equal the
// lists afterwards, and every alternates string must lie in the pool.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/recognizer.h"
#include "classifier/vqdb_fixture.h"
#include "foundation/mem_heap.h"
#include "passes/line_figures.h"
#include "passes/line_recognize.h"
#include "passes/line_word_check.h"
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
        if (qel::RecognizerOpen(&c, path.c_str()) != 0 || qel::RecognizerTablesLock(c) != 0) {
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

void LinePass(REPage* page, qel::RecognitionContext* ctx) {
    REBlock* block = page->first_block;
    ctx->next_block = block;
    RELine* first = block->first_line;
    RELine* end = qel::LineGroupEnd(first, 1);
    if (qel::BlockFirstGroupIdentify(page, first, end) == 0) {
        for (RELine* l = first; l != end; l = l->next) {
            l->font_id = static_cast<uint16_t>(ctx->set_count + 1);
        }
    }
    ctx->prev_group = first;
    for (RELine* next = end; next != nullptr;) {
        RELine* group_end = nullptr;
        uint16_t mode = qel::LineGroupNext(page, next, &group_end);
        if (static_cast<int16_t>(ctx->cur_font_id) < 0 || next->first_word == nullptr) {
            qel::LinesDrop(next, group_end);
        } else {
            qel::Status st = qel::LineRecognize(page, next, group_end, mode);
            Check(st == 0 || st == qel::kLineFontUnavailable);
        }
        ctx->prev_group = next;
        next = group_end;
    }
    qel::LineWordCheck(page, block);
    qel::FontVotesApply(ctx->font_votes);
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
        qel::LineHistory history{};
        std::vector<uint16_t> votes(ctx->set_count, 0);
        ctx->line_stats = reinterpret_cast<uint16_t*>(&history);
        ctx->font_votes = votes.data();
        ctx->degraded = (switches & 1) != 0 ? 1 : 0;
        ctx->options = (switches & 2) != 0 ? 1 : 0;
        ctx->first_identify = (switches & 16) != 0 ? 0 : 1;
        ctx->cur_font_id = 0;
        ctx->alt_pool_next = qel::kAltPoolFirst;
        ctx->blocks_joined = (switches & 32) != 0 ? 1 : 0;
        ctx->accept_threshold = 174;
        ctx->prev_group = nullptr;
        ctx->block_quality_sum = 0;
        ctx->block_quality_count = 0;
        ctx->font_confirm_run = 0;
        ctx->block_doubtful = 0;
        ctx->dropped_lines = 0;
        ctx->checked_glyphs = 0;
        ctx->checked_non_rejects = 0;
        LinePass(page, ctx);
        PageCheck(page);
        Check(ctx->class_font_map == nullptr);
        Check(ctx->db_file == 0);
        ctx->line_stats = nullptr;
        ctx->font_votes = nullptr;
        ctx->next_block = nullptr;
        ctx->prev_group = nullptr;
        ctx->cur_word = nullptr;
    }
    // The next input starts from free font slots, as every page does.
    for (size_t i = qel::kFirstFontSlot; i < qel::kFontSlotCount; ++i) {
        if (ctx->font_slots[i].font_id != 0) {
            qel::FontSlotFree(&ctx->font_slots[i]);
        }
    }
    ctx->ident_count = 0;
    qel::MemHeapDestroy(records);
    qel::MemHeapDestroy(bitmaps);
    return 0;
}
