/*
 * Builds the alternative readings of character codes and switches them when the font changes. For
 * the run, CharRuleIndexBuild, CharMultiAltIndexBuild and ConfusionPairsInit turn the static
 * tables into indexes and list pointers. FontContextSelect then locks a font's statistics, has the
 * pair lists weighed by the font's levels, merges them with statistics and rule rows into the
 * font's index, and derives case kinds and character properties from the result. Candidates are
 * found by offset alone, so writers and readers must agree on their order and width.
 */
#include "postproc/char_rules.h"

#include <algorithm>
#include <cstring>

#include "foundation/mem_handle.h"
#include "postproc/glyph_utils.h"
#include "postproc/postproc_context.h"
#include "postproc/verifiers.h"

namespace qel {
namespace {

int WidthOfFormat(uint8_t format) {
    if ((format & kFmtThreeCodes) != 0) {
        return 3;
    }
    return (format & kFmtTwoCodes) != 0 ? 2 : 1;
}

// Number of codes after the kind byte, which readers need to step over an alternative. A kind
// other than the three named ones counts as one code.
int MultiCodeCount(uint8_t kind) {
    if (kind == kMultiSpaceThree) {
        return 3;
    }
    return kind == kMultiPair8 || kind == kMultiPair16 ? 2 : 1;
}

// Appends candidates to the entry being built at the index's buffer ends.
struct EntryWriter {
    // Not owned. Its buffers are sized for 256 entries of at most 44 code bytes and 14 weights, so
    // the writer relies on one entry per code.
    CandidateIndex* index;
    // Constant within an entry, since readers find candidate i at i * width.
    int width;
    // Writes exactly width codes: missing ones become 0, surplus ones are dropped. With width 2, a
    // lone 'c' is stored as 'c', 0.
    void Codes(const uint8_t* codes, int n, uint8_t weight) {
        for (int i = 0; i < width; ++i) {
            index->codes[index->code_end++] = i < n ? codes[i] : 0;
        }
        index->weights[index->weight_end++] = weight;
    }
    // Ignores width: a pair takes three bytes with its kind byte, kind 32 takes four.
    void Multi(uint8_t kind, const uint8_t* codes, uint8_t weight) {
        index->codes[index->code_end++] = kind;
        for (int i = 0; i < MultiCodeCount(kind); ++i) {
            index->codes[index->code_end++] = codes[i];
        }
        index->weights[index->weight_end++] = weight;
    }
};

// Code and weight bytes keep their old contents, which the reset ends and index make unreachable.
// The entries must be zeroed, because the single index leaves multi_count unset.
void IndexClear(CandidateIndex* index) {
    std::memset(index->index, 0, sizeof(index->index));
    std::memset(index->entries, 0, sizeof(index->entries));
    index->entry_count = 0;
    index->code_end = 0;
    index->weight_end = 0;
}

// Opens an entry at the current buffer ends, so its candidates must be written before the next one
// is opened. The count is raised before it is stored, which numbers entries from 1 and leaves 0
// for none.
CandidateEntry* EntryNew(CandidateIndex* index, uint8_t code) {
    CandidateEntry* e = &index->entries[index->entry_count++];
    index->index[code] = index->entry_count;
    e->code_start = index->code_end;
    e->weight_start = index->weight_end;
    return e;
}

// Takes the rule rows whose index flags share a bit with want. The order inside an entry is fixed:
// singles, digit, currency, then multi-character alternatives.
void RowIndexBuild(CandidateIndex* index, uint8_t want, bool multi) {
    IndexClear(index);
    const CharRuleRow* rows = CharRuleTableGet();
    for (int r = 0; r < kRuleRows; ++r) {
        const CharRuleRow& row = rows[r];
        if ((row.index_flags & want) == 0) {
            continue;
        }
        CandidateEntry* e = EntryNew(index, row.code);
        e->verifier = row.verifier;
        e->counts = row.single_count;
        e->flags = row.format;
        EntryWriter w{index, WidthOfFormat(row.format)};
        int singles = row.single_count;
        // Such a row gets its first alternative written although counts stays 0.
        if (singles == 0 && (row.format & kFmtFirstAlways) != 0) {
            singles = 1;
        }
        uint8_t heaviest = 0;
        for (int i = 0; i < singles; ++i) {
            w.Codes(row.singles[i].codes, 3, row.singles[i].weight);
            heaviest = std::max(heaviest, row.singles[i].weight);
        }
        if ((row.format & kFmtDigitAlt) != 0) {
            w.Codes(row.digit.codes, 1, row.digit.weight);
            heaviest = std::max(heaviest, row.digit.weight);
        }
        if ((row.format & kFmtCurrencyAlt) != 0) {
            w.Codes(row.currency.codes, 1, row.currency.weight);
            heaviest = std::max(heaviest, row.currency.weight);
        }
        if (!multi) {
            e->score_limit = 0;
            continue;
        }
        e->multi_count = row.multi_count;
        for (int m = 0; m < row.multi_count; ++m) {
            w.Multi(row.multi[m].kind, row.multi[m].codes, row.multi[m].weight);
            heaviest = std::max(heaviest, row.multi[m].weight);
        }
        // The clamp keeps the heaviest weight inside the 21 steps of the ramp.
        e->score_limit = kLimitRamp[std::min<int>(heaviest, 20)];
    }
}

// Levels are packed four to a byte, high bits first. List 19 is in byte 4 at shift 6 - 2 * 3 = 0;
// list 47, the last, is in byte 11 of 12.
uint8_t LevelOf(const uint8_t* levels, int n) {
    return static_cast<uint8_t>((levels[n / 4] >> (6 - 2 * (n % 4))) & 3);
}

bool IsCurrency(uint8_t c) {
    return c == '$' || c == 189 || c == 190;
}

bool SameLetterIgnoringCase(uint8_t a, uint8_t b) {
    return a == b || (IsLetter(a) && IsLetter(b) && ToSmall(a) == ToSmall(b));
}

// The per-font entry of one code while it is built.
struct FontEntryBuild {
    EntryWriter w;
    uint8_t firsts[kOrdinaryCandidatesMax];
    int taken = 0;
    int strong = 0;
    // Set at the tenth candidate, which keeps firsts and the four-bit halves of counts in range.
    bool full = false;
    // Answers whether the candidate was taken.
    bool Take(const uint8_t* codes, int n, uint8_t weight, bool rule_multi) {
        if (full) {
            return false;
        }
        // A rule's reading of several codes is let in even if its first code is already listed, as
        // rn and r are different readings. Its first code is recorded all the same, so a later
        // single r is refused.
        bool never_dup = rule_multi && n >= 2 && codes[1] != 0;
        if (!never_dup) {
            for (int i = 0; i < taken; ++i) {
                if (SameLetterIgnoringCase(firsts[i], codes[0])) {
                    return false;
                }
            }
        }
        w.Codes(codes, n, weight);
        firsts[taken++] = codes[0];
        strong += weight >= kStrongWeight ? 1 : 0;
        full = taken == kOrdinaryCandidatesMax;
        return true;
    }
};

}  // namespace

int CandidateWidth(const CandidateEntry* entry) {
    return WidthOfFormat(entry->flags);
}
// In a rule index counts is a plain number, with room for nine singles in a row, so this gives 0
// there and the sum of both halves is still the total.
int CandidateStrongCount(const CandidateEntry* entry) {
    return entry->counts >> 4;
}
int CandidateWeakCount(const CandidateEntry* entry) {
    return entry->counts & 0x0F;
}
int CandidateOrdinaryCount(const CandidateEntry* entry) {
    return CandidateStrongCount(entry) + CandidateWeakCount(entry);
}

// Answers null for a null index or a code without an entry. The pointer goes into the index, so
// the next build changes what it shows.
const CandidateEntry* CandidateEntryOf(const CandidateIndex* index, uint8_t code) {
    if (index == nullptr) {
        return nullptr;
    }
    uint16_t n = index->index[code];
    return n == 0 || n > index->entry_count ? nullptr : &index->entries[n - 1];
}

void CharRuleIndexBuild(CandidateIndex* index) {
    RowIndexBuild(index, kIndexSingle | 0x02, false);
}

void CharMultiAltIndexBuild(CandidateIndex* index) {
    RowIndexBuild(index, kIndexMulti, true);
}

// The array needs room for 47 pointers. List n is stored at n - 1, while its packed level is
// addressed by n itself.
void ConfusionPairsInit(const ConfusionPairList** lists) {
    for (int n = 1; n <= kConfusionLists; ++n) {
        lists[n - 1] = ConfusionPairListGet(n);
    }
}

// Collects what the font's active pair lists confuse a code with. A pair works one way, from its
// first code to its second. A digit and a currency sign have one slot apiece; other codes share
// six places.
void ConfusionAltsBuild(const ConfusionPairList* const* lists, const uint8_t* levels,
                        ConfusionAltEntry* alts) {
    std::memset(alts, 0, sizeof(ConfusionAltEntry) * 256);
    for (int c = 0; c < 256; ++c) {
        alts[c].score_limit = 255;
    }
    // A higher level means a lower limit, and a code in several lists keeps the lowest: levels 1
    // and 3 give 20.
    static constexpr uint8_t kLevelLimit[4] = {255, 40, 30, 20};
    for (int n = 1; n <= kConfusionLists; ++n) {
        if (n == 3 || n == 4 || n == 13 || n == 14 || lists[n - 1] == nullptr) {
            continue;
        }
        uint8_t level = LevelOf(levels, n);
        if (level == 0) {
            continue;
        }
        const ConfusionPairList& l = *lists[n - 1];
        // Levels 1, 2 and 3 add 2, 5 and 8, so a base weight of 8 at level 3 gives 16.
        auto weight = static_cast<uint8_t>(l.base_weight + 3 * level - 1);
        for (int p = 0; p < l.pair_count; ++p) {
            ConfusionAltEntry& e = alts[l.pairs[p][0]];
            uint8_t b = l.pairs[p][1];
            if (IsDigit(b)) {
                // The heaviest digit keeps the slot; at equal weight the earlier list's stays.
                if ((e.flags & kFmtDigitAlt) == 0 || e.digit_weight < weight) {
                    e.digit = b;
                    e.digit_weight = weight;
                    e.flags |= kFmtDigitAlt;
                }
            } else if (IsCurrency(b)) {
                if ((e.flags & kFmtCurrencyAlt) == 0 || e.currency_weight < weight) {
                    e.currency = b;
                    e.currency_weight = weight;
                    e.flags |= kFmtCurrencyAlt;
                }
            } else if (e.count < 6) {
                // Places are filled in list order. Once six are taken, a further code is left out
                // whatever its weight, though it still lowers the limit below.
                e.alts[e.count] = b;
                e.weights[e.count] = weight;
                ++e.count;
            }
            e.score_limit = std::min(e.score_limit, kLevelLimit[level]);
        }
    }
    // Exchange order, heaviest first; equal weights are never swapped.
    for (int c = 0; c < 256; ++c) {
        ConfusionAltEntry& e = alts[c];
        // Codes of equal weight can still change places through a third: a 13, b 13, c 16 ends as
        // c, b, a.
        for (int i = 0; i + 1 < e.count; ++i) {
            for (int j = i + 1; j < e.count; ++j) {
                if (e.weights[j] > e.weights[i]) {
                    std::swap(e.weights[i], e.weights[j]);
                    std::swap(e.alts[i], e.alts[j]);
                }
            }
        }
    }
}

// Merges the three sources into one entry for a code that has any of them. The output is cleared
// first, so it must not be the same index as multi. Where two sources offer the same first code,
// the earlier step usually wins, because Take refuses repeats.
void FontCandidateTablesBuild(const uint8_t* stats, const ConfusionAltEntry* alts,
                              const CandidateIndex* multi, CandidateIndex* out) {
    IndexClear(out);
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        // Six bytes per code: score limit, count with the digit flag in its top bit, then four
        // codes. With the flag set, the last byte holds the digit instead.
        const uint8_t* st = stats != nullptr ? stats + kFontStatsCodeBytes * c : nullptr;
        const int st_count = st != nullptr ? (st[1] & 0x7F) : 0;
        const bool st_digit = st != nullptr && (st[1] & 0x80) != 0;
        const CandidateEntry* row = CandidateEntryOf(multi, code);
        const ConfusionAltEntry& conf = alts[c];
        if (st_count == 0 && !st_digit && row == nullptr && conf.count == 0 && conf.flags == 0) {
            continue;
        }
        CandidateEntry* e = EntryNew(out, code);
        // The rule row's width holds for the whole entry, and one-code candidates from the other
        // sources are padded to it.
        const int width = row != nullptr ? CandidateWidth(row) : 1;
        FontEntryBuild b{{out, width}, {}};
        const uint8_t* row_codes = row != nullptr ? multi->codes + row->code_start : nullptr;
        const uint8_t* row_weights = row != nullptr ? multi->weights + row->weight_start : nullptr;
        const int row_singles = row != nullptr ? row->counts : 0;
        // 1. The strong rule alternatives.
        int r = 0;
        // Stops at the first weight below 18, and the merge in step 3 compares only the heads;
        // both give heaviest-first order only if the row lists its singles that way.
        while (r < row_singles && row_weights[r] >= 18) {
            b.Take(row_codes + r * width, width, row_weights[r], true);
            ++r;
        }
        // 2. What the recognizer confused the code with in this font.
        int counted = 0;
        const int st_codes = std::min(st_count, st_digit ? 3 : 4);
        for (int k = 0; k < st_codes; ++k) {
            uint8_t x = st[2 + k];
            // The code itself or its other case is no alternative here; CaseConfusionFlagsBuild
            // reads the case confusions from the raw statistics.
            if (SameLetterIgnoringCase(x, code)) {
                continue;
            }
            // Counted even if Take then refuses a duplicate, so the statistics' limit applies as
            // soon as one other character is listed.
            ++counted;
            b.Take(&x, 1, 17, false);
        }
        const uint8_t st_limit = counted > 0 ? st[0] : 255;
        // 3. The remaining rule alternatives and the pair lists' ones, by weight.
        int k = 0;
        while (r < row_singles && k < conf.count) {
            // At equal weight the rule's alternative goes first.
            if (row_weights[r] >= conf.weights[k]) {
                b.Take(row_codes + r * width, width, row_weights[r], true);
                ++r;
            } else {
                b.Take(&conf.alts[k], 1, conf.weights[k], false);
                ++k;
            }
        }
        for (; r < row_singles; ++r) {
            b.Take(row_codes + r * width, width, row_weights[r], true);
        }
        for (; k < conf.count; ++k) {
            b.Take(&conf.alts[k], 1, conf.weights[k], false);
        }
        // 4, 5. Digit and currency alternatives.
        const int row_after = row_singles * width;
        int row_extra = 0;
        uint8_t flags = 0;
        uint8_t alt_code = 0;
        uint8_t alt_weight = 0;
        bool have = false;
        // A digit from the statistics hides the pair lists' digit whatever its weight; the rule's
        // digit replaces either only when heavier.
        if (st_digit) {
            alt_code = st[5];
            alt_weight = 17;
            have = true;
        } else if ((conf.flags & kFmtDigitAlt) != 0) {
            alt_code = conf.digit;
            alt_weight = conf.digit_weight;
            have = true;
        }
        if (row != nullptr && (row->flags & kFmtDigitAlt) != 0) {
            uint8_t rw = row_weights[row_singles];
            if (!have || rw > alt_weight) {
                alt_code = row_codes[row_after];
                alt_weight = rw;
                have = true;
            }
            // Advanced even when the rule's digit lost, because its bytes still lie before what is
            // read next.
            ++row_extra;
        }
        if (have) {
            // Bypasses Take, so neither the limit of ten nor the duplicate check applies, and
            // counts does not include it.
            b.w.Codes(&alt_code, 1, alt_weight);
            flags |= kFmtDigitAlt;
        }
        have = false;
        if ((conf.flags & kFmtCurrencyAlt) != 0) {
            alt_code = conf.currency;
            alt_weight = conf.currency_weight;
            have = true;
        }
        if (row != nullptr && (row->flags & kFmtCurrencyAlt) != 0) {
            uint8_t rw = row_weights[row_singles + row_extra];
            if (!have || rw > alt_weight) {
                alt_code = row_codes[row_after + row_extra * width];
                alt_weight = rw;
                have = true;
            }
            ++row_extra;
        }
        if (have) {
            b.w.Codes(&alt_code, 1, alt_weight);
            flags |= kFmtCurrencyAlt;
        }
        // 6. The rule's multi-character alternatives.
        if (row != nullptr) {
            const uint8_t* m = row_codes + row_after + row_extra * width;
            for (int i = 0; i < row->multi_count; ++i) {
                b.w.Multi(m[0], m + 1, row_weights[row_singles + row_extra + i]);
                m += 1 + MultiCodeCount(m[0]);
            }
        }
        if (row != nullptr) {
            // Without a rule row, a letter whose only special alternative is a currency sign gets
            // its own verifier; one that also has a digit gets the general one.
            e->verifier = row->verifier;
        } else if (IsLetter(code)) {
            e->verifier = (flags & kFmtCurrencyAlt) != 0 && (flags & kFmtDigitAlt) == 0
                              ? CurrencyLetterVerify
                              : GeneralVerify;
        } else {
            e->verifier = IsDigit(code) ? DigitVerify : GeneralVerify;
        }
        // Three taken, two of them strong, gives 0x21.
        e->counts = static_cast<uint8_t>((b.strong << 4) | (b.taken - b.strong));
        e->multi_count = row != nullptr ? row->multi_count : 0;
        e->flags = static_cast<uint8_t>(((row != nullptr ? row->flags : 0) & 0x3F) | flags);
        // The lowest limit applies, with 255 for a source that has none: 255, 50 and 20 give 20.
        e->score_limit = std::min({row != nullptr ? row->score_limit : uint8_t{255}, st_limit,
                                   conf.score_limit});
    }
}

