/*
 * Keeps the working tables of one run of lines and scores fonts against them. RunTablesCreate has
 * to come first: it numbers words and glyphs and writes the numbers into the records, through
 * which RunWordOf and RunSampleOf find the entries again. GlyphFeaturesCollect then fills the
 * samples, and FontRunScore compares them with one font at a time, leaving in each glyph the best
 * reading so far. PageFontsTry and ListedFontsTry choose which fonts are scored and note them in
 * the tried list. The best quality and fewest rejects kept in the context let later fonts be cut
 * short.
 */
#include "classifier/line_run_tables.h"

#include <algorithm>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

// An earlier reading that scores below this has its alternate string ended at the first byte.
constexpr uint8_t kKeepAltsBelow = 48;
// Aspects are width x 10 / height in whole numbers, so the usable ones run from 2 to 13. A glyph
// 12 wide and 30 high has 4.
constexpr int kAspectUsableAbove = 1;
constexpr int kAspectUsableBelow = 14;
constexpr int kUsableHeightAbove = 10;
constexpr int kLooseHeightAbove = 5;
constexpr uint16_t kLooseRoundUsableBelow = 10;
constexpr int kLooseRoundMeanAspectAbove = 12;
// Once a font has reached this quality, FontRunScore also weighs a font's rejects against the
// fewest of the run.
constexpr uint32_t kRunRejectsWatchFrom = 900;
constexpr int kRunRejectsMargin = 3;
constexpr uint32_t kPerfectQualityAbove = 999;
constexpr uint16_t kPerfectMeanBelow = 32;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

// Tables come zero-filled, and the code relies on it: a font or reading code of 0 marks a free
// place.
Status TableAlloc(uint32_t bytes, MemHandleId* handle, void** address) {
    return MemHandleAllocLockedLarge(kMemZeroFill, bytes, handle, address);
}

// The sizes a word is read with: its own when it has them, else its line's.
void WordSizes(const RELine* line, const WordRecord* word, uint8_t* high, uint8_t* low) {
    *high = line->high_size;
    *low = line->low_size;
    // The high size alone decides; the low size is then taken from the word too, so the two always
    // belong together.
    if (word->high_size != 0) {
        *high = word->high_size;
        *low = word->low_size;
    }
}

bool RunStartsBlock(const RELine* first) {
    const auto* block = static_cast<const REBlock*>(Ctx()->next_block);
    return block != nullptr && block->first_line == first;
}

// Words and sampled glyphs of the run, counted without changing a record.
void RunCount(RELine* first, RELine* end, uint32_t* words, uint32_t* glyphs) {
    *words = 0;
    *glyphs = 0;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            ++*words;
            // A long word counts as a word but its glyphs get no samples.
            if (w->glyph_count >= kLongWordGlyphs) {
                continue;
            }
            // The count stops at kRunSamplesMax; glyphs beyond it are marked kNoSample later.
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                *glyphs = std::min<uint32_t>(*glyphs + 1, kRunSamplesMax);
            }
        }
    }
}

// The glyph's earlier reading becomes the sample's first reading.
void EarlierReadingKeep(uint8_t* pool, GlyphRecord* g, GlyphFeatureSample* s) {
    uint8_t code = GlyphCode(g);
    // A rejected glyph has no reading to keep, so it only loses its link to the alternates.
    if (code == kCodeReject) {
        g->alt_offset = 0;
        return;
    }
    // A code that refers to the alternates still needs the string, so only a direct code may end
    // it. The bounds check keeps the write inside the pool.
    if (code != kCodeSeeAlternates && g->alt_offset != 0 && g->score < kKeepAltsBelow &&
        g->alt_offset + kAltStringBytes <= kAltPoolBytes && pool != nullptr) {
        pool[g->alt_offset] = 0;
    }
    uint8_t reading = code == kCodeSeeAlternates ? GlyphAltCode(pool, g) : code;
    if (reading != kCodeReject) {
        SampleReadingAdd(s, reading, g->score);
    }
}

}  // namespace

GlyphFeatureSample* RunSampleOf(const RunTables& t, const GlyphRecord* glyph) {
    // Loops over a word take null as the sign of an unsampled glyph, so kNoSample must not be
    // below glyph_count.
    return glyph->extra < t.glyph_count && t.samples != nullptr ? &t.samples[glyph->extra]
                                                                : nullptr;
}

