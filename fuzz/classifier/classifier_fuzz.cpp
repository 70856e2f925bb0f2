// libFuzzer target: glyphs made of arbitrary bytes classified against a
// writer-built database. The input gives two glyphs: rows (2 bytes), bytes
// per row, the line's high and low sizes, the reduction shift and the left
// column, then bitmap bytes (repeated to fill the bitmaps). Each glyph's
// features and shape key are made, it is read by GlyphClassify (with and
// without the word's font), GlyphRecognize and the geometry tests, and the
// two glyphs are compared as samples both ways. Nothing may read or write
// outside what it was given, and every answer must be one of the documented
// ones.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "classifier/char_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_geometry.h"
#include "classifier/glyph_samples.h"
#include "classifier/recognizer.h"
#include "classifier/shape_key.h"
#include "classifier/vqdb_fixture.h"
#include "vqdb/fuzz_env.h"

namespace {

// Bytes of header per glyph. Both headers come first, so the bitmap bytes start at offset 14.
constexpr size_t kHead = 7;
constexpr int kMaxRows = 400;
constexpr int kMaxBytes = 48;

// State kept from one input to the next. The page's alternates pool points into the vector held
// here, so that vector must not be resized.
struct Engine {
    qel::RecognitionContext* ctx = nullptr;
    void* font = nullptr;
    REPage page{};
    std::vector<uint8_t> pool = std::vector<uint8_t>(qel::kAltPoolBytes, 0);
};

// Built on the first input and kept until the process ends. A setup failure aborts, since no input
// could be tested without the database.
Engine& TheEngine() {
    static Engine* e = [] {
        scrivix::fuzz::EngineMemoryStart();
        auto* engine = new Engine;
        qel::VqdbContents db;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!qel::VqdbFixtureContents(3, &db, &error) || !qel::VqdbWrite(db, &bytes, &error)) {
            std::abort();
        }
        std::string path = scrivix::fuzz::WriteInput("vq.db", bytes.data(), bytes.size());
        if (qel::RecognizerOpen(&engine->ctx, path.c_str()) != 0 ||
            qel::RecognizerTablesLock(engine->ctx) != 0) {
            std::abort();
        }
        for (int16_t f = 1; f <= 3; ++f) {
            uint16_t slot = 0;
            void* block = qel::FontGet(f, &slot);
            if (block == nullptr) {
                std::abort();
            }
            engine->ctx->font_slots[slot].pinned = 1;
            // Fonts 1, 2 and 3 get the scores 9, 8 and 7, so font 1 ranks highest.
            engine->ctx->font_slots[slot].score = static_cast<uint16_t>(10 - f);
            // Font 1 stays locked because its block pointer is kept and used for later inputs. The
            // other two are unlocked again but stay pinned.
            if (f == 1) {
                engine->font = block;
                engine->ctx->cur_font_slot = slot;
            } else {
                qel::FontUnlock(slot, f);
            }
        }
        engine->page.alt_pool = engine->pool.data();
        return engine;
    }();
    return *e;
}

// The record's bitmap points into bits. A move keeps that pointer good, while a copy would still
// point at the original's bytes.
struct Glyph {
    std::vector<uint8_t> bits;
    GlyphRecord record{};
    uint8_t high = 0;
    uint8_t low = 0;
};

// Reads seven header bytes from at, so the caller must make sure that both headers are present.
Glyph Make(const uint8_t* data, size_t size, size_t at) {
    Glyph g;
    // Zero rows and zero bytes per row are both possible: the bytes 0x91 0x01 make 401, which
    // wraps to 0.
    int rows = (data[at] | (data[at + 1] << 8)) % (kMaxRows + 1);
    int bpr = data[at + 2] % (kMaxBytes + 1);
    g.high = data[at + 3];
    g.low = data[at + 4];
    // The left edge falls in the first byte column, 8 to 15. With left 11 and 2 bytes per row the
    // right edge is 24 and the width 13; with 0 bytes per row the right edge is 8, so the width is
    // zero or negative.
    int left = data[at + 6] % 8 + 8;
    g.bits.assign(static_cast<size_t>(rows * bpr), 0);
    size_t body = size > kHead * 2 ? size - kHead * 2 : 0;
    for (size_t i = 0; i < g.bits.size() && body > 0; ++i) {
        // Adding at starts the second glyph seven bytes further on, so two equal headers need not
        // give equal bitmaps.
        g.bits[i] = data[kHead * 2 + (i + at) % body];
    }
    GlyphRecord& r = g.record;
    r.rect = {static_cast<int16_t>(left), 0, static_cast<int16_t>(8 + 8 * bpr),
              static_cast<int16_t>(rows)};
    r.bytes_per_row = static_cast<uint8_t>(bpr);
    r.bitmap = g.bits.empty() ? nullptr : g.bits.data();
    r.extra = static_cast<uint8_t>(data[at + 5] & 7);
    r.code = 127;
    r.score = 255;
    return g;
}

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

