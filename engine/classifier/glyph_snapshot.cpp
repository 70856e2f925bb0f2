/*
 * Saves a glyph and its word before a trial reading and puts them back afterwards. Taking also
 * prepares the trial: a continued glyph loses its second record, others have an alternates string
 * to work with, and the recognition context's compare buffer is reset. Restoring needs that same
 * snapshot and the neighbours that bound the trial's glyphs; it checks these first, then rewrites
 * the saved record, the links and the word's fields.
 */
#include "classifier/glyph_snapshot.h"

#include <algorithm>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

// Whether next (or the word's end, for null) follows prev (or the word's
// start, for null) in the word.
bool WordOrderHolds(const WordRecord* word, const GlyphRecord* prev, const GlyphRecord* next) {
    if (prev != nullptr && !WordHasGlyph(word, prev)) {
        return false;
    }
    if (next == nullptr) {
        return true;
    }
    // The count bounds the walk, so a chain that loops back on itself still ends. Other glyphs may
    // stand between prev and next.
    uint32_t guard = WordGlyphTotal(word) + 1;
    for (const GlyphRecord* g = prev != nullptr ? prev->next : word->first_glyph;
         g != nullptr && guard > 0; g = g->next, --guard) {
        if (g == next) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool GlyphSnapshotTake(GlyphSnapshot* snap, REPage* page, WordRecord* word, GlyphRecord* g) {
    RecognitionContext* ctx = RecognizerContextGet();
    *snap = GlyphSnapshot{};
    if (ctx == nullptr || page == nullptr || word == nullptr || g == nullptr) {
        return false;
    }
    // Codes left by an earlier trial would otherwise still match in CompareBufferEquals.
    std::memset(ctx->compare_buffer, 0, sizeof(ctx->compare_buffer));
    snap->word_flags = word->flags;
    snap->glyph_count = word->glyph_count;
    snap->glyph_flags = g->flags;
    snap->score = g->score;
    snap->code = GlyphCode(g);
    snap->glyph = g;
    snap->saved = *g;
    snap->word_rect = word->rect;
    snap->bitmap = g->bitmap;
    snap->rect = g->rect;
    if ((g->flags & kGlyphContinues) != 0) {
        GlyphRecord* second = g->next;
        if (second == nullptr || (second->flags & kGlyphContinues) != 0) {
            return false;
        }
        // Rounds down: scores 40 and 45 give 42.
        snap->score = static_cast<uint16_t>((g->score + second->score) / 2);
        ctx->compare_buffer[0] = GlyphCode(g);
        ctx->compare_buffer[1] = GlyphCode(second);
        ctx->compare_buffer[2] = 0;
        GlyphUnlink(word, second);
        second->prev = nullptr;
        second->next = nullptr;
        snap->detached = second;
        return true;
    }
    if (GlyphCode(g) == kCodeSeeAlternates && g->alt_offset != 0) {
        snap->alt_offset = g->alt_offset;
        return true;
    }
    // A string of the glyph's own for the trial: one it had is left as it
    // is (it may be shared) and comes back with the glyph.
    const uint16_t own = g->alt_offset;
    g->alt_offset = 0;
    const uint16_t at = GlyphAltsReserve(page->alt_pool, &ctx->alt_pool_next, g);
    if (at == 0) {
        g->alt_offset = own;
        return false;
    }
    // Zeroing the whole string leaves no bytes of a former user behind the one code.
    std::memset(page->alt_pool + at, 0, kAltStringBytes);
    page->alt_pool[at] = GlyphCode(g);
    snap->alt_offset = at;
    return true;
}

bool GlyphSnapshotRestore(const GlyphSnapshot& snap, WordRecord* word, GlyphRecord* prev,
                          GlyphRecord* next) {
    GlyphRecord* g = snap.glyph;
    if (word == nullptr || g == nullptr || !WordOrderHolds(word, prev, next)) {
        return false;
    }
    *g = snap.saved;
    GlyphRecord* last = g;
    if (snap.detached != nullptr) {
        g->next = snap.detached;
        snap.detached->prev = g;
        last = snap.detached;
    }
    // The saved record brings its old links back too, so relinking has to follow the copy and
    // treat the detached record as the run's end.
    GlyphRunRelink(word, prev, next, g, last);
    word->flags = snap.word_flags;
    word->rect = snap.word_rect;
    word->glyph_count = static_cast<uint16_t>(std::min<uint32_t>(WordGlyphTotal(word), UINT16_MAX));
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx != nullptr) {
        // An emptied buffer matches nothing, so later readings are no longer held against this
        // trial's codes.
        std::memset(ctx->compare_buffer, 0, sizeof(ctx->compare_buffer));
    }
    return true;
}

}  // namespace qel
