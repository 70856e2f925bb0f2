/*
 * Decides which font a run of consecutive lines is set in. LineFontIdentify builds the run's
 * tables, samples its glyphs and, on a first identification, tries the fonts already known on the
 * page. If those do not convince, the samples' distances to the prototype classes are turned into
 * font votes for each word, the words' votes are merged into one ranked list, and the leading
 * fonts are tried on the run. A second, short list serves words that were still read badly. The
 * steps share the recognition context and the RunTables, and the class-font map stays locked from
 * before the tables are created until they are freed.
 */
#include "classifier/line_font_identify.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/font_classify.h"
#include "classifier/font_groups.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/handle_blocks.h"
#include "classifier/recognizer.h"
#include "foundation/file_layer.h"

namespace qel {
namespace {

// WordFontVotes clears this many slots in a word entry's voted_fonts and votes, so both arrays
// must be at least this long.
constexpr uint16_t kWordVotedFonts = 20;
constexpr uint8_t kSparseReadingScore = 96;
constexpr uint16_t kBadlyServedWordsAbove = 3;
// Used twice: as the number of a word's best voted fonts that RunFontListExtend looks at, and as
// the most fonts it leaves appended to the list.
constexpr uint16_t kAppendedFontsMax = 3;
constexpr uint16_t kNoTallyMean = 96;
constexpr uint8_t kRatioScoreBelow = 96;
constexpr uint8_t kOneRatioScoreBelow = 24;
// Tested before a ratio is added, so a sum can end above this by the last ratio.
constexpr uint32_t kRatioSumsBelow = 64000;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

// Clamps instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464 and drop a
// strong font down the ranking.
uint16_t Sat16(uint32_t v) {
    return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF));
}

// A stable sort of pairs[from..to) by vote, largest first.
void PairsSortDesc(FontVotePair* pairs, uint16_t from, uint16_t to) {
    for (uint16_t i = static_cast<uint16_t>(from + 1); i < to; ++i) {
        FontVotePair p = pairs[i];
        uint16_t j = i;
        // The strict comparison makes the sort stable: a pair with an equal vote stops the shift,
        // so the font that entered the list first stays ahead.
        while (j > from && pairs[j - 1].vote < p.vote) {
            pairs[j] = pairs[j - 1];
            --j;
        }
        pairs[j] = p;
    }
}

// Counts the pairs from the front whose vote is more than 7/10 of the first, up to most. The pairs
// must be sorted already, as counting stops at the first that falls short. Votes of 100, 71 and 70
// give 2, since 700 is not above 700. A first vote of 0 gives 0.
uint16_t LeadingCount(const FontVotePair* pairs, uint16_t length, uint16_t most) {
    uint16_t count = 0;
    uint32_t first = length > 0 ? pairs[0].vote : 0;
    while (count < length && count < most && pairs[count].vote * 10u > first * 7u) {
        ++count;
    }
    return count;
}

// Overwrites the list without freeing it, so it must not own a block on entry. On failure the
// handle is 0, which LineFontIdentify reads as "no list".
Status VoteListAlloc(VoteList* list) {
    *list = VoteList{};
    void* address = nullptr;
    Status st = MemHandleAllocLocked(kMemZeroFill, sizeof(FontVotePair) * kVoteListPairs,
                                     &list->handle, &address);
    if (st == 0) {
        list->pairs = static_cast<FontVotePair*>(address);
    } else {
        list->handle = 0;
    }
    return st;
}

// Adds a vote to the font in pairs[from..*end), or appends it while the
// list has room.
void PairAdd(FontVotePair* pairs, uint16_t from, uint16_t* end, uint16_t font, uint16_t vote) {
    // The search starts at from, so a caller can protect a head of the list that is already
    // settled. When the list is full a new font is dropped, but fonts already in it go on gaining
    // votes.
    for (uint16_t i = from; i < *end; ++i) {
        if (pairs[i].font == font) {
            pairs[i].vote = Sat16(pairs[i].vote + static_cast<uint32_t>(vote));
            return;
        }
    }
    if (*end < kVoteListPairs) {
        pairs[(*end)++] = {font, vote};
    }
}

