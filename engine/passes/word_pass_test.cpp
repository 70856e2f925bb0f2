// The word pass on hand-made recognition pages: which words go to word
// recognition (doubt, length, flags, line height against the resolution, a
// block given up), at most two a call, the fonts and heights carried from
// word to word, the cursor across empty blocks and lines, the page steps with
// the point size of every word, and the progress of every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "classifier/page_records.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"
#include "foundation/progress.h"
#include "passes/pass_frame.h"
#include "passes/word_recognize.h"

namespace qel::testing {
namespace {

constexpr int kStepLimit = 10000;
constexpr uint16_t kSuspect = 0x0080;
constexpr uint16_t kNoReread = 0x0200;
constexpr uint16_t kLeader = 0x2000;
constexpr uint16_t kBlockGivenUp = 0x0008;

struct WordSpec {
    int glyphs;
    uint16_t flags = 0;
    uint16_t font = 0;
    uint8_t high = 0;  // 0: the line's
};

class WordPassTest : public RecognizerTest {
  protected:
    void SetUp() override {
        RecognizerTest::SetUp();
        ProgressStateReset();
        ctx_ = nullptr;
        ASSERT_EQ(RecognizerOpen(&ctx_, Write(Bytes(Contents(8))).c_str()), 0);
    }
    void TearDown() override {
        page_.reset();
        RecognizerTest::TearDown();
    }
    REPage* NewPage(uint16_t y_dpi = 300) {
        page_ = std::make_unique<PageBuilder>();
        page_->page()->y_dpi = y_dpi;
        top_ = 100;
        return page_->page();
    }
    REBlock* Block() {
        return page_->Block({100, static_cast<int16_t>(top_), 2000, static_cast<int16_t>(top_ + 500)});
    }
    // A line of the words at the given height, glyphs 10 wide.
    RELine* Line(REBlock* block, const std::vector<WordSpec>& words, uint8_t high = 30) {
        RELine* line = page_->Line(block, {100, static_cast<int16_t>(top_), 2000,
                                           static_cast<int16_t>(top_ + high)},
                                   high, static_cast<uint8_t>(high * 2 / 3));
        int left = 100;
        for (const WordSpec& s : words) {
            WordRecord* w = page_->Word(line);
            for (int g = 0; g < s.glyphs; ++g) {
                page_->Solid(w, left, top_, 10, high, 0, 0);
                left += 14;
            }
            left += 30;
            pending_.push_back({w, s});
        }
        top_ += high + 20;
        return line;
    }
    // The line pass as it stands, in degraded quality: lines of black boxes
    // are no text to it and would otherwise be dropped whole. Then the
    // words get their flags, fonts and heights, so that the word pass (in
    // normal quality) sees them as the test says.
    void LinePass(REPage* page) {
        RecognizerDegradedSet(ctx_, 1);
        ASSERT_EQ(LinePassBegin(page, ctx_, 0, nullptr), 0);
        Status st = kOk;
        for (int i = 0; i < kStepLimit && st == kOk; ++i) {
            st = LinePassStep(page, ctx_);
        }
        ASSERT_EQ(st, kLinePassDone);
        ASSERT_EQ(LinePassEnd(page, ctx_), 0);
        RecognizerDegradedSet(ctx_, 0);
        for (auto& [w, s] : pending_) {
            ASSERT_EQ(w->glyph_count, s.glyphs) << "the line pass kept the word as it was";
        }
        for (auto& [w, s] : pending_) {
            w->flags = s.flags;
            w->font_id = s.font;
            if (s.high != 0) {
                w->high_size = s.high;
            }
        }
        pending_.clear();
    }
    // Word-pass calls until the words are done; the answers of those calls.
    std::vector<Status> Words(REPage* page) {
        std::vector<Status> answers;
        while (ctx_->page_step == 0 && answers.size() < static_cast<size_t>(kStepLimit)) {
            answers.push_back(WordPassStep(page, ctx_));
        }
        return answers;
    }
    // Runs the whole word pass; the number of words sent to recognition.
    int WordPass(REPage* page) {
        EXPECT_EQ(WordPassBegin(page, ctx_), 0);
        Status st = kOk;
        for (int i = 0; i < kStepLimit && st == kOk; ++i) {
            st = WordPassStep(page, ctx_);
        }
        EXPECT_EQ(st, kWordPassDone);
        const int sent = ctx_->words_reread;
        EXPECT_EQ(WordPassEnd(page, ctx_), 0);
        ExpectPageSound(page);
        return sent;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> page_;
    std::vector<std::pair<WordRecord*, WordSpec>> pending_;
    int top_ = 100;
};

struct SelectCase {
    const char* name;
    WordSpec word;
    uint8_t line_high;
    uint16_t y_dpi;
    bool sent;
};

class WordSelectTest : public WordPassTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(WordSelectTest, WordGoesToRecognition) {
    const SelectCase& c = GetParam();
    REPage* page = NewPage(c.y_dpi);
    REBlock* block = Block();
    // Enough glyphs in the block that the page is not sparse.
    Line(block, {{6}, {6}}, c.line_high);
    Line(block, {c.word}, c.line_high);
    LinePass(page);
    EXPECT_EQ(WordPass(page), c.sent ? 1 : 0);
    RecognizerPageRelease(ctx_);
}

INSTANTIATE_TEST_SUITE_P(
    Selection, WordSelectTest,
    ::testing::Values(
        SelectCase{"SuspectLong", {6, kSuspect}, 30, 300, true},
        SelectCase{"ShortClean", {3}, 30, 300, true},
        SelectCase{"FourGlyphsClean", {4}, 30, 300, false},
        SelectCase{"SuspectNotToBeReread", {6, kSuspect | kNoReread}, 30, 300, false},
        SelectCase{"ShortLeader", {3, kLeader}, 30, 300, false},
        // 9 x 72 / 30 = 21 is not above 24 and 9 is not above 9.
        SelectCase{"LowLine", {6, kSuspect}, 9, 300, false},
        SelectCase{"LineAboveNine", {6, kSuspect}, 10, 300, true},
        // At 100 dpi (divisor 10) 4 x 72 / 10 = 28 is above 24.
        SelectCase{"SmallAtLowResolution", {6, kSuspect}, 4, 100, true},
        SelectCase{"TooSmallAtLowResolution", {6, kSuspect}, 3, 100, false},
        // No resolution: the divisor is 30.
        SelectCase{"NoResolution", {6, kSuspect}, 10, 0, true}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST_F(WordPassTest, AtMostTwoWordsACallAndACallAtEachLineEnd) {
    REPage* page = NewPage();
    REBlock* block = Block();
    Line(block, {{6, kSuspect}, {6, kSuspect}, {6, kSuspect}, {6, kSuspect}, {6, kSuspect}});
    LinePass(page);
    ASSERT_EQ(WordPassBegin(page, ctx_), 0);
    std::vector<int> sent_after;
    std::vector<Status> answers;
    while (ctx_->page_step == 0 && answers.size() < 50) {
        answers.push_back(WordPassStep(page, ctx_));
        sent_after.push_back(ctx_->words_reread);
    }
    // 2, 2, then the fifth word and the line's end; then the words end.
    EXPECT_EQ(sent_after, (std::vector<int>{2, 4, 5, 5}));
    for (Status a : answers) {
        EXPECT_EQ(a, kOk) << "the call that ends the words answers 0 too";
    }
    ASSERT_EQ(ctx_->page_step, kPageStepFirst);
    for (int step = 1; step <= 8; ++step) {
        const int done = ctx_->pass_steps_done;
        EXPECT_EQ(WordPassStep(page, ctx_), step == 8 ? kWordPassDone : kOk);
        EXPECT_EQ(ctx_->pass_steps_done, done + 1);
    }
    EXPECT_EQ(WordPassStep(page, ctx_), kWordPassDone) << "a call after the end";
    EXPECT_EQ(WordPassEnd(page, ctx_), 0);
    RecognizerPageRelease(ctx_);
}

TEST_F(WordPassTest, ABlockGivenUpHasItsRemainingWordsSkipped) {
    REPage* page = NewPage();
    REBlock* first = Block();
    Line(first, {{6, kSuspect}, {6, kSuspect}, {6, kSuspect}, {6, kSuspect}});
    REBlock* second = Block();
    Line(second, {{6, kSuspect}, {6, kSuspect}});
    LinePass(page);
    ASSERT_EQ(WordPassBegin(page, ctx_), 0);
    ASSERT_EQ(WordPassStep(page, ctx_), kOk);
    EXPECT_EQ(ctx_->words_reread, 2);
    first->flags |= kBlockGivenUp;  // as word recognition sets it
    Words(page);
    EXPECT_EQ(ctx_->words_reread, 4) << "the second block's words only";
    Status st = kOk;
    for (int i = 0; i < kStepLimit && st == kOk; ++i) {
        st = WordPassStep(page, ctx_);
    }
    EXPECT_EQ(WordPassEnd(page, ctx_), 0);
    RecognizerPageRelease(ctx_);
}

TEST_F(WordPassTest, FontsAndHeightsCarryFromWordToWord) {
    REPage* page = NewPage();
    REBlock* block = Block();
    RELine* line = Line(block, {{6, 0, 3}, {6, 0, 0}, {6, 0, 0, 40}, {6, 0, 0}});
    LinePass(page);
    WordRecord* w = line->first_word;
    w->next->high_size = 0;  // takes the sizes in hand
    w->next->next->next->high_size = 0;
    EXPECT_EQ(WordPass(page), 0);
    std::vector<int> fonts;
    std::vector<int> highs;
    for (WordRecord* x = line->first_word; x != nullptr; x = x->next) {
        fonts.push_back(x->font_id);
        highs.push_back(x->high_size);
    }
    EXPECT_EQ(fonts, (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(highs, (std::vector<int>{30, 30, 40, 40}));
    RecognizerPageRelease(ctx_);
}

TEST_F(WordPassTest, AWordWithoutAFontTakesTheDominantFontOfTheLoadedSlots) {
    REPage* page = NewPage();
    REBlock* block = Block();
    RELine* line = Line(block, {{3}, {3}});  // sparse: fonts 1 to 5 pinned
    LinePass(page);
    ASSERT_EQ(ctx_->blocks_joined, 1);
    ASSERT_EQ(WordPassBegin(page, ctx_), 0);
    int16_t chosen = 0;
    for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
        if (ctx_->font_slots[i].font_id == 4) {
            ctx_->font_slots[i].score = 50;
            chosen = 4;
        }
    }
    ASSERT_EQ(chosen, 4);
    Status st = kOk;
    for (int i = 0; i < kStepLimit && st == kOk; ++i) {
        st = WordPassStep(page, ctx_);
    }
    EXPECT_EQ(WordPassEnd(page, ctx_), 0);
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        EXPECT_EQ(w->font_id, 4);
    }
    RecognizerPageRelease(ctx_);
}

TEST_F(WordPassTest, EmptyBlocksAndLinesEndTheirCallAndCount) {
    REPage* page = NewPage();
    Block();  // no lines
    REBlock* block = Block();
    page_->Line(block, {100, 300, 2000, 330}, 30, 20);  // no words
    Line(block, {{6}, {6}});
    Line(block, {{6}});
    LinePass(page);
    ASSERT_EQ(WordPassBegin(page, ctx_), 0);
    const std::vector<Status> answers = Words(page);
    for (Status a : answers) {
        EXPECT_EQ(a, kOk);
    }
    // The first block has no lines: its call ends without counting. Entering
    // the second block (with its empty first line) counts, and so does
    // entering each of its two other lines.
    EXPECT_EQ(ctx_->pass_steps_done, 3);
    EXPECT_EQ(answers.size(), 5u);
    Status st = kOk;
    for (int i = 0; i < kStepLimit && st == kOk; ++i) {
        st = WordPassStep(page, ctx_);
    }
    EXPECT_EQ(st, kWordPassDone);
    EXPECT_EQ(WordPassEnd(page, ctx_), 0);
    RecognizerPageRelease(ctx_);
}

// The byte a block keeps of its badly gone splits counts among its bad glyphs
// when result building tells text from pictures, so it is a share of the
// block's glyphs, each glyph counted once however many of its splits went
// badly: one failed glyph in a well-read block is no sign of a picture, a
// block whose glyphs mostly failed to split is.
TEST_F(WordPassTest, ABlockKeepsItsBadSplitsAsAShareOfItsGlyphs) {
    struct Case {
        uint16_t tries, hard, hard_glyphs;
        int words, glyphs_each;
        uint8_t percent;
    };
    const Case cases[] = {
        {1, 1, 1, 20, 10, 0},     // 1 of 200 glyphs
        {30, 30, 30, 20, 10, 15},  // 30 of 200
        {40, 36, 36, 4, 10, 90},   // 36 of 40
        {90, 80, 80, 4, 10, 100},  // more bad glyphs than glyphs
        {0, 0, 0, 4, 10, 0},       // nothing tried
        {12, 0, 0, 4, 10, 0},      // nothing went badly
        {12, 12, 3, 1, 20, 15},    // four bad splits each of 3 of 20 glyphs
    };
    for (const Case& c : cases) {
        REPage* page = NewPage();
        REBlock* left = Block();
        REBlock* next = Block();
        Line(left, std::vector<WordSpec>(static_cast<size_t>(c.words), WordSpec{c.glyphs_each}));
        Line(next, {{3}});
        pending_.clear();
        ctx_->cur_block = left;
        ctx_->next_block = next;
        ctx_->block_seg_tries = c.tries;
        ctx_->block_seg_hard = c.hard;
        WordRecognizeBlockHardGlyphsSet(c.hard_glyphs);
        EXPECT_EQ(PassNextBlock(ctx_), kOk);
        EXPECT_EQ(left->mismatch_percent, c.percent) << c.tries << " tries, " << c.hard << " hard";
        EXPECT_EQ(ctx_->cur_block, next);
        EXPECT_EQ(ctx_->block_seg_tries, 0);
        EXPECT_EQ(WordRecognizeBlockHardGlyphs(), 0);
        (void)page;
    }
}

TEST_F(WordPassTest, EveryCallPostsTheShareOfItsSteps) {
    REPage* page = NewPage();
    REBlock* block = Block();
    for (int i = 0; i < 8; ++i) {
        Line(block, {{6}});
    }
    LinePass(page);
    ASSERT_EQ(WordPassBegin(page, ctx_), 0);
    // 8 lines: a total of 8 + 8 / 8 + 9 = 18 steps.
    Status st = kOk;
    for (int i = 0; i < kStepLimit && st == kOk; ++i) {
        st = WordPassStep(page, ctx_);
        const int expected = 51 + static_cast<int>(ctx_->pass_steps_done / 18.0 * 39);
        EXPECT_EQ(ProgressStateGet().recognize, std::min(expected, 89)) << i;
    }
    EXPECT_EQ(ctx_->pass_steps_done, 8 + 8);
    EXPECT_EQ(WordPassEnd(page, ctx_), 0);
    RecognizerPageRelease(ctx_);
}

// Post-processing reads every word's baseline: page step 8 gives one to
// every word, here the bottom its boxes share.
TEST_F(WordPassTest, PageStepEightGivesEveryWordABaseline) {
    REPage* page = NewPage();
    REBlock* block = Block();
    Line(block, {{6}, {4}, {5}});
    Line(block, {{3}, {6}});
    LinePass(page);
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            w->baseline_offset = 255;  // as segmentation leaves it
        }
    }
    WordPass(page);
    for (RELine* l = block->first_line; l != nullptr; l = l->next) {
        for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
            EXPECT_EQ(w->rect.top + w->baseline_offset, w->rect.bottom);
        }
    }
    RecognizerPageRelease(ctx_);
}

struct SizeCase {
    uint8_t high;
    uint16_t y_dpi;
    int16_t tenths;
    uint8_t points;
};

class PointSizeTest : public WordPassTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PointSizeTest, PageStepFiveGivesEveryWordItsSize) {
    const SizeCase& c = GetParam();
    REPage* page = NewPage(c.y_dpi);
    REBlock* block = Block();
    RELine* line = Line(block, {{6}, {6}}, c.high);
    LinePass(page);
    WordPass(page);
    for (WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        EXPECT_EQ(w->join_kind, c.tenths);
        EXPECT_EQ(w->size, c.points);
    }
    RecognizerPageRelease(ctx_);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PointSizeTest,
    ::testing::Values(SizeCase{30, 300, 96, 10},   // 30 x 96 / 30
                      SizeCase{25, 200, 120, 12},  // 25 x 96 / 20
                      SizeCase{26, 200, 124, 12},  // 124.8 held to 124, then 12.4
                      SizeCase{27, 200, 129, 13},  // 129.6 held to 129, then 12.9
                      SizeCase{42, 600, 67, 7},    // 42 x 96 / 60 = 67.2
                      SizeCase{30, 0, 96, 10}));   // no resolution: 300 dpi

}  // namespace
}  // namespace qel::testing