WordFontEntry* RunWordOf(const RunTables& t, const WordRecord* word) {
    return word->size < t.word_count && t.words != nullptr ? &t.words[word->size] : nullptr;
}

// Also used on half-built tables when a later request fails. The reset leaves no stale pointer
// behind.
void RunTablesFree(RunTables* t) {
    MemHandleUnlockFree(t->words_handle);
    MemHandleUnlockFree(t->samples_handle);
    MemHandleUnlockFree(t->tried_handle);
    *t = RunTables{};
}

// Answers 0 when the tables stand and 1 when the run has no words, has too many, or memory is
// short.
uint16_t RunTablesCreate(RunTables* t, uint8_t* alt_pool, RELine* first, RELine* end) {
    *t = RunTables{};
    RecognitionContext* ctx = Ctx();
    uint32_t words = 0;
    uint32_t glyphs = 0;
    RunCount(first, end, &words, &glyphs);
    // The word's index is stored in a single byte of the record, which is why the number of words
    // is limited.
    if (ctx == nullptr || words == 0 || words >= kRunWordsBelow) {
        return 1;
    }
    // Every table is had before any record changes, so a failure leaves the
    // run as it was.
    void* address = nullptr;
    if (TableAlloc(words * sizeof(WordFontEntry), &t->words_handle, &address) != 0) {
        return 1;
    }
    t->words = static_cast<WordFontEntry*>(address);
    // A run of long words only has no samples; it still asks for room for one, so the request is
    // never for zero bytes.
    uint32_t sample_bytes = std::max<uint32_t>(glyphs, 1) * sizeof(GlyphFeatureSample);
    Status st = TableAlloc(sample_bytes, &t->samples_handle, &address);
    // At the start of a block the cached fonts may be evicted to make room, and the request is
    // repeated once.
    if (st != 0 && RunStartsBlock(first) && ctx->font_slots != nullptr) {
        FontSlotsEvict(ctx->font_slots, 0);
        st = TableAlloc(sample_bytes, &t->samples_handle, &address);
    }
    if (st != 0) {
        RunTablesFree(t);
        return 1;
    }
    t->samples = static_cast<GlyphFeatureSample*>(address);
    if (TableAlloc(sizeof(TriedFontList), &t->tried_handle, &address) != 0) {
        RunTablesFree(t);
        return 1;
    }
    t->tried = static_cast<TriedFontList*>(address);
    t->first = first;
    t->end = end;
    t->alt_pool = alt_pool;
    t->word_count = static_cast<uint16_t>(words);
    t->glyph_count = static_cast<uint16_t>(glyphs);

    // Readings carry over only inside a block that already has a current font. Otherwise the
    // samples start without any.
    bool keep = !RunStartsBlock(first) && ctx->cur_font_id != 0;
    uint16_t word_index = 0;
    uint16_t sample_index = 0;
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            w->size = static_cast<uint8_t>(word_index);
            w->font_id = 0;
            w->join_kind = 0;
            w->width_scale = 0;
            // Starts high so that the first font is not cut short by the rejects limit in
            // FontRunScore.
            t->words[word_index++].fewest_rejects = kFewestRejectsStart;
            bool sampled = w->glyph_count < kLongWordGlyphs;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                // The cap can fall inside a word. The rest of that word is then unsampled, and the
                // loops leave the word at the first such glyph.
                if (!sampled || sample_index >= glyphs) {
                    g->extra = kNoSample;
                    continue;
                }
                GlyphFeatureSample* s = &t->samples[sample_index];
                g->extra = static_cast<uint8_t>(sample_index++);
                if (keep) {
                    // Must run before the score is reset below, because it stores the old score
                    // with the reading.
                    EarlierReadingKeep(alt_pool, g, s);
                }
                // The worst score, so that the first font reading the glyph below 255 replaces
                // what stands there.
                g->score = 255;
            }
        }
    }
    return 0;
}

