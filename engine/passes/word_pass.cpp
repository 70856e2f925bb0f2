// Pass 2 over the recognition page: the cursor walks block by block, line by
// line and word by word, reads again the doubtful and short words (at most
// two per step), and then runs the eight page steps, one per step: sample
// verification, sample relabelling, word re-segmentation (repeated while it
// has more to do), release of the font set with the font vote for rejects,
// point size, dominant font, bold weight, removal of noise text with the
// adaptive re-recognition, the image agreement and the page's own glyph
// templates. The end empties the page's font slots, so the
// next page starts from free slots.
#include <algorithm>

#include "analysis/scratch_pool.h"
#include "classifier/class_tree_cache.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_samples.h"
#include "classifier/handle_blocks.h"
#include "classifier/page_records.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognizer.h"
#include "classifier/word_seg_entries.h"
#include "foundation/mem_block.h"
#include "foundation/mem_heap.h"
#include "foundation/progress.h"
#include "passes/alternate_words.h"
#include "passes/code_images.h"
#include "passes/figure_glyphs.h"
#include "passes/image_agreement.h"
#include "passes/italic_reread.h"
#include "passes/letter_bars.h"
#include "passes/letter_forks.h"
#include "passes/letter_fragments.h"
#include "passes/letter_stems.h"
#include "passes/near_miss_words.h"
#include "passes/open_foot.h"
#include "passes/page_step_switches.h"
#include "passes/page_templates.h"
#include "passes/pass_blocks.h"
#include "passes/pass_frame.h"
#include "passes/pass_steps.h"
#include "passes/sign_agreement.h"
#include "passes/unknowns_retry.h"
#include "passes/word_ligatures.h"
#include "passes/word_recognize.h"
#include "postproc/postproc_arena.h"

