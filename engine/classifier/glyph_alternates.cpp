/*
 * Keeps a glyph's alternate readings as short code strings inside a page-wide byte pool. A string
 * is reserved first, then its first zero byte is found, and codes are appended from there with
 * repeats dropped; a zero byte ends a string that is not full. Callers share one next-free offset,
 * so it must be passed on from call to call. Offset 0 stands for failure throughout.
 */
#include "classifier/glyph_alternates.h"

#include "classifier/char_tables.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

// A string that lies wholly inside the pool.
bool StringOk(const uint8_t* pool, uint16_t offset) {
    // The sum is taken as int, so a large offset cannot wrap round; the last offset accepted is
    // 20472.
    return pool != nullptr && offset != 0 && offset + kAltStringBytes <= kAltPoolBytes;
}

bool Holds(const uint8_t* pool, uint16_t start, uint16_t slot, uint8_t code) {
    for (uint16_t i = start; i < slot; ++i) {
        if (pool[i] == code) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint16_t GlyphAltsReserve(uint8_t* pool, uint16_t* next, GlyphRecord* glyph) {
    // A second call hands back the same string. An offset that fails the range check answers 0 and
    // is left in the glyph.
    if (glyph->alt_offset != 0) {
        return StringOk(pool, glyph->alt_offset) ? glyph->alt_offset : 0;
    }
    uint16_t n = *next;
    // From 2 in steps of 8 the last string handed out starts at 20466; at 20474 the sum is 20482
    // and the pool counts as full.
    if (pool == nullptr || n < kAltPoolFirst || n + kAltStringBytes >= kAltPoolBytes) {
        return 0;
    }
    glyph->alt_offset = n;
    *next = static_cast<uint16_t>(n + kAltStringBytes);
    // The other seven bytes may hold anything, so code that appends must write a new zero after
    // its last code.
    pool[n] = 0;
    return n;
}

uint16_t GlyphAltsFreeSlot(const uint8_t* pool, const GlyphRecord* glyph) {
    if (!StringOk(pool, glyph->alt_offset)) {
        return 0;
    }
    for (uint16_t i = glyph->alt_offset; i < glyph->alt_offset + kAltStringBytes; ++i) {
        if (pool[i] == 0) {
            return i;
        }
    }
    return 0;
}

uint16_t AmbiguityExpand(uint8_t* pool, uint16_t string_offset, uint16_t* slot, uint8_t code) {
    uint16_t limit = static_cast<uint16_t>(string_offset + kAltStringBytes);
    auto append = [&](uint8_t c) {
        // A full string drops further codes silently; *slot then stays at the limit.
        if (*slot < limit && !Holds(pool, string_offset, *slot, c)) {
            pool[(*slot)++] = c;
        }
    };
    if (code == kCodeSeeAlternates) {
        return *slot;
    }
    // An ambiguous code is not stored itself; its members take its place, and blanks among them
    // are skipped as filler.
    if (CharShapeHas(code, kShapeAmbiguous)) {
        for (uint8_t m : LookalikeMembers(code)) {
            if (m != ' ') {
                append(m);
            }
        }
    } else {
        append(code);
    }
    return *slot;
}

uint16_t GlyphAltsFromCandidates(GlyphRecord* glyph, uint8_t* pool, uint16_t* next,
                                 const ClassCandidate* list, uint16_t count,
                                 uint8_t code_for_glyph) {
    bool made_here = glyph->alt_offset == 0;
    uint16_t start = GlyphAltsReserve(pool, next, glyph);
    if (start == 0) {
        return 0;
    }
    uint16_t slot = GlyphAltsFreeSlot(pool, glyph);
    if (slot == 0) {
        return 0;
    }
    uint16_t first = slot;
    for (uint16_t i = 0; i < count; ++i) {
        AmbiguityExpand(pool, start, &slot, list[i].code);
    }
    uint16_t written = static_cast<uint16_t>(slot - first);
    // One code is no choice: the codes x and x write a single x, and the glyph keeps its own code.
    // Taking 8 off *next is right because nothing else was reserved since the string was made.
    if (written == 1 && code_for_glyph == kCodeSeeAlternates) {
        if (made_here) {
            pool[start] = 0;
            *next = static_cast<uint16_t>(*next - kAltStringBytes);
            glyph->alt_offset = 0;
        }
        return written;
    }
    // A glyph already marked 207 stays so, even when the caller asks for 127.
    if ((glyph->code & 0xFF) != kCodeSeeAlternates) {
        glyph->code = code_for_glyph;
    }
    // Eight codes leave no room for a zero; readers stop at the string's length instead.
    if (slot < start + kAltStringBytes) {
        pool[slot] = 0;
    }
    return written;
}

uint8_t GlyphAltCode(const uint8_t* pool, const GlyphRecord* glyph) {
    if (!StringOk(pool, glyph->alt_offset) || pool[glyph->alt_offset] == 0) {
        return kCodeReject;
    }
    return pool[glyph->alt_offset];
}

void GlyphAltsSet(REPage* page, GlyphRecord* glyph, uint8_t c) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || page == nullptr) {
        return;
    }
    uint8_t current = static_cast<uint8_t>(glyph->code & 0xFF);
    ClassCandidate list[2] = {};
    uint16_t n = 0;
    // 127 and 207 are not readings, so they must not become alternates.
    if (current != kCodeReject && current != kCodeSeeAlternates) {
        list[n++].code = current;
    }
    list[n++].code = c;
    GlyphAltsFromCandidates(glyph, page->alt_pool, &ctx->alt_pool_next, list, n,
                            kCodeSeeAlternates);
}

void GlyphAltsFirstReplace(REPage* page, GlyphRecord* glyph, uint8_t c) {
    if (page == nullptr || !StringOk(page->alt_pool, glyph->alt_offset)) {
        return;
    }
    uint8_t* s = page->alt_pool + glyph->alt_offset;
    // The string is rebuilt in place, so its codes are copied out first. With plain codes, x y and
    // a new y give y x; a new code put before eight others pushes the last one out.
    uint8_t old[kAltStringBytes];
    for (int i = 0; i < kAltStringBytes; ++i) {
        old[i] = s[i];
    }
    s[0] = 0;
    uint16_t slot = glyph->alt_offset;
    AmbiguityExpand(page->alt_pool, glyph->alt_offset, &slot, c);
    for (int i = 0; i < kAltStringBytes && old[i] != 0; ++i) {
        AmbiguityExpand(page->alt_pool, glyph->alt_offset, &slot, old[i]);
    }
    if (slot < glyph->alt_offset + kAltStringBytes) {
        page->alt_pool[slot] = 0;
    }
}

}  // namespace qel