// Starts from the static kinds, which removes the marks of the previous font. Null statistics
// leave just those.
void CaseConfusionFlagsBuild(uint8_t* case_kinds, const uint8_t* stats) {
    std::memcpy(case_kinds, kLetterCaseKindsTable, 26);
    if (stats == nullptr) {
        return;
    }
    auto lists = [&](uint8_t code, uint8_t other) {
        const uint8_t* st = stats + kFontStatsCodeBytes * code;
        int n = std::min(st[1] & 0x7F, (st[1] & 0x80) != 0 ? 3 : 4);
        for (int k = 0; k < n; ++k) {
            if (st[2 + k] == other) {
                return true;
            }
        }
        return false;
    };
    for (int i = 0; i < 26; ++i) {
        // Only a kind of 0 can be marked; adding the bit to another kind would mix two values in
        // the low four bits.
        if ((case_kinds[i] & 0x0F) != 0) {
            continue;
        }
        auto small = static_cast<uint8_t>('a' + i);
        auto cap = static_cast<uint8_t>('A' + i);
        if (lists(cap, small) || lists(small, cap)) {
            case_kinds[i] |= kCaseFontConfused;
        }
    }
}

// Needs the finished font index. Codes from 128 up keep their static properties.
void CharPropsFontMark(uint8_t* props, const CandidateIndex* index) {
    std::memcpy(props, kCharPropsTable.data(), 256);
    for (int c = 0; c < 128; ++c) {
        const CandidateEntry* e = CandidateEntryOf(index, static_cast<uint8_t>(c));
        if (e == nullptr) {
            continue;
        }
        const int ordinary = CandidateOrdinaryCount(e);
        const uint8_t* codes = index->codes + e->code_start;
        const uint8_t* weights = index->weights + e->weight_start;
        if (IsLetter(static_cast<uint8_t>(c)) && (e->flags & kFmtDigitAlt) != 0) {
            // The digit alternative comes right after the ordinary ones: with 2 of width 2 it is
            // at code 4 and weight 2.
            if (IsDigit(codes[ordinary * CandidateWidth(e)]) &&
                weights[ordinary] >= kStrongWeight) {
                props[c] |= kPropFontLetterDigit;
            }
        } else if (IsDigit(static_cast<uint8_t>(c)) && ordinary >= 1 && IsLetter(codes[0]) &&
                   weights[0] >= kStrongWeight) {
            props[c] |= kPropFontDigitLetter;
        }
    }
}