namespace qel {
namespace {

constexpr uint16_t kBlockSkipRest = 0x0008;
constexpr uint16_t kWordSuspect = 0x0080;
constexpr uint16_t kShortWordGlyphs = 4;
constexpr uint8_t kMinLineHigh = 9;
constexpr uint32_t kMinLinePoints = 24;  // lineHighSize x 72 / k above this
constexpr uint16_t kDefaultHeightDivisor = 30;
constexpr uint16_t kMemoryCheckBlocks = 8;
constexpr uint8_t kStepResegment = 3;
constexpr uint8_t kStepFontSetRelease = 4;
constexpr uint8_t kStepPointSize = 5;
constexpr uint8_t kStepDominantFont = 6;
constexpr uint8_t kStepWeight = 7;
constexpr uint8_t kStepGarbage = 8;
constexpr uint16_t kFontVoteInPageStep = 2;
constexpr uint16_t kGarbageModePage = 1;
constexpr uint8_t kSampleCodeM = 'm';
constexpr uint8_t kSampleCodeSingle = 127;

// Memory found short keeps the class trees from staying locked for the pass;
// once fonts failed to load the trees are released without trying again.
void MemoryShortCheck(RecognitionContext* ctx) {
    if (ctx->font_load_failed == 0) {
        if (MemoryAvailableCheck(kMemoryCheckBlocks) != 0) {
            return;
        }
        ctx->font_load_failed = 1;
    }
    ClassTreesRelease();
}

// Step 3 of the begin: the failing call's status, what came before it stays
// for WordPassEnd.
Status PassBlocksTake(RecognitionContext* ctx) {
    Status st = RecognizerTablesLock(ctx);
    if (st != kOk) {
        return st;
    }
    MemoryShortCheck(ctx);
    ScratchFrame* mark = nullptr;
    if ((st = ScratchMark(nullptr, &mark)) != kOk) {
        return st;
    }
    ctx->scratch = mark;
    if ((st = PassBlockTake(kCandidateListBytes, &ctx->candidates_handle, &ctx->candidates)) !=
            kOk ||
        (st = PassBlockTake(kCandidateListBytes, &ctx->candidates2_handle, &ctx->candidates2)) !=
            kOk) {
        return st;
    }
    if ((st = PostProcArenaInit()) != kOk) {
        ctx->post_proc_arena_failed = 1;
        return st;
    }
    if ((st = LinkedFontBlockTake(ctx)) != kOk ||
        (st = PassBlockTake(static_cast<uint32_t>(kSegEntriesKept * sizeof(WordSegEntry)),
                            &ctx->seg_entries_handle, &ctx->seg_entries)) != kOk) {
        return st;
    }
    return PassBlockTake(kFeatureBufBytes, &ctx->feature_buf_handle, &ctx->feature_buf);
}

// The block's segmentation counts join the page's sums, which stop at
// 65,535.
void PageSegSumsAdd(RecognitionContext* ctx) {
    ctx->page_seg_tries = static_cast<uint16_t>(
        std::min<uint32_t>(uint32_t{ctx->page_seg_tries} + ctx->block_seg_tries, UINT16_MAX));
    ctx->page_seg_hard = static_cast<uint16_t>(
        std::min<uint32_t>(uint32_t{ctx->page_seg_hard} + ctx->block_seg_hard, UINT16_MAX));
}

bool WordWanted(const REPage* page, const RecognitionContext* ctx, const WordRecord* w,
                uint16_t k) {
    const auto* block = static_cast<const REBlock*>(ctx->cur_block);
    bool doubtful = (w->flags & kWordSuspect) != 0 || w->glyph_count < kShortWordGlyphs ||
                    WordHoldsRunTogetherReading(page, w);
    bool left_alone = (w->flags & (kWordNoReread | kWordDottedLeader)) != 0;
    bool big_enough =
        uint32_t{ctx->line_high_size} * 72 / k > kMinLinePoints || ctx->line_high_size > kMinLineHigh;
    return doubtful && !left_alone && big_enough && ctx->pass_ready != 0 &&
           (block == nullptr || (block->flags & kBlockSkipRest) == 0);
}

// The word in hand takes the line's sizes and font where it has none, or
// gives its own to the words after it.
void WordTakeLineState(RecognitionContext* ctx, WordRecord* w) {
    if (w->high_size == 0) {
        w->high_size = ctx->line_high_size;
        w->low_size = ctx->line_low_size;
    } else {
        ctx->line_high_size = w->high_size;
        ctx->line_low_size = w->low_size;
    }
    if (w->font_id == 0 || w->font_id >= ctx->set_count) {
        if (ctx->cur_font_id == 0) {
            ctx->cur_font_id = FontDominantGet();
        }
        w->font_id = ctx->cur_font_id;
    } else {
        ctx->cur_font_id = w->font_id;
    }
}

// The words of the page: answers true when they are done (the page steps
// come next), false when this call ends with words left.
bool WordsStep(REPage* page, RecognitionContext* ctx) {
    uint16_t k = static_cast<uint16_t>(page->y_dpi / 10);
    if (k == 0) {
        k = kDefaultHeightDivisor;
    }
    int sent = 0;
    for (;;) {
        auto* word = static_cast<WordRecord*>(ctx->cur_word);
        if (word != nullptr) {
            ctx->cur_word = word->next;
        } else if (ctx->next_line != nullptr) {
            PassNextLine(ctx);
            ++ctx->pass_steps_done;
        } else if (ctx->next_block == nullptr) {
            PageSegSumsAdd(ctx);
            ctx->block_seg_tries = 0;
            ctx->block_seg_hard = 0;
            WordRecognizeBlockHardGlyphsSet(0);
            return true;
        } else {
            if (PassNextBlock(ctx) == kPassEmptyBlock) {
                return false;
            }
            ++ctx->pass_steps_done;
        }
        word = static_cast<WordRecord*>(ctx->cur_word);
        if (word == nullptr) {
            return false;
        }
        WordTakeLineState(ctx, word);
        ItalicWordReread(page, ctx, word);
        if (WordWanted(page, ctx, word, k)) {
            WordRecognize(page, word, static_cast<uint16_t>(ctx->options + kOptionWordPass));
            ++ctx->words_reread;
            if (++sent == kWordsPerStep) {
                return false;
            }
        }
    }
}

}  // namespace

void FontSlotsEmpty(RecognitionContext* ctx) {
    FontSlotStatsHandOver();
    for (size_t i = 0; i < kFontSlotCount; ++i) {
        FontSlot& s = ctx->font_slots[i];
        if (s.width_stats_handle != 0) {
            MemHandleUnlockFree(s.width_stats_handle);
            s.width_stats_handle = 0;
            s.width_stats = nullptr;
        }
        if (i >= kFirstFontSlot && s.font_id != 0) {
            FontSlotFree(&s);
            s.age = 0;
            s.tried = 0;
            s.head_byte = 0;
            s.adoptions = 0;
            s.linkings = 0;
        }
    }
}

namespace {

// The block's byte of badly gone splits, as a share of its glyphs. Result
// building counts this byte among the block's bad glyphs when it decides
// whether a block is text or a picture, so it must weigh as glyphs do: a
// share of the few splits judged would let one failed split turn a block
// of two hundred well-read glyphs into a picture.
uint8_t HardSplitPercent(const RecognitionContext* ctx, const REBlock* block) {
    // Glyphs, not splits: a glyph whose every split went badly weighs one.
    const uint16_t hard = WordRecognizeBlockHardGlyphs();
    if (ctx->block_seg_tries == 0 || hard == 0) {
        return 0;
    }
    uint32_t glyphs = 0;
    for (const RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            glyphs += w->glyph_count;
        }
    }
    if (glyphs == 0) {
        return 100;
    }
    return static_cast<uint8_t>(std::min<uint32_t>(uint32_t{hard} * 100 / glyphs, 100));
}

}  // namespace

