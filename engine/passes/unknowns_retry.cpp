/*
 * Gives the doubtful glyphs and words of a recognized page a second reading. UnknownsRetryPass
 * walks the page and hands suspect words, words with punctuation at an end and short words to
 * WordRetry, which removes noise and strays, retries rejects one by one and, when that fixed
 * nothing, may have the whole word read again. That second reading works on a deep copy: its
 * glyphs are first compared with the word's, which can already change the word, then the copy is
 * recognized and takes the word's place if it came out free of doubt and lost no reading. The
 * recognizer context and the memo behind g_memo are shared by these steps, so the pass sets them
 * up and puts them back.
 */
#include "passes/unknowns_retry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_geometry.h"
#include "classifier/page_records.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "classifier/sample_verify.h"
#include "foundation/mem_heap.h"
#include "passes/code_letters.h"
#include "passes/font_width_stats.h"
#include "passes/pass_steps.h"
#include "passes/sample_relabel.h"
#include "passes/word_baselines.h"
#include "passes/word_recognize.h"

namespace qel {
namespace {

constexpr uint16_t kWordRaised = 0x0008;
constexpr uint16_t kWordLowered = 0x0010;
// A word with one of these bits set may be replaced by its recognized copy. WordVerified looks at
// kWordSuspect alone, so a word can be verified and doubtful at once.
constexpr uint16_t kWordDoubtful = kWordSuspect | kWordVerified1 | kWordVerified2;
// Scores count doubt: a higher one is a worse match, so limits such as this one are reached from
// below and a retry wins with a lower score.
constexpr uint8_t kStrayScore = 49;
constexpr uint8_t kWorstScore = 49;
constexpr uint8_t kShortWordWorst = 23;
constexpr uint8_t kDoubtfulScore = 96;
constexpr int kMaxTrimRows = 256;
constexpr int kMaxBands = 4;
constexpr int kFarGapMin = 5;
constexpr uint8_t kCodeDoubleQuote = '"';

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

uint8_t Char(const REPage* page, const GlyphRecord* g) {
    return GlyphCharacter(page, g);
}

GlyphRecord* RecordTake(REPage* page) {
    void* mem = nullptr;
    if (MemHeapAlloc(static_cast<MemHeapId>(page->record_heap), sizeof(GlyphRecord), &mem) != 0 ||
        mem == nullptr) {
        return nullptr;
    }
    return static_cast<GlyphRecord*>(mem);
}

// Null means failure or a size of 0. A caller that accepts glyphs without rows has to tell the two
// apart itself, as WordCopy does by asking BitmapBytes.
uint8_t* BitmapTake(REPage* page, size_t size) {
    void* mem = nullptr;
    if (size == 0 || MemHeapAlloc(static_cast<MemHeapId>(page->bitmap_heap),
                                  static_cast<uint32_t>(size), &mem) != 0) {
        return nullptr;
    }
    return static_cast<uint8_t*>(mem);
}

size_t BitmapBytes(const GlyphRecord* g) {
    // A rectangle turned upside down counts as no rows; cast to size_t unclamped, its negative
    // height would become a huge size.
    return static_cast<size_t>(std::max(GlyphHeight(g), 0)) * g->bytes_per_row;
}

// The width statistics of the word's font (the page-wide ones for a font
// without a slot); null when there are none or no period was measured.
const FontWidthStats* PeriodStats(const WordRecord* word) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return nullptr;
    }
    const uint16_t slot = FontSlotFind(static_cast<int16_t>(word->font_id));
    const auto* stats = static_cast<const FontWidthStats*>(ctx->font_slots[slot].width_stats);
    if (stats == nullptr || stats->upright_counts[kWidthClassPeriod] == 0) {
        return nullptr;
    }
    return stats;
}

struct Band {
    int start;
    int end;  // last row, inclusive
    int64_t ink;
};

// Gives k, a glyph of a word copy, o's alternates in a string of its own.
// Sharing o's string, every reading of k (another font's, the copy's word
// recognition) would rewrite it, and with it the reading of o, a glyph that
// reads through its first alternate. Without room in the pool k keeps o's
// reading as a plain code.
void AltsOwnCopy(REPage* page, GlyphRecord* k, const GlyphRecord* o) {
    RecognitionContext* ctx = Ctx();
    const uint16_t from = o->alt_offset;
    if (k->alt_offset == from) {
        k->alt_offset = 0;
    }
    // The copy below moves a fixed kAltStringBytes, so the whole string must lie inside the pool,
    // not just its first byte.
    if (from == 0 || from + kAltStringBytes > kAltPoolBytes || page->alt_pool == nullptr) {
        k->alt_offset = 0;
        return;
    }
    const uint16_t to =
        ctx != nullptr ? GlyphAltsReserve(page->alt_pool, &ctx->alt_pool_next, k) : 0;
    if (to == 0) {
        k->alt_offset = 0;
        if ((k->code & 0xFF) == kCodeSeeAlternates) {
            k->code = GlyphAltCode(page->alt_pool, o);
        }
        return;
    }
    std::memmove(page->alt_pool + to, page->alt_pool + from, kAltStringBytes);
}

}  // namespace

