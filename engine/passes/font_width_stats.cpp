/*
 * Measures how wide each font prints its characters, so that later steps can compare pieces and
 * marks with the page's own type. The collecting walk gives the wanted font slots zeroed blocks,
 * goes through blocks, lines, words and glyphs adding scaled sizes to the block of the current
 * font, and finally turns the sums into means. The same arrays hold sums first and means
 * afterwards, so allocation, adding and averaging must run in that order, with one averaging per
 * collection. Slot 0 gets no glyphs directly; it is filled from the fonts' sums during averaging.
 */
#include "passes/font_width_stats.h"

#include <algorithm>

#include "classifier/font_slot_cache.h"
#include "classifier/glyph_edit.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "foundation/mem_block.h"

namespace qel {
namespace {

// Lower scores are better reads. In the page walk a period has to pass both limits, so the
// stricter one decides: a '.' scoring 60 is under 97 but gets no class and is not counted.
constexpr uint8_t kPeriodScoreBelow = 48;
constexpr uint8_t kMeasuredScoreBelow = 97;

bool HoldsStats(const FontSlot& s) {
    return s.width_stats != nullptr;
}

// The statistics of the font's slot, null when the font holds no slot or its
// slot has none.
FontWidthStats* StatsOf(const RecognitionContext* ctx, uint16_t font) {
    const uint16_t slot = FontSlotFind(static_cast<int16_t>(font));
    // Slot 0 stands for "not found" here, so the page-wide block kept there is never handed out as
    // a font's own.
    if (slot == 0) {
        return nullptr;
    }
    return static_cast<FontWidthStats*>(ctx->font_slots[slot].width_stats);
}

// Expresses a length in 64ths of the character size, which makes words of different sizes
// comparable: 18 pixels at size 32 give 36. Negative lengths count as 0 and large ones are capped
// at 2184. The size must not be 0, which the caller checks first.
uint16_t Scaled(int pixels, uint8_t size) {
    const int v = std::max(pixels, 0) * 64 / size;
    return static_cast<uint16_t>(std::min<int>(v, kWidthMeasureMax));
}

// Adds one font's sums and counts of a class into the page-wide ones while
// those hold fewer than 200 glyphs of it.
void PageSumAdd(uint32_t* page_sum, uint32_t* page_count, uint16_t sum, uint8_t count) {
    // The limit is tested before adding and a font's share goes in whole, so the count can pass
    // 200: 199 glyphs plus 30 periods give 229, which still fits the byte it is stored in later.
    if (*page_count < kWidthPageGlyphsPerClass) {
        *page_sum += sum;
        *page_count += count;
    }
}

}  // namespace

// The result indexes the width and count arrays directly, so it must stay below kWidthClasses, and
// callers have to test for -1 first. The score matters for the period alone.
int FontWidthClass(uint8_t code, uint8_t score) {
    if (code >= '0' && code <= '9') {
        return code - '0';
    }
    if (code >= 'A' && code <= 'Z') {
        return 10 + code - 'A';
    }
    if (code >= 'a' && code <= 'z') {
        return 36 + code - 'a';
    }
    if (code >= 191 && code <= 194) {
        return 62;
    }
    if (code >= 217 && code <= 220) {
        return 63;
    }
    if (code == '.' && score < kPeriodScoreBelow) {
        return kWidthClassPeriod;
    }
    return -1;
}

Status FontWidthStatsCreate(FontSlot* table) {
    // Every slot is cleared before the first allocation, so when one fails midway the later slots
    // hold null rather than a pointer to a freed block.
    for (size_t i = 0; i < kFontSlotCount; ++i) {
        // Blocks of a run that never reached its pass end are freed, not lost.
        MemHandleUnlockFree(table[i].width_stats_handle);
        table[i].width_stats_handle = 0;
        table[i].width_stats = nullptr;
    }
    for (size_t i = 0; i < kFontSlotCount; ++i) {
        FontSlot& s = table[i];
        const bool wanted =
            i == kShapeKeyListsSlot || (i >= kFirstFontSlot && s.font_id != 0 && s.pinned != 0);
        if (!wanted) {
            continue;
        }
        void* address = nullptr;
        // The zero fill is needed: adding starts from these sums and counts, and a count of 0
        // marks a class as not measured.
        Status st =
            MemHandleAllocLocked(kMemZeroFill, static_cast<uint16_t>(sizeof(FontWidthStats)),
                                 &s.width_stats_handle, &address);
        if (st != 0) {
            s.width_stats_handle = 0;
            return st;
        }
        s.width_stats = address;
    }
    return 0;
}

void FontWidthStatsAdd(const WordRecord* word, const GlyphRecord* glyph, FontWidthStats* stats,
                       uint8_t size) {
    const int k = FontWidthClass(GlyphCode(glyph), glyph->score);
    if (k < 0 || stats == nullptr || size == 0) {
        return;
    }
    const uint16_t w = Scaled(GlyphWidth(glyph), size);
    if (k == kWidthClassPeriod) {
        // Periods ignore the word's italic flag, since the italic entry holds their height. Both
        // counts advance together, so one test covers both. Thirty values of at most 2184 sum to
        // 65520, which still fits 16 bits.
        if (stats->italic_counts[k] < kWidthPeriodsMax) {
            stats->italic_widths[k] =
                static_cast<uint16_t>(stats->italic_widths[k] + Scaled(GlyphHeight(glyph), size));
            ++stats->italic_counts[k];
            stats->upright_widths[k] = static_cast<uint16_t>(stats->upright_widths[k] + w);
            ++stats->upright_counts[k];
        }
        return;
    }
    const bool italic = (word->flags & kWordItalic) != 0;
    uint16_t* sums = italic ? stats->italic_widths : stats->upright_widths;
    uint8_t* counts = italic ? stats->italic_counts : stats->upright_counts;
    // Once 20 glyphs are counted, further ones are dropped, so the sum and its count always
    // describe the same glyphs.
    if (counts[k] < kWidthGlyphsPerClass) {
        sums[k] = static_cast<uint16_t>(sums[k] + w);
        ++counts[k];
    }
}

void FontWidthStatsAverage(FontSlot* table) {
    auto* page = static_cast<FontWidthStats*>(table[kShapeKeyListsSlot].width_stats);
    // The page-wide sums run past 16 bits (up to 200 glyphs of a class).
    uint32_t upright_sum[kWidthClasses] = {};
    uint32_t upright_count[kWidthClasses] = {};
    uint32_t italic_sum[kWidthClasses] = {};
    uint32_t italic_count[kWidthClasses] = {};
    if (page != nullptr) {
        for (int k = 0; k < kWidthClasses; ++k) {
            upright_sum[k] = page->upright_widths[k];
            upright_count[k] = page->upright_counts[k];
            italic_sum[k] = page->italic_widths[k];
            italic_count[k] = page->italic_counts[k];
        }
    }
    // Each font's sum goes into the page totals before it is divided in place. Sums of 720 over 20
    // glyphs and 200 over 5 give a page mean of 920 / 25 = 36, whereas averaging the two means 36
    // and 40 would give 38. The counts stay as they are, so a second run would divide the means
    // again.
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        if (!HoldsStats(table[i])) {
            continue;
        }
        auto* t = static_cast<FontWidthStats*>(table[i].width_stats);
        for (int k = 0; k < kWidthClasses; ++k) {
            if (t->italic_counts[k] != 0) {
                PageSumAdd(&italic_sum[k], &italic_count[k], t->italic_widths[k],
                           t->italic_counts[k]);
                t->italic_widths[k] =
                    static_cast<uint16_t>(t->italic_widths[k] / t->italic_counts[k]);
            }
            if (t->upright_counts[k] != 0) {
                PageSumAdd(&upright_sum[k], &upright_count[k], t->upright_widths[k],
                           t->upright_counts[k]);
                t->upright_widths[k] =
                    static_cast<uint16_t>(t->upright_widths[k] / t->upright_counts[k]);
            }
        }
    }
    if (page == nullptr) {
        return;
    }
    for (int k = 0; k < kWidthClasses; ++k) {
        // A count stays below 200 + 30, a mean below 2184: both fit.
        page->upright_counts[k] = static_cast<uint8_t>(std::min<uint32_t>(upright_count[k], 255));
        page->italic_counts[k] = static_cast<uint8_t>(std::min<uint32_t>(italic_count[k], 255));
        // A class that no font measured gets 0 and keeps its count of 0, which also avoids the
        // division by zero.
        page->upright_widths[k] =
            static_cast<uint16_t>(upright_count[k] != 0 ? upright_sum[k] / upright_count[k] : 0);
        page->italic_widths[k] =
            static_cast<uint16_t>(italic_count[k] != 0 ? italic_sum[k] / italic_count[k] : 0);
    }
}