// Extracts the features of each sampled glyph and counts those fit for judging a font, per word
// and for the run. A second, looser round follows when a run of wide glyphs yields too few.
uint16_t GlyphFeaturesCollect(RunTables* t) {
    uint16_t usable = 0;
    // Remembers which samples got features, since the looser round must not accept one without
    // them.
    bool made[kRunSamplesMax] = {};
    int aspect_sum = 0;
    int aspect_count = 0;
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            WordFontEntry* e = RunWordOf(*t, w);
            uint8_t h = w->high_size != 0 ? w->high_size : l->high_size;
            bool trimmed = false;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                GlyphFeatureSample* s = RunSampleOf(*t, g);
                if (s == nullptr) {
                    break;
                }
                uint16_t r = FeaturesExtractMemo(g, h, s->features);
                if ((r & kFeaturesMade) == 0) {
                    continue;
                }
                made[g->extra] = true;
                // A glyph's box may have changed; the word's bounds are then updated once, after
                // its last glyph.
                trimmed = trimmed || (r & 4) != 0;
                int height = GlyphHeight(g);
                // A height of 0 gives aspect 0, which is never usable, and avoids the division.
                int ratio = height > 0 ? GlyphWidth(g) * 10 / height : 0;
                aspect_sum += ratio;
                ++aspect_count;
                // The height must lie strictly between half and 7/5 of the word's high size: for
                // 30 that is 16 to 41 rows, since 5 x 42 = 210 is no longer below 7 x 30.
                if (ratio > kAspectUsableAbove && ratio < kAspectUsableBelow && 2 * height > h &&
                    5 * height < 7 * h && height > kUsableHeightAbove) {
                    s->usable = 1;
                    ++usable;
                    if (e != nullptr) {
                        ++e->usable;
                    }
                }
            }
            if (trimmed) {
                WordBoundsUpdate(w);
            }
        }
    }
    int mean_aspect = aspect_count > 0 ? aspect_sum / aspect_count : 0;
    // Applies when fewer than ten glyphs and less than a third of the samples are usable while the
    // mean aspect is 13 or more.
    if (usable < kLooseRoundUsableBelow && mean_aspect > kLooseRoundMeanAspectAbove &&
        3 * usable < t->glyph_count) {
        RunSampledGlyphsWalk(
            *t, [&](RELine* l, WordRecord* w, GlyphRecord* g, GlyphFeatureSample* s) {
                int h = w->high_size != 0 ? w->high_size : l->high_size;
                int height = GlyphHeight(g);
                int ratio = height > 0 ? GlyphWidth(g) * 10 / height : 0;
                // The upper aspect limit becomes the run's own mean: with a mean of 18 a glyph of
                // aspect 15 now passes. The height floor falls from 10 to 5, but the word's size
                // must be at least 8, as 7 x 7 = 49 is not above 50.
                if (s->usable == 0 && made[g->extra] && ratio > kAspectUsableAbove &&
                    ratio <= mean_aspect && 2 * height > h && 5 * height < 7 * h &&
                    height > kLooseHeightAbove && 7 * h > 50) {
                    s->usable = 1;
                    ++usable;
                    if (WordFontEntry* e = RunWordOf(*t, w); e != nullptr) {
                        ++e->usable;
                    }
                }
            });
    }
    for (uint16_t i = 0; i < t->word_count; ++i) {
        t->words[i].usable_saved = t->words[i].usable;
    }
    return usable;
}

// Chooses how many usable glyphs a word needs to take part in the vote: the highest level that
// still leaves enough glyphs. 0 means too little to judge.
uint16_t RunLevelGet(const RunTables& t, uint16_t usable) {
    bool sparse = Ctx() != nullptr && Ctx()->blocks_joined != 0;
    if (usable == 0 || (usable < 3 && !sparse)) {
        return 0;
    }
    uint32_t c[6] = {};
    for (uint16_t i = 0; i < t.word_count; ++i) {
        uint32_t n = t.words[i].usable;
        for (uint32_t k = 1; k <= 5 && k <= n; ++k) {
            // c[k] adds up the glyphs, not the words, of all words with at least k usable ones.
            // Four words of five give 20 at each k, too few for levels 3 to 5 but enough for level
            // 2.
            c[k] += n;
        }
    }
    if (c[5] >= 30) {
        return 5;
    }
    if (c[4] >= 30) {
        return 4;
    }
    if (c[3] >= 30) {
        return 3;
    }
    if (c[2] >= 20) {
        return 2;
    }
    // A sparse page may be judged from a single usable glyph.
    if (c[1] >= 3 || (sparse && c[1] > 0)) {
        return 1;
    }
    return 0;
}