namespace {

// The word's glyphs other than o read digits and no letter.
bool OthersReadANumber(const REPage* page, const WordRecord* word, const GlyphRecord* o) {
    int digits = 0;
    int letters = 0;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        if (g == o) {
            continue;
        }
        const uint8_t c = GlyphCharacter(page, g);
        digits += CodeIsDigit(c) ? 1 : 0;
        letters += CodeIsLetter(c) || CodeIsAccentedLetter(c) ? 1 : 0;
    }
    // Signs count for neither side, so in 3.5 the stop has two digits and no letter beside it and
    // the answer is true. A word made of o alone gives false, as no digit stands next to it.
    return digits > 0 && letters == 0;
}

// A printable ASCII code that is neither letter nor digit.
bool CodeIsSign(uint8_t c) {
    return c > ' ' && c < kCodeReject && !CodeIsAlnum(c);
}

bool CodeIsRaisedMark(uint8_t c) {
    return c == '\'' || c == '"' || c == '`';
}

// The glyph ends lower than halfway up the word's small letters: where a
// stop or comma sits, and no apostrophe or quote, which hangs from the
// capitals' height. False without the word's baseline or small-letter height.
bool GlyphSitsLow(const WordRecord* word, const GlyphRecord* g) {
    if (word->baseline_offset == kBaselineOffsetMax || word->low_size == 0) {
        return false;
    }
    const int base = word->rect.top + word->baseline_offset;
    // Both sides are doubled so that half a small letter's height needs no rounding. With the
    // baseline at row 100 and small letters 15 high, a bottom of 93 sits low (186 > 185) and one
    // of 92 does not (184 > 185 fails).
    return 2 * g->rect.bottom > 2 * base - word->low_size;
}

}  // namespace

// Protects digits only where the rest of the word is a number: in 105 the 0 may not become the
// letter o, while in b0x it may. A change from one digit to another is not a loss here.
bool DigitOfNumberLost(const REPage* page, const WordRecord* word, const GlyphRecord* o,
                       uint8_t from, uint8_t to) {
    if (!CodeIsDigit(from) || CodeIsDigit(to)) {
        return false;
    }
    return OthersReadANumber(page, word, o);
}

// True means that the change from one code to the other must be refused. The tests run from the
// special to the general and the first that applies decides, so their order matters: a stop or
// comma turned into a raised mark is judged by its position alone, and the number rules are not
// asked.
bool ReadingLost(const REPage* page, const WordRecord* word, const GlyphRecord* o, uint8_t from,
                 uint8_t to) {
    if (from == to) {
        return false;
    }
    // A look-alike class code reads each of its members: giving way to one
    // of them (or to anything else) must lose none of the others.
    const std::array<uint8_t, 4> members = LookalikeMembers(from);
    // A blank in the second place marks a code that stands for itself only; blanks fill the unused
    // places. Each other member goes back through this function, so the members have to be plain
    // codes for the recursion to end.
    if (members[1] != ' ') {
        for (uint8_t m : members) {
            if (m != ' ' && m != to && ReadingLost(page, word, o, m, to)) {
                return true;
            }
        }
        return false;
    }
    if ((from == ',' || from == '.') && CodeIsRaisedMark(to)) {
        return GlyphSitsLow(word, o);
    }
    const bool to_letter = CodeIsLetter(to) || CodeIsAccentedLetter(to);
    if (CodeIsAccentedLetter(from) && !to_letter) {
        return true;
    }
    // Keeps a sign from turning into a letter inside a number: the $ of $50 may not become S, as
    // the 5 and the 0 are digits and no letter stands beside them. In a word with letters the
    // change is allowed.
    if (CodeIsSign(from) && to_letter) {
        return OthersReadANumber(page, word, o);
    }
    return DigitOfNumberLost(page, word, o, from, to);
}

namespace {

// Gives o the alternate c after its own reading. A glyph that reads a plain
// code keeps it as its code, its string holding that code, then c, then the
// codes of a string it kept from an earlier reading: made a 207 glyph by
// GlyphAltsSet, which appends to the string a glyph already has, it came to
// read the older string's first code, and later steps took a 207 glyph for
// one in doubt. A 207 glyph or a reject gains c through GlyphAltsSet.
void AltAfterReading(REPage* page, GlyphRecord* o, uint8_t c) {
    const uint16_t code = o->code;
    if ((code & 0xFF) == kCodeSeeAlternates || (code & 0xFF) == kCodeReject ||
        page->alt_pool == nullptr) {
        GlyphAltsSet(page, o, c);
        return;
    }
    const uint16_t off = o->alt_offset;
    const bool had = off != 0 && off + kAltStringBytes <= kAltPoolBytes;
    uint8_t old[kAltStringBytes] = {};
    if (had) {
        // The old codes are set aside and the string emptied, so that GlyphAltsSet starts it with
        // the present reading instead of adding to the old one.
        std::memcpy(old, page->alt_pool + off, kAltStringBytes);
        page->alt_pool[off] = 0;
    }
    GlyphAltsSet(page, o, c);
    o->code = code;
    // The old codes can go back only if the glyph still uses the string it had; with another
    // offset, or no free place, they are given up.
    uint16_t slot = had && o->alt_offset == off ? GlyphAltsFreeSlot(page->alt_pool, o) : 0;
    if (slot == 0) {
        return;
    }
    for (int i = 0; i < kAltStringBytes && old[i] != 0; ++i) {
        AmbiguityExpand(page->alt_pool, off, &slot, old[i]);
    }
    // The closing zero is written only while there is room. A string that fills its bytes has
    // none, which is why the loop above is bounded by kAltStringBytes as well as by a zero.
    if (slot < off + kAltStringBytes) {
        page->alt_pool[slot] = 0;
    }
}

// What one run of the pass has done: a word is recognized again as a whole
// at most once and a glyph is read again at most once, whichever of the
// word's retries (punctuation at an end, short word) comes to them.
struct RetryMemo {
    std::unordered_set<const WordRecord*> words_reread;
    std::unordered_set<const GlyphRecord*> glyphs_retried;
};
// Points at a local of UnknownsRetryPass and is null outside it. With no memo, GlyphRetry and
// WordRerecognize do not limit repeats.
RetryMemo* g_memo = nullptr;
// Glyphs of the page being read whose scores AgreementLowersScore lowered.
uint16_t g_agreement_lowered = 0;

// A word that verified, with or without doubt: not suspect.
bool WordVerified(const WordRecord* word) {
    return (word->flags & kWordSuspect) == 0;
}

}  // namespace

