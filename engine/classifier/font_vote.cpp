/*
 * Turns distances from the class trees into votes for fonts, and uses the winning fonts to read
 * doubtful glyphs again. A tree search fills per-class distances, ClassVotesAdd sums them into
 * class votes, and FontVotesRank folds those into a short font list by way of the class-to-font
 * map. That map must be locked before ranking, or no font is found: UnknownGlyphsFontVote locks it
 * itself, LineFontVote leaves it to the caller. Searches and classification share the recognizer's
 * one feature buffer, so glyphs are worked through one at a time.
 */
#include "classifier/font_vote.h"

#include <algorithm>
#include <cstring>

#include "classifier/char_tables.h"
#include "classifier/class_tree_cache.h"
#include "classifier/feature_memo.h"
#include "classifier/font_classify.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/prototype_search.h"
#include "classifier/recognizer.h"
#include "classifier/shape_key.h"

namespace qel {
namespace {

// FontVotesRank asks for this many positions in order; fonts past them can follow in its list
// unsorted.
constexpr uint16_t kRankedFonts = 20;
constexpr uint16_t kLineVoteFonts = 3;
// Inclusive: a least distance of 19 still counts in GlyphClassDistances, while 20 turns the code
// into a reject.
constexpr uint16_t kTreeDistanceAcceptMax = 19;
// A lower score is a better reading, so a glyph at 96 can vote for its line and one at 97 cannot.
constexpr uint8_t kLineVoteScoreBelow = 97;
constexpr uint8_t kRereadFrom = 144;
// One below 255, so a glyph named by the trees differs from one still at 255, yet stays above
// kRereadFrom and can be read again.
constexpr uint8_t kUnmeasuredScore = 254;
constexpr uint8_t kStopFontsBelow = 48;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

// The class votes and distances of one vote, in one work block.
struct VoteWork {
    // Summed over the glyphs of a vote. It is not cleared here, so the work block has to arrive
    // zeroed.
    uint32_t votes[kPrototypeClassCount];
    // Scratch for one glyph, reset to 255 and refilled at each search.
    uint8_t distances[kPrototypeClassCount];
};

// Stable partition of idx[lo..hi) by keys against pivot: greater, equal,
// less; answers the bounds of the equal part.
void Partition3(const uint32_t* keys, uint16_t* idx, uint16_t* tmp, int lo, int hi, uint32_t pivot,
                int* eq_lo, int* eq_hi) {
    // The count runs on through the three passes, so the bounds fall out of it: keys 5 9 5 2 with
    // pivot 5 become 9 5 5 2, and the equal part is lo + 1 to lo + 3.
    int n = 0;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1) {
            *eq_lo = lo + n;
        }
        if (pass == 2) {
            *eq_hi = lo + n;
        }
        for (int i = lo; i < hi; ++i) {
            uint32_t key = keys[idx[i]];
            bool take = pass == 0 ? key > pivot : pass == 1 ? key == pivot : key < pivot;
            if (take) {
                tmp[n++] = idx[i];
            }
        }
    }
    // Each index passes exactly one of the three tests, so n is hi - lo here and the range is
    // fully rewritten.
    std::memcpy(idx + lo, tmp, sizeof(uint16_t) * static_cast<size_t>(n));
}

// A stable insertion sort of idx[lo..hi), largest key first.
void InsertionSortDesc(const uint32_t* keys, uint16_t* idx, int lo, int hi) {
    for (int i = lo + 1; i < hi; ++i) {
        uint16_t v = idx[i];
        int j = i;
        // The strict comparison leaves equal keys in the order they came, as Partition3 does, so
        // ties stay in index order.
        while (j > lo && keys[idx[j - 1]] < keys[v]) {
            idx[j] = idx[j - 1];
            --j;
        }
        idx[j] = v;
    }
}