void WordFontTallyAdd(WordFontEntry* word, GlyphFeatureSample* sample, uint16_t font,
                      uint16_t score) {
    if (word != nullptr) {
        // Places fill from the front, so the first free one ends the search. When all are taken by
        // other fonts, the new font is not tallied.
        for (size_t i = 0; i < kWordTallyFonts; ++i) {
            if (word->tally_fonts[i] == font) {
                word->tally_counts[i] =
                    static_cast<uint8_t>(std::min(255, word->tally_counts[i] + 1));
                word->tally_scores[i] += score;
                break;
            }
            if (word->tally_fonts[i] == 0) {
                word->tally_fonts[i] = font;
                word->tally_counts[i] = 1;
                word->tally_scores[i] = score;
                break;
            }
        }
    }
    // Done even without a word entry. The sample lists each font once, and a full list takes no
    // more.
    if (score < kGoodFontScoreBelow) {
        for (uint16_t& f : sample->good_fonts) {
            if (f == font) {
                break;
            }
            if (f == 0) {
                f = font;
                break;
            }
        }
    }
}

// Keeps the best-scored distinct readings of a glyph. A code seen before only has its score
// lowered, even if an empty place comes ahead of it.
void SampleReadingAdd(GlyphFeatureSample* s, uint8_t code, uint16_t score) {
    auto sc = static_cast<uint8_t>(std::min<uint16_t>(score, 255));
    size_t free_place = kSampleReadings;
    size_t worst = 0;
    for (size_t i = 0; i < kSampleReadings; ++i) {
        if (s->reading_codes[i] == code) {
            s->reading_scores[i] = std::min(s->reading_scores[i], sc);
            return;
        }
        if (s->reading_codes[i] == 0) {
            free_place = std::min(free_place, i);
        } else if (s->reading_scores[i] > s->reading_scores[worst] ||
                   s->reading_codes[worst] == 0) {
            // The worst place is the filled one with the highest score; among equals the first
            // stays.
            worst = i;
        }
    }
    if (free_place < kSampleReadings) {
        s->reading_codes[free_place] = code;
        s->reading_scores[free_place] = sc;
    } else if (sc < s->reading_scores[worst]) {
        // With all places taken and a worst score of 40, a new code at 35 replaces that reading,
        // while one at 40 changes nothing.
        s->reading_codes[worst] = code;
        s->reading_scores[worst] = sc;
    }
}