// A null neighbour gives 0, so the ends of the word need no test by the caller. Bottoms are
// exclusive, so with the baseline at row 120 and a neighbour ending at 121, a glyph starting at
// 121 lies below it and one starting at 120 does not.
uint16_t GlyphBelowNeighbour(const WordRecord* word, const GlyphRecord* n, const GlyphRecord* g) {
    if (n == nullptr) {
        return 0;
    }
    const int base = word->rect.top + word->baseline_offset;
    return g->rect.top >= base && g->rect.top >= n->rect.bottom ? 1 : 0;
}

uint16_t LastWordFarGap(const RELine* line, const WordRecord* word) {
    const int spacing = word->blanks_before;
    if (spacing < kFarGapMin) {
        return 0;
    }
    int m = 0;
    for (const WordRecord* w = line->first_word; w != nullptr && w != word; w = w->next) {
        m = std::max<int>(m, w->blanks_before);
    }
    // The gap must clearly exceed the widest one before it, m. For m = 2 a gap of 5 is not far
    // (not above 6, nor above m + 3) while 6 is, by the second test; for m = 4 that test lets 8
    // through. The walk stops at the word, so its own gap does not enter m.
    return spacing > 3 * m || (spacing >= 2 * m && spacing > m + 3) ? 1 : 0;
}

uint16_t GlyphTooSmallForFont(const RELine* line, const WordRecord* word, const GlyphRecord* g) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || word->font_id == 0 || word->font_id + 2 > ctx->set_count ||
        word->high_size == 0) {
        return 0;
    }
    const FontWidthStats* stats = PeriodStats(word);
    if (stats == nullptr) {
        return 0;
    }
    // Areas compared in 64ths of the size squared, without rounding the
    // glyph's width and height down to 64ths first (which made a period of
    // 2 x 2 pixels in a 24-pixel word a third smaller than it is).
    const int64_t size = word->high_size;
    const int64_t area = int64_t{GlyphWidth(g)} * GlyphHeight(g) * 64 * 64;
    const int64_t period = int64_t{stats->upright_widths[kWidthClassPeriod]} *
                           stats->italic_widths[kWidthClassPeriod] * size * size;
    // Under a third of a period's area is too small wherever the glyph stands. With size 24 and
    // both stored values at 8, the period is 8 * 8 * 576 = 36864; a glyph of 1 x 2 pixels has 8192
    // and goes (24576 < 36864), one of 2 x 2 has 16384 and passes this test.
    if (3 * area < period) {
        return 1;
    }
    const bool alone = word->glyph_count == 1;
    const bool half = 2 * area <= period;
    const bool reject = GlyphCode(g) == kCodeReject;
    // A glyph that is a whole word at the line's end goes on weaker evidence: half a period's area
    // or less, a reject, or a far gap before it. At the line's start, tested next, a gap says
    // nothing and only the first two count.
    if (word->next == nullptr && alone && (half || reject || LastWordFarGap(line, word) != 0)) {
        return 1;
    }
    if (line->first_word == word && alone && (half || reject)) {
        return 1;
    }
    return 0;
}

// Lying below the baseline counts only together with a bad score, while a glyph too small for its
// font goes whatever its score. The glyph is unlinked and may have been the word's last, so a
// caller must report the change to have empty words cleared from the line.
uint16_t StrayGlyphDrop(RELine* line, WordRecord* word, GlyphRecord* g) {
    const bool below =
        GlyphBelowNeighbour(word, g->prev, g) != 0 || GlyphBelowNeighbour(word, g->next, g) != 0;
    if (!((below && g->score >= kStrayScore) || GlyphTooSmallForFont(line, word, g) != 0)) {
        return 0;
    }
    GlyphRecord* next = GlyphUnlink(word, g);
    if (next != nullptr) {
        next->flags |= kGlyphRetried;
    }
    word->flags |= kWordGlyphRemoved;
    return 1;
}

