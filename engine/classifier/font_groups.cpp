/*
 * Turns the fonts tried on a run of lines into a decision: which fonts to adopt, which to link to
 * them, and which font each word and line gets. FontGroupsFinish drives it, and its order matters:
 * the tried list and word tallies are ranked first, since later steps take a lower place to mean a
 * better font. Fonts sharing words then get a common number in group_marks, and adoption replaces
 * the numbers it uses by kGroupTaken, pins the leaders and fills their links. The samples finally
 * supply alternate readings for the glyphs, and tried fonts that were not taken become
 * discardable. GlyphExtraRestore is a separate pass that fills in the ink density of each glyph.
 */
#include "classifier/font_groups.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "classifier/char_tables.h"
#include "classifier/feature_memo.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_edit.h"
#include "classifier/glyph_features.h"
#include "classifier/recognizer.h"

namespace qel {
namespace {

// Group members fill at most three links in a vote decision; the place after them is then written
// without a further check, so kFontLinks must be at least four.
constexpr uint16_t kVoteLinksMax = 3;
constexpr size_t kOtherTallyFonts = 8;
constexpr int kAltReadingsTaken = 4;
constexpr int kNearBestFrom = 48;

RecognitionContext* Ctx() {
    return RecognizerContextGet();
}

// Font 0 means no font and yields -1, even if the list should hold a 0.
int ListIndexOf(const TriedFontList* list, uint16_t font) {
    for (int i = 0; i < list->count; ++i) {
        if (list->fonts[i] == font && font != 0) {
            return i;
        }
    }
    return -1;
}

// Slot 0 is the answer for a font that is in no slot, so it becomes nullptr and callers must be
// ready for that.
FontSlot* SlotOf(uint16_t font) {
    uint16_t at = FontSlotFind(static_cast<int16_t>(font));
    return at != 0 ? &Ctx()->font_slots[at] : nullptr;
}

void LinkingsRaise(uint16_t font) {
    if (FontSlot* s = SlotOf(font); s != nullptr) {
        // Stops at 255, since one more would wrap the byte to 0 and make a much-linked font look
        // unlinked.
        s->linkings = static_cast<uint8_t>(std::min(255, s->linkings + 1));
    }
}

// Empty link places hold 0, so asking for font 0 finds any free place; a caller has to rule 0 out
// where that matters.
bool LinksHold(const uint16_t* links, size_t n, uint16_t font) {
    for (size_t i = 0; i < n; ++i) {
        if (links[i] == font) {
            return true;
        }
    }
    return false;
}

// A link kept from before: loaded again when it must be, stamped and kept
// from discarding. False when it can no longer be had.
bool LinkKeep(uint16_t font) {
    RecognitionContext* ctx = Ctx();
    uint16_t slot = 0;
    if (FontGet(static_cast<int16_t>(font), &slot) == nullptr) {
        return false;
    }
    FontSlot& s = ctx->font_slots[slot];
    s.linkings = static_cast<uint8_t>(std::min(255, s.linkings + 1));
    s.age = ctx->font_age;
    // Marked as kept before the unlock, so that the block is not left discardable once FontGet's
    // hold on it ends.
    MemBlockDiscardableSet(s.block, kMemKeep);
    FontUnlock(slot, static_cast<int16_t>(font));
    return true;
}

// Walks the link places in order. A place already in use is checked and kept, while a free one
// takes the best remaining member of group g above the threshold. A place emptied by the check
// stays 0 for this call.
void LinksFill(TriedFontList* list, uint16_t leader, uint16_t* links, uint8_t g,
               uint32_t threshold) {
    for (size_t p = 0; p < kFontLinks; ++p) {
        if (links[p] != 0) {
            // Only the places before p are compared, so of two equal links the first survives.
            bool twice = links[p] == leader || LinksHold(links, p, links[p]);
            for (int i = 0; i < list->count; ++i) {
                if (list->fonts[i] == links[p]) {
                    // Done for whatever group the font is in: a linked font must not be adopted
                    // later as a leader of its own, nor released with the rest.
                    list->group_marks[i] = kGroupTaken;
                }
            }
            if (twice || !LinkKeep(links[p])) {
                links[p] = 0;
            }
            continue;
        }
        for (int i = 0; i < list->count; ++i) {
            // Looks at all places, including later ones not checked yet, so that a font linked
            // further on is not entered twice.
            if (list->group_marks[i] != g || LinksHold(links, kFontLinks, list->fonts[i])) {
                continue;
            }
            if (list->qualities[i] > threshold) {
                links[p] = list->fonts[i];
                list->group_marks[i] = kGroupTaken;
                LinkingsRaise(links[p]);
                break;
            }
            // At or below the threshold the member leaves the group, and the search goes on for
            // the same place.
            list->group_marks[i] = 0;
        }
    }
}

// Picks one of the former links to carry over, by slot score plus the votes for the font where
// there are any. Only the top one is tried: if it is the leader, already linked or cannot be
// loaded, the answer is 0 and not the runner-up.
uint16_t SavedLinkPick(const uint16_t* links, const uint16_t* copy, size_t n, uint16_t leader) {
    RecognitionContext* ctx = Ctx();
    uint16_t best = 0;
    uint32_t best_key = 0;
    for (size_t i = 0; i < kFontLinks; ++i) {
        FontSlot* s = copy[i] != 0 ? SlotOf(copy[i]) : nullptr;
        if (s == nullptr) {
            continue;
        }
        uint32_t key = s->score;
        // font_votes is indexed by font number, so numbers from set_count on go without votes.
        if (ctx->font_votes != nullptr && copy[i] < ctx->set_count) {
            key += ctx->font_votes[copy[i]];
        }
        if (best == 0 || key > best_key) {
            best = copy[i];
            best_key = key;
        }
    }
    // LinkKeep stands last because it has effects: it may load the font and it raises its link
    // count, which must not happen for a font that is then turned down.
    if (best == 0 || best == leader || LinksHold(links, n, best) || !LinkKeep(best)) {
        return 0;
    }
    return best;
}

void GroupLeaderAdopt(RunTables* t, int leader, uint8_t g, uint32_t threshold, bool vote_decision) {
    TriedFontList* list = t->tried;
    uint16_t font = list->fonts[leader];
    FontSlot* slot = SlotOf(font);
    uint16_t spare[kFontLinks] = {};
    // A leader without a slot has nowhere to store links. The spare array lets the rest run as
    // usual, so the group marks are still settled although the links are lost.
    uint16_t* links = slot != nullptr ? slot->links : spare;
    // Has to be read before the slot is pinned below; it tells whether the links come from an
    // earlier adoption.
    bool was_pinned = slot != nullptr && slot->pinned != 0;
    if (slot != nullptr) {
        slot->adoptions = static_cast<uint8_t>(std::min(255, slot->adoptions + 1));
        slot->pinned = 1;
        // A quality of 0 means nothing was recorded yet. Later adoptions are averaged in with
        // equal weight, 600 and 900 making 750, so older results fade by half each time.
        if (slot->quality == 0) {
            slot->quality = list->qualities[leader];
            slot->mean_score = list->mean_scores[leader];
        } else {
            slot->quality = (slot->quality + list->qualities[leader]) / 2;
            slot->mean_score =
                static_cast<uint8_t>((slot->mean_score + list->mean_scores[leader]) / 2);
        }
    }
    if (!vote_decision) {
        LinksFill(list, font, links, g, threshold);
        // Members that found no free place lose their mark, or GroupsAdopt could pick them as the
        // next leader.
        for (int i = 0; i < list->count; ++i) {
            if (list->group_marks[i] == g) {
                list->group_marks[i] = 0;
            }
        }
        return;
    }
    // The old links are saved before they are wiped, because both the way back and the
    // carried-over link below need them.
    uint16_t copy[kFontLinks];
    std::memcpy(copy, links, sizeof(copy));
    std::fill(links, links + kFontLinks, uint16_t{0});
    size_t n = 0;
    for (int i = 0; i < list->count; ++i) {
        if (list->group_marks[i] != g) {
            continue;
        }
        if (n < kVoteLinksMax && list->qualities[i] > threshold) {
            links[n++] = list->fonts[i];
            list->group_marks[i] = kGroupTaken;
            LinkingsRaise(list->fonts[i]);
        } else {
            list->group_marks[i] = 0;
        }
    }
    // Must follow the loop above: glyphs already served by the leader or by the links just entered
    // are left out of the tally.
    uint16_t other = OtherFontTally(*t, font, links);
    links[n] = other;
    // The vote brought nothing new, so a font adopted before gets its old links back. With n at 0
    // no group member kept its mark, so LinksFill has nothing to add here and only checks the old
    // links.
    if (n == 0 && other == 0 && was_pinned) {
        std::memcpy(links, copy, sizeof(copy));
        LinksFill(list, font, links, g, threshold);
        return;
    }
    n += other != 0 ? 1 : 0;
    if (was_pinned && n < kFontLinks) {
        links[n] = SavedLinkPick(links, copy, n, font);
    }
}

// The reading with the lowest score below limit that was not taken yet,
// marked taken; 127 when none.
uint8_t SampleReadingTake(GlyphFeatureSample* s, uint16_t limit) {
    int at = -1;
    for (size_t i = 0; i < kSampleReadings; ++i) {
        // A code of 0 is an empty or already taken reading. The strict comparison lets the earlier
        // of two equal scores win.
        if (s->reading_codes[i] != 0 && s->reading_scores[i] < limit &&
            (at < 0 || s->reading_scores[i] < s->reading_scores[at])) {
            at = static_cast<int>(i);
        }
    }
    if (at < 0) {
        return kCodeReject;
    }
    uint8_t code = s->reading_codes[at];
    s->reading_codes[at] = 0;
    return code;
}

// Lower scores are better. A rejected glyph keeps its score, and a best of 255, which stands for
// no readings, can never be below it.
void ScoreImprove(GlyphRecord* g, uint8_t best) {
    if (GlyphCode(g) != kCodeReject && best < g->score) {
        g->score = best;
    }
}

void GlyphAlternatesBuild(RunTables* t, GlyphRecord* g, GlyphFeatureSample* s) {
    RecognitionContext* ctx = Ctx();
    int readings = 0;
    uint8_t best = 255;
    for (size_t i = 0; i < kSampleReadings; ++i) {
        if (s->reading_codes[i] != 0) {
            ++readings;
            best = std::min(best, s->reading_scores[i]);
        }
    }
    // One reading alone offers no alternative, so the glyph keeps its code and at most gets a
    // better score; if it already has a string, one reading is enough to extend it.
    int k = std::max(readings - 1, 0);
    bool had_string = g->alt_offset != 0;
    if (k == 0 && had_string && readings > 0) {
        k = 1;
    }
    if (k == 0) {
        ScoreImprove(g, best);
        return;
    }
    uint8_t* pool = t->alt_pool;
    uint16_t off = GlyphAltsReserve(pool, &ctx->alt_pool_next, g);
    if (off == 0) {
        ScoreImprove(g, best);
        return;
    }
    // The string is rebuilt in place with the new readings in front, so the old one is set aside
    // to be appended after them.
    std::array<uint8_t, kAltStringBytes> old{};
    std::memcpy(old.data(), pool + off, kAltStringBytes);
    pool[off] = 0;
    uint16_t slot = off;
    uint16_t end = static_cast<uint16_t>(off + kAltStringBytes);
    // Readings must score below this limit. A best of 20 gives 68 and a best of 60 gives 120; at
    // 48 both forms give 96, so there is no jump. 255 caps the doubling.
    int limit = std::min(255, best <= kNearBestFrom ? best + kNearBestFrom : 2 * best);
    for (int taken = 0; taken < kAltReadingsTaken && slot < end; ++taken) {
        uint8_t code = SampleReadingTake(s, static_cast<uint16_t>(limit));
        if (code == kCodeReject) {
            break;
        }
        AmbiguityExpand(pool, off, &slot, code);
    }
    // The old alternatives get only the room the new readings left.
    for (size_t i = 0; i < kAltStringBytes && old[i] != 0 && slot < end; ++i) {
        AmbiguityExpand(pool, off, &slot, old[i]);
    }
    uint16_t written = static_cast<uint16_t>(slot - off);
    // Nothing was written, so the bytes overwritten above are put back.
    if (written == 0) {
        std::memcpy(pool + off, old.data(), kAltStringBytes);
    } else if (written == 1 && !had_string) {
        g->code = pool[off];
        pool[off] = 0;
        g->alt_offset = 0;
        // Space goes back to the pool only if this string is the last one reserved; further in,
        // moving alt_pool_next back would hand out strings of other glyphs again.
        if (off + kAltStringBytes == ctx->alt_pool_next) {
            ctx->alt_pool_next = off;
        }
    } else {
        g->code = kCodeSeeAlternates;
        // A string that fills all its bytes has no closing 0, so readers must also stop at
        // kAltStringBytes.
        if (slot < end) {
            pool[slot] = 0;
        }
    }
    ScoreImprove(g, best);
}

}  // namespace

// Orders by falling quality and moves fonts and mean scores along, but not group_marks, so it has
// to run before the groups are formed.
void TriedListSort(TriedFontList* list) {
    for (int i = 0; i < list->count; ++i) {
        for (int j = i + 1; j < list->count; ++j) {
            if (list->qualities[j] > list->qualities[i]) {
                std::swap(list->qualities[i], list->qualities[j]);
                std::swap(list->fonts[i], list->fonts[j]);
                std::swap(list->mean_scores[i], list->mean_scores[j]);
            }
        }
    }
}

void WordTalliesRank(RunTables* t) {
    for (uint16_t w = 0; w < t->word_count; ++w) {
        WordFontEntry& e = t->words[w];
        size_t n = 0;
        while (n < kWordTallyFonts && e.tally_fonts[n] != 0) {
            // The count leads and the old score breaks ties, lower being better: 3 readings with a
            // score of 9 make 3000 + 100 = 3100. The score is overwritten by this rank, so the
            // step may run only once per tally.
            e.tally_scores[n] = e.tally_counts[n] * 1000u + 1000u / (e.tally_scores[n] + 1u);
            ++n;
        }
        for (size_t i = 1; i < n; ++i) {
            for (size_t j = i; j > 0 && e.tally_scores[j] > e.tally_scores[j - 1]; --j) {
                std::swap(e.tally_scores[j], e.tally_scores[j - 1]);
                std::swap(e.tally_fonts[j], e.tally_fonts[j - 1]);
            }
        }
    }
}

// Two fonts land in one group when a word ranks them first and second and the second is close
// enough. Needs the tallies ranked by WordTalliesRank.
void TriedFontsGroup(RunTables* t) {
    TriedFontList* list = t->tried;
    std::fill(list->group_marks, list->group_marks + kTriedFontsMax, uint8_t{0});
    uint32_t g = 1;
    for (uint16_t w = 0; w < t->word_count; ++w) {
        const WordFontEntry& e = t->words[w];
        uint8_t a = 0;
        uint8_t b = 0;
        int first = ListIndexOf(list, e.tally_fonts[0]);
        if (first >= 0) {
            if (list->group_marks[first] == 0) {
                list->group_marks[first] = static_cast<uint8_t>(std::min<uint32_t>(g, 254));
            }
            a = list->group_marks[first];
        }
        int second = ListIndexOf(list, e.tally_fonts[1]);
        // Close means above two thirds of the first: beside 3000 a second of 2001 joins and one of
        // 2000 does not.
        if (second >= 0 && e.tally_scores[1] > e.tally_scores[0] * 2 / 3) {
            if (list->group_marks[second] == 0) {
                list->group_marks[second] = static_cast<uint8_t>(std::min<uint32_t>(g, 254));
            }
            b = list->group_marks[second];
        }
        // The word ties two groups together, so all members of the higher number move to the lower
        // one. The number g is then still free, either unused or just given up, and need not be
        // raised.
        if (a != 0 && b != 0 && a != b) {
            uint8_t keep = std::min(a, b);
            uint8_t gone = std::max(a, b);
            for (int i = 0; i < list->count; ++i) {
                if (list->group_marks[i] == gone) {
                    list->group_marks[i] = keep;
                }
            }
        } else {
            ++g;
        }
    }
}

// The list is sorted by quality, so the first font with the same mark is the best of its group.
// Must run before GroupsAdopt, which gives taken fonts of different groups one common mark. An
// unlisted or ungrouped font yields 0.
uint16_t GroupLeaderGet(const TriedFontList* list, uint16_t font) {
    int at = ListIndexOf(list, font);
    if (at < 0 || list->group_marks[at] == 0) {
        return 0;
    }
    for (int i = 0; i < list->count; ++i) {
        if (list->group_marks[i] == list->group_marks[at]) {
            return list->fonts[i];
        }
    }
    return 0;
}

void WordFontsAssign(RunTables* t) {
    if (t->first != nullptr && t->tried->count > 0) {
        t->first->font_id = t->tried->fonts[0];
    }
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            // A word without an entry in the run's table has no tally to go by and gets font 0.
            WordFontEntry* e = RunWordOf(*t, w);
            w->font_id = e != nullptr ? GroupLeaderGet(t->tried, e->tally_fonts[0]) : 0;
        }
    }
}

