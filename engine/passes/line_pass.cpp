// Pass 1 over the recognition page: one line group per step. A block's
// first group is identified with the grouping rule; later groups are one
// line, or more while the font is unknown. At each block's end its quality
// is summed up, its words are checked and its samples collected, and its
// font votes go to the font slots. A sparse page (no block of 10 glyphs) is
// read as one block and one group, with the first five fonts loaded.
#include <algorithm>

#include "analysis/scratch_pool.h"
#include "classifier/char_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/glyph_alternates.h"
#include "classifier/glyph_classify.h"
#include "classifier/glyph_features.h"
#include "classifier/glyph_samples.h"
#include "classifier/page_records.h"
#include "classifier/recognizer.h"
#include "classifier/sample_collect.h"
#include "foundation/mem_heap.h"
#include "foundation/progress.h"
#include "passes/glyph_rescues.h"
#include "passes/line_rounds.h"
#include "passes/pass_blocks.h"
#include "passes/pass_frame.h"
#include "passes/pass_steps.h"
#include "postproc/postproc_arena.h"

namespace qel {
namespace {

constexpr uint16_t kBlockDoubtful = 0x0004;
constexpr uint16_t kBlockKeepLines = 0x0100;
constexpr uint32_t kQualityBelow900 = 900;
constexpr uint32_t kQualityBelow850 = 850;
constexpr uint8_t kSparseFontAge = 1;

uint16_t GroupLines(const RELine* first, const RELine* end) {
    uint16_t n = 0;
    for (const RELine* l = first; l != nullptr && l != end; l = l->next) {
        ++n;
    }
    return n;
}

// Glyphs of every block, and whether any block holds kSparseBlockGlyphs.
bool PageIsSparse(const REPage* page) {
    bool lines = false;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        uint32_t glyphs = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            lines = true;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                glyphs += w->glyph_count;
            }
        }
        if (glyphs >= kSparseBlockGlyphs) {
            return false;
        }
    }
    // A page without lines is not read at all, so it needs no fonts.
    return lines;
}

// The first fonts of the database, pinned as the page's fonts: only set ids
// that are fonts (the last three sets are the shape-key and symbol sets).
void SparseFontsLoad(RecognitionContext* ctx) {
    if (ctx->font_slots == nullptr) {
        return;
    }
    int16_t last = static_cast<int16_t>(
        std::min<int32_t>(kSparseFontsLast, int32_t{ctx->set_count} - 3));
    for (int16_t font = 1; font <= last; ++font) {
        uint16_t slot = 0;
        if (FontGet(font, &slot) == nullptr || slot == 0) {
            continue;
        }
        ctx->font_slots[slot].pinned = 1;
        ctx->font_slots[slot].age = kSparseFontAge;
        FontUnlock(slot, font);
    }
}

// Step 3 of the begin: everything the pass allocates, stopping at the first
// failure (the handle stays 0 and the steps will end at once).
Status PassBlocksTake(RecognitionContext* ctx) {
    ScratchFrame* mark = nullptr;
    Status st = ScratchMark(nullptr, &mark);
    if (st != kOk) {
        return st;
    }
    ctx->scratch = mark;
    if ((st = RecognizerTablesLock(ctx)) != kOk) {
        return st;
    }
    if ((st = PassBlockTake(kLineStatsBytes, &ctx->line_stats_handle, &ctx->line_stats)) != kOk ||
        (st = PassBlockTake(kCandidateListBytes, &ctx->candidates_handle, &ctx->candidates)) !=
            kOk ||
        (st = PassBlockTake(kCandidateListBytes, &ctx->candidates2_handle, &ctx->candidates2)) !=
            kOk ||
        (st = PassBlockTake(kFeatureBufBytes, &ctx->feature_buf_handle, &ctx->feature_buf)) !=
            kOk ||
        (st = LinkedFontBlockTake(ctx)) != kOk) {
        return st;
    }
    FontStatsTableClear(ctx->font_stats_handle);
    if ((st = SamplePoolOpen()) != kOk) {
        return st;
    }
    return PassBlockTake(FontVotesCount(ctx) * sizeof(uint16_t), &ctx->font_votes_handle,
                         &ctx->font_votes);
}