// Splits the glyph at a blank stretch of rows and drops the upper or lower part when it has too
// little ink to belong. On 1 the copy describes the kept rows, but its bitmap still points into
// g's own and must not be freed or outlive it. Even on 0 the copy may have been written to.
uint16_t GlyphRowBandsTrim(const WordRecord* word, const GlyphRecord* g, GlyphRecord* copy) {
    const int rows = GlyphHeight(g);
    if (rows <= 0 || rows >= kMaxTrimRows || g->bitmap == nullptr) {
        return 0;
    }
    uint16_t ink[kMaxTrimRows] = {};
    GlyphRowInkAdd(g->bytes_per_row, static_cast<uint16_t>(rows), g->bitmap, ink);
    Band bands[kMaxBands] = {};
    int n = 0;
    // Gathers runs of inked rows from the top down, at most kMaxBands of them; ink below the
    // fourth does not enter the weighing.
    for (int y = 0; y < rows && n < kMaxBands;) {
        if (ink[y] == 0) {
            ++y;
            continue;
        }
        Band b{y, y, 0};
        while (y < rows && ink[y] != 0) {
            b.ink += ink[y];
            b.end = y++;
        }
        bands[n++] = b;
    }
    if (n < 2) {
        return 0;
    }
    int cut = 1;
    if (n > 2) {
        int widest = -1;
        for (int i = 1; i < n; ++i) {
            // Bands 0-1, 4-20 and 30-32 have distances 3 and 10, so the cut falls before the third
            // and the upper part spans rows 0 to 20. The strict comparison leaves ties to the
            // uppermost gap.
            const int gap = bands[i].start - bands[i - 1].end;
            if (gap > widest) {
                widest = gap;
                cut = i;
            }
        }
    }
    Band upper{bands[0].start, bands[cut - 1].end, 0};
    Band lower{bands[cut].start, bands[n - 1].end, 0};
    for (int i = 0; i < n; ++i) {
        (i < cut ? upper : lower).ink += bands[i].ink;
    }
    *copy = *g;
    copy->code = kCodeReject;
    copy->alt_offset = 0;
    // Turned into rows counted from the glyph's top, as the bands are. A word at 100 with baseline
    // offset 30 and capitals 24 high, and a glyph at 95, give a baseline at row 35 and a capitals'
    // top at row 11.
    const int base = word->rect.top + word->baseline_offset - g->rect.top;
    const int cap_top = base - word->high_size;
    const bool tall = rows > word->high_size + 2;
    const int lower_rows = lower.end - lower.start + 1;
    const int upper_rows = upper.end - upper.start + 1;
    // An upper part wholly above the capitals goes with under half the lower part's ink if the
    // lower part is taller than a small letter, or under a fifth in an overly tall glyph. Under a
    // tenth it goes wherever it lies: 7 against 80 is dropped (70 < 80), 9 is not by that rule.
    // The test further down mirrors this for the lower part and the baseline.
    if ((upper.end < cap_top && ((upper.ink * 2 < lower.ink && lower_rows > word->low_size) ||
                                 (tall && upper.ink * 5 < lower.ink))) ||
        upper.ink * 10 < lower.ink) {
        copy->rect.top = static_cast<int16_t>(g->rect.top + lower.start);
        // Top and bitmap move down by the same number of whole rows, so bytes_per_row still fits
        // and the pixels stay in place.
        copy->bitmap = g->bitmap + static_cast<size_t>(lower.start) * g->bytes_per_row;
        return 1;
    }
    if ((lower.start > base && ((lower.ink * 2 < upper.ink && upper_rows > word->low_size) ||
                                (tall && lower.ink * 5 < upper.ink))) ||
        lower.ink * 10 < upper.ink) {
        copy->rect.bottom = static_cast<int16_t>(g->rect.top + upper.end + 1);
        return 1;
    }
    return 0;
}

// Returns 1 only if the reading changed; a glyph trimmed but read as before gives 0. Re-reading
// the word around g can take g out of the chain, so a caller must ask WordHasGlyph before going on
// from it.
uint16_t GlyphRetry(REPage* page, WordRecord* word, GlyphRecord* g, uint16_t mode) {
    if (g_memo != nullptr && !g_memo->glyphs_retried.insert(g).second) {
        return 0;
    }
    PageWorkRetryTrial();
    const uint8_t ch = Char(page, g);
    // These letters first go through a re-reading that may replace them by other glyphs. An m that
    // comes back as r and n counts as a change because a second code is present; one that comes
    // back as m alone does not.
    if (ch == 'd' || ch == 'h' || ch == 'n' || ch == 'm') {
        uint8_t codes[kRereadCodesMax + 1] = {};
        uint8_t changed = 0;
        WordRerecognizeAtGlyph(page, word, g, codes, &changed);
        if (changed != 0) {
            // Kept: counted only when it reads otherwise than before.
            return codes[0] != ch || codes[1] != 0 ? 1 : 0;
        }
        if (!WordHasGlyph(word, g)) {
            return 0;
        }
    }
    // Row ink is counted over the full width of the bitmap, so on a bitmap shared with a neighbour
    // it would include the neighbour's ink and the trim would judge both at once.
    const bool shares = (g->prev != nullptr && g->prev->bitmap == g->bitmap) ||
                        (g->next != nullptr && g->next->bitmap == g->bitmap);
    if (!(ch == kCodeReject || (mode & 1) != 0) || shares) {
        return 0;
    }
    GlyphRecord* copy = RecordTake(page);
    if (copy == nullptr) {
        return 0;
    }
    if (GlyphRowBandsTrim(word, g, copy) == 0) {
        GlyphRecordFree(page, copy);  // never named anywhere
        return 0;
    }
    copy->prev = nullptr;
    copy->next = nullptr;
    copy->score = 255;
    // The copy is recognized without neighbours and from a reject with the worst score, so nothing
    // of g's old reading carries over. From here on it is not freed, as samples may name a
    // recognized record.
    const uint8_t code = GlyphRecognize(page, copy, word->high_size);
    if (code == kCodeReject) {
        return 0;
    }
    const uint8_t nc = Char(page, copy);
    // These changes are what a trim that cut away a telling part of the letter would give, so they
    // are refused whatever the score.
    if (((ch == 'y' || ch == 'w') && nc == 'v') ||
        (ch == 'f' && CharShapeHas(nc, kShapeVerticalBar))) {
        return 0;
    }
    // A reject accepts a new reading, and so does a glyph that reads as before; another glyph
    // needs a score that is both lower than its own and under kDoubtfulScore. ReadingLost can
    // still veto the result.
    if (!(ch == kCodeReject || nc == ch ||
          (copy->score < g->score && copy->score < kDoubtfulScore)) ||
        ReadingLost(page, word, g, ch, nc)) {
        return 0;
    }
    // The kept rows get a block of their own.
    uint8_t* bits = BitmapTake(page, BitmapBytes(copy));
    if (bits == nullptr) {
        return 0;
    }
    std::memcpy(bits, copy->bitmap, BitmapBytes(copy));
    const uint16_t before = g->code;
    GlyphRecord* prev = g->prev;
    GlyphRecord* next = g->next;
    *g = *copy;
    // The record is overwritten in place so that pointers to g stay good, but the copy's links are
    // null and would cut the word's chain. The bitmap must be the new block, since the copy's
    // points into the old one.
    g->prev = prev;
    g->next = next;
    g->bitmap = bits;
    return g->code != before ? 1 : 0;
}