void PassNextLine(RecognitionContext* ctx) {
    auto* line = static_cast<RELine*>(ctx->next_line);
    if (line == nullptr) {
        return;
    }
    ctx->cur_word = line->first_word;
    if (line->font_id != 0 && line->font_id < ctx->set_count) {
        ctx->cur_font_id = line->font_id;
    }
    ctx->line_high_size = line->high_size;
    ctx->line_low_size = line->low_size;
    ctx->cur_line = line;
    ctx->next_line = line->next;
}

Status PassNextBlock(RecognitionContext* ctx) {
    auto* current = static_cast<REBlock*>(ctx->cur_block);
    auto* next = static_cast<REBlock*>(ctx->next_block);
    if (current != nullptr && current->next == next) {
        current->mismatch_percent = HardSplitPercent(ctx, current);
        PageSegSumsAdd(ctx);
    }
    ctx->block_seg_tries = 0;
    ctx->block_seg_hard = 0;
    WordRecognizeBlockHardGlyphsSet(0);
    if (next == nullptr) {
        return kPassEmptyBlock;
    }
    ctx->next_line = next->first_line;
    ctx->cur_block = next;
    ctx->next_block = next->next;
    if (ctx->next_line == nullptr) {
        ctx->cur_word = nullptr;
        return kPassEmptyBlock;
    }
    PassNextLine(ctx);
    return kOk;
}