namespace qel::testing {
namespace {

// Step 3 takes eight lines a call and is repeated until the page is done; a
// pass ended inside it (a cancelled job) leaves no counters behind.
constexpr uint8_t kStepResegment = 3;

TEST_F(WordPassTest, ResegmentationRepeatsForLongPagesAndACancelLeavesNothing) {
    REPage* page = NewPage();
    REBlock* block = Block();
    for (int i = 0; i < 10; ++i) {
        Line(block, {{6, kSuspect}});
    }
    LinePass(page);
    ASSERT_EQ(WordPassBegin(page, ctx_), 0);
    Words(page);
    ASSERT_EQ(WordPassStep(page, ctx_), kOk);  // step 1
    ASSERT_EQ(WordPassStep(page, ctx_), kOk);  // step 2
    ASSERT_EQ(ctx_->page_step, kStepResegment);
    EXPECT_EQ(WordPassStep(page, ctx_), kOk);
    EXPECT_EQ(ctx_->page_step, kStepResegment) << "two lines are left for the next call";
    EXPECT_NE(ctx_->merge_code_counts_handle, 0);
    EXPECT_EQ(WordPassStep(page, ctx_), kOk);
    EXPECT_EQ(ctx_->page_step, kStepResegment + 1);
    EXPECT_EQ(ctx_->merge_code_counts_handle, 0);
    EXPECT_EQ(WordPassEnd(page, ctx_), 0);

    // The same page again, the pass ended while step 3 is under way.
    ASSERT_EQ(WordPassBegin(page, ctx_), 0);
    Words(page);
    while (ctx_->page_step < kStepResegment) {
        ASSERT_EQ(WordPassStep(page, ctx_), kOk);
    }
    EXPECT_EQ(WordPassStep(page, ctx_), kOk);
    ASSERT_EQ(ctx_->page_step, kStepResegment);
    EXPECT_NE(ctx_->merge_code_counts_handle, 0);
    EXPECT_EQ(WordPassEnd(page, ctx_), 0);
    EXPECT_EQ(ctx_->merge_code_counts_handle, 0);
    EXPECT_EQ(ctx_->merge_code_counts, nullptr);
    ExpectPageSound(page);
    RecognizerPageRelease(ctx_);
}

// A job cancelled while step 3 is under way, or one whose end never ran:
// the next page's step 3 starts at its own first line with a fresh table.
TEST_F(WordPassTest, StepThreeStartsAfreshAfterACancelledJob) {
    auto step_three = [&](REPage* page) {
        ASSERT_EQ(WordPassBegin(page, ctx_), 0);
        EXPECT_EQ(ctx_->merge_code_counts_handle, 0);
        EXPECT_EQ(ctx_->reseg_page, nullptr);
        Words(page);
        while (ctx_->page_step < kStepResegment) {
            ASSERT_EQ(WordPassStep(page, ctx_), kOk);
        }
        ASSERT_EQ(WordPassStep(page, ctx_), kOk);
        ASSERT_EQ(ctx_->page_step, kStepResegment) << "ten lines take two calls";
        ASSERT_NE(ctx_->merge_code_counts, nullptr);
    };
    auto ninth_line = [](REPage* page) {
        RELine* l = page->first_block->first_line;
        for (int i = 0; i < 8; ++i) {
            l = l->next;
        }
        return l;
    };
    const LiveCounts before = Live();
    for (bool end_runs : {true, false}) {
        SCOPED_TRACE(end_runs ? "cancelled" : "no end");
        REPage* page = NewPage();
        REBlock* block = Block();
        for (int i = 0; i < 10; ++i) {
            Line(block, {{6, kSuspect}});
        }
        LinePass(page);
        step_three(page);
        EXPECT_EQ(ctx_->reseg_line, ninth_line(page));
        auto* counts = reinterpret_cast<uint8_t*>(ctx_->merge_code_counts);
        std::fill(counts, counts + 256, uint8_t{200});
        if (end_runs) {
            EXPECT_EQ(WordPassEnd(page, ctx_), 0);
            EXPECT_EQ(ctx_->merge_code_counts_handle, 0);
            EXPECT_EQ(ctx_->reseg_page, nullptr);
            RecognizerPageRelease(ctx_);
        }

        // The next page, likely at the same address as the last one.
        REPage* next = NewPage();
        REBlock* next_block = Block();
        for (int i = 0; i < 10; ++i) {
            Line(next_block, {{6, kSuspect}});
        }
        LinePass(next);
        step_three(next);
        EXPECT_EQ(ctx_->reseg_line, ninth_line(next));
        counts = reinterpret_cast<uint8_t*>(ctx_->merge_code_counts);
        EXPECT_EQ(std::count(counts, counts + 256, uint8_t{200}), 0);
        EXPECT_EQ(WordPassStep(next, ctx_), kOk);
        EXPECT_EQ(ctx_->page_step, kStepResegment + 1);
        EXPECT_EQ(WordPassEnd(next, ctx_), 0);
        ExpectPageSound(next);
        RecognizerPageRelease(ctx_);
    }
    // The counter table is a handle; the fonts' blocks stay cached.
    EXPECT_EQ(Live().handles, before.handles);
}

}  // namespace
}  // namespace qel::testing