// Replaces a glyph's reading with a font's best candidate. The caller has already checked that the
// candidate list is not empty and that the new score is lower.
void ReadingTake(REPage* page, GlyphRecord* g, const ClassCandidate* list, uint16_t count,
                 uint16_t best, uint16_t font, uint8_t score) {
    g->code = list[best].code;
    g->score = score;
    g->font_id = font;
    // The style bits come from the candidate's proto_height; the glyph's other flags are kept.
    g->flags =
        static_cast<uint8_t>((g->flags & ~kStyleBits) | (list[best].proto_height & kStyleBits));
    if (count > 1) {
        // Empties the glyph's old alternates string before new ones are made. The bounds test
        // keeps the write away from an offset whose string would run past the pool.
        if (g->alt_offset != 0 && g->alt_offset + kAltStringBytes <= kAltPoolBytes) {
            page->alt_pool[g->alt_offset] = 0;
        }
        GlyphAltsFromCandidates(g, page->alt_pool, &Ctx()->alt_pool_next, list, count,
                                kCodeSeeAlternates);
    }
}

}  // namespace

// Resetting the list also drops its pair pointer, so a copy of that pointer must not be used after
// this call.
void VoteListFree(VoteList* list) {
    MemHandleUnlockFree(list->handle);
    *list = VoteList{};
}

// Locks do not nest: a map that is already locked gives false too. The two run figures are reset
// only when the lock succeeds.
bool ClassFontMapLock() {
    RecognitionContext* ctx = Ctx();
    void* address = nullptr;
    if (ctx == nullptr || ctx->class_font_map != nullptr ||
        MemHandleLock(ctx->class_font_map_handle, 0, &address) != 0 || address == nullptr) {
        return false;
    }
    ctx->class_font_map = static_cast<uint16_t*>(address);
    ctx->best_run_quality = 0;
    ctx->fewest_rejects = 0x7FFF;
    return true;
}

// Does nothing when no map is locked. Clearing the pointer lets the next ClassFontMapLock succeed.
void ClassFontMapUnlock() {
    RecognitionContext* ctx = Ctx();
    if (ctx != nullptr && ctx->class_font_map != nullptr) {
        MemHandleUnlock(ctx->class_font_map_handle);
        ctx->class_font_map = nullptr;
    }
}

void ClassVotesAdd(uint32_t* votes, const uint8_t* distances, uint16_t least) {
    for (size_t k = 0; k < kPrototypeClassCount; ++k) {
        int d = distances[k];
        // Unreached classes need their own test, because the formula alone could give them a vote:
        // with least 240, a distance of 255 would yield (240 + 20 - 255) x 50 = 250.
        if (d == 255) {
            continue;
        }
        // Worked in signed int, since far classes go below zero. With least 1, distance 1 gives
        // 1000, distance 3 gives 900 and distance 21 gives 0.
        int v = (static_cast<int>(least) + kClassVoteReach - d) * kClassVoteUnit;
        if (v > 0) {
            votes[k] += static_cast<uint32_t>(v);
        }
    }
}

uint8_t ClassDistancesCompute(uint8_t* feature_buf, uint16_t mode, uint16_t* least,
                              uint8_t* distances) {
    std::memset(distances, 255, kPrototypeClassCount);
    *least = 255;
    ShapeDescription d;
    ShapeKeyCompute(feature_buf, &d);
    uint8_t codes[kShapeCodesMax];
    uint16_t n = 0;
    ShapeKeyCandidates(&d, &n, codes);
    // Each tree is searched into this scratch, so a losing candidate leaves no distances behind in
    // the answer.
    uint8_t trial[kPrototypeClassCount];
    uint8_t winner = kCodeReject;
    uint16_t winner_nodes = 0;
    uint16_t winner_least = 0;
    for (uint16_t i = 0; i < n; ++i) {
        auto c = static_cast<char>(codes[i]);
        const uint8_t* tree = nullptr;
        if (!CodeIsAlnum(codes[i]) || ClassTreeLock(c, &tree, kPrototypeClassCount) != 0 ||
            tree == nullptr) {
            continue;
        }
        std::memset(trial, 255, sizeof(trial));
        uint16_t nodes = 0;
        uint16_t dist =
            ClassTreeSearch({tree, ClassTreeSizeGet(c)}, &nodes, mode, trial, feature_buf);
        ClassTreeUnlock(c, kPrototypeClassCount);
        if (nodes == 0) {
            continue;
        }
        // The node count comes first and the distance only breaks ties: 3 nodes at distance 9 beat
        // 2 nodes at distance 4. On a full tie the earlier candidate stays.
        if (nodes > winner_nodes || (nodes == winner_nodes && dist < winner_least)) {
            winner = codes[i];
            winner_nodes = nodes;
            winner_least = dist;
            std::memcpy(distances, trial, kPrototypeClassCount);
        }
    }
    if (winner != kCodeReject) {
        *least = winner_least;
    }
    return winner;
}