// Each round adopts the best font that still has a group number. Its mark becomes kGroupTaken at
// once, so every round uses up a candidate and the loop ends. sel receives the first leader only,
// and only if it comes in negative.
uint16_t GroupsAdopt(RunTables* t, bool vote_decision, int* sel) {
    TriedFontList* list = t->tried;
    uint16_t adopted = 0;
    for (;;) {
        int leader = -1;
        for (int i = 0; i < list->count && leader < 0; ++i) {
            uint8_t mark = list->group_marks[i];
            if (list->qualities[i] > kAdoptQualityAbove && mark != 0 && mark != kGroupTaken) {
                leader = i;
            }
        }
        if (leader < 0) {
            return adopted;
        }
        uint8_t g = list->group_marks[leader];
        list->group_marks[leader] = kGroupTaken;
        if (*sel < 0) {
            *sel = leader;
        }
        // Links need more than seven tenths of the leader's quality: above 700 for a leader at
        // 1000.
        GroupLeaderAdopt(t, leader, g, list->qualities[leader] * 7 / 10, vote_decision);
        ++adopted;
    }
}

void WordFontsUnpinnedClear(RunTables* t) {
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            FontSlot* s = w->font_id != 0 ? SlotOf(w->font_id) : nullptr;
            // The word's group leader was not good enough to be adopted. A font that is in no slot
            // at all keeps its place in the word.
            if (s != nullptr && s->pinned == 0) {
                w->font_id = 0;
            }
        }
    }
}