uint16_t PageStepRun(REPage* page, RecognitionContext* ctx) {
    if (ctx->page_step == kPageStepFirst || ctx->page_step == kPageStepFirst + 1 ||
        ctx->page_step == kStepGarbage) {
        PageWorkPageMeasure(page, ctx->page_step);
    }
    switch (ctx->page_step) {
        case kPageStepFirst:
            if (PageStepSwitchesGet().sample_verify) {
                SampleVerifyPass(page);
            }
            return 0;
        case kPageStepFirst + 1:
            if (PageStepSwitchesGet().sample_relabel) {
                SampleRelabelPass(page);
            }
            return 0;
        case kStepResegment: {
            const uint16_t more = WordResegmentPass(page);
            if (more == 0 && PageStepSwitchesGet().ligatures) {
                LigatureReadPass(page);
            }
            return more;
        }
        case kStepFontSetRelease:
            FontSetRelease(ctx->font_set_font, ctx->cur_font_slot);
            ctx->font_set_font = 0;
            if (ctx->degraded != 0) {
                UnknownGlyphsFontVote(page, kFontVoteInPageStep);
            }
            return 0;
        case kStepPointSize:
            ctx->point_size_result = PointSizeEstimate(page);
            return 0;
        case kStepDominantFont:
            ctx->dominant_font = FontDominantGet();
            return 0;
        case kStepWeight:
            WordWeightClassify(page, ctx->point_size_result, ctx->dominant_font);
            return 0;
        case kStepGarbage:
            GarbageTextRemove(page, kGarbageModePage);
            LetterFragmentsDrop(page);
            if (ctx->degraded != 0 && PageStepSwitchesGet().unknown_retry) {
                UnknownGlyphsRetry(page);
            }
            SampleGroupsCompact();
            if (PageStepSwitchesGet().adaptive_recognize) {
                AdaptiveRecognizePass(page);
            }
            if (PageStepSwitchesGet().image_agreement) {
                ImageAgreementPass(page);
                CodeImagesPass(page);
                SignAgreementPass(page);
                LetterForksPass(page);
                LetterStemsPass(page);
                OpenFootPass(page);
                LetterBarsPass(page);
                FigureGlyphsPass(page);
            }
            if (PageStepSwitchesGet().page_templates) {
                PageTemplatesPass(page);
                NearMissWordsPass(page);
                AlternateWordsPass(page);
            }
            return 0;
        default:
            return 0;
    }
}

void FontSetStamp() {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || ctx->font_slots == nullptr) {
        return;
    }
    uint16_t slot = FontSlotFind(static_cast<int16_t>(ctx->cur_font_id));
    if (slot == 0) {
        return;
    }
    FontSlot& s = ctx->font_slots[slot];
    s.age = ctx->font_age;
    for (uint16_t link : s.links) {
        uint16_t held = link != 0 ? FontSlotFind(static_cast<int16_t>(link)) : 0;
        if (held != 0) {
            ctx->font_slots[held].age = ctx->font_age;
            MemBlockDiscardableSet(ctx->font_slots[held].block, kMemKeep);
        }
    }
}

void* FontSetSelect(int16_t font, uint16_t* slot) {
    *slot = 0;
    RecognitionContext* ctx = RecognizerContextGet();
    if (font < 1 || ctx == nullptr || ctx->font_slots == nullptr) {
        return nullptr;
    }
    ctx->font_age = FontSlotAgesRebase();
    FontSetStamp();
    void* block = FontAcquire(font, slot);
    if (block == nullptr) {
        return nullptr;
    }
    int16_t ids[8] = {};
    void* blocks[8] = {};
    ctx->font_set_stats = FontLinksCollect(font, ids, blocks);
    for (int i = 0; i < 8; ++i) {
        ctx->linked_font_stat_ids[i] = static_cast<uint16_t>(ids[i]);
        ctx->linked_font_stats[i] = blocks[i];
    }
    if (ctx->linked_font_blocks != nullptr) {
        const FontSlot& own = ctx->font_slots[*slot];
        for (int i = 0; i < kLinkedFonts; ++i) {
            ctx->linked_font_blocks[i] = nullptr;
            ctx->linked_font_slots[i] = 0;
            auto link = static_cast<int16_t>(own.links[i]);
            if (link >= 1 && link < static_cast<int32_t>(ctx->set_count)) {
                uint16_t linked_slot = 0;
                ctx->linked_font_blocks[i] = FontAcquire(link, &linked_slot);
                ctx->linked_font_slots[i] =
                    ctx->linked_font_blocks[i] != nullptr ? linked_slot : 0;
            }
        }
    }
    return block;
}