void FontWidthStatsCollect(REPage* page) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (page == nullptr || ctx == nullptr || ctx->font_slots == nullptr) {
        return;
    }
    // A failed allocation leaves the later fonts unmeasured; their readers
    // take them as such.
    FontWidthStatsCreate(ctx->font_slots);
    // Font and block carry over from line to line: a line whose font number is out of range goes
    // on with the font last set, which may have come from a word.
    uint16_t font = 0;
    FontWidthStats* stats = nullptr;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            if (l->font_id >= 1 && l->font_id < ctx->set_count) {
                font = l->font_id;
                stats = StatsOf(ctx, font);
                if (stats == nullptr) {
                    continue;
                }
            }
            uint8_t size = l->high_size;
            const bool one_word = l->first_word != nullptr && l->first_word->next == nullptr;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                // A word naming another font switches the walk for the words after it too, until
                // another font is named.
                if (w->font_id != 0 && w->font_id != font) {
                    font = w->font_id;
                    stats = StatsOf(ctx, font);
                    if (stats == nullptr) {
                        continue;
                    }
                }
                // A word's own size likewise holds for the following words of its line; the next
                // line starts again from its own size.
                if (w->high_size != 0) {
                    size = w->high_size;
                }
                // The null test is still needed here: it catches words before any font was set,
                // and later words of a font already found to have no block. A dotted leader that
                // makes up a whole line is left out, so its dots do not fill the period class.
                if (stats == nullptr || (one_word && (w->flags & kWordDottedLeader) != 0)) {
                    continue;
                }
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    if ((g->flags & kGlyphContinues) != 0) {
                        g = g->next;  // the chain's next record goes with it
                        if (g == nullptr) {
                            break;
                        }
                        continue;
                    }
                    // Glyphs one and a half times the character size or taller are left out. The
                    // product is cut to a whole number: at size 21 the limit is 31, so a height of
                    // 30 counts and 31 does not.
                    if (g->score < kMeasuredScoreBelow && GlyphHeight(g) < size * 3 / 2) {
                        FontWidthStatsAdd(w, g, stats, size);
                    }
                }
            }
        }
    }
    FontWidthStatsAverage(ctx->font_slots);
}

}  // namespace qel
