/*
 * Works on the glyph and word lists of post-processing: it finds boxes and shared bitmaps, joins
 * and copies glyphs, picks a code from alternates, and tries a word joined to its neighbour or cut
 * in two. Joins and copies take their memory first and relink afterwards, so a refusal leaves the
 * list as it was. The two trials relink the real glyph lists, run WordVerify on the result and put
 * the links back before they return, so the words must not be read by others meanwhile.
 */
#include "postproc/glyph_utils.h"

#include <algorithm>
#include <cstring>

#include "classifier/word_verify_entry.h"
#include "foundation/mem_heap.h"

namespace qel {
namespace {

constexpr int kMergeMaxByteSpan = 21;
constexpr int kMergeMaxRows = 160;

// Bitmap rows start on a byte boundary of the page, so the bytes needed depend on where the box
// lies. The result is one less than the bytes in a row: left 5 and right 17 give 16 / 8 - 0 = 2,
// which is three bytes. In GlyphsMergeNew a span of 20 still passes.
int ByteSpan(const QelRect& r) {
    return (r.right - 1) / 8 - r.left / 8;
}

// The high byte must be exactly 1, with 2 set and 4 clear in the low one: 0x0102 passes, 0x0106
// and 0x0202 do not. The suspect flag is read from the word, so this has to run after WordVerify
// and before the word is restored or freed.
bool IsAccepted(uint16_t result, const WordRecord* w) {
    return (w->flags & kWordSuspect) == 0 && (result >> 8) == 1 && (result & 2) != 0 &&
           (result & 4) == 0;
}

}  // namespace

int GlyphOwnsBitmap(const GlyphRecord* g) {
    if (g->bitmap == nullptr) {
        return 1;
    }
    if (g->prev != nullptr && g->prev->bitmap == g->bitmap) {
        return 0;
    }
    if (g->next != nullptr && g->next->bitmap == g->bitmap) {
        return 0;
    }
    return 1;
}

bool ReachesUnderNeighbour(const GlyphRecord* g) {
    // The margin grows with the glyph: at 36 rows it is 3, so a neighbour ending at row 100 counts
    // once this glyph ends at 103 or lower. A neighbour that shares its bitmap is passed over.
    const int margin = std::max(2, GlyphHeight(g) / 12);
    for (const GlyphRecord* n : {g->prev, g->next}) {
        if (n != nullptr && GlyphOwnsBitmap(n) != 0 && n->rect.bottom + margin <= g->rect.bottom) {
            return true;
        }
    }
    return false;
}

QelRect RectUnion(const QelRect& a, const QelRect& b) {
    return QelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

void WordBoxUpdate(WordRecord* w) {
    const GlyphRecord* g = w->first_glyph;
    // An empty word keeps its rectangle. Otherwise the union starts from the first glyph's box and
    // not from the old one, so the word's box can shrink as well as grow.
    if (g == nullptr) {
        return;
    }
    QelRect r = g->rect;
    for (g = g->next; g != nullptr; g = g->next) {
        r = RectUnion(r, g->rect);
    }
    w->rect = r;
}

int WordGlyphsCount(const WordRecord* w) {
    int n = 0;
    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        ++n;
    }
    return n;
}

GlyphRecord* WordLastGlyph(const WordRecord* w) {
    GlyphRecord* g = w->first_glyph;
    while (g != nullptr && g->next != nullptr) {
        g = g->next;
    }
    return g;
}

void WordBaselineKeep(WordRecord* w, int old_top) {
    // The rectangle must already have its new top. Old top 100 with offset 30 puts the baseline at
    // row 130, and a new top of 96 then needs 34. Offsets outside 0 to 255 are clamped.
    int offset = old_top + w->baseline_offset - w->rect.top;
    w->baseline_offset = static_cast<uint8_t>(std::clamp(offset, 0, 255));
}

void GlyphBitmapsOr(GlyphRecord* fresh, const GlyphRecord* first, const GlyphRecord* after,
                    const PostProcContext* c) {
    uint8_t* out = fresh->bitmap;
    const int out_rows = GlyphHeight(fresh);
    for (const GlyphRecord* g = first; g != nullptr && g != after; g = g->next) {
        const uint8_t* in = GlyphBitmap(c, g);
        if (in == nullptr) {
            continue;
        }
        const int rows = GlyphHeight(g);
        const int dy = g->rect.top - fresh->rect.top;
        // Both bitmaps are aligned to page bytes, so whole bytes can be ORed without a shift: left
        // 26 in a box starting at 13 gives 3 - 1 = 2 bytes.
        const int dx = g->rect.left / 8 - fresh->rect.left / 8;
        for (int r = 0; r < rows; ++r) {
            const int y = dy + r;
            if (y < 0 || y >= out_rows) {
                continue;
            }
            for (int i = 0; i < g->bytes_per_row; ++i) {
                const int x = dx + i;
                if (x >= 0 && x < fresh->bytes_per_row) {
                    out[y * fresh->bytes_per_row + x] |= in[r * g->bytes_per_row + i];
                }
            }
        }
    }
}

GlyphRecord* GlyphsMergeNew(PostProcContext* c, GlyphRecord* first, GlyphRecord* last) {
    if (c->record_heap == 0) {
        return nullptr;
    }
    QelRect r = first->rect;
    const GlyphRecord* after = last->next;
    for (const GlyphRecord* g = first->next; g != nullptr && g != after; g = g->next) {
        r = RectUnion(r, g->rect);
    }
    if (r.right <= r.left || r.bottom <= r.top || ByteSpan(r) >= kMergeMaxByteSpan ||
        r.bottom - r.top >= kMergeMaxRows) {
        return nullptr;
    }
    GlyphRecord* fresh = nullptr;
    if (MemHeapAllocRecord(c->record_heap, &fresh) != 0) {
        return nullptr;
    }
    *fresh = *first;
    fresh->rect = r;
    fresh->next = nullptr;
    fresh->prev = nullptr;
    fresh->alt_offset = 0;
    fresh->bytes_per_row = static_cast<uint8_t>(ByteSpan(r) + 1);
    fresh->bitmap = nullptr;
    const uint32_t bytes = static_cast<uint32_t>(fresh->bytes_per_row) * (r.bottom - r.top);
    void* bits = nullptr;
    if (c->bitmap_heap != 0 &&
        MemHeapAlloc(static_cast<MemHeapId>(c->bitmap_heap), bytes, &bits) == 0) {
        std::memset(bits, 0, bytes);
        fresh->bitmap = static_cast<uint8_t*>(bits);
        GlyphBitmapsOr(fresh, first, after, c);
    } else {
        MemHeapFree(c->record_heap, fresh, sizeof(GlyphRecord));
        return nullptr;
    }
    return fresh;
}

GlyphRecord* GlyphPairJoin(PostProcContext* c, GlyphRecord* g) {
    GlyphRecord* next = g->next;
    if (next == nullptr) {
        return nullptr;
    }
    GlyphRecord* fresh = GlyphsMergeNew(c, g, next);
    if (fresh == nullptr) {
        return nullptr;
    }
    // The two old records are bypassed but not freed, and keep their own links. A word that starts
    // with g still points to the old glyph until WordGlyphPairJoin moves first_glyph.
    fresh->prev = g->prev;
    fresh->next = next->next;
    if (g->prev != nullptr) {
        g->prev->next = fresh;
    }
    if (next->next != nullptr) {
        next->next->prev = fresh;
    }
    return fresh;
}

GlyphRecord* WordGlyphPairJoin(PostProcContext* c, WordRecord* w, GlyphRecord* g) {
    GlyphRecord* joined = GlyphPairJoin(c, g);
    if (joined != nullptr) {
        if (joined->prev == nullptr) {
            w->first_glyph = joined;
        }
        if (w->glyph_count > 0) {
            --w->glyph_count;
        }
    }
    return joined;
}

GlyphRecord* GlyphCopyAfter(PostProcContext* c, GlyphRecord* g) {
    if (c->record_heap == 0) {
        return nullptr;
    }
    GlyphRecord* fresh = nullptr;
    if (MemHeapAllocRecord(c->record_heap, &fresh) != 0) {
        return nullptr;
    }
    *fresh = *g;
    // The copy holds the same bitmap pointer, so with a bitmap GlyphOwnsBitmap now answers 0 for
    // both. The word's glyph_count is not touched here.
    fresh->prev = g;
    fresh->next = g->next;
    if (g->next != nullptr) {
        g->next->prev = fresh;
    }
    g->next = fresh;
    return fresh;
}

int AltsToClassCode(const PostProcContext* c, GlyphRecord* g, uint8_t* props) {
    const uint8_t* alts = GlyphAlts(c, g);
    const int n = GlyphAltsCount(c, g);
    if (n == 0) {
        GlyphCodeSet(g, kCodeReject);
        *props = 0;
        return 1;
    }
    if (n == 1 || (alts[0] >= 201 && alts[0] <= 205)) {
        GlyphCodeSet(g, alts[0]);
        *props = c->char_props[alts[0]];
        return 1;
    }
    // Each look-alike shape sets one bit, so order and repeats do not matter: '1', 'l' and 'I'
    // give 4 + 2 + 1 = 7 and code 191. Another character, one shape alone, or a mix such as '0'
    // with 'l' (66) returns 0 and leaves glyph and props as they were.
    int mask = 0;
    for (int i = 0; i < n; ++i) {
        switch (alts[i]) {
            case '/':
            case 'l':
                mask |= 2;
                break;
            case '0':
                mask |= 64;
                break;
            case '1':
                mask |= 4;
                break;
            case 'I':
            case 'i':
                mask |= 1;
                break;
            case 'O':
                mask |= 16;
                break;
            case 'o':
            case 248:
                mask |= 32;
                break;
            default:
                return 0;
        }
    }
    uint8_t code = 0;
    switch (mask) {
        case 3: code = 193; break;
        case 5: code = 192; break;
        case 6: code = 194; break;
        case 7: code = 191; break;
        case 48: code = 219; break;
        case 80: code = 218; break;
        case 96: code = 220; break;
        case 112: code = 217; break;
        default: return 0;
    }
    GlyphCodeSet(g, code);
    *props = c->char_props[code];
    return 1;
}

int GlyphNeedsVerify(int entry_number, uint8_t t, const GlyphRecord* g,
                     const PostProcContext* c, const WordWorkBuffer* b) {
    (void)c;
    if (entry_number == 0) {
        return 0;
    }
    const uint8_t code = GlyphCode(g);
    const int s = g->score;
    const bool alpha = b->kind == kKindAlpha;
    if (!IsAlnum(code)) {
        return 1;
    }
    if (!alpha && IsLetter(code)) {
        return 1;
    }
    if (t < s || std::strchr("0Oo1Ili", code) != nullptr) {
        return 1;
    }
    const int A = b->cap_height;
    const int B = b->x_height;
    if (code == 'm' && t / 2 < s) {
        return 1;
    }
    // A tall 'n' is held to a quarter of the limit. Capitals of 26 and small letters of 20 give
    // (60 + 26) / 4 = 21, so one of 22 rows is tall, and 3 * 26 / 4 = 19 lies within 20.
    if (code == 'n' && GlyphHeight(g) > (3 * B + A) / 4 && 3 * A / 4 <= B && t / 4 < s) {
        return 1;
    }
    if (!alpha) {
        return 0;
    }
    if (code == 'j' || code == 'J' || code == 'f') {
        return 1;
    }
    if (code == 'H' && IsSmall(b->prev_char)) {
        return 1;
    }
    if (code == 'v' || code == 'a') {
        return (g->flags & kGlyphFlag40) != 0 ? 1 : 0;
    }
    if (code == 'r') {
        return g->next != nullptr && (g->next->flags & kGlyphGapBefore) != 0 ? 1 : 0;
    }
    return 0;
}

int WordStringCompare(const uint8_t* a, const uint8_t* b) {
    // Bytes compare unsigned, so codes from 128 up sort after ASCII. A text without an end mark is
    // read no further than kWordTextBytes.
    for (int i = 0; i < kWordTextBytes; ++i) {
        if (a[i] != b[i]) {
            return b[i] > a[i] ? -1 : 1;
        }
        if (a[i] == 0) {
            return 0;
        }
    }
    return 0;
}

int ShortGlyphTest(const WordWorkBuffer* b) {
    return b->glyph != nullptr && (b->cap_height + b->x_height) / 2 > GlyphHeight(b->glyph) ? 1
                                                                                            : 0;
}

void BlockMarkCount(REBlock* block) {
    if (block != nullptr && block->mark_count < 255) {
        ++block->mark_count;
    }
}

WordRecord* WordRecordNew(PostProcContext* c, const WordRecord* copy_of) {
    if (c->record_heap == 0) {
        return nullptr;
    }
    WordRecord* w = nullptr;
    if (MemHeapAllocRecord(c->record_heap, &w) != 0) {
        return nullptr;
    }
    if (copy_of != nullptr) {
        *w = *copy_of;
    }
    return w;
}

void WordRecordFree(PostProcContext* c, WordRecord* w) {
    if (w != nullptr && c->record_heap != 0) {
        MemHeapFree(c->record_heap, w, sizeof(WordRecord));
    }
}

int WordsJoinTest(WordRecord* first, WordRecord* second, PostProcContext* c) {
    GlyphRecord* last = WordLastGlyph(first);
    if (last == nullptr || second->first_glyph == nullptr) {
        return 0;
    }
    // Had before the lists are touched, so a refusal has nothing to undo. The copy keeps first's
    // glyph list and flags and stands for the joined word, while first's own record is not written
    // here.
    WordRecord* temp = WordRecordNew(c, first);
    if (temp == nullptr) {
        return 0;
    }
    GlyphRecord* head = second->first_glyph;
    last->next = head;
    head->prev = last;
    temp->glyph_count = static_cast<uint16_t>(first->glyph_count + second->glyph_count);
    temp->next = second->next;
    temp->rect = RectUnion(first->rect, second->rect);
    WordBaselineKeep(temp, first->rect.top);
    const uint16_t result = WordVerify(c, c->page, nullptr, temp, -3);
    const int answer = IsAccepted(result, temp) ? 1 : 0;
    // The links go back to null and not to saved values, so the two words must come in with
    // separate lists. Freeing temp gives back the record alone, not the glyphs.
    last->next = nullptr;
    head->prev = nullptr;
    WordRecordFree(c, temp);
    return answer;
}

int WordSplitTest(GlyphRecord* g, WordRecord* w, PostProcContext* c) {
    GlyphRecord* next = g->next;
    if (next == nullptr || !IsLetter(GlyphCode(g)) || !IsLetter(GlyphCode(next))) {
        return 0;
    }
    const WordRecord saved = *w;
    WordRecord* second = WordRecordNew(c, w);
    if (second == nullptr) {
        return 0;
    }
    int first_count = 0;
    for (GlyphRecord* x = w->first_glyph; x != nullptr && x != next; x = x->next) {
        ++first_count;
    }
    g->next = nullptr;
    next->prev = nullptr;
    w->glyph_count = static_cast<uint16_t>(first_count);
    WordBoxUpdate(w);
    WordBaselineKeep(w, saved.rect.top);
    second->first_glyph = next;
    second->glyph_count = static_cast<uint16_t>(WordGlyphsCount(second));
    second->blanks_before = 1;
    second->next = saved.next;
    WordBoxUpdate(second);
    WordBaselineKeep(second, saved.rect.top);
    w->next = second;
    bool pass_first = true;
    // A first part of one letter passes without a check, but a second part of one letter fails:
    // "a" before "house" can be cut off, "a" after it can not.
    if (first_count > 1) {
        pass_first = IsAccepted(WordVerify(c, c->page, nullptr, w, -2), w);
    }
    bool pass_second = false;
    if (pass_first && second->glyph_count > 1) {
        pass_second = IsAccepted(WordVerify(c, c->page, nullptr, second, -2), second);
    }
    // Relinks the glyphs and then undoes every change to the word record, its box, count and next
    // included, from the copy taken before the cut.
    g->next = next;
    next->prev = g;
    *w = saved;
    WordRecordFree(c, second);
    return pass_first && pass_second ? 1 : 0;
}

}  // namespace qel