// Returns the number of changed readings and sets *changed when a glyph was taken out of the word.
// Bit 2 of mode allows a retry of the worst glyph, and only a walk without fixes can lead to the
// word being read again as a whole.
uint16_t WordRetry(REPage* page, RELine* line, WordRecord* word, uint16_t* changed, uint16_t mode) {
    if ((word->flags & kWordDottedLeader) != 0 && word->glyph_count > 3) {
        return 0;
    }
    uint16_t fixes = 0;
    bool unresolved = false;
    GlyphRecord* worst = nullptr;
    int worst_score = -1;
    int countdown = 0;
    uint32_t sum = 0;
    // Each record is looked at once; a glyph read again may rebuild the
    // word's chain, so the walk goes on from the word as it stands.
    std::unordered_set<const GlyphRecord*> seen;
    // Bounds the walk, as a retry can put new records into the chain that have not been seen yet.
    const size_t limit = kRetryWalkPerGlyph * WordGlyphTotal(word) + kRetryWalkExtra;
    auto next_unseen = [&](GlyphRecord* hint) -> GlyphRecord* {
        // The glyph expected next may have left the chain during a retry; the search then starts
        // over from the word's first glyph.
        if (hint != nullptr && WordHasGlyph(word, hint) && seen.count(hint) == 0) {
            return hint;
        }
        for (GlyphRecord* c = word->first_glyph; c != nullptr; c = c->next) {
            if (seen.count(c) == 0) {
                return c;
            }
        }
        return nullptr;
    };
    GlyphRecord* g = word->first_glyph;
    while (g != nullptr && seen.size() < limit) {
        seen.insert(g);
        GlyphRecord* next = g->next;
        // Keeps a continued glyph and the one after it from being chosen as the worst: the flag
        // sets 2, the next glyph brings it to 1, and the one after that reaches 0 and is eligible
        // again.
        countdown = (g->flags & kGlyphContinues) != 0 ? 2 : std::max(countdown - 1, 0);
        uint8_t ch = Char(page, g);
        if (ch == kCodeNoise) {
            GlyphUnlink(word, g);
            *changed = 1;
            g = next_unseen(next);
            continue;
        }
        if ((CharShapeHas(ch, kShapePunctuation) || ch == kCodeDoubleQuote || ch == kCodeReject) &&
            StrayGlyphDrop(line, word, g) != 0) {
            *changed = 1;
            g = next_unseen(next);
            continue;
        }
        int s = g->score;
        if (ch == kCodeReject) {
            // Remembered before the retry, because g may be gone afterwards; whatever then follows
            // this neighbour stands in g's place. It is marked as seen so that it is not retried,
            // and the walk goes on from its own next.
            GlyphRecord* place_prev = g->prev;
            const uint16_t r = GlyphRetry(page, word, g, kRetrySuspectWord);
            GlyphRecord* now = g;
            if (!WordHasGlyph(word, g)) {
                now = place_prev != nullptr ? place_prev->next : word->first_glyph;
            }
            if (r == 0 && (now == nullptr || Char(page, now) == kCodeReject)) {
                unresolved = true;
            } else {
                fixes = static_cast<uint16_t>(fixes + r);
            }
            if (now != nullptr) {
                s = now->score;
                ch = Char(page, now);
                seen.insert(now);
                g = now;
            }
            next = g->next;
        }
        if (ch != kCodeReject && s > worst_score && countdown == 0) {
            worst = g;
            worst_score = s;
        }
        sum += static_cast<uint32_t>(s);
        g = next_unseen(next);
    }
    if (!unresolved && worst != nullptr && word->glyph_count >= 2 && (mode & 2) != 0 &&
        WordHasGlyph(word, worst)) {
        const int w = worst_score;
        // The worst score is left out of the sum, while the divisor is the full glyph count.
        // Scores 10, 20 and 60 give 30 / 3 = 10, and 60 passes both the fixed limit of 49 and
        // twice the mean.
        const int mean = static_cast<int>((sum - static_cast<uint32_t>(w)) / word->glyph_count);
        const uint8_t wc = Char(page, worst);
        if (w >= kWorstScore && w >= 2 * mean &&
            (wc == kCodeReject || (CodeIsAlnum(wc) && !CharShapeHas(wc, kShapeVerticalBar)))) {
            fixes = static_cast<uint16_t>(fixes + GlyphRetry(page, word, worst, mode));
        }
    }
    // For a short word that is not doubtful this amounts to the cross-check alone, since
    // WordRerecognize recognizes the copy of doubtful words only.
    if (fixes == 0 &&
        ((word->flags & kWordDoubtful) != 0 ||
         (word->glyph_count < kRetryShortWordGlyphs && worst_score > kShortWordWorst))) {
        WordRerecognize(page, line, word);
    }
    return fixes;
}

