/*
 * Runs the post-processing of a page from the opening of its context to the release of what it
 * holds. Opening takes the dictionaries, the begin locks the font statistics and starts the arena,
 * and bits in the context's holds record what was taken, so closing works from any stage. Each
 * step walks one block: words are checked in place through one shared work buffer, and emptied
 * words, lines and blocks are unlinked. The step that reaches the last block also runs the
 * page-wide rules, which need the size counters gathered over the whole walk.
 */
#include "postproc/postproc_pass.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "foundation/mem_block.h"
#include "foundation/progress.h"
#include "postproc/dict_main.h"
#include "postproc/figure_codes.h"
#include "postproc/figure_digits.h"
#include "postproc/figure_format.h"
#include "postproc/marks.h"
#include "postproc/postproc_arena.h"
#include "postproc/postproc_context.h"
#include "postproc/postproc_pass_steps.h"
#include "postproc/word_apply.h"
#include "postproc/word_heights.h"
#include "postproc/word_merge.h"

namespace qel {
namespace {

constexpr uint8_t kMarkCountMax = 255;
constexpr uint16_t kShortLeaderGlyphs = 4;
// Larger sizes share this last counter, so a size never indexes past the array.
constexpr uint16_t kSizeCounterLast = kSizeCounters - 1;
// One of these flags is enough to send a word to WordContextCheck instead of the plain rules.
constexpr uint16_t kWordStemCheck = kWordNumeric | kWordVerified | kWordSuspect;
constexpr uint16_t kWordNoJoinKinds = kWordNoHeights | kWordNoHeights2;
constexpr uint8_t kBulletCode = kCodeBullet;
// Together with the clear mask this turns the low four bits of join_field into 1001 and keeps the
// higher bits: 0x0006 becomes 0x0009.
constexpr uint16_t kJoinBulletSet = 0x0009;
constexpr uint16_t kJoinBulletClear = 0x0006;
// An exclusive limit: a run of four still counts, a run of five does not.
constexpr size_t kStemRunMax = 5;
// The main dictionary's sections: kept in memory for the run, discardable
// again after it.
constexpr uint16_t kSectionKeep = kMemKeep;
constexpr uint16_t kSectionDiscardable = kMemDiscardable;

bool SectionsUsable(const DictDescriptor* d) {
    return d != nullptr && d->sections_loaded != 0;
}

// Marks the sections of every main dictionary with flags; answers the first
// failure (the rest are still marked).
Status SectionsMark(uint16_t flags) {
    Status first = kOk;
    for (DictDescriptor* d = ProoferStateGet()->first; d != nullptr; d = d->next) {
        if (!SectionsUsable(d)) {
            continue;
        }
        // A zero handle stands for no section and counts as success.
        for (MemHandleId h : d->sections) {
            Status st = h != 0 ? MemHandleDiscardableSet(h, flags) : kOk;
            first = first != kOk ? first : st;
        }
    }
    return first;
}

// Reads back every section whose contents were dropped and keeps them all in
// memory for the run.
Status SectionsPin() {
    for (DictDescriptor* d = ProoferStateGet()->first; d != nullptr; d = d->next) {
        if (!SectionsUsable(d)) {
            continue;
        }
        for (size_t k = 0; k < kDictSectionCount; ++k) {
            std::span<const uint8_t> section;
            // Locking is what brings dropped contents back, so it comes before the section is
            // marked as kept.
            Status st = DictSectionLock(d, k, &section);
            if (st != kOk) {
                // A section that cannot be locked is one memory could not hold.
                return st == kDictSectionUnavailable ? kMemOutOfMemory : st;
            }
            // The lock is given up at once: for the run it is the keep flag that holds the
            // section, not a lock count.
            DictSectionUnlock(d, k);
            st = MemHandleDiscardableSet(d->sections[k], kSectionKeep);
            if (st != kOk) {
                // Sections handled before the failure stay marked as kept; PostProcOpen turns them
                // back.
                return st;
            }
        }
    }
    return kOk;
}

// Locks both blocks or neither: when the index cannot be locked, the entries are unlocked again
// before the failure is answered.
Status UserDictLock(ProoferState* p) {
    void* entries = nullptr;
    Status st = MemHandleLock(p->user_entries_handle, 0, &entries);
    if (st != kOk) {
        return st;
    }
    void* index = nullptr;
    st = MemHandleLock(p->user_index_handle, 0, &index);
    if (st != kOk) {
        MemHandleUnlock(p->user_entries_handle);
    }
    return st;
}

// The second block is unlocked even when the first fails, and the first failure is the one
// answered.
Status UserDictUnlock(ProoferState* p) {
    Status a = MemHandleUnlock(p->user_index_handle);
    Status b = MemHandleUnlock(p->user_entries_handle);
    return a != kOk ? a : b;
}

// Unlinks a word from its line (the caller holds the link to it).
void WordUnlink(RELine* line, WordRecord** link) {
    // Afterwards the link names the word that followed, so a walk holding it goes on without
    // moving. The record itself is not freed here.
    WordRecord* w = *link;
    *link = w->next;
    if (line->word_count > 0) {
        --line->word_count;
    }
}

bool WordIsOneReject(const WordRecord* w) {
    return w->first_glyph != nullptr && w->first_glyph->next == nullptr &&
           GlyphCode(w->first_glyph) == kCodeReject;
}

// The word's continuation: the next word of its line, or the first word of
// the next line when it has glyphs.
WordRecord* NextWordOf(const WordRecord* w, const RELine* line) {
    // Within a line the next word is taken even without glyphs, which is why WordStep first cuts
    // such a word out.
    if (w->next != nullptr) {
        return w->next;
    }
    if (line->next != nullptr && line->next->first_word != nullptr &&
        line->next->first_word->first_glyph != nullptr) {
        return line->next->first_word;
    }
    return nullptr;
}

// A dotted leader: a short one counts as marks and goes, a longer one stays
// as periods. Answers true when the word was unlinked.
bool LeaderTreat(REBlock* block, RELine* line, WordRecord** link) {
    WordRecord* w = *link;
    // Three periods become three marks and the word goes; four periods stay as a word.
    if (w->glyph_count < kShortLeaderGlyphs) {
        // The sum is formed in 32 bits and capped before it goes back into a byte: 253 marks and 3
        // more give 255, where a plain byte sum would wrap to 0.
        block->mark_count =
            static_cast<uint8_t>(std::min<uint32_t>(uint32_t{block->mark_count} + w->glyph_count,
                                                    kMarkCountMax));
        WordUnlink(line, link);
        return true;
    }
    w->flags = static_cast<uint16_t>(w->flags & ~kWordSuspect);
    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
        GlyphCodeSet(g, '.');
        g->score = 0;
        g->flags = 0;
    }
    return false;
}

// The buffer takes the word's font and size when they changed.
void BufferMeasure(PostProcContext* c, WordWorkBuffer* b, WordRecord* w) {
    // The heights in the buffer belong to the first word of a stretch with the same font and size;
    // later words of that stretch reuse them.
    if (w->font_id == b->measured_font && w->size == b->measured_size) {
        return;
    }
    b->measured_font = w->font_id;
    b->measured_size = w->size;
    b->cap_height = w->high_size;
    b->x_height = w->low_size;
    // The running cap height was gathered for the previous font or size and must not weigh on the
    // new one.
    b->run_cap = 0;
    b->run_cap_weight = 0;
    DigitHeightMeasure(w, c);
}

// The rules of a word that needs no context check: hyphenation with its
// continuation, heights and case, bullets, the character rules.
void WordRulesApply(PostProcContext* c, WordWorkBuffer* b, RELine* line, WordRecord* w,
                    WordRecord* next) {
    if ((w->flags & kWordContinues) != 0) {
        // A hyphenation needs the flag on both halves. If the second half lacks it or there is no
        // next word, the first half loses its flag and is treated as a whole word.
        if (next != nullptr && (next->flags & kWordContinues) != 0) {
            // kWorkTookNext later becomes skip_next in WordStep, so the walk passes over the
            // continuation, even when it opens the next line.
            b->flags |= kWorkHyphenJoin | kWorkTookNext;
            next->flags = static_cast<uint16_t>(next->flags & ~kWordContinues);
        } else {
            w->flags = static_cast<uint16_t>(w->flags & ~kWordContinues);
        }
    }
    WordHeightProfileMeasure(c, b, w);
    int capitals = 0;
    int smalls = 0;
    WordCaseVote(c, b, &capitals, &smalls);
    // A tie, including no votes at all, does not count as capitals; kWorkVotes below still records
    // that the vote was taken.
    if (capitals > smalls) {
        b->flags |= kWorkCaps;
    }
    b->flags |= kWorkVotes;
    // A bullet needs text beside it, hence at least two words in the line, and it must be in the
    // first word checked or be a word of one glyph.
    if (line->word_count >= 2 && ((b->flags & kWorkLineFirst) != 0 || w->glyph_count == 1) &&
        w->first_glyph != nullptr) {
        GlyphRecord* g = w->first_glyph;
        if (BulletCheck(GlyphCode(g), w, b, c) == kBulletCode) {
            GlyphCodeSet(g, kBulletCode);
            // A bullet that is a whole word needs no join mark; one that opens a longer word gets
            // its bits in join_field.
            if (w->glyph_count > 1) {
                w->join_field =
                    static_cast<uint16_t>((w->join_field | kJoinBulletSet) & ~kJoinBulletClear);
            }
        }
    }
    WordCharRulesApply(b, c, w);
    b->prev_word = w;
}

// One word of the second walk. Answers true when the word was unlinked.
bool WordStep(PostProcContext* c, REBlock* block, RELine* line, WordRecord** link) {
    WordRecord* w = *link;
    WordWorkBuffer* b = c->wbuf;
    // Counted before the early returns, so leaders, empty words and skipped continuations enter
    // the size counters too. Sizes 40 and 90 both go to the last one.
    ++c->size_counts[std::min<uint16_t>(w->size, kSizeCounterLast)];
    if ((w->flags & kWordLeader) != 0) {
        return LeaderTreat(block, line, link);
    }
    if (w->first_glyph == nullptr) {
        // Read before the unlinking: a ban on joining carried by an empty word passes to the word
        // that takes its place.
        bool hand_on = (w->flags & kWordNeverJoin) != 0;
        WordUnlink(line, link);
        if (hand_on && *link != nullptr) {
            (*link)->flags |= kWordNeverJoin;
        }
        return true;
    }
    // The previous word already took this one as its continuation. The mark is cleared here, so it
    // is good for one word, and it survives a change of line.
    if (c->skip_next != 0) {
        c->skip_next = 0;
        return false;
    }
    // A following word without glyphs stays out of the check and goes back
    // in place afterwards.
    WordRecord* cut = nullptr;
    // One empty word is bridged so that the checks see the word behind it. The line's word count
    // stays as it is, because the word returns before the step ends.
    if (w->next != nullptr && w->next->first_glyph == nullptr) {
        cut = w->next;
        w->next = cut->next;
    }
    WordRecord* next = NextWordOf(w, line);
    // Doubt about the second half spreads to the first: the word becomes suspect, gives up its
    // hyphenation and so goes to the context check below.
    if ((w->flags & kWordSuspect) == 0 && (w->flags & kWordContinues) != 0 && next != nullptr &&
        (next->flags & kWordSuspect) != 0) {
        w->flags = static_cast<uint16_t>((w->flags | kWordSuspect) & ~kWordContinues);
    }
    // Joining is withdrawn when either of the two words is of a kind that takes no part in it.
    if ((w->flags & kWordJoinable) != 0 &&
        ((w->flags & kWordNoJoinKinds) != 0 ||
         (next != nullptr && (next->flags & kWordNoJoinKinds) != 0))) {
        w->flags = static_cast<uint16_t>(w->flags & ~kWordJoinable);
    }
    b->word = w;
    b->next_word = next;
    // The measuring has to precede the tests below, which read the buffer's heights for this word.
    BufferMeasure(c, b, w);
    WordTailedRoundsFix(c, w);
    WordSlashSevensFix(c, w);
    WordStemBowlsFix(c, w);
    // A set flag or a doubtful shape leads to the context check; a word with neither gets the
    // character rules. The cheap flag test comes first and spares the glyph walks.
    if ((w->flags & kWordStemCheck) != 0 || WordHasStemRun(w) || WordOpensWithSign(w) ||
        WordHasInnerCapital(w) || WordHasBrokenLetter(c, b, w) || WordEndsInDescendingSign(b, w)) {
        WordContextCheck(c, b, w, block);
    } else {
        if ((w->flags & kWordNumeric) == 0) {
            WordNumberLookalikesFix(w);
        }
        WordRulesApply(c, b, line, w, next);
    }
    WordDescendingSignEndFix(b, w);
    WordSentenceInitialIFix(b->prev_word, w);
    // The word's checks may have made digits of the letters beside a 7.
    WordSlashSevensFix(c, w);
    // Taken from the flags before they are cleared on the next line; in the other order the
    // continuation would be checked a second time.
    c->skip_next = (b->flags & kWorkTookNext) != 0 ? 1 : 0;
    // Clearing also ends kWorkLineFirst. Leaders, empty words and skipped words return earlier, so
    // the mark stays for the first word of the line that is really checked.
    b->flags = 0;
    b->dict_words = 0;
    if (cut != nullptr) {
        // The empty word goes back directly behind w, whatever the checks have linked there
        // meanwhile.
        cut->next = w->next;
        w->next = cut;
    }
    return false;
}

// The word the walk goes on after: a check that split its word leaves the
// buffer on the last part, and the parts are not checked again.
WordRecord* PartsLast(WordRecord* w, WordRecord* held) {
    // The search runs forward from w. When the buffer's word is not found there, the walk simply
    // goes on behind w.
    for (WordRecord* x = w; x != nullptr; x = x->next) {
        if (x == held) {
            return held;
        }
    }
    return w;
}

// The block's lines: their words split at wide gaps, then every word checked.
void BlockWalk(PostProcContext* c, REBlock* block) {
    // This first walk finishes the whole block before any word is checked, because NextWordOf
    // looks into the next line, whose words must already be split and have their fields cleared.
    for (RELine* line = block->first_line; line != nullptr; line = line->next) {
        c->line = line;
        WordGapSplit(c, line);
        for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
            w->ink_density = 0;
            w->join_field = 0;
        }
    }
    WordWorkBuffer* b = c->wbuf;
    b->bullet = 0;
    // Stays set until a line is kept, so a line that is removed does not use up the mark.
    c->first_line = 1;
    // Holding the link instead of the line lets a line be removed without a pointer to the one
    // before it.
    RELine** line_link = &block->first_line;
    while (*line_link != nullptr) {
        RELine* line = *line_link;
        c->line = line;
        c->line_high = line->high_size;
        c->line_low = line->low_size;
        b->flags = kWorkLineFirst;
        b->prev_word = nullptr;
        WordRecord** link = &line->first_word;
        while (*link != nullptr) {
            WordRecord* w = *link;
            // The walk moves on only when the word is still in its place. After an unlinking, or
            // when a check put another record there, the same link is read again.
            if (!WordStep(c, block, line, link) && *link == w) {
                link = &PartsLast(w, b->word)->next;
            }
        }
        LineSiblingCodesFix(line);
        // A line goes when it has no words left or a single word of a single reject glyph; a
        // reject beside another word stays.
        if (line->first_word == nullptr ||
            (line->first_word->next == nullptr && WordIsOneReject(line->first_word))) {
            *line_link = line->next;
            if (block->line_count > 0) {
                --block->line_count;
            }
            // The link already names the following line, so it must not be advanced.
            continue;
        }
        c->first_line = 0;
        line_link = &line->next;
    }
}