// Lines of a block's first group whose size estimate is doubtful get new
// sizes when the group is the whole block of a kept block, or on a sparse
// page.
void GroupSizesEstimate(RecognitionContext* ctx, const REBlock* block, RELine* first, RELine* end) {
    if (!((end == nullptr && (block->flags & kBlockKeepLines) != 0) || ctx->blocks_joined != 0)) {
        return;
    }
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        if (LineSizeDoubtful(l)) {
            LineSizesEstimate(l);
        }
    }
}

// A group for which no font was found: its lines have no identified font and
// its words that hold a reject say so.
void GroupUnidentifiedMark(RecognitionContext* ctx, RELine* first, RELine* end) {
    for (RELine* l = first; l != nullptr && l != end; l = l->next) {
        l->font_id = static_cast<uint16_t>(ctx->set_count + 1);
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                if ((g->code & 0xFF) == kCodeReject) {
                    w->flags |= kWordHoldsReject;
                    break;
                }
            }
        }
    }
}

// The first group of the block at nextBlock; answers its line count.
uint16_t BlockEnter(REPage* page, RecognitionContext* ctx, REBlock* block) {
    ctx->block_quality_sum = 0;
    ctx->block_quality_count = 0;
    ctx->font_confirm_run = 0;
    ctx->block_doubtful = 0;
    ctx->sample_matches = 0;
    ctx->dropped_lines = 0;
    RELine* first = block->first_line;
    RELine* end = LineGroupEnd(first, kGroupByRule);
    if (first != nullptr) {
        GroupSizesEstimate(ctx, block, first, end);
        if (ctx->first_identify == 0) {
            first->font_id = ctx->cur_font_id;
        }
        if (BlockFirstGroupIdentify(page, first, end) == 0) {
            GroupUnidentifiedMark(ctx, first, end);
        }
    }
    ctx->prev_group = first;
    ctx->next_line = end;
    return GroupLines(first, end);
}

// The next group inside the block; answers its line count.
uint16_t GroupNext(REPage* page, RecognitionContext* ctx) {
    auto* line = static_cast<RELine*>(ctx->next_line);
    RELine* end = nullptr;
    uint16_t identified = LineGroupNext(page, line, &end);
    if (static_cast<int16_t>(ctx->cur_font_id) < 0 || line->first_word == nullptr) {
        LinesDrop(line, end);
    } else {
        // A font that cannot be had ends only this group's classification.
        LineRecognize(page, line, end,
                      identified == kGroupFontIdentified ? kRecognizeFontFromNext
                                                         : kRecognizeFontKnown);
    }
    ctx->prev_group = line;
    ctx->next_line = end;
    return GroupLines(line, end);
}

// The block is finished: its quality flags, its words' check and samples
// (only when the post-processing arena can be had), its font votes.
void BlockLeave(REPage* page, RecognitionContext* ctx, REBlock* block) {
    if (ctx->block_doubtful != 0) {
        block->flags |= kBlockDoubtful;
    }
    if (ctx->block_quality_count != 0) {
        ctx->block_quality_sum /= ctx->block_quality_count;
    }
    if (ctx->block_quality_sum < kQualityBelow900) {
        block->flags |= kBlockQualityBelow900;
    }
    if (ctx->block_quality_sum < kQualityBelow850) {
        block->flags |= kBlockQualityBelow850;
    }
    if (PostProcArenaInit() == kOk) {
        LineWordCheck(page, block);
        LineSamplesCollect(page, block, block->flags);
        PostProcArenaFree();
    }
    FontVotesApply(ctx->font_votes);
    ctx->next_block = block->next;
}

// Lines left without a font are read once more against every loaded font;
// the page's mean line score.
void LinePassPageEnd(REPage* page, RecognitionContext* ctx) {
    UnknownFontLinesRecognize(page);
    PageFiguresReread(page);
    PageCapitalPlacesReread(page);
    if (ctx->degraded != 0) {
        UnknownGlyphsFontVote(page, 1);
    }
    uint16_t recorded = ctx->line_stats != nullptr ? ctx->line_stats[kLineStatsCount] : 0;
    if (recorded != 0) {
        ctx->mean_score_sum = static_cast<uint16_t>(ctx->mean_score_sum / recorded);
    }
}

}  // namespace