// Reads each usable sample of the word against the prototype classes and sums the results into
// votes, which WordFontVotes then turns into the word's ranked fonts. Returns how many fonts were
// written. voting runs on across words, because RunClassVote uses it to limit the work for the
// whole run.
uint16_t WordClassVote(RunTables* t, WordRecord* w, WordFontEntry* e, uint32_t* votes,
                       uint8_t* distances, uint16_t* voting) {
    RecognitionContext* ctx = Ctx();
    e->voted = 1;
    std::memset(votes, 0, sizeof(uint32_t) * kPrototypeClassCount);
    uint8_t* fb = RecognizerFeatureBuf();
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        GlyphFeatureSample* s = RunSampleOf(*t, g);
        if (s == nullptr) {
            break;
        }
        if (s->usable == 0) {
            continue;
        }
        std::memcpy(fb, s->features, kFeatureVectorBytes);
        uint16_t least = 0;
        uint8_t ch = ClassDistancesCompute(fb, 2, &least, distances);
        if (ch == kCodeReject) {
            // A sample read as a reject no longer counts as usable. If all of them go this way the
            // count reaches 0, and the word casts no font votes although voted stays 1;
            // RunFontListBuild therefore tests both fields.
            e->usable = static_cast<uint8_t>(e->usable > 0 ? e->usable - 1 : 0);
            continue;
        }
        ++*voting;
        if (ctx->blocks_joined != 0) {
            SampleReadingAdd(s, ch, kSparseReadingScore);
        }
        ClassVotesAdd(votes, distances, least);
    }
    return e->voted != 0 && e->usable != 0 ? WordFontVotes(e, votes) : 0;
}

// The mean score of the tally font that read most of the word's glyphs (on
// equal counts the lower score sum); 96 without a tally.
uint32_t BestTallyMean(const WordFontEntry& e) {
    int best = -1;
    // A font id of 0 ends the tally. With counts of 5 and 5 and score sums of 300 and 250 the
    // second font is chosen, for a mean of 50; a lower score is the better reading.
    for (size_t i = 0; i < kWordTallyFonts && e.tally_fonts[i] != 0; ++i) {
        if (best < 0 || e.tally_counts[i] > e.tally_counts[best] ||
            (e.tally_counts[i] == e.tally_counts[best] &&
             e.tally_scores[i] < e.tally_scores[best])) {
            best = static_cast<int>(i);
        }
    }
    if (best < 0 || e.tally_counts[best] == 0) {
        return kNoTallyMean;
    }
    return e.tally_scores[best] / e.tally_counts[best];
}

// Opens vq.db for the call, so every font loaded during it uses one file.
class DbFileScope {
  public:
    // Opens the file only when none is open, and opened_ records that this object did it. A scope
    // inside another thus leaves the file to the outer one. A failed open is not reported here.
    DbFileScope() {
        RecognitionContext* ctx = Ctx();
        if (ctx->db_file == 0 && FileOpen(0, ctx->db_path, kFileModeRead, &ctx->db_file) == 0) {
            opened_ = true;
        }
    }
    ~DbFileScope() {
        if (opened_) {
            FileClose(Ctx()->db_file);
            Ctx()->db_file = 0;
        }
    }
    // A copy would carry opened_ along and close the same file a second time.
    DbFileScope(const DbFileScope&) = delete;
    DbFileScope& operator=(const DbFileScope&) = delete;

  private:
    bool opened_ = false;
};

// One block serves the whole run: votes is cleared for each word and distances is filled again for
// each glyph.
struct VoteScratch {
    uint32_t votes[kPrototypeClassCount];
    uint8_t distances[kPrototypeClassCount];
};