void FontContinuityMark(int16_t font, int16_t prev_font, uint32_t quality) {
    RecognitionContext* ctx = Ctx();
    FontSlot* a = font != 0 ? SlotOf(static_cast<uint16_t>(font)) : nullptr;
    FontSlot* b = prev_font != 0 ? SlotOf(static_cast<uint16_t>(prev_font)) : nullptr;
    if (a != nullptr && b != nullptr) {
        // A link in either direction counts, since the earlier font may have been adopted as the
        // leader of this one.
        bool linked = LinksHold(a->links, kFontLinks, static_cast<uint16_t>(prev_font)) ||
                      LinksHold(b->links, kFontLinks, static_cast<uint16_t>(font));
        if (font == prev_font || (quality > kLinkedContinuityAbove && linked)) {
            a->continuity = 1;
            b->continuity = 1;
            return;
        }
    }
    // The run did not carry on with the former font, so the marks of all slots in use are cleared;
    // the first slot without a font ends the walk.
    for (size_t i = kFirstFontSlot; i < kFontSlotCount && ctx->font_slots[i].font_id != 0; ++i) {
        ctx->font_slots[i].continuity = 0;
    }
}

// Uses the samples up: the readings taken are zeroed, so a second pass over the same samples would
// find fewer of them.
void RunAlternatesBuild(RunTables* t) {
    RunSampledGlyphsWalk(*t, [&](RELine*, WordRecord*, GlyphRecord* g, GlyphFeatureSample* s) {
        GlyphAlternatesBuild(t, g, s);
    });
}