// Reads all sampled glyphs with one font and answers its quality. On the way it fills the word
// tallies and the samples' readings, and hands each glyph over to this font where it reads better.
uint32_t FontRunScore(RunTables* t, int16_t font, const uint8_t* block, uint16_t* mean_score) {
    RecognitionContext* ctx = Ctx();
    uint8_t* fb = RecognizerFeatureBuf();
    ClassCandidate* list = RecognizerCandidatesA();
    uint32_t matched = 0;
    uint32_t sum = 0;
    uint32_t run_rejects = 0;  // counted wide: a byte would wrap on long runs
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            uint8_t high = 0;
            uint8_t low = 0;
            WordSizes(l, w, &high, &low);
            ctx->cur_word = nullptr;
            WordFontEntry* e = RunWordOf(*t, w);
            uint32_t rejects = 0;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                GlyphFeatureSample* s = RunSampleOf(*t, g);
                if (s == nullptr) {
                    break;
                }
                // Noise is neither read nor rejected here, yet it stays in glyph_count and so
                // lowers the quality.
                if (GlyphCode(g) == kCodeNoise) {
                    continue;
                }
                // The classifier gets a copy, so the sample's own vector stays as extracted for
                // the next font.
                std::memcpy(fb, s->features, kFeatureVectorBytes);
                uint16_t count = 0;
                uint16_t best = 0;
                uint8_t code = FontClassify(
                    block, fb, list, &count, &best, high, low,
                    static_cast<uint16_t>(std::clamp(GlyphHeight(g), 0, 255)), kClassifyLimit);
                if (code == kCodeReject || count == 0) {
                    ++rejects;
                } else {
                    uint16_t score = list[best].total;
                    ++matched;
                    WordFontTallyAdd(e, s, static_cast<uint16_t>(font), score);
                    SampleReadingAdd(s, code, score);
                    sum += score;
                    // Only a strictly better score takes the glyph over; at equal scores the font
                    // tried earlier keeps it.
                    if (GlyphCode(g) == kCodeReject || g->score > score) {
                        g->code = code;
                        g->score = static_cast<uint8_t>(std::min<uint16_t>(score, 255));
                        g->font_id = static_cast<uint16_t>(font);
                        // The style bits follow the matched prototype, and the glyph's other flags
                        // stay.
                        g->flags = static_cast<uint8_t>((g->flags & ~kStyleBits) |
                                                        (list[best].proto_height & kStyleBits));
                        uint8_t width_ratio = 0;
                        // Size ratios are renewed only together with the reading, so they describe
                        // the font that the glyph carries.
                        s->height_ratio = CandidateSizeRatios(
                            list, best, s->features, static_cast<uint16_t>(GlyphHeight(g)),
                            static_cast<uint16_t>(GlyphWidth(g)), &width_ratio, high);
                        s->width_ratio = width_ratio;
                    }
                }
                // The word is left once it has two more rejects than its best font so far. The
                // glyphs not reached count as unread, which pulls this font's quality down.
                if (e != nullptr && rejects > e->fewest_rejects + 1u) {
                    break;
                }
            }
            if (e != nullptr) {
                e->fewest_rejects =
                    static_cast<uint8_t>(std::min<uint32_t>(e->fewest_rejects, rejects));
            }
            run_rejects += rejects;
            // With a font of 900 or more on record, one that is over three rejects behind the
            // run's fewest skips the rest of the line.
            if (ctx->best_run_quality >= kRunRejectsWatchFrom &&
                run_rejects > ctx->fewest_rejects + static_cast<uint32_t>(kRunRejectsMargin)) {
                break;
            }
        }
    }
    // Whatever was not matched counts here, including noise and glyphs skipped by the early exits.
    if (t->glyph_count - matched < ctx->fewest_rejects) {
        ctx->fewest_rejects = static_cast<uint16_t>(t->glyph_count - matched);
    }
    // A mean that rounds down to 0 is raised to 1 because it is a divisor below.
    uint32_t m = matched == 0 ? kNoReadingScore : std::max<uint32_t>(sum / matched, 1);
    *mean_score = static_cast<uint16_t>(std::min<uint32_t>(m, 0xFFFF));
    // 0 is answered only for a run without samples. With samples but no match the result is 0 +
    // 144 / 144 = 1.
    if (t->glyph_count == 0) {
        return 0;
    }
    // 19 of 20 read at a mean of 20 give 950 + 144 / 20 = 957. The second part favours the lower
    // mean among fonts that read equally many.
    return matched * 1000 / t->glyph_count + kNoReadingScore / m;
}

void TriedFontAdd(TriedFontList* list, uint16_t font, uint32_t quality, uint16_t mean_score) {
    // A full list drops the font without notice; PageFontsTry therefore checks the count before it
    // lets a font become the best.
    if (list->count >= kTriedFontsMax) {
        return;
    }
    list->fonts[list->count] = font;
    list->qualities[list->count] = quality;
    list->mean_scores[list->count] = static_cast<uint8_t>(std::min<uint16_t>(mean_score, 255));
    list->group_marks[list->count] = 0;
    ++list->count;
}

bool TriedFontHas(const TriedFontList* list, uint16_t font) {
    for (uint16_t i = 0; i < list->count; ++i) {
        if (list->fonts[i] == font) {
            return true;
        }
    }
    return false;
}

namespace {

// The three rules that take the best page font although none was sure.
bool BestPageFontTaken(const FontSlot& s, uint32_t q, uint32_t m) {
    RecognitionContext* ctx = Ctx();
    // The margin shrinks as quality nears 1000: 920 gives 10, 1000 gives 0, and anything above
    // gets a fixed 20. Choosing by case keeps the unsigned difference from wrapping.
    uint32_t margin = q <= 1000 ? (1000 - q) / 8 : 20;
    uint32_t bonus = m < 97 ? (96 - m) / 10 : 0;
    uint32_t remembered = s.quality;
    // For q = 920 a remembered quality of 929 passes with a mean below 64. One of 935 needs the
    // doubled margin, and then the mean must be below the remembered mean plus the bonus.
    if (s.continuity == 1 && ((remembered < q + margin && m < 64) ||
                              (remembered < q + 2 * margin && m < s.mean_score + bonus))) {
        return true;
    }
    // A font with more than three adoptions and linkings together, mostly adoptions, may pass
    // without the continuity mark.
    if (s.adoptions + s.linkings > 3 && s.linkings < s.adoptions && q > 700 &&
        remembered < q + 2 * margin) {
        return true;
    }
    // In a doubtful block it is enough to beat the block's average quality. The count is tested
    // first because it is the divisor.
    return ctx->block_doubtful != 0 && m < 48 && ctx->block_quality_count != 0 &&
           ctx->block_quality_sum / ctx->block_quality_count < q;
}

}  // namespace

