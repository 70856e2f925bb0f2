// The frame of the two recognition passes on hand-made recognition pages:
// the steps each pass takes, its progress events, a sparse page joined and
// split back, the font slots emptied for the next page, failed begins (a
// sweep of allocation failures) and the clean-up after a job that ended
// early, each leaving no block or handle behind.
#include "passes/pass_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "classifier/char_tables.h"
#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "classifier/sample_collect.h"
#include "foundation/mem_state.h"
#include "foundation/progress.h"
#include "postproc/postproc_arena.h"

namespace qel::testing {
namespace {

constexpr int kStepLimit = 10000;
constexpr uint8_t kHigh = 30;
constexpr uint8_t kLow = 20;

class PassesTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ProgressStateReset();
    }
    void TearDown() override {
        MemFailAfterSet(0);
        page_.reset();
        RecognizerTest::TearDown();
    }
    RecognitionContext* OpenDb(uint16_t fonts) {
        RecognitionContext* ctx = nullptr;
        EXPECT_EQ(RecognizerOpen(&ctx, Write(Bytes(Contents(fonts))).c_str()), 0);
        return ctx;
    }
    // blocks x lines x words x glyphs, each glyph a 10 x 30 bar.
    REPage* Build(int blocks, int lines, int words, int glyphs) {
        page_ = std::make_unique<PageBuilder>();
        int top = 100;
        for (int b = 0; b < blocks; ++b) {
            REBlock* block = page_->Block({100, static_cast<int16_t>(top), 2000,
                                           static_cast<int16_t>(top + lines * 50)});
            for (int l = 0; l < lines; ++l) {
                RELine* line = page_->Line(block,
                                           {100, static_cast<int16_t>(top), 2000,
                                            static_cast<int16_t>(top + kHigh)},
                                           kHigh, kLow);
                int left = 100;
                for (int w = 0; w < words; ++w) {
                    WordRecord* word = page_->Word(line);
                    for (int g = 0; g < glyphs; ++g) {
                        page_->Solid(word, left, top, 10, kHigh, 0, 0);
                        left += 14;
                    }
                    left += 30;
                }
                top += 50;
            }
            top += 100;
        }
        return page_->page();
    }
    // Both passes from begin to end; the number of steps each took.
    void RunPasses(REPage* page, RecognitionContext* ctx, int* line_steps, int* word_steps) {
        ASSERT_EQ(LinePassBegin(page, ctx, 0, nullptr), 0);
        Status st = kOk;
        int n = 0;
        while (st == kOk && n < kStepLimit) {
            st = LinePassStep(page, ctx);
            ++n;
        }
        EXPECT_EQ(st, kLinePassDone);
        *line_steps = n;
        EXPECT_EQ(LinePassEnd(page, ctx), 0);
        ASSERT_EQ(WordPassBegin(page, ctx), 0);
        st = kOk;
        n = 0;
        while (st == kOk && n < kStepLimit) {
            st = WordPassStep(page, ctx);
            ++n;
        }
        EXPECT_EQ(st, kWordPassDone);
        *word_steps = n;
        EXPECT_EQ(WordPassEnd(page, ctx), 0);
    }
    static int FontsHeld(RecognitionContext* ctx) {
        RecognizerTablesScope tables;
        EXPECT_TRUE(tables.ok());
        int n = 0;
        for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
            n += ctx->font_slots[i].font_id != 0 ? 1 : 0;
        }
        return n;
    }
    std::unique_ptr<PageBuilder> page_;
};

TEST_F(PassesTest, APageWithoutLinesEndsBothPassesAtTheirFirstStep) {
    RecognitionContext* ctx = OpenDb(4);
    ASSERT_NE(ctx, nullptr);
    REPage* page = Build(1, 0, 0, 0);
    LiveCounts before = Live();
    ASSERT_EQ(LinePassBegin(page, ctx, 0, nullptr), 0);
    EXPECT_EQ(ProgressStateGet().recognize, 11);
    EXPECT_EQ(LinePassStep(page, ctx), kLinePassDone);
    EXPECT_EQ(ProgressStateGet().recognize, 11) << "no step event without lines";
    EXPECT_EQ(LinePassEnd(page, ctx), 0);
    EXPECT_EQ(ProgressStateGet().recognize, 50);
    ASSERT_EQ(WordPassBegin(page, ctx), 0);
    EXPECT_EQ(WordPassStep(page, ctx), kWordPassDone);
    EXPECT_EQ(ProgressStateGet().recognize, 51) << "the first call posts fraction 0";
    EXPECT_EQ(WordPassEnd(page, ctx), 0);
    EXPECT_EQ(ProgressStateGet().recognize, 90);
    RecognizerPageRelease(ctx);
    EXPECT_EQ(Live(), before);
}