// Gives the copy its own glyph records, bitmaps and alternate strings, so that recognizing or
// merging its glyphs leaves the word alone. A glyph is linked in only once complete, so on failure
// WordCopyFree can release the part built so far.
WordRecord* WordCopy(REPage* page, const WordRecord* word) {
    void* mem = nullptr;
    if (MemHeapAlloc(static_cast<MemHeapId>(page->record_heap), sizeof(WordRecord), &mem) != 0 ||
        mem == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<WordRecord*>(mem);
    *copy = *word;
    copy->next = nullptr;
    copy->first_glyph = nullptr;
    copy->glyph_count = 0;
    // Without a font of its own the copy is recognized under the context's current font, unless
    // the cross-check has given it one.
    copy->font_id = 0;
    GlyphRecord* last = nullptr;
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        GlyphRecord* k = RecordTake(page);
        uint8_t* bits = g->bitmap != nullptr ? BitmapTake(page, BitmapBytes(g)) : nullptr;
        if (k == nullptr || (g->bitmap != nullptr && BitmapBytes(g) > 0 && bits == nullptr)) {
            if (k != nullptr) {
                GlyphRecordFree(page, k);
            }
            WordCopyFree(page, copy);
            return nullptr;
        }
        *k = *g;
        AltsOwnCopy(page, k, g);
        if (bits != nullptr) {
            std::memcpy(bits, g->bitmap, BitmapBytes(g));
        }
        k->bitmap = bits;
        k->prev = last;
        k->next = nullptr;
        (last != nullptr ? last->next : copy->first_glyph) = k;
        last = k;
        ++copy->glyph_count;
    }
    return copy;
}

// Meant for a copy that has not been recognized; afterwards samples may name its records. The next
// pointer is read before its glyph is freed.
void WordCopyFree(REPage* page, WordRecord* copy) {
    if (copy == nullptr) {
        return;
    }
    for (GlyphRecord* g = copy->first_glyph; g != nullptr;) {
        GlyphRecord* next = g->next;
        GlyphRecordFree(page, g);
        g = next;
    }
    MemHeapFree(static_cast<MemHeapId>(page->record_heap), copy, sizeof(WordRecord));
}

// Decides whether two equal readings count as support for each other. Doubtful words, the letters
// c, m and v, and round or bar-like shapes are excluded, and the copy's score must itself be under
// 96.
bool AgreementLowersScore(const WordRecord* word, uint8_t c, uint8_t copy_score) {
    if ((word->flags & kWordDoubtful) != 0) {
        return false;
    }
    return copy_score < kDoubtfulScore && c != 'c' && c != 'm' && c != 'v' &&
           !CharShapeHas(c, kShapeRound | kShapeVerticalBar);
}

// The reading that does not win stays on as an alternate. In a suspect word, an e scored 60
// against an o scored 30 becomes o with score 30 and keeps e as alternate, provided ReadingLost
// does not object; in a verified word e stays and gains o.
void CrossCheckDisagree(REPage* page, WordRecord* word, bool word_verified, GlyphRecord* o,
                        const GlyphRecord* k) {
    const uint8_t oc = GlyphCode(o);
    const uint8_t nc = GlyphCode(k);
    if (word_verified || ReadingLost(page, word, o, oc, nc)) {
        AltAfterReading(page, o, nc);
        return;
    }
    if (k->score < o->score && !CharShapeHas(nc, kShapeVerticalBar) && oc != '/' && nc != 'c' &&
        nc != 'm') {
        // The new code has to be in place before the call below, which puts the glyph's present
        // reading first in its string.
        o->code = nc;
        o->score = k->score;
        AltAfterReading(page, o, oc);
    } else {
        AltAfterReading(page, o, nc);
    }
}