// A quicksort with an explicit stack that drops the partitions starting at or after k, so only the
// leading part gets sorted. With n above kFontIdsMax the indexes are left untouched.
void TopIndicesSort(const uint32_t* keys, uint16_t* indexes, uint16_t k, uint16_t n) {
    if (n < 2 || k == 0) {
        return;
    }
    uint16_t tmp[kFontIdsMax];
    if (n > kFontIdsMax) {
        return;
    }
    struct Range {
        int lo;
        int hi;
    };
    // The stack holds n / 2 partitions; one that finds it full is sorted at
    // once instead of waiting on it.
    Range stack[kFontIdsMax / 2];
    int capacity = std::max(1, n / 2);
    int depth = 0;
    stack[depth++] = {0, n};
    while (depth > 0) {
        Range r = stack[--depth];
        int pivot_at = r.lo;
        // The pivot is the first key that is not zero. Most fonts may have no vote, and a range of
        // zeros alone is finished without a partition.
        while (pivot_at < r.hi && keys[indexes[pivot_at]] == 0) {
            ++pivot_at;
        }
        if (pivot_at == r.hi) {
            continue;  // all zero: nothing to order
        }
        int eq_lo = 0;
        int eq_hi = 0;
        Partition3(keys, indexes, tmp, r.lo, r.hi, keys[indexes[pivot_at]], &eq_lo, &eq_hi);
        // The greater part is pushed last and so popped first. A part of one index is already in
        // place, and one that starts at k or later cannot reach the first k positions.
        for (Range part : {Range{eq_hi, r.hi}, Range{r.lo, eq_lo}}) {
            if (part.hi - part.lo < 2 || part.lo >= k) {
                continue;
            }
            if (depth < capacity) {
                stack[depth++] = part;
            } else {
                InsertionSortDesc(keys, indexes, part.lo, part.hi);
            }
        }
    }
}

// Each font takes the largest vote among its classes, not their sum: classes of one font with 10,
// 500 and 1000 give that font 1000 and count it once.
uint16_t FontVotesOrder(const uint32_t* class_votes, uint32_t* font_votes, uint16_t* order,
                        uint16_t ranked) {
    RecognitionContext* ctx = Ctx();
    std::fill(font_votes, font_votes + kFontIdsMax, 0u);
    if (ctx == nullptr || ctx->class_font_map == nullptr || ctx->set_count == 0 ||
        ctx->set_count > kFontIdsMax) {
        return 0;
    }
    uint16_t n = 0;  // fonts with a vote, not raises: never more than the table holds
    // Classes are numbered from 1 in the map, while the votes start at index 0.
    for (uint16_t c = 1; c <= kPrototypeClassCount; ++c) {
        uint16_t font = ctx->class_font_map[c];
        uint32_t v = class_votes[c - 1];
        // Skips classes without a font, font numbers outside the set, and votes that do not raise
        // the font. Since font votes start at 0, a zero vote is dropped here too.
        if (font == 0 || font >= ctx->set_count || v <= font_votes[font]) {
            continue;
        }
        // Must come before the store below, as a font is new only while its vote is still 0.
        n += font_votes[font] == 0 ? 1 : 0;
        font_votes[font] = v;
    }
    for (uint16_t i = 0; i < ctx->set_count; ++i) {
        order[i] = i;
    }
    if (n > 0) {
        TopIndicesSort(font_votes, order, std::min(n, ranked), ctx->set_count);
    }
    return n;
}