void Exercise(Engine& e, Glyph& g) {
    // Kept because the calls below may change the record; each reader then starts from the same
    // glyph.
    GlyphRecord base = g.record;
    std::vector<uint8_t> fb(qel::kFeatureBufBytes, 0);
    uint16_t r = qel::FeaturesExtract(&g.record, g.high, fb.data());
    Check(r == 0 || r == 1 || r == 2 || r == 5);
    Check(g.record.rect.top >= base.rect.top && g.record.rect.bottom <= base.rect.bottom);
    // Bit 1 is set in the answers 1 and 5, and only then is the feature buffer used for a shape
    // key.
    if ((r & 1) != 0) {
        qel::ShapeDescription d;
        qel::ShapeKeyCompute(fb.data(), &d);
        uint8_t codes[qel::kShapeCodesMax];
        uint16_t n = 0;
        qel::ShapeKeyCandidates(&d, &n, codes);
        Check(n <= qel::kShapeCodesMax);
    }
    for (uint16_t font : {uint16_t{1}, uint16_t{0}}) {
        g.record = base;
        // Rewound before each classification, so that alternates from earlier glyphs do not use up
        // the pool.
        e.ctx->alt_pool_next = qel::kAltPoolFirst;
        e.ctx->font_set = e.font;
        qel::WordJob job{e.ctx, font, nullptr, g.high, g.low, 0, 0, e.page.alt_pool,
                         nullptr, nullptr, 0};
        qel::GlyphClassify(&g.record, &job);
        // Offset 0 means no alternates. Any other offset must leave room for a whole alternates
        // string inside the pool.
        Check(g.record.alt_offset == 0 ||
              g.record.alt_offset + qel::kAltStringBytes <= qel::kAltPoolBytes);
    }
    g.record = base;
    qel::GlyphRecognize(&e.page, &g.record, g.high);
    g.record = base;
    int rows = g.record.rect.bottom - g.record.rect.top;
    // The geometry tests are given only glyphs that have a bitmap and at least one row.
    if (g.record.bitmap != nullptr && rows > 0) {
        qel::GlyphHCrossbarTest(g.record.bytes_per_row, static_cast<uint16_t>(rows),
                                g.record.bitmap);
        qel::GlyphSolidBarTest(&g.record);
        qel::GlyphLowerGapTest(&g.record);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead * 2) {
        return 0;
    }
    Engine& e = TheEngine();
    if (qel::SamplePoolOpen() != 0) {
        std::abort();
    }
    Glyph a = Make(data, size, 0);
    Glyph b = Make(data, size, kHead);
    Exercise(e, a);
    Exercise(e, b);
    WordRecord word{};
    word.high_size = a.high;
    a.record = Make(data, size, 0).record;
    // The record just made points into a temporary Glyph whose bytes are already freed, so the
    // bitmap is aimed at the bytes that a still owns.
    a.record.bitmap = a.bits.empty() ? nullptr : a.bits.data();
    b.record.bitmap = b.bits.empty() ? nullptr : b.bits.data();
    // Only the rectangle is copied from the temporary, so no pointer into its freed bytes is taken
    // over.
    b.record.rect = Make(data, size, kHead).record.rect;
    qel::GlyphSample* sa = qel::SampleCreate(&word, &a.record);
    qel::GlyphSample* sb = qel::SampleCreate(&word, &b.record);
    // A sample may not be made for some glyphs; the comparisons need both.
    if (sa != nullptr && sb != nullptr) {
        uint16_t size_term = 0;
        qel::SampleDistance(sa, sb, &size_term);
        qel::SampleDistance(sb, sa, &size_term);
        // A sample compared with itself must be at distance 0, whatever the glyph looks like.
        Check(qel::SampleDistance(sa, sa, &size_term) == 0);
        qel::SampleShapeKeysClose(sa, sb);
    }
    qel::SampleFree(sa);
    qel::SampleFree(sb);
    qel::RecognizerPageRelease(e.ctx);
    return 0;
}