// After the last block: the page-wide rules and the final dictionary pass.
Status PageRulesRun(REPage* page, PostProcContext* c) {
    // A failure in the merging or in the dictionary pass ends the rules there, with the
    // corrections made so far left on the page.
    GlyphGroupsCaseApply(c);
    MarkVotePass(c);
    Status st = WordMergeRulesApply(page, c);
    if (st != kOk) {
        return st;
    }
    st = PageWordsDictCheck(c, page, SizeThresholdGet(c->size_counts));
    if (st != kOk) {
        return st;
    }
    SentencePeriodCheck(page, c);
    StopBeforeCapitalCheck(page);
    // The page's checks may have read some digits of figures back as the
    // letters of their shape.
    (void)PageFigureDigitsRead(c, page, false);
    NumberSeparatorsCheck(page);
    (void)PageNumberFormatApply(page);
    (void)PageCodeCapitalsApply(page);
    return kOk;
}

}  // namespace

bool WordHasStemRun(const WordRecord* word) {
    size_t run = 0;
    bool stem = false;
    // Closes a run and starts afresh in one call, so the loop and the end of the word judge runs
    // alike. In "a-I" the hyphen closes "a", which has no stem, and the end of the word closes
    // "I", which has one.
    auto run_end = [&]() {
        bool found = run > 0 && run < kStemRunMax && stem;
        run = 0;
        stem = false;
        return found;
    };
    for (const GlyphRecord* g = word->first_glyph; g != nullptr; g = g->next) {
        uint8_t code = GlyphCode(g);
        if (IsAlnum(code) || code == '!') {
            ++run;
            stem = stem || code == 'I' || code == '1' || code == 'l' || code == '!';
        } else if (run_end()) {
            return true;
        }
    }
    // The last run has no character behind it to close it.
    return run_end();
}