// Relies on the final group marks and pins, so it has to follow the adoption. Fonts pinned by an
// earlier run stay as well, even if they were not taken this time.
void TriedFontsRelease(RunTables* t) {
    RecognitionContext* ctx = Ctx();
    const TriedFontList* list = t->tried;
    for (int i = 0; i < list->count; ++i) {
        if (list->group_marks[i] == kGroupTaken) {
            continue;
        }
        for (size_t k = kFirstFontSlot; k < kFontSlotCount; ++k) {
            FontSlot& s = ctx->font_slots[k];
            if (s.font_id == static_cast<int16_t>(list->fonts[i]) && s.pinned == 0 &&
                s.block != 0) {
                MemBlockDiscardableSet(s.block, kMemDiscardable);
            }
        }
    }
}

void GlyphExtraRestore(RunTables* t) {
    uint8_t fb[kFeatureBufBytes];
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            // A word without a high size of its own is measured with that of its line.
            uint8_t h = w->high_size != 0 ? w->high_size : l->high_size;
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                if (const GlyphFeatureSample* s = RunSampleOf(*t, g); s != nullptr) {
                    g->extra = s->features[kInkDensityAt];
                    continue;
                }
                // Glyphs without a sample (past the last index, in long
                // words) measure their ink afresh, untrimmed.
                uint16_t r = FeaturesExtractBitmapMemo(g->bitmap, g->bytes_per_row, GlyphHeight(g), h,
                                                   fb, nullptr);
                // If no features could be made, fb holds nothing usable and the density is set to
                // 0.
                g->extra = (r & kFeaturesMade) != 0 ? fb[kInkDensityAt] : 0;
            }
        }
    }
}