uint16_t FontVotesRank(const uint32_t* class_votes, VoteList* list) {
    *list = VoteList{};
    uint32_t font_votes[kFontIdsMax];
    uint16_t idx[kFontIdsMax];
    uint16_t n = FontVotesOrder(class_votes, font_votes, idx, kRankedFonts);
    if (n == 0) {
        return 0;
    }
    // A count above 0 already proves that the context and the locked map are there, because
    // FontVotesOrder answers 0 without them.
    RecognitionContext* ctx = Ctx();
    void* address = nullptr;
    if (MemHandleAllocLocked(kMemZeroFill, sizeof(FontVotePair) * kVoteListPairs, &list->handle,
                             &address) != 0) {
        *list = VoteList{};
        return 0;
    }
    list->pairs = static_cast<FontVotePair*>(address);
    uint16_t wanted = std::min(n, kVoteListPairs);
    for (uint16_t i = 0; i < ctx->set_count && list->length < wanted; ++i) {
        uint32_t v = font_votes[idx[i]];
        // Needed because positions past the ranked ones are unsorted, and fonts without a vote can
        // lie between those with one.
        if (v > 0) {
            // The cap keeps a large sum from wrapping in 16 bits. At 1000 a glyph, 65 glyphs make
            // 65000, which still fits.
            list->pairs[list->length++] = {idx[i],
                                           static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF))};
        }
    }
    uint32_t first = list->pairs[0].vote;
    uint16_t count = 0;
    // Integer form of "above 7/10", strict at the edge: against a best vote of 1000, 701 gives
    // 7010 > 7000 and counts, 700 does not. The best font itself passes.
    while (count < list->length && count < kLineVoteFonts &&
           list->pairs[count].vote * 10u > first * 7u) {
        ++count;
    }
    return count;
}

uint16_t GlyphClassDistances(const uint8_t* features, uint8_t* code, uint16_t* least,
                             uint8_t* distances) {
    std::memset(distances, 255, kPrototypeClassCount);
    *least = 255;
    if (!CodeIsAlnum(*code)) {
        *code = kCodeReject;
        return 0;
    }
    auto c = static_cast<char>(*code);
    const uint8_t* tree = nullptr;
    if (ClassTreeLock(c, &tree, kPrototypeClassCount) != 0 || tree == nullptr) {
        *code = kCodeReject;
        return 0;
    }
    // The search takes a writable buffer, so the caller's features are copied; whatever the shared
    // buffer held before is lost.
    uint8_t* fb = RecognizerFeatureBuf();
    std::memcpy(fb, features, kFeatureVectorBytes);
    uint16_t nodes = 0;
    uint16_t dist = ClassTreeSearch({tree, ClassTreeSizeGet(c)}, &nodes, 2, distances, fb);
    ClassTreeUnlock(c, kPrototypeClassCount);
    // A search that ends too far away still answers 1 and may leave distances filled in, so
    // callers go by *code before they use them.
    if (nodes == 0 || dist > kTreeDistanceAcceptMax) {
        *code = kCodeReject;
    } else {
        *least = dist;
    }
    return 1;
}