// Scores the page's fonts in the order the slot cache gives them and answers 1 as soon as one is
// sure, or when the best of them passes BestPageFontTaken. best_font holds the highest quality so
// far, also on an early answer.
uint16_t PageFontsTry(RunTables* t, int16_t* best_font) {
    RecognitionContext* ctx = Ctx();
    *best_font = 0;
    uint16_t best_slot = 0;
    uint32_t best_q = 0;
    uint32_t best_m = 0;
    // Only the first call restarts the walk over the slots; later ones continue it until no font
    // is left.
    for (bool restart = true;; restart = false) {
        uint16_t slot = 0;
        int16_t font = 0;
        void* block = FontSlotNextBest(&slot, &font, restart ? 1 : 0);
        if (block == nullptr) {
            break;
        }
        FontSlot& s = ctx->font_slots[slot];
        s.age = ctx->font_age;
        uint16_t m = 0;
        uint32_t q = FontRunScore(t, font, static_cast<const uint8_t*>(block), &m);
        // The font stays locked until scoring ends, since FontRunScore reads its block.
        FontUnlock(slot, font);
        bool confirmed = false;
        if (q != 0 && t->tried->count < kTriedFontsMax) {
            TriedFontAdd(t->tried, static_cast<uint16_t>(font), q, m);
            // The mean may exceed the remembered one by about a tenth, and by 1 for small means. A
            // mean of 20 allows 2, so the slot must remember at least 18.
            uint32_t tol = m < 11 ? 1 : m / 10u;
            confirmed = q >= kSureFontQuality && s.quality < q + q / 100 &&
                        static_cast<int32_t>(m) - static_cast<int32_t>(tol) <= s.mean_score;
            if (q > best_q) {
                best_q = q;
                best_m = m;
                best_slot = slot;
                *best_font = font;
                // Passed on through the context, where FontRunScore uses it to decide on early
                // exits.
                ctx->best_run_quality = q;
            }
        }
        // Quality above 999 does not require every glyph: 19 of 20 at a mean of 2 give 950 + 72 =
        // 1022.
        if (confirmed || (q > kPerfectQualityAbove && m < kPerfectMeanBelow)) {
            return 1;
        }
    }
    if (*best_font < 1 || *best_font >= static_cast<int32_t>(ctx->set_count) || best_slot == 0) {
        return 0;
    }
    return BestPageFontTaken(ctx->font_slots[best_slot], best_q, best_m) ? 1 : 0;
}

// Scores the fonts pairs[from] up to but not including pairs[to]. Fonts already tried keep their
// first result.
void ListedFontsTry(RunTables* t, const FontVotePair* pairs, uint16_t from, uint16_t to) {
    RecognitionContext* ctx = Ctx();
    bool stop = false;
    for (uint16_t k = from; k < to; ++k) {
        auto font = static_cast<int16_t>(pairs[k].font);
        uint16_t slot = 0;
        void* block = font > 0 ? FontGet(font, &slot) : nullptr;
        if (block != nullptr) {
            // The age is renewed even for a font tried before, so its slot counts as used in this
            // round.
            ctx->font_slots[slot].age = ctx->font_age;
            if (TriedFontHas(t->tried, static_cast<uint16_t>(font))) {
                FontUnlock(slot, font);
            } else {
                uint16_t m = 0;
                uint32_t q = FontRunScore(t, font, static_cast<const uint8_t*>(block), &m);
                FontUnlock(slot, font);
                if (q != 0) {
                    TriedFontAdd(t->tried, static_cast<uint16_t>(font), q, m);
                    ctx->best_run_quality = std::max(ctx->best_run_quality, q);
                    stop = stop || (q > kPerfectQualityAbove && m < kPerfectMeanBelow);
                }
            }
        }
        // A perfect font ends the list, but the second entry still gets its try when the first one
        // is perfect.
        if (stop && k > from) {
            break;
        }
    }
}

}  // namespace qel