TEST_F(PassesTest, TheLinePassTakesALineAStepAndTheWordPassEndsAfterEightPageSteps) {
    RecognitionContext* ctx = OpenDb(8);
    ASSERT_NE(ctx, nullptr);
    // Lines of 40 glyphs: each one a group of its own.
    REPage* page = Build(2, 3, 2, 20);
    LiveCounts before = Live();
    ASSERT_EQ(LinePassBegin(page, ctx, 0, nullptr), 0);
    EXPECT_EQ(ctx->pass_line_total, 6);
    EXPECT_EQ(ctx->blocks_joined, 0);
    std::vector<Status> answers;
    Status st = kOk;
    while (st == kOk && answers.size() < 100) {
        st = LinePassStep(page, ctx);
        answers.push_back(st);
    }
    EXPECT_EQ(answers.size(), 6u) << "one-line groups";
    EXPECT_EQ(answers.back(), kLinePassDone);
    EXPECT_EQ(ctx->pass_steps_done, 6);
    EXPECT_EQ(ProgressStateGet().recognize, 49) << "11 + 39 is held at 49";
    EXPECT_EQ(LinePassEnd(page, ctx), 0);
    ExpectPageSound(page);
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            bool font = l->font_id >= 1 && l->font_id <= ctx->set_count - 3;
            EXPECT_TRUE(font || l->font_id == ctx->set_count + 1 || l->first_word == nullptr)
                << "a line is read in a font, has none, or was dropped: " << l->font_id;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    EXPECT_TRUE(g->alt_offset == 0 ||
                                g->alt_offset + kAltStringBytes <= kAltPoolBytes);
                }
            }
        }
    }

    ASSERT_EQ(WordPassBegin(page, ctx), 0);
    int calls = 0;
    while (ctx->page_step == 0 && calls < 100) {
        ASSERT_EQ(WordPassStep(page, ctx), 0) << "the call that ends the words answers 0";
        ++calls;
    }
    EXPECT_GE(calls, 1);
    ASSERT_EQ(ctx->page_step, kPageStepFirst);
    for (int step = 1; step <= 8; ++step) {
        Status answer = WordPassStep(page, ctx);
        EXPECT_EQ(answer, step == 8 ? kWordPassDone : kOk) << "page step " << step;
    }
    EXPECT_EQ(ctx->page_step, kPageStepsDone);
    EXPECT_EQ(WordPassEnd(page, ctx), 0);
    EXPECT_EQ(ProgressStateGet().recognize, 90);
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                EXPECT_EQ(w->join_kind, kHigh * 96 / 30) << "the word's size in tenths";
                EXPECT_EQ(w->size, 10) << "30 pixels at 300 dpi";
            }
        }
    }
    EXPECT_EQ(FontsHeld(ctx), 0) << "the next page starts with free font slots";
    EXPECT_EQ(ctx->font_slots, nullptr);
    EXPECT_EQ(ctx->class_table, nullptr);
    RecognizerPageRelease(ctx);
    EXPECT_EQ(Live(), before);
}

TEST_F(PassesTest, ASparsePageIsOneBlockForBothPassesWithTheFirstFontsPinned) {
    RecognitionContext* ctx = OpenDb(8);
    ASSERT_NE(ctx, nullptr);
    REPage* page = Build(3, 1, 1, 3);
    ASSERT_EQ(LinePassBegin(page, ctx, 0, nullptr), 0);
    EXPECT_EQ(ctx->blocks_joined, 1);
    EXPECT_EQ(page->block_count, 1);
    EXPECT_EQ(page->first_block->line_count, 3);
    EXPECT_EQ(page->first_block->next, nullptr);
    int pinned = 0;
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        const FontSlot& s = ctx->font_slots[i];
        if (s.font_id != 0) {
            EXPECT_LE(s.font_id, 5);
            EXPECT_EQ(s.pinned, 1);
            ++pinned;
        }
    }
    EXPECT_EQ(pinned, 5);
    EXPECT_EQ(LinePassStep(page, ctx), kLinePassDone) << "the whole page is one group";
    EXPECT_EQ(LinePassEnd(page, ctx), 0);
    EXPECT_EQ(page->block_count, 1) << "still joined for the word pass";
    // The blobs read as noise: keep page step 8 from emptying the joined
    // block, so that every block gets its line back.
    page->first_block->flags |= 0x0100;
    ASSERT_EQ(WordPassBegin(page, ctx), 0);
    Status st = kOk;
    for (int i = 0; i < kStepLimit && st == kOk; ++i) {
        st = WordPassStep(page, ctx);
    }
    EXPECT_EQ(st, kWordPassDone);
    EXPECT_EQ(WordPassEnd(page, ctx), 0);
    EXPECT_EQ(page->block_count, 3);
    for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
        EXPECT_EQ(b->line_count, 1);
    }
    ExpectPageSound(page);
    EXPECT_EQ(FontsHeld(ctx), 0);
}