// Finds the font that reads well the most glyphs which neither the leader nor its links read well.
// Returns 0 when no such glyph names a font.
uint16_t OtherFontTally(const RunTables& t, uint16_t leader, const uint16_t* links) {
    std::array<uint16_t, kOtherTallyFonts> fonts{};
    std::array<uint32_t, kOtherTallyFonts> counts{};
    for (uint16_t i = 0; i < t.glyph_count; ++i) {
        const GlyphFeatureSample& s = t.samples[i];
        bool served = false;
        for (uint16_t f : s.good_fonts) {
            served = served || (f != 0 && (f == leader || LinksHold(links, kFontLinks, f)));
        }
        if (served) {
            continue;
        }
        for (uint16_t f : s.good_fonts) {
            if (f == 0) {
                continue;
            }
            // Counts sit at the place of their font, filled from the front. Once eight fonts are
            // known, a ninth finds no place and is not counted.
            for (size_t k = 0; k < kOtherTallyFonts; ++k) {
                if (fonts[k] == f) {
                    ++counts[k];
                    break;
                }
                if (fonts[k] == 0) {
                    fonts[k] = f;
                    counts[k] = 1;
                    break;
                }
            }
        }
    }
    uint16_t best = 0;
    uint32_t most = 0;
    for (size_t k = 0; k < kOtherTallyFonts && fonts[k] != 0; ++k) {
        // On equal counts the font met first stays ahead.
        if (counts[k] > most) {
            most = counts[k];
            best = fonts[k];
        }
    }
    return best;
}