// The vote names the fonts a run resembles, not always which of two close
// styles of one family it is in: a page font confirmed only because it links
// the vote's first font (the bold of the regular the page began with, say)
// would keep the run in the wrong style without the first ever being read.
// Such a page font is kept only when none of the leading voted fonts reads
// the run better; a page font the vote ranks first needs no such check.
bool PageFontHoldsAgainstVote(RunTables* t, const VoteList& list, uint16_t count, int16_t font) {
    if (list.pairs == nullptr || count == 0 || list.pairs[0].font == static_cast<uint16_t>(font)) {
        return true;
    }
    ListedFontsTry(t, list.pairs, 0, count);
    const TriedFontList* tried = t->tried;
    // Stays 0 when the page font is not among the tried fonts; any leading font with a quality
    // above 0 then beats it. On equal qualities the page font holds, as the comparison below is
    // strict.
    uint32_t kept = 0;
    for (uint16_t i = 0; i < tried->count; ++i) {
        if (tried->fonts[i] == static_cast<uint16_t>(font)) {
            kept = tried->qualities[i];
        }
    }
    for (uint16_t k = 0; k < count; ++k) {
        for (uint16_t i = 0; i < tried->count; ++i) {
            if (tried->fonts[i] == list.pairs[k].font && tried->qualities[i] > kept) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Repairs a line whose high_size looks inflated by borrowing the sizes of a neighbour. The
// reference is the group before the run, or the following line when there is none. Suspicion needs
// both a high_size of at least twice low_size and one more than 1.5 times the reference's: 60 over
// 20 against 30 qualifies.
void LineSizesCheck(RELine* first, RELine* end) {
    auto* prev = static_cast<RELine*>(Ctx()->prev_group);
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        const RELine* ref = prev != nullptr ? prev : l->next;
        if (ref == nullptr || l->high_size < 2 * l->low_size ||
            2 * l->high_size <= 3 * ref->high_size) {
            continue;
        }
        int sum = 0;
        int n = 0;
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                // Glyphs no taller than half of low_size are left out, since small marks would
                // pull the mean down.
                if (2 * GlyphHeight(g) > l->low_size) {
                    sum += GlyphHeight(g);
                    ++n;
                }
            }
        }
        if (n == 0) {
            continue;
        }
        int mean = sum / n;
        // The glyphs must be more than three times closer to the reference than to the line's own
        // size. With 60 against 30, a mean of 36 changes the line (18 < 24) and a mean of 38 does
        // not (24 < 22 fails).
        if (std::abs(mean - ref->high_size) * 3 < std::abs(mean - l->high_size)) {
            l->high_size = ref->high_size;
            l->low_size = ref->low_size;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if (w->high_size != 0) {
                    w->high_size = ref->high_size;
                    w->low_size = ref->low_size;
                }
            }
        }
    }
}

// Clears the entry's lists, then writes the fonts whose vote is above about two thirds of the best
// one. The zeros left behind matter: readers of these lists stop at the first 0.
uint16_t WordFontVotes(WordFontEntry* word, const uint32_t* class_votes) {
    std::fill(word->voted_fonts, word->voted_fonts + kWordVotedFonts, uint16_t{0});
    std::fill(word->votes, word->votes + kWordVotedFonts, uint16_t{0});
    uint32_t font_votes[kFontIdsMax];
    uint16_t idx[kFontIdsMax];
    uint16_t n = FontVotesOrder(class_votes, font_votes, idx, kWordVotedFonts);
    if (n == 0) {
        return 0;
    }
    uint16_t ranked = std::min(n, kWordVotedFonts);
    // Dividing first keeps a large vote from overflowing, at the price of rounding: a best vote of
    // 100 gives a bar of 66.
    uint32_t bar = (font_votes[idx[0]] / 3) * 2;
    uint16_t written = 0;
    while (written < ranked && font_votes[idx[written]] > bar) {
        word->voted_fonts[written] = idx[written];
        word->votes[written] = Sat16(font_votes[idx[written]]);
        ++written;
    }
    return written;
}

// Returns the sum of the words' font counts, so a font voted for by three words counts three
// times; LineFontIdentify only asks whether it is above 0.
uint16_t RunClassVote(RunTables* t, uint16_t level) {
    WorkBlock work(sizeof(VoteScratch));
    if (!work.ok()) {
        return 0;
    }
    auto* scratch = work.as<VoteScratch>();
    uint16_t fonts = 0;
    uint16_t voting = 0;
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            WordFontEntry* e = RunWordOf(*t, w);
            if (e == nullptr) {
                continue;
            }
            // The glyph limit is looked at between words, so a word once begun is finished.
            // Clearing voted on the skipped words keeps RunFontListBuild from using votes they may
            // hold from before.
            if (e->usable < level || voting > kRunVoteGlyphsAfter) {
                e->voted = 0;
                continue;
            }
            fonts = static_cast<uint16_t>(
                fonts + WordClassVote(t, w, e, scratch->votes, scratch->distances, &voting));
        }
    }
    return fonts;
}

// Adds up the words' votes by font and sorts them. The return value counts only the leading fonts,
// while length covers the whole list: words voting A 50 with B 40, and B 45, give B 85 and A 50, a
// length of 2 and a return of 1.
uint16_t RunFontListBuild(const RunTables& t, VoteList* list) {
    if (VoteListAlloc(list) != 0) {
        return 0;
    }
    uint16_t end = 0;
    for (uint16_t i = 0; i < t.word_count; ++i) {
        const WordFontEntry& e = t.words[i];
        if (e.voted == 0 || e.usable == 0) {
            continue;
        }
        for (size_t k = 0; k < kWordVotedFonts && e.votes[k] != 0; ++k) {
            PairAdd(list->pairs, 0, &end, e.voted_fonts[k], e.votes[k]);
        }
    }
    PairsSortDesc(list->pairs, 0, end);
    list->length = end;
    return LeadingCount(list->pairs, end, kRunVoteFontsMax);
}