// Needs the class-to-font map locked by the caller; without it the glyphs are searched but the
// list comes back empty.
uint16_t LineFontVote(const RunTables& t, VoteList* list) {
    *list = VoteList{};
    WorkBlock work(sizeof(VoteWork));
    if (!work.ok()) {
        return 0;
    }
    auto* w = work.as<VoteWork>();
    uint16_t voted = 0;
    // The limit is tested before each glyph, so with 30 votes one more can still be cast, which
    // makes 31. Glyphs that are skipped or rejected do not use it up.
    for (RELine* l = t.first; l != nullptr && l != t.end && voted <= kLineVoteGlyphsAfter;
         l = l->next) {
        for (WordRecord* word = l->first_word; word != nullptr && voted <= kLineVoteGlyphsAfter;
             word = word->next) {
            for (GlyphRecord* g = word->first_glyph; g != nullptr && voted <= kLineVoteGlyphsAfter;
                 g = g->next) {
                GlyphFeatureSample* s = RunSampleOf(t, g);
                // A glyph without a sample ends its word only; the next word is still tried.
                if (s == nullptr) {
                    break;
                }
                uint8_t code = GlyphCode(g);
                if (code == kCodeReject || g->score >= kLineVoteScoreBelow) {
                    continue;
                }
                // The code is then only a marker, and the real reading has to come from the
                // alternates pool.
                if (code == kCodeSeeAlternates) {
                    code = GlyphAltCode(t.alt_pool, g);
                }
                uint16_t least = 0;
                GlyphClassDistances(s->features, &code, &least, w->distances);
                if (code != kCodeReject) {
                    ClassVotesAdd(w->votes, w->distances, least);
                    ++voted;
                }
            }
        }
    }
    return FontVotesRank(w->votes, list);
}

// Tries the listed fonts in order on each doubtful glyph and keeps a reading only if it lowers the
// score. It uses the font numbers, not the votes, and does not need the class-to-font map.
void VotedFontsReclassify(REPage* page, const FontVotePair* list, uint16_t n, uint16_t /*mode*/) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return;
    }
    ctx->font_age = FontSlotAgesRebase();
    uint16_t used = std::min(n, kVotedFontsUsed);
    const uint8_t* blocks[kVotedFontsUsed] = {};
    uint16_t slots[kVotedFontsUsed] = {};
    for (uint16_t i = 0; i < used; ++i) {
        blocks[i] =
            static_cast<const uint8_t*>(FontGet(static_cast<int16_t>(list[i].font), &slots[i]));
        // A font that could not be had keeps its null block, which the reading loop and the unlock
        // loop both skip.
        if (blocks[i] != nullptr) {
            ctx->font_slots[slots[i]].age = ctx->font_age;
            ctx->font_slots[slots[i]].pinned = 1;
        }
    }
    uint8_t* fb = RecognizerFeatureBuf();
    ClassCandidate* cands = RecognizerCandidatesA();
    uint16_t read = 0;
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                if ((w->flags & kWordSuspect) == 0) {
                    continue;
                }
                ctx->cur_word = w;
                // Both sizes are chosen by the word's high size, so a word's own pair is never
                // mixed with the line's.
                uint8_t high = w->high_size != 0 ? w->high_size : l->high_size;
                uint8_t low = w->high_size != 0 ? w->low_size : l->low_size;
                ctx->line_high_size = high;
                ctx->line_low_size = low;
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    // A continued glyph and its successor are passed over together. The early
                    // break is needed because the loop step would otherwise follow a null pointer.
                    if ((g->flags & kGlyphContinues) != 0) {
                        if (g->next == nullptr) {
                            break;
                        }
                        g = g->next;
                        continue;
                    }
                    // Noted before the fonts are tried, because ReadingTake overwrites the code
                    // and the count below needs the old state.
                    bool was_reject = GlyphCode(g) == kCodeReject;
                    if (!was_reject && g->score < kRereadFrom) {
                        continue;
                    }
                    if ((FeaturesExtractMemo(g, high, fb) & kFeaturesMade) == 0) {
                        continue;
                    }
                    // Stops trying fonts as soon as one has brought the score under 48.
                    for (uint16_t i = 0; i < used && g->score >= kStopFontsBelow; ++i) {
                        if (blocks[i] == nullptr) {
                            continue;
                        }
                        uint16_t count = 0;
                        uint16_t best = 0;
                        uint8_t code =
                            FontClassify(blocks[i], fb, cands, &count, &best, high, low,
                                         static_cast<uint16_t>(std::clamp(GlyphHeight(g), 0, 255)),
                                         kClassifyLimit);
                        // Capped before narrowing: a total of 300 would otherwise wrap to 44 and
                        // pass for a good reading.
                        auto score =
                            static_cast<uint8_t>(std::min<uint16_t>(cands[best].total, 255));
                        if (code != kCodeReject && count > 0 && score < g->score) {
                            ReadingTake(page, g, cands, count, best, list[i].font, score);
                        }
                    }
                    read += was_reject && GlyphCode(g) != kCodeReject ? 1 : 0;
                }
            }
        }
    }
    // Only the locks are given back; the pinned marks set above stay on the slots.
    for (uint16_t i = 0; i < used; ++i) {
        if (blocks[i] != nullptr) {
            FontUnlock(slots[i], static_cast<int16_t>(list[i].font));
        }
    }
    ctx->checked_non_rejects = static_cast<uint16_t>(ctx->checked_non_rejects + read);
}