// Does the full work on every call, without comparing the id to current_font. A font without a
// record is no error: it gets zero levels and widths, and so the rule alternatives alone.
Status FontContextSelect(PostProcContext* ctx, uint16_t font_id) {
    const FontStatsEntry* rec = nullptr;
    if (ctx->font_stats != nullptr) {
        for (size_t i = 0; i < kFontStatsEntries; ++i) {
            // Id 0 never matches, so a zero-filled record is not taken for a font's.
            if (ctx->font_stats[i].font_id == font_id && font_id != 0) {
                rec = &ctx->font_stats[i];
                break;
            }
        }
    }
    // Every lock comes first, so that a failure leaves the tables of the
    // previous font whole and the font unknown, for the next word to retry.
    const uint8_t* stats = nullptr;
    // The block stays locked until the tables are built, because stats points into it.
    bool stats_locked = false;
    // Zeros remain when the font has no width statistics, so the previous font's values do not
    // linger.
    uint8_t widths[kFontWidthStatsValues * 2] = {};
    if (rec != nullptr && rec->confusion_handle != 0) {
        void* addr = nullptr;
        Status st = MemHandleLock(rec->confusion_handle, 0, &addr);
        if (st == 0) {
            stats = static_cast<const uint8_t*>(addr);
            stats_locked = true;
        } else if (st != kMemDiscarded) {
            ctx->current_font = kFontNone;
            return st;
        }
    }
    if (rec != nullptr && rec->width_stats_handle != 0) {
        void* addr = nullptr;
        Status st = MemHandleLock(rec->width_stats_handle, 0, &addr);
        if (st == 0) {
            std::memcpy(widths, addr, sizeof(widths));
            MemHandleUnlock(rec->width_stats_handle);
        } else if (st != kMemDiscarded) {
            if (stats_locked) {
                MemHandleUnlock(rec->confusion_handle);
            }
            ctx->current_font = kFontNone;
            return st;
        }
    }
    // Nothing from here on can fail, so the context may now be changed.
    ctx->current_font = font_id;
    ctx->font_kept_field = rec != nullptr ? rec->head_byte : 0;
    if (rec != nullptr) {
        std::memcpy(ctx->confusion_levels, rec->description, kConfusionLevelBytes);
    } else {
        std::memset(ctx->confusion_levels, 0, kConfusionLevelBytes);
    }
    std::memcpy(ctx->font_width_stats, widths, sizeof(widths));
    // The order matters: the pair alternatives feed the candidate index, and the property marks
    // read that index.
    ConfusionAltsBuild(ctx->confusion_pairs, ctx->confusion_levels, ctx->confusion_alts);
    FontCandidateTablesBuild(stats, ctx->confusion_alts, ctx->multi_index, ctx->cand_index);
    CaseConfusionFlagsBuild(ctx->letter_case_kinds, stats);
    CharPropsFontMark(ctx->char_props, ctx->cand_index);
    if (stats_locked) {
        MemHandleUnlock(rec->confusion_handle);
    }
    ctx->font_aspect = nullptr;
    for (int i = 0; ctx->aspect_table != nullptr && i < kAspectRecords; ++i) {
        FontAspectStats& a = ctx->aspect_table[i];
        if (a.font_id == 0) {
            break;
        }
        if (a.font_id == font_id) {
            // Points into the aspect table and is valid only while that table stays in place.
            ctx->font_aspect = &a;
            break;
        }
    }
    return 0;
}

}  // namespace qel