void FontSetRelease(int16_t font, uint16_t slot) {
    RecognitionContext* ctx = RecognizerContextGet();
    if (ctx == nullptr || font <= 0 || ctx->font_set == nullptr) {
        return;
    }
    int16_t ids[8] = {};
    for (int i = 0; i < 8; ++i) {
        ids[i] = static_cast<int16_t>(ctx->linked_font_stat_ids[i]);
    }
    FontLinksRelease(font, ids);
    FontSetStatsClear(ctx);
    uint16_t links[kLinkedFonts] = {};
    if (ctx->font_slots != nullptr && slot < kFontSlotCount) {
        for (int i = 0; i < kLinkedFonts; ++i) {
            links[i] = ctx->font_slots[slot].links[i];
        }
    }
    FontUnlock(slot, font);
    if (ctx->linked_font_blocks != nullptr) {
        for (int i = 0; i < kLinkedFonts; ++i) {
            if (ctx->linked_font_blocks[i] != nullptr) {
                FontUnlock(ctx->linked_font_slots[i], static_cast<int16_t>(links[i]));
            }
            ctx->linked_font_blocks[i] = nullptr;
            ctx->linked_font_slots[i] = 0;
        }
    }
    ctx->font_set = nullptr;
}

Status WordPassBegin(REPage* page, RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return kPassNotReady;
    }
    ctx->page_step = 0;
    WordRecognizeCountsReset(ctx);
    // Step 3 starts the page afresh, whatever an earlier job left behind.
    WordResegmentReset(ctx);
    // Every block the line pass took was given back by its end, so none of
    // these is held here; a block that still were would be freed, not lost.
    PassBlockRelease(&ctx->candidates_handle, &ctx->candidates);
    PassBlockRelease(&ctx->candidates2_handle, &ctx->candidates2);
    LinkedFontBlockRelease(ctx);
    PassBlockRelease(&ctx->feature_buf_handle, &ctx->feature_buf);
    PassBlockRelease(&ctx->seg_entries_handle, &ctx->seg_entries);
    ctx->post_proc_arena_failed = 0;
    ctx->page_seg_tries = 0;
    ctx->page_seg_hard = 0;
    ctx->block_seg_tries = 0;
    ctx->block_seg_hard = 0;
    WordRecognizeBlockHardGlyphsSet(0);
    ctx->run_together_letters = 0;
    UnknownsRetryAgreedReset();
    // Page steps 5 and 6 of an earlier page (or of a cancelled job) tell
    // nothing of this one.
    ctx->point_size_result = 0;
    ctx->dominant_font = 0;
    if (ctx->pass_ready == 0 || page == nullptr) {
        return kPassNotReady;
    }
    Status st = PassBlocksTake(ctx);
    if (st != kOk) {
        ctx->pass_ready = 0;
        return st;
    }
    ctx->doubtful_pair_samples = 0;
    ctx->words_reread = 0;
    ctx->record_heap = static_cast<MemHeapId>(page->record_heap);
    ctx->bitmap_heap = static_cast<MemHeapId>(page->bitmap_heap);
    ctx->font_age = kWordPassFontAge;
    ctx->page = page;
    ctx->next_block = page->first_block;
    ctx->cur_block = page->first_block;
    ctx->next_line = nullptr;
    ctx->cur_line = nullptr;
    ctx->cur_word = nullptr;
    ctx->cur_font_id = 0;
    ctx->font_set_font = 0;
    WordStyleScan(page);
    FontWidthStatsMake(page);
    SampleCodePairCount(kSampleCodeM, kSampleCodeSingle);
    ctx->font_set = FontSetSelect(ctx->font_set_font, &ctx->cur_font_slot);
    ctx->pass_steps_done = 0;
    return ProgressEventPost(kEventWordPassBegin, ctx, nullptr);
}