// Names reject glyphs from the trees, ranks the fonts they vote for, then has the suspect words
// read with those fonts. Answers 0 at once if the map cannot be locked, which includes a lock
// already held.
uint16_t UnknownGlyphsFontVote(REPage* page, uint16_t mode) {
    RecognitionContext* ctx = Ctx();
    if (ctx == nullptr || page == nullptr || !ClassFontMapLock()) {
        return 0;
    }
    WorkBlock work(sizeof(VoteWork));
    uint16_t n = 0;
    if (work.ok()) {
        auto* w = work.as<VoteWork>();
        uint8_t* fb = RecognizerFeatureBuf();
        uint16_t classified = 0;
        for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (RELine* l = b->first_line; l != nullptr; l = l->next) {
                for (WordRecord* word = l->first_word; word != nullptr; word = word->next) {
                    bool own = word->high_size != 0;
                    ctx->line_high_size = own ? word->high_size : l->high_size;
                    ctx->line_low_size = own ? word->low_size : l->low_size;
                    if ((word->flags & kWordHoldsReject) == 0) {
                        continue;
                    }
                    int high = ctx->line_high_size;
                    int low = ctx->line_low_size;
                    for (GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
                        // Leaves only this word; later words are still walked but stop here at
                        // their first glyph.
                        if (classified >= kUnknownGlyphsVoting) {
                            break;
                        }
                        int h = GlyphHeight(g);
                        int wd = GlyphWidth(g);
                        // Keeps rejects of ordinary letter proportions. With high 30 the height
                        // must be 16 to 41, and at height 20 the width must be at most 29.
                        if (GlyphCode(g) != kCodeReject || 2 * h <= high || 5 * h >= 7 * high ||
                            2 * wd >= 3 * h) {
                            continue;
                        }
                        if ((FeaturesExtractMemo(g, static_cast<uint16_t>(high), fb) & kFeaturesMade) ==
                            0) {
                            continue;
                        }
                        uint16_t least = 0;
                        uint8_t ch = ClassDistancesCompute(fb, kTreeModeWide, &least, w->distances);
                        // Counts searches, not votes, so a glyph that finds no class also uses up
                        // one of the 65.
                        ++classified;
                        h = GlyphHeight(g);
                        // A vertical bar shorter than the low size is not believed, but only where
                        // the line's two sizes differ; the glyph then stays a reject and casts no
                        // vote.
                        if (ch == kCodeReject ||
                            (CharShapeHas(ch, kShapeVerticalBar) && high != low && h < low)) {
                            continue;
                        }
                        // From here on the glyph is no longer a reject, so a later reading by a
                        // voted font does not add to checked_non_rejects.
                        g->code = ch;
                        if (g->score == 255) {
                            g->score = kUnmeasuredScore;
                        }
                        ClassVotesAdd(w->votes, w->distances, least);
                    }
                }
            }
        }
        VoteList list;
        n = FontVotesRank(w->votes, &list);
        if (n > 0) {
            VotedFontsReclassify(page, list.pairs, n, mode);
        }
        VoteListFree(&list);
    }
    // Reached also when the work block could not be had, so the map does not stay locked.
    ClassFontMapUnlock();
    return n;
}

}  // namespace qel