Status PostProcOpen(PostProcContext** out) {
    *out = nullptr;
    PostProcContext* c = nullptr;
    Status st = PostProcContextCreate(&c);
    if (st != kOk) {
        return st;
    }
    st = SectionsPin();
    if (st != kOk) {
        // The hold bit is not set yet, so PostProcClose would leave the sections already kept as
        // they are; they are turned back by hand.
        SectionsMark(kSectionDiscardable);
        PostProcContextDestroy(c);
        return st;
    }
    // Each bit is set right after its resource is taken, so PostProcClose never gives back
    // something that was not acquired.
    c->holds |= kRunHoldsSections;
    ProoferState* p = ProoferStateGet();
    if ((p->flags & kProoferUserLoaded) == 0) {
        // Without a user dictionary the bounds are zeroed so that none from an earlier one remain.
        std::memset(p->bounds, 0, sizeof p->bounds);
    } else {
        st = UserDictLock(p);
        if (st != kOk) {
            // The sections' bit is set and the user dictionary's is not, so this gives back just
            // the sections and destroys the context.
            PostProcClose(c);
            return st;
        }
        c->holds |= kRunHoldsUserDict;
    }
    *out = c;
    return kOk;
}

Status PostProcPassBegin(REPage* page, MemHandleId font_stats, GlyphGroup* glyph_groups,
                         PostProcContext* c) {
    if (c == nullptr) {
        return kOk;
    }
    PostProcPageTablesBuild(c, page);
    uint16_t blocks = 0;
    for (const REBlock* b = page != nullptr ? page->first_block : nullptr; b != nullptr;
         b = b->next) {
        ++blocks;
    }
    c->region_count = blocks;
    c->regions_done = 0;
    if (blocks == 0) {
        // With this status the first step answers that the pass is done. Neither the statistics
        // table nor the arena is taken for such a page.
        c->pass_status = kPostProcNoRegions;
        ProgressEventPost(kEventPostProcBegin, c, nullptr);
        return kOk;
    }
    c->block = page->first_block;
    c->last_kept_block = nullptr;
    // Figures read through the page's own digits before the words are
    // checked, so the checks see them as figures.
    PostProcPageSet(c, page);
    (void)PageFigureDigitsRead(c, page, true);
    c->digit_metrics = nullptr;
    std::fill(std::begin(c->size_counts), std::end(c->size_counts), uint16_t{0});
    // Zeroing also drops the font and size that BufferMeasure compares with, so no heights carry
    // over from earlier use.
    std::memset(c->wbuf, 0, sizeof(*c->wbuf));
    c->wbuf->shape_switch = 1;
    c->wbuf->min_length = 1;
    c->glyph_groups = glyph_groups;
    c->font_stats_handle = font_stats;
    void* stats = nullptr;
    Status st = MemHandleLock(font_stats, 0, &stats);
    if (st != kOk || stats == nullptr) {
        // A lock that succeeds without an address is reported as lack of memory. The status is
        // kept in the context, so later steps do no work.
        c->pass_status = st != kOk ? st : kMemOutOfMemory;
        return c->pass_status;
    }
    c->font_stats = static_cast<FontStatsEntry*>(stats);
    c->holds |= kRunHoldsFontStats;
    // If the arena cannot be started the statistics table stays locked; its bit is set, and the
    // close unlocks it.
    st = PostProcArenaInit();
    if (st != kOk) {
        c->pass_status = st;
        return st;
    }
    c->holds |= kRunHoldsArena;
    c->skip_next = 0;
    ProgressEventPost(kEventPostProcBegin, c, nullptr);
    return kOk;
}