Status WordPassStep(REPage* page, RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return kWordPassDone;
    }
    Status answer = kOk;
    if (ctx->pass_ready == 0 || ctx->pass_line_total == 0 || page == nullptr) {
        ctx->page_step = kPageStepFirst;
        answer = kWordPassDone;
    } else if (ctx->page_step == 0) {
        if (WordsStep(page, ctx)) {
            ctx->page_step = kPageStepFirst;
        }
    } else if (ctx->page_step <= kPageStepLast) {
        if (PageStepRun(page, ctx) == 0) {
            ++ctx->page_step;
        }
        ++ctx->pass_steps_done;
        if (ctx->page_step >= kPageStepsDone) {
            answer = kWordPassDone;
        }
    } else {
        answer = kWordPassDone;
    }
    uint32_t total = uint32_t{ctx->pass_line_total} + ctx->pass_line_total / 8 + 9;
    double fraction = static_cast<double>(ctx->pass_steps_done) / total;
    ProgressEventPost(kEventWordPassStep, ctx, &fraction);
    return answer;
}

Status WordPassEnd(REPage* page, RecognitionContext* ctx) {
    if (ctx != nullptr) {
        if (ctx->blocks_joined != 0 && page != nullptr) {
            BlocksSplitBack(page);
        }
        SegmenterPoolsRelease();
        // A job cancelled inside step 3 leaves its page position behind.
        WordResegmentReset(ctx);
        if (ctx->font_set_font > 0) {
            FontSetRelease(ctx->font_set_font, ctx->cur_font_slot);
            ctx->font_set_font = 0;
        }
        ctx->font_set = nullptr;
        PassStyleHeapDestroy(ctx);
        if (ctx->class_table != nullptr) {
            ClassTreesRelease();
        }
        if (ctx->font_slots != nullptr) {
            FontSlotsEmpty(ctx);
        }
        // What identification learnt of the page goes with its fonts.
        ctx->ident_count = 0;
        ctx->best_run_quality = 0;
        ctx->fewest_rejects = 0;
        // The scratch mark, the work blocks, the tables' locks.
        PassWorkRelease(ctx);
        if (ctx->post_proc_arena_failed == 0) {
            PostProcArenaFree();
        }
        PassCursorClear(ctx);
    }
    return ProgressEventPost(kEventWordPassEnd, ctx, nullptr);
}

void RecognizerPassCleanup(REPage* page, RecognitionContext* ctx) {
    if (ctx == nullptr) {
        return;
    }
    if (ctx->blocks_joined != 0) {
        if (page != nullptr) {
            BlocksSplitBack(page);
        }
        ctx->blocks_joined = 0;
        ctx->detached_blocks = nullptr;
    }
    SegmenterPoolsRelease();
    WordRecognizeCountsReset(ctx);
    WordResegmentReset(ctx);
    ctx->font_set = nullptr;
    ctx->font_set_font = 0;
    FontSetStatsClear(ctx);
    PassStyleHeapDestroy(ctx);
    PassWorkRelease(ctx);
    PostProcArenaFree();
    {
        // The slots are emptied under the table lock a pass would hold.
        RecognizerTablesScope tables;
        if (tables.ok()) {
            ClassTreesRelease();
            FontSlotsEmpty(ctx);
        }
    }
    ctx->ident_count = 0;
    ctx->best_run_quality = 0;
    ctx->fewest_rejects = 0;
    ctx->pass_ready = 0;
    ctx->pass_line_total = 0;
    ctx->page_step = 0;
    ctx->point_size_result = 0;
    ctx->dominant_font = 0;
    ctx->post_proc = nullptr;
    PassCursorClear(ctx);
    RecognizerPageRelease(ctx);
}

}  // namespace qel
