/*
 * Builds and tears down the context of a recognition run, ties it to a page, and answers questions
 * about glyphs from it. Creation allocates the context and its tables from one private heap, so
 * destroying that heap releases them together, and publishes the context as the open run only once
 * it is complete. The glyph helpers depend on the pool and bitmap heap of the page set last. The
 * case vote combines the letter kind table with the heights measured in the work buffer.
 */
#include "postproc/postproc_context.h"

#include <cstring>

#include "analysis/bit_tables.h"
#include "postproc/postproc_state.h"

namespace qel {
namespace {

constexpr uint32_t kContextHeapBytes = 32768;
constexpr uint8_t kSuspectThresholds[3] = {120, 80, 60};

// The elements come back zeroed, which is why pointers, counters and heap ids that the fill does
// not set start as null or 0.
template <typename T>
Status HeapArray(MemHeapId heap, size_t n, T** out) {
    void* mem = nullptr;
    Status st = MemHeapAlloc(heap, static_cast<uint32_t>(sizeof(T) * n), &mem);
    if (st != 0) {
        *out = nullptr;
        return st;
    }
    std::memset(mem, 0, sizeof(T) * n);
    *out = static_cast<T*>(mem);
    return 0;
}

// The first failed allocation skips the remaining ones and its status is returned. Arrays already
// made are not undone here: the caller destroys the whole heap.
Status ContextFill(PostProcContext* c) {
    Status st = HeapArray(c->heap, 1, &c->wbuf);
    if (st == 0) {
        st = HeapArray(c->heap, 1, &c->cand_index);
    }
    if (st == 0) {
        st = HeapArray(c->heap, 1, &c->multi_index);
    }
    if (st == 0) {
        st = HeapArray(c->heap, 256, &c->confusion_alts);
    }
    if (st == 0) {
        st = HeapArray(c->heap, kFontWidthStatsValues, &c->font_width_stats);
    }
    if (st == 0) {
        st = HeapArray(c->heap, kAspectRecords, &c->aspect_table);
    }
    if (st == 0) {
        st = HeapArray(c->heap, 256, &c->char_props);
    }
    if (st == 0) {
        st = HeapArray(c->heap, 26, &c->letter_case_kinds);
    }
    if (st != 0) {
        return st;
    }
    CharRuleIndexBuild(c->cand_index);
    ConfusionPairsInit(c->confusion_pairs);
    CharMultiAltIndexBuild(c->multi_index);
    // These two tables are copied because they are changed per font; the tables below are only
    // read, so the context points at the shared ones.
    std::memcpy(c->char_props, kCharPropsTable.data(), 256);
    std::memcpy(c->letter_case_kinds, kLetterCaseKindsTable, 26);
    c->letter_kinds = kLetterKinds;
    c->bit_counts = kBitCountTable.data();
    c->letter_pairs = kLetterPairTable;
    c->mark_props = kMarkProps.data();
    c->proofer = ProoferStateGet();
    c->current_font = kFontNone;
    return 0;
}

}  // namespace

Status PostProcContextCreate(PostProcContext** out) {
    *out = nullptr;
    MemHeapId heap = 0;
    Status st = MemHeapCreate(0, kContextHeapBytes, kContextHeapBytes, &heap);
    if (st != 0) {
        return st;
    }
    PostProcContext* c = nullptr;
    st = HeapArray(heap, 1, &c);
    if (st == 0) {
        c->heap = heap;
        st = ContextFill(c);
    }
    const ProoferState* p = ProoferStateGet();
    // The dictionary is checked only when the fill succeeded, so an allocation failure keeps its
    // own status.
    if (st == 0 && ((p->flags & kProoferMainLoaded) == 0 || p->first == nullptr)) {
        st = kNoMainDictionary;
    }
    if (st != 0) {
        // The context itself lies in this heap, so this one call removes it with whatever the fill
        // had allocated.
        MemHeapDestroy(heap);
        return st;
    }
    PostProcStateGet().run = c;
    *out = c;
    return 0;
}

void PostProcContextDestroy(PostProcContext* context) {
    if (context == nullptr) {
        return;
    }
    PostProcState& s = PostProcStateGet();
    // Another context may have become the open run since; it must stay registered.
    if (s.run == context) {
        s.run = nullptr;
    }
    MemHeapDestroy(context->heap);
}

// A null page clears the references, after which the alternates and bitmap helpers answer null.
void PostProcPageSet(PostProcContext* c, REPage* page) {
    c->page = page;
    c->record_heap = page != nullptr ? static_cast<MemHeapId>(page->record_heap) : 0;
    c->alt_pool = page != nullptr ? page->alt_pool : nullptr;
    c->bitmap_heap = page != nullptr ? page->bitmap_heap : 0;
}

// Clears the references only when the open run still points at this very page, so freeing some
// other page leaves the run untouched.
void PostProcPageForget(const REPage* page) {
    PostProcContext* c = PostProcStateGet().run;
    if (c != nullptr && page != nullptr && c->page == page) {
        c->page = nullptr;
        c->bitmap_heap = 0;
        c->record_heap = 0;
        c->alt_pool = nullptr;
    }
}

void PostProcPageTablesBuild(PostProcContext* c, REPage* page) {
    // The page goes in first because the statistics collector below receives only the context.
    PostProcPageSet(c, page);
    c->current_font = kFontNone;
    // Clears the records of the page before, so that collecting starts from zero.
    std::memset(c->aspect_table, 0, sizeof(FontAspectStats) * kAspectRecords);
    FontAspectStatsCollect(c);
    ConfusionPairsInit(c->confusion_pairs);
    CharMultiAltIndexBuild(c->multi_index);
}

void SuspectThresholdsGet(uint8_t* first, uint8_t* second, uint8_t* third) {
    *first = kSuspectThresholds[0];
    *second = kSuspectThresholds[1];
    *third = kSuspectThresholds[2];
}

// The argument must be a letter, since it indexes a 26-byte table: 'C' and 'c' both read entry 2,
// while '0' would give -49. The low four bits hold the kind and the high four the height class.
uint8_t LetterCaseKind(const PostProcContext* c, uint8_t letter) {
    return static_cast<uint8_t>(c->letter_case_kinds[ToSmall(letter) - 'a'] & 0x0F);
}

uint8_t LetterHeightClass(const PostProcContext* c, uint8_t letter) {
    return static_cast<uint8_t>(c->letter_case_kinds[ToSmall(letter) - 'a'] & 0xF0);
}

const uint8_t* GlyphAlts(const PostProcContext* c, const GlyphRecord* g) {
    // Offset 0 means no alternates. The upper bound keeps all eight codes inside the pool: 20480 -
    // 8 = 20472 is the last accepted offset, covering bytes 20472 to 20479.
    if (c == nullptr || c->alt_pool == nullptr || g->alt_offset == 0 ||
        g->alt_offset > kAltPoolBytes - kAltsPerGlyph) {
        return nullptr;
    }
    return c->alt_pool + g->alt_offset;
}

int GlyphAltsCount(const PostProcContext* c, const GlyphRecord* g) {
    const uint8_t* a = GlyphAlts(c, g);
    int n = 0;
    // A string of eight alternates has no terminating zero, so the count must also stop at
    // kAltsPerGlyph.
    while (a != nullptr && n < kAltsPerGlyph && a[n] != 0) {
        ++n;
    }
    return n;
}

uint8_t GlyphCodeRead(const PostProcContext* c, const GlyphRecord* g) {
    const uint8_t code = GlyphCode(g);
    if (code == kCodeSeeAlts) {
        const uint8_t a = GlyphFirstAlt(c, g);
        // Without an alternate the see-alternates code itself is returned, so callers can still
        // meet it.
        return a != 0 ? a : code;
    }
    return code;
}

uint8_t GlyphFirstAlt(const PostProcContext* c, const GlyphRecord* g) {
    const uint8_t* a = GlyphAlts(c, g);
    return a != nullptr ? a[0] : 0;
}

const uint8_t* GlyphBitmap(const PostProcContext* c, const GlyphRecord* g) {
    if (c == nullptr || c->bitmap_heap == 0 || g == nullptr) {
        return nullptr;
    }
    return static_cast<const uint8_t*>(
        MemHeapAddressResolve(static_cast<MemHeapId>(c->bitmap_heap), g->bitmap));
}

namespace {

// Adds one word's votes to the running totals. A glyph gives at most one vote, and none when its
// measurements are ambiguous. Codes are taken as stored, so a see-alternates glyph does not vote.
void VoteGlyphs(const PostProcContext* c, const WordWorkBuffer* b, const WordRecord* w,
                int* capitals, int* smalls) {
    const int A = b->cap_height;
    const int B = b->x_height;
    // Both limits lie a quarter of the way in from the capital and small heights. With A = 40 and
    // B = 28, high is 37 and low is 31, so heights 32 to 36 give no vote; rise is 4.
    const int high = (3 * A + B) / 4;
    const int low = (3 * B + A) / 4;
    const int rise = (A - B) / 3;
    const int base = WordBaselineY(w);
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        const uint8_t code = GlyphCode(g);
        const int h = GlyphHeight(g);
        if (IsLetter(code)) {
            switch (LetterCaseKind(c, code)) {
                case kCaseByCode:
                    (IsSmall(code) ? *smalls : *capitals) += 1;
                    break;
                case kCaseByHeight:
                    if (h >= high) {
                        ++*capitals;
                    } else if (h <= low) {
                        ++*smalls;
                    }
                    break;
                // Position decides here, not height alone. With those numbers and the baseline at
                // 100, a glyph from 72 to 110 reaches 10 below it, at least 38 / 4 = 9, and votes
                // small. One from 60 to 100 reaches 0 below and rises 12 above the small height,
                // at least 2 * 4, and votes capital.
                case kCaseByDescender: {
                    const int d = g->rect.bottom - base;
                    if (d >= h / 4) {
                        ++*smalls;
                    } else if (d <= h / 8 && base - B - g->rect.top >= 2 * rise) {
                        ++*capitals;
                    }
                    break;
                }
                case kCaseSmallIOnly:
                    // Only the small form is evidence; a capital 'I' of this kind gives no vote.
                    if (code == 'i') {
                        ++*smalls;
                    }
                    break;
                default:
                    break;
            }
        } else if (code >= 217 && code <= 220 && h <= low) {
            ++*smalls;
        } else if (code >= 201 && code <= 205) {
            ++*smalls;
        }
    }
}

}  // namespace

void WordCaseVote(const PostProcContext* c, const WordWorkBuffer* b, int* capitals,
                  int* smalls) {
    *capitals = 0;
    *smalls = 0;
    if (b->word == nullptr) {
        return;
    }
    VoteGlyphs(c, b, b->word, capitals, smalls);
    // The continuation word adds to the same totals. It is judged by the buffer's heights but
    // against its own baseline, as it may stand on another line.
    if ((b->flags & kWorkHyphenJoin) != 0 && b->next_word != nullptr) {
        VoteGlyphs(c, b, b->next_word, capitals, smalls);
    }
}

}  // namespace qel