uint16_t RunFontListExtend(const RunTables& t, VoteList* list, uint16_t count) {
    if (list->pairs == nullptr) {
        return count;
    }
    // Appending starts right behind the leading fonts, so the weaker pairs stored there are
    // overwritten. The first count pairs keep their place and votes.
    uint16_t end = count;
    for (RELine* l = t.first; l != nullptr && l != t.end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            const WordFontEntry* e = RunWordOf(t, w);
            if (e == nullptr || w->glyph_count <= kBadlyServedWordsAbove || e->voted == 0) {
                continue;
            }
            uint32_t p = e->fewest_rejects * 100u / w->glyph_count;
            uint32_t a = BestTallyMean(*e);
            // Skips words that were read well enough, weighing the share of rejects against the
            // mean score. Without rejects a mean of 71 gives 49 and is skipped, while 72 gives 50
            // and stays; half the glyphs rejected is enough on its own.
            if (a * 50 / 72 + p < 50) {
                continue;
            }
            // If even one of the word's top fonts is among the leading ones, the word adds
            // nothing.
            bool listed = false;
            for (size_t k = 0; k < kAppendedFontsMax && e->voted_fonts[k] != 0; ++k) {
                for (uint16_t i = 0; i < count; ++i) {
                    listed = listed || list->pairs[i].font == e->voted_fonts[k];
                }
            }
            if (listed) {
                continue;
            }
            for (size_t k = 0; k < kAppendedFontsMax && e->voted_fonts[k] != 0; ++k) {
                PairAdd(list->pairs, count, &end, e->voted_fonts[k], e->votes[k]);
            }
        }
    }
    PairsSortDesc(list->pairs, count, end);
    end = std::min<uint16_t>(end, static_cast<uint16_t>(count + kAppendedFontsMax));
    list->length = std::max(list->length, end);
    return end;
}