void FontGroupsFinish(RunTables* t, bool vote_decision, int16_t prev_font, uint16_t vote_fonts,
                      int16_t* font, uint32_t* quality) {
    RecognitionContext* ctx = Ctx();
    *font = 0;
    *quality = 0;
    ++ctx->ident_count;
    TriedListSort(t->tried);
    WordTalliesRank(t);
    TriedFontsGroup(t);
    WordFontsAssign(t);
    int sel = -1;
    uint16_t adopted = GroupsAdopt(t, vote_decision, &sel);
    if (sel >= 0) {
        *font = static_cast<int16_t>(t->tried->fonts[sel]);
        *quality = t->tried->qualities[sel];
    }
    WordFontsUnpinnedClear(t);
    for (RELine* l = t->first; l != nullptr && l != t->end; l = l->next) {
        // The first line always takes the selected font, replacing the one WordFontsAssign gave
        // it, even when nothing was adopted and the font is 0. Other lines take it only if they
        // have none.
        if (l == t->first || l->font_id == 0) {
            l->font_id = static_cast<uint16_t>(*font);
        }
    }
    // With several groups adopted there is no single font to compare with the previous one, so the
    // continuity marks are left as they are; the same goes for a vote decision without vote fonts.
    if (adopted == 1 && !(vote_decision && vote_fonts == 0)) {
        FontContinuityMark(*font, prev_font, *quality);
    }
    RunAlternatesBuild(t);
    TriedFontsRelease(t);
}

}  // namespace qel