uint16_t LinePassLinesCount(const REPage* page) {
    uint32_t n = 0;
    for (const REBlock* b = page != nullptr ? page->first_block : nullptr; b != nullptr;
         b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            ++n;
        }
    }
    return static_cast<uint16_t>(std::min<uint32_t>(n, UINT16_MAX));
}

Status LinePassBegin(REPage* page, RecognitionContext* ctx, uint16_t options,
                     PostProcContext* post_proc) {
    if (ctx != nullptr) {
        ctx->run_together_letters = 0;  // the page's count starts afresh
    }
    if (ctx == nullptr || page == nullptr) {
        if (ctx != nullptr) {
            ctx->pass_ready = 0;
            ctx->pass_line_total = 0;
        }
        return ProgressEventPost(kEventLinePassBegin, ctx, nullptr);
    }
    // Blocks a pass that was cut short still holds are given back, not lost.
    PassWorkRelease(ctx);
    ctx->pass_ready = 1;
    ctx->page_step = 0;
    ctx->font_age = 0;
    PassStyleHeapDestroy(ctx);
    PassCursorClear(ctx);
    ctx->other_font_glyphs = 0;
    ctx->classify_count = 0;
    ctx->ident_count = 0;
    ctx->sample_pass_matches = 0;
    ctx->sample_pass_exact = 0;
    ctx->adaptive = 0;
    ctx->cur_font_id = 0;
    ctx->record_heap = static_cast<MemHeapId>(page->record_heap);
    ctx->bitmap_heap = static_cast<MemHeapId>(page->bitmap_heap);
    if (ctx->sample_pool != 0) {
        MemHeapDestroy(ctx->sample_pool);
        ctx->sample_pool = 0;
        ctx->sample_groups = nullptr;
    }
    if (PassBlocksTake(ctx) != kOk) {
        ctx->pass_ready = 0;
    }
    ctx->font_load_failed = 0;
    ctx->alt_pool_next = kAltPoolFirst;
    ctx->first_identify = 1;
    ctx->next_block = page->first_block;
    ctx->options = options;
    ctx->post_proc = post_proc;
    ctx->checked_glyphs = 0;
    ctx->checked_non_rejects = 0;
    ctx->split_glyph_count = 0;
    ctx->merge_count = 0;
    WordResegmentReset(ctx);
    ctx->mean_score_sum = 0;
    ctx->blocks_joined = 0;
    ctx->detached_blocks = nullptr;
    ctx->pass_line_total = LinePassLinesCount(page);
    if (PageIsSparse(page)) {
        ctx->blocks_joined = 1;
        SparseFontsLoad(ctx);
        BlocksJoin(page);
    }
    ctx->pass_steps_done = 0;
    return ProgressEventPost(kEventLinePassBegin, ctx, nullptr);
}

Status LinePassStep(REPage* page, RecognitionContext* ctx) {
    if (ctx == nullptr || page == nullptr || ctx->pass_ready == 0 || ctx->pass_line_total == 0) {
        return kLinePassDone;
    }
    bool done = false;
    auto* block = static_cast<REBlock*>(ctx->next_block);
    uint16_t lines = 0;
    if (ctx->next_line == nullptr && block != nullptr) {
        lines = BlockEnter(page, ctx, block);
    } else if (block == nullptr) {
        done = true;
    } else {
        lines = GroupNext(page, ctx);
    }
    ctx->pass_steps_done = static_cast<uint16_t>(ctx->pass_steps_done + lines);
    if (!done && ctx->next_line == nullptr) {
        BlockLeave(page, ctx, block);
        done = ctx->next_block == nullptr;
    }
    if (done) {
        LinePassPageEnd(page, ctx);
    }
    double fraction = static_cast<double>(ctx->pass_steps_done) / ctx->pass_line_total;
    ProgressEventPost(kEventLinePassStep, ctx, &fraction);
    return done ? kLinePassDone : kOk;
}

Status LinePassEnd(REPage* /*page*/, RecognitionContext* ctx) {
    if (ctx != nullptr) {
        SamplesAdaptiveDecide();
        PassWorkRelease(ctx);
    }
    return ProgressEventPost(kEventLinePassEnd, ctx, nullptr);
}

}  // namespace qel