Status PostProcPassStep(REPage* page, PostProcContext* c) {
    if (c == nullptr || page == nullptr || c->pass_status != kOk || c->block == nullptr) {
        return kPostProcPassDone;
    }
    PostProcPageSet(c, page);
    REBlock* block = c->block;
    c->block_flags = block->flags;
    BlockWalk(c, block);
    // Read after the walk and before the block may be unlinked, since both the list and the next
    // step depend on it.
    REBlock* next = block->next;
    if (block->first_line == nullptr) {
        // Without a kept block before it, the emptied block is the head of the page's list.
        if (c->last_kept_block != nullptr) {
            c->last_kept_block->next = next;
        } else {
            page->first_block = next;
        }
        if (page->block_count > 0) {
            --page->block_count;
        }
    } else {
        c->last_kept_block = block;
    }
    c->block = next;
    Status answer = kOk;
    if (next == nullptr) {
        // Set before the page rules run: if they fail, the error is answered once and later steps
        // report the end.
        c->pass_status = kPostProcPassDone;
        Status st = PageRulesRun(page, c);
        answer = st != kOk ? st : kPostProcPassDone;
    }
    ++c->regions_done;
    // The total dates from the begin, so removed blocks count as done too: two steps on a page of
    // four give 0.5.
    double fraction = c->region_count != 0
                          ? static_cast<double>(c->regions_done) / c->region_count
                          : 1.0;
    ProgressEventPost(kEventPostProcStep, c, &fraction);
    return answer;
}

Status PostProcPassEnd(REPage* /*page*/, PostProcContext* c) {
    // Posted first, because the close destroys the context that the event carries.
    ProgressEventPost(kEventPostProcEnd, c, nullptr);
    return PostProcClose(c);
}

Status PostProcClose(PostProcContext* c) {
    if (c == nullptr) {
        return kOk;
    }
    // Each release is attempted even after an earlier one failed, and the first failure is kept
    // for the answer.
    Status first = kOk;
    if ((c->holds & kRunHoldsSections) != 0) {
        first = SectionsMark(kSectionDiscardable);
    }
    if ((c->holds & kRunHoldsUserDict) != 0) {
        Status st = UserDictUnlock(ProoferStateGet());
        first = first != kOk ? first : st;
    }
    if ((c->holds & kRunHoldsFontStats) != 0) {
        // The handle is read from the context, which is why the context is destroyed last.
        Status st = MemHandleUnlock(c->font_stats_handle);
        c->font_stats = nullptr;
        first = first != kOk ? first : st;
    }
    if ((c->holds & kRunHoldsArena) != 0) {
        PostProcArenaFree();
    }
    c->holds = 0;
    PostProcContextDestroy(c);
    return first;
}

}  // namespace qel