// Walks both chains in step, so the copy must still match the word glyph for glyph, as WordCopy
// leaves it. The word gains readings, alternates or lower scores here; pieces of one shape are
// joined in the copy only.
void WordCopyCrossCheck(REPage* page, WordRecord* word, WordRecord* copy) {
    RecognitionContext* ctx = Ctx();
    GlyphRecord* o = word->first_glyph;
    GlyphRecord* k = copy->first_glyph;
    GlyphRecord* run = nullptr;
    const bool copy_doubtful = (copy->flags & kWordDoubtful) != 0;
    // A word that verified keeps its readings: a glyph that another font
    // reads otherwise only gains that reading as an alternate.
    const bool word_verified = WordVerified(word);
    while (o != nullptr && k != nullptr) {
        const bool k_continues = (k->flags & kGlyphContinues) != 0;
        const bool k_piece = (k->flags & kGlyphPieceOfSplit) != 0;
        // Marks glyphs that may be parts of one shape: continued ones, split pieces in a doubtful
        // copy, and those sharing a bitmap with their successor.
        const bool run_glyph = (k_continues && !k_piece) ||
                               ((k_piece || k_continues) && copy_doubtful) ||
                               (o->next != nullptr && o->next->bitmap == o->bitmap);
        if (run_glyph) {
            if (run == nullptr) {
                run = k;
            }
            o = o->next;
            k = k->next;
            continue;
        }
        if (run != nullptr) {
            // The first glyph without a run mark closes the run and belongs to it. Its successor
            // is saved now because k is freed after the merge. The merged glyph is a reject, and
            // kWordHoldsReject makes WordCopyRecognize read it. If merging fails the copy stays as
            // it was; a run still open at the end of the chain is not merged.
            GlyphRecord* after = k->next;
            GlyphRecord* merged = GlyphsMerge(page, run, k);
            if (merged != nullptr) {
                merged->code = kCodeReject;
                merged->score = 255;
                merged->font_id = run->font_id;
                copy->flags |= kWordHoldsReject;
                WordGlyphRunReplace(copy, run, k, merged, merged);
                // The run's records are the copy's own, named nowhere else.
                GlyphRecord* end = k;
                for (GlyphRecord* c = run; c != nullptr;) {
                    GlyphRecord* n = c == end ? nullptr : c->next;
                    GlyphRecordFree(page, c);
                    c = n;
                }
            }
            run = nullptr;
            o = o->next;
            k = after;
            continue;
        }
        const uint8_t oc = GlyphCode(o);
        const bool skip = oc == kCodeBullet || oc == kCodeOutlinedSquare || oc == 169 ||
                          oc == 184 || oc == 180 || oc == 158;
        uint8_t fb[kFeatureBufBytes] = {};
        // Features are taken from a throwaway record, so whatever the extraction writes there
        // stays out of k. They must be made before FontsClassify, which reads the buffer and
        // leaves its result in k.
        GlyphRecord probe = *k;
        if (ctx != nullptr && ctx->candidates != nullptr && !skip &&
            (o->score > kShortWordWorst || oc == kCodeSeeAlternates) &&
            (FeaturesExtractMemo(&probe, word->high_size, fb) & kFeaturesMade) != 0 &&
            FontsClassify(k, fb, page->alt_pool, &ctx->alt_pool_next,
                          static_cast<ClassCandidate*>(ctx->candidates), word->high_size,
                          word->low_size) != kCodeReject) {
            const uint8_t nc = GlyphCode(k);
            // Hands the word's settled reading back to the copy, so that recognition starts from
            // the outcome of the comparison rather than from the other font's answer.
            auto k_takes_o = [&] {
                k->code = o->code;
                k->score = o->score;
                AltsOwnCopy(page, k, o);
            };
            if (k->font_id == o->font_id && nc == oc && oc != kCodeSeeAlternates) {
                if (AgreementLowersScore(word, nc, k->score)) {
                    // Half of the better score goes to both: 40 and 30 give 15.
                    const uint8_t low = static_cast<uint8_t>(std::min(k->score / 2, o->score / 2));
                    g_agreement_lowered =
                        static_cast<uint16_t>(std::min<int>(g_agreement_lowered + 1, UINT16_MAX));
                    k->score = low;
                    o->score = low;
                }
            } else if (oc == kCodeReject) {
                o->code = nc;
                o->score = k->score;
                o->font_id = k->font_id;
                // The word's glyph takes over k's string; the call after it then finds both
                // offsets equal and gives k a string of its own.
                o->alt_offset = k->alt_offset;
                AltsOwnCopy(page, k, o);
            } else if (nc == oc || nc == kCodeSeeAlternates || CharShapeHas(nc, kShapeAmbiguous) ||
                       CharShapeHas(oc, kShapeAmbiguous) || oc == kCodeSeeAlternates) {
                if (oc == kCodeSeeAlternates && !CharShapeHas(nc, kShapeAmbiguous)) {
                    const uint8_t x =
                        nc == kCodeSeeAlternates ? GlyphAltCode(page->alt_pool, k) : nc;
                    // A better scored reading takes the first place among o's alternates, which is
                    // the one o reads by, unless a reading would be lost; otherwise it is only
                    // added.
                    if (k->score < o->score && x != 'c' && x != 'm' && o->alt_offset != 0 &&
                        page->alt_pool[o->alt_offset] != 0 &&
                        !ReadingLost(page, word, o, page->alt_pool[o->alt_offset], x)) {
                        GlyphAltsFirstReplace(page, o, x);
                    } else {
                        GlyphAltsSet(page, o, x);
                    }
                }
                k_takes_o();
            } else {
                CrossCheckDisagree(page, word, word_verified, o, k);
                k_takes_o();
            }
        }
        o = o->next;
        k = k->next;
    }
}