TEST_F(PassesTest, ASparsePageLoadsOnlySetsThatAreFonts) {
    // Two fonts: sets 3 and 4 are the shape-key sets, 5 the symbols.
    RecognitionContext* ctx = OpenDb(2);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->set_count, 5);
    REPage* page = Build(1, 1, 1, 2);
    ASSERT_EQ(LinePassBegin(page, ctx, 0, nullptr), 0);
    int loaded = 0;
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        int16_t font = ctx->font_slots[i].font_id;
        EXPECT_TRUE(font == 0 || font <= 2) << "slot " << i << " holds set " << font;
        loaded += font != 0 ? 1 : 0;
    }
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(LinePassEnd(page, ctx), 0);
    RecognizerPassCleanup(page, ctx);
}

TEST_F(PassesTest, FontSetSelectNeverAnswersAMarkerForNoFont) {
    RecognitionContext* ctx = OpenDb(4);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(RecognizerTablesLock(ctx), 0);
    uint16_t slot = 7;
    EXPECT_EQ(FontSetSelect(0, &slot), nullptr);
    EXPECT_EQ(slot, 0);
    RecognizerTablesUnlock(ctx);
}

// Every allocation of both begins fails once in turn: the passes still end
// (the word-pass begin answers its failure, or 1 after a failed line pass)
// and nothing is left held.
TEST_F(PassesTest, FailedBeginsEndCleanlyAtEveryAllocation) {
    RecognitionContext* ctx = OpenDb(4);
    ASSERT_NE(ctx, nullptr);
    bool completed = false;
    int failed_begins = 0;
    for (uint32_t n = 1; n < 400 && !completed; ++n) {
        // A fresh page each time: reading a page may drop its lines, and a
        // page left with fewer than 10 glyphs a block would be sparse.
        REPage* page = Build(2, 2, 2, 5);
        LiveCounts before = Live();
        MemFailAfterSet(n);
        LinePassBegin(page, ctx, 0, nullptr);
        Status st = kOk;
        for (int i = 0; i < kStepLimit && st == kOk; ++i) {
            st = LinePassStep(page, ctx);
        }
        EXPECT_EQ(st, kLinePassDone);
        LinePassEnd(page, ctx);
        Status begin = WordPassBegin(page, ctx);
        st = kOk;
        for (int i = 0; i < kStepLimit && st == kOk; ++i) {
            st = WordPassStep(page, ctx);
        }
        EXPECT_EQ(st, kWordPassDone);
        WordPassEnd(page, ctx);
        completed = MemRequestCountGet() < n;
        MemFailAfterSet(0);
        // Failures inside the steps (the arena at a block's end, the
        // memory check) are taken in stride; those of the begins end them.
        failed_begins += !completed && begin != kOk ? 1 : 0;
        RecognizerPageRelease(ctx);
        EXPECT_EQ(Live(), before) << "request " << n;
        EXPECT_EQ(ctx->font_slots, nullptr) << "request " << n;
        EXPECT_EQ(ctx->class_table, nullptr) << "request " << n;
        ExpectPageSound(page);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failed_begins, 5);
}

TEST_F(PassesTest, ACleanUpAfterAJobEndedEarlyReleasesThePageState) {
    RecognitionContext* ctx = OpenDb(8);
    ASSERT_NE(ctx, nullptr);
    REPage* page = Build(2, 1, 1, 3);  // sparse: joined, fonts pinned
    LiveCounts before = Live();
    ASSERT_EQ(LinePassBegin(page, ctx, 0, nullptr), 0);
    ctx->ident_count = 7;
    ASSERT_EQ(PostProcArenaInit(), 0);
    // No end runs: the job was retired in the middle of the line pass.
    RecognizerPassCleanup(page, ctx);
    EXPECT_EQ(page->block_count, 2);
    ExpectPageSound(page);
    EXPECT_EQ(ctx->ident_count, 0);
    EXPECT_EQ(ctx->font_slots, nullptr);
    EXPECT_EQ(ctx->class_table, nullptr);
    EXPECT_FALSE(PostProcArenaIsOpen());
    EXPECT_EQ(FontsHeld(ctx), 0);
    EXPECT_EQ(ctx->sample_pool, 0u);
    EXPECT_EQ(Live(), before);
    // A second clean-up finds nothing to do.
    RecognizerPassCleanup(nullptr, ctx);
    EXPECT_EQ(Live(), before);
}

}  // namespace
}  // namespace qel::testing