// Confirms a page font that the vote ranks first, or one ranked second whose font slot links to
// the first. A quality below kVoteConfirmQuality rules out both. With second set, the context must
// also have an ident_count above 2.
bool VoteConfirmsFont(const VoteList& list, uint16_t count, int16_t font, uint32_t quality,
                      bool second) {
    RecognitionContext* ctx = Ctx();
    if ((second && ctx->ident_count <= 2) || font == 0 || quality < kVoteConfirmQuality ||
        list.pairs == nullptr) {
        return false;
    }
    auto b = static_cast<uint16_t>(font);
    if (count > 0 && list.pairs[0].font == b) {
        return true;
    }
    if (count > 1 && list.pairs[1].font == b) {
        uint16_t slot = FontSlotFind(font);
        if (slot != 0) {
            for (uint16_t link : ctx->font_slots[slot].links) {
                if (link == list.pairs[0].font && link != 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Returns the glyphs read, neither reject nor noise, per thousand of the run's glyph_count, and
// their mean score through mean: 45 of 50 gives 900. It also stores each word's average height and
// width ratios in join_kind and width_scale.
uint32_t RunFitMeasure(RunTables* t, uint16_t* mean) {
    struct Sums {
        uint32_t height = 0;
        uint32_t width = 0;
        uint32_t n = 0;
        uint8_t last_score = 255;
    };
    Sums sums[kRunWordsBelow];
    uint32_t sum = 0;
    uint32_t count = 0;
    RunSampledGlyphsWalk(*t, [&](RELine* l, WordRecord* w, GlyphRecord* g, GlyphFeatureSample* s) {
        uint8_t code = GlyphCode(g);
        if (code == kCodeReject || code == kCodeNoise) {
            return;
        }
        sum += g->score;
        ++count;
        // size serves here as the word's index within the run, so it must be below kRunWordsBelow
        // for words with sampled glyphs.
        Sums& ws = sums[w->size];
        // A first glyph more than twice the line's high_size would distort the word's ratios. It
        // is kept out of those but still counts in the score.
        bool initial =
            w == l->first_word && g == w->first_glyph && GlyphHeight(g) > 2 * l->high_size;
        if (s->height_ratio != 0 && g->score < kRatioScoreBelow && ws.height < kRatioSumsBelow &&
            ws.width < kRatioSumsBelow && !initial) {
            ws.height += s->height_ratio;
            ws.width += s->width_ratio;
            ++ws.n;
            ws.last_score = g->score;
        }
    });
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            if (w->size >= t->word_count) {
                continue;
            }
            const Sums& ws = sums[w->size];
            // Two samples are enough at any score below 96; a single one must score below 24 to be
            // relied on. This also keeps n from being 0 in the divisions.
            if (ws.n > 1 || (ws.n == 1 && ws.last_score < kOneRatioScoreBelow)) {
                w->join_kind = static_cast<int16_t>(ws.height / ws.n);
                w->width_scale = static_cast<int16_t>(ws.width / ws.n);
            }
        }
    }
    *mean = count > 0 ? static_cast<uint16_t>(sum / count) : kNoReadingScore;
    return t->glyph_count > 0 ? count * 1000 / t->glyph_count : 0;
}

// Returns the font id, 0 when the work could not start, or -1 when there are no usable samples or
// no font was settled on. mean_score is read as the earlier mean and written only once the tables
// exist.
int16_t LineFontIdentify(uint8_t* alt_pool, RELine* first, RELine* end, uint16_t* mean_score,
                         uint16_t first_identify, uint32_t* quality) {
    *quality = 0;
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr || first == nullptr) {
        return 0;
    }
    auto prev_font = static_cast<int16_t>(first->font_id);
    uint16_t m0 = *mean_score;
    uint16_t m = m0;
    if (!ClassFontMapLock()) {
        return 0;
    }
    RunTables t;
    if (RunTablesCreate(&t, alt_pool, first, end) != 0) {
        ClassFontMapUnlock();
        return 0;
    }
    int16_t answer = 0;
    bool vote_decision = false;
    VoteList list;
    uint16_t count = 0;
    {
        DbFileScope db;
        ctx->font_age = FontSlotAgesRebase();
        // Comes before the measuring because RunFitMeasure compares a line's first glyph with
        // high_size.
        LineSizesCheck(first, end);
        uint16_t usable = GlyphFeaturesCollect(&t);
        uint16_t level = usable > 0 ? RunLevelGet(t, usable) : 0;
        if (usable == 0) {
            answer = -1;
        } else if (level > 0) {
            int16_t best = 0;
            uint32_t q = 0;
            bool decided = false;
            if (first_identify == 0) {
                uint16_t taken = PageFontsTry(&t, &best);
                q = RunFitMeasure(&t, &m);
                ctx->best_run_quality = std::max(ctx->best_run_quality, q);
                // Signed arithmetic, since either difference may be negative. The mean may rise by
                // 3 freely; each further point must be paid for with 10 points of quality. From 20
                // to 25 the drift is 2, so quality must exceed the sure mark by at least 20.
                auto lead = static_cast<int32_t>(q) - static_cast<int32_t>(kSureFontQuality);
                auto drift = static_cast<int32_t>(m) - static_cast<int32_t>(m0) - 3;
                if (taken == 1 || (q >= kSureFontQuality && lead >= 10 * drift)) {
                    count = LineFontVote(t, &list);
                    decided = VoteConfirmsFont(list, count, best, q, false) &&
                              PageFontHoldsAgainstVote(&t, list, count, best);
                    // Measured again because the check against the vote may have tried further
                    // fonts on the run.
                    q = RunFitMeasure(&t, &m);
                }
            }
            if (!decided) {
                vote_decision = true;
                // The class vote runs only if the earlier vote left neither fonts nor a block, so
                // list is not overwritten while it owns memory.
                if (count == 0 && list.handle == 0 && RunClassVote(&t, level) > 0) {
                    count = RunFontListBuild(t, &list);
                    if (list.handle == 0 || (VoteConfirmsFont(list, count, best, q, true) &&
                                             PageFontHoldsAgainstVote(&t, list, count, best))) {
                        vote_decision = false;
                        decided = true;
                    }
                }
            }
            if (!decided) {
                answer = -1;
                if (count > 0) {
                    ListedFontsTry(&t, list.pairs, 0, count);
                    // Called after the leading fonts have been tried, because it picks words by
                    // their reject counts and tallies.
                    uint16_t n = RunFontListExtend(t, &list, count);
                    if (n > count) {
                        ctx->best_run_quality = 0;
                        ListedFontsTry(&t, list.pairs, count, n);
                    }
                    q = RunFitMeasure(&t, &m);
                }
            }
        }
        // Once anything has been tried, the font from FontGroupsFinish replaces the answer, even a
        // -1 set above.
        if (t.tried->count > 0) {
            int16_t font = 0;
            FontGroupsFinish(&t, vote_decision, prev_font, count, &font, quality);
            answer = font;
        }
        *mean_score = m;
        // Needs the tables, so it must stay ahead of RunTablesFree.
        GlyphExtraRestore(&t);
    }
    RunTablesFree(&t);
    VoteListFree(&list);
    ClassFontMapUnlock();
    return answer;
}

}  // namespace qel