// A copy without a reject has nothing left to read and gives 0. A result of 1 also tells the
// caller that the copy may no longer be freed. The context's word and font are switched for the
// call and put back after it.
uint16_t WordCopyRecognize(REPage* page, WordRecord* copy) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || (copy->flags & kWordHoldsReject) == 0) {
        return 0;
    }
    void* const word_before = ctx->cur_word;
    const uint16_t font_before = ctx->cur_font_id;
    ctx->cur_word = copy;
    if (copy->font_id != 0) {
        ctx->cur_font_id = copy->font_id;
    }
    WordRecognize(page, copy, ctx->options);
    ctx->cur_word = word_before;
    ctx->cur_font_id = font_before;
    return 1;
}

namespace {

// The recognized copy reads one of the word's glyphs in a way ReadingLost
// refuses: each glyph of the word beside the copy's glyph that holds its
// middle column (the copy may have split or joined glyphs).
bool CopyLosesAReading(const REPage* page, const WordRecord* word, const WordRecord* copy) {
    for (const GlyphRecord* o = word->first_glyph; o != nullptr; o = o->next) {
        // Right edges are exclusive, so one glyph of a split holds the middle: for columns 10 to
        // 20 it is 15, which falls to the piece 15-20 and not to 10-15.
        const int mid = (o->rect.left + o->rect.right) / 2;
        for (const GlyphRecord* k = copy->first_glyph; k != nullptr; k = k->next) {
            if (k->rect.left <= mid && mid < k->rect.right &&
                ReadingLost(page, word, o, GlyphCharacter(page, o), GlyphCharacter(page, k))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void WordRerecognize(REPage* page, RELine* /*line*/, WordRecord* word) {
    if (g_memo != nullptr && !g_memo->words_reread.insert(word).second) {
        return;
    }
    PageWorkRetryTrial();
    WordRecord* copy = WordCopy(page, word);
    if (copy == nullptr) {
        return;
    }
    // This edits the word itself, so its effect remains even when the copy is thrown away below.
    WordCopyCrossCheck(page, word, copy);
    // The copy's reading can only replace a doubtful word: for a word that
    // is not, recognizing the copy would be work thrown away.
    const uint16_t ran = (word->flags & kWordDoubtful) != 0 ? WordCopyRecognize(page, copy) : 0;
    if (ran == 0) {
        WordCopyFree(page, copy);
        return;
    }
    // Once recognized, the copy's records may be named by samples it made:
    // they stay in the page's heap, whichever word ends with them.
    if ((word->flags & kWordDoubtful) != 0 && (copy->flags & kWordDoubtful) == 0 &&
        !CopyLosesAReading(page, word, copy)) {
        // The word record keeps its address, its place in the line and its font, and takes the
        // rest from the copy. The old glyphs are hung on the copy's record.
        WordRecord old = *word;
        WordRecord* next = word->next;
        const uint16_t font = word->font_id;
        *word = *copy;
        word->next = next;
        word->font_id = font;
        copy->first_glyph = old.first_glyph;
        copy->glyph_count = old.glyph_count;
    }
}

// Needs a recognizer context and a page, and does nothing without them. Raised and lowered words
// are passed over, suspect ones get a single retry, and others may get two, for punctuation and
// for shortness, with the memo holding back repeats.
void UnknownsRetryPass(REPage* page) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || page == nullptr) {
        return;
    }
    void* const block_before = ctx->cur_block;
    void* const line_before = ctx->cur_line;
    void* const word_before = ctx->cur_word;
    RetryMemo memo;
    g_memo = &memo;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        ctx->cur_block = b;
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            ctx->cur_line = l;
            uint16_t changed = 0;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                ctx->cur_word = w;
                if ((w->flags & (kWordRaised | kWordLowered)) != 0) {
                    continue;
                }
                if ((w->flags & (kWordSuspect | kWordVerified2)) != 0) {
                    WordRetry(page, l, w, &changed, kRetrySuspectWord);
                    continue;
                }
                if (w->first_glyph == nullptr) {
                    continue;
                }
                GlyphRecord* last = w->first_glyph;
                while (last->next != nullptr) {
                    last = last->next;
                }
                // The last glyph is looked at only in words of more than two glyphs; a pair with
                // punctuation at its end can still come in as a short word.
                if (CharShapeHas(Char(page, w->first_glyph), kShapePunctuation) ||
                    (w->glyph_count > 2 && CharShapeHas(Char(page, last), kShapePunctuation))) {
                    WordRetry(page, l, w, &changed, kRetryPunctuationAtEnd);
                }
                // The count is read after the retry above, which may have removed glyphs and made
                // the word short.
                if (w->glyph_count < kRetryShortWordGlyphs && (w->flags & kWordNoReread) == 0) {
                    WordRetry(page, l, w, &changed, kRetryShortWord);
                }
            }
            // Empty words are dropped only after the walk over the line, which would otherwise
            // lose the word it stands on.
            if (changed != 0) {
                LineEmptyWordsDrop(l);
            }
        }
    }
    // The memo is a local, so the pointer must not survive this function.
    g_memo = nullptr;
    ctx->cur_block = block_before;
    ctx->cur_line = line_before;
    ctx->cur_word = word_before;
}

// The pass adds to this count without clearing it, so a caller who wants the figure for one page
// resets it first.
void UnknownsRetryAgreedReset() {
    g_agreement_lowered = 0;
}

uint16_t UnknownsRetryAgreed() {
    return g_agreement_lowered;
}

void UnknownGlyphsRetry(REPage* page) {
    UnknownsRetryPass(page);
}

}  // namespace qel
