// The recognize job inside the engine: after every way a job can end (done,
// cancelled or unlocked at any step, out of memory at any allocation, a pool
// running dry, pictures that cannot be cut) the run holds nothing (no
// post-processing context, dictionary sections discardable, no pass blocks,
// empty font slots, no queued task), the page image is unchanged, and
// recognizing the page again gives the same text with no byte more held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/engine_test_env.h"
#include "api/job_tasks.h"
#include "api/result_build.h"
#include "classifier/recognizer.h"
#include "foundation/image_lock.h"
#include "foundation/image_test_support.h"
#include "foundation/mem_block.h"
#include "foundation/mem_state.h"
#include "foundation/progress.h"
#include "foundation/task_queue.h"
#include "passes/glyph_segmenter.h"
#include "passes/word_reseg.h"
#include "postproc/postproc_arena.h"
#include "postproc/proofer_state.h"
#include "qel.h"
#include "support/sweep.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;
constexpr uint16_t kPicturesOff = 5;
// The shards of the sweeps over a page read again: each shard reads the
// page twice more before its share of the sweep.
constexpr size_t kRereadCancelShards = 1;
constexpr size_t kRereadAllocationShards = 2;

// A share of a sweep: shard `shard` of `shards` (see SweepShard).
struct Share {
    size_t shard = 0;
    size_t shards = 1;
};

class RecognizeJobTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        // The build's database is a small fixture that reads no page right:
        // in degraded quality no line is dropped as not text.
        ASSERT_EQ(QelClientRecognizeMethodSet(client_, kMethodDegraded), 0);
    }
    static constexpr uint16_t kMethodDegraded = 3 | 0x80;
    QelPage Load(const std::vector<std::string>& options) {
        std::string error;
        EXPECT_TRUE(testing::RenderPage(dir_, options, &error)) << error;
        return ImageFilePage(dir_.file("page.tif"));
    }
    // A small page of a few short lines in two blocks, quick to recognize;
    // printed thin, a few lines more, so that the job reads it again. At
    // 200 dpi: the sweeps run the whole job hundreds of times, and locating
    // on the mostly blank letter page takes most of each run.
    QelPage LoadSmall(bool thin = false) {
        std::string text = dir_.file("small.txt");
        std::string body =
            "Seven short words stand in line.\n\nA second block of text.\nIts last line.\n";
        if (thin) {
            body +=
                "\nThe survey showed that traffic on the bridge had doubled.\n"
                "Workers fixed the roof before the autumn storms.\n";
        }
        testing::WriteFile(text, std::vector<uint8_t>(body.begin(), body.end()));
        if (thin) {
            return Load({"--text", text, "--paper", "letter", "--dpi", "200", "--size", "10",
                         "--degrade", "thin"});
        }
        return Load({"--text", text, "--paper", "letter", "--dpi", "200", "--size", "12"});
    }
    // The small page recognized once with picture regions off: the page, its
    // image's checksum and its text, which every later job must give again.
    struct Reference {
        QelPage page;
        PageRecord* record;
        uint64_t image;
        std::string text;
        int calls;  // the calls the job took
    };
    Reference RecognizedSmall(bool thin = false) {
        EXPECT_EQ(QelClientLocatePicturesSet(client_, kPicturesOff), 0);
        QelPage page = LoadSmall(thin);
        auto* p = reinterpret_cast<PageRecord*>(page);
        uint64_t image = testing::ImageChecksum(p->image);
        int calls = 0;
        EXPECT_EQ(Recognize(page, &calls), QelRecognizeDone);
        return {page, p, image, Text(page), calls};
    }
    // Steps the job to its end; the last answer and the number of calls.
    QelStatus Recognize(QelPage page, int* calls = nullptr) {
        QelStatus st = 0;
        int n = 0;
        while (st == 0 && n < kStepLimit) {
            st = QelPageRecognize(page, client_);
            ++n;
        }
        if (calls != nullptr) {
            *calls = n;
        }
        return st;
    }
    static std::string Text(QelPage page) {
        std::string t;
        for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
            QelRegion region = QelPageRgnNGet(page, r);
            for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
                char buffer[1100] = {};
                QelLineTextGet(QelRgnLineNGet(region, l), buffer);
                t += buffer;
                t += '\n';
            }
            t += '\n';
        }
        return t;
    }
    static uint64_t Held() {
        MemBlockDiscardAll();
        return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
    }
    // What every ended job leaves: nothing of the run held, nothing queued.
    void ExpectRunReleased(const std::string& when) {
        EngineSettings* s = Client()->settings;
        EXPECT_EQ(s->postproc_context, nullptr) << when;
        EXPECT_EQ(s->segment_context, nullptr) << when;
        EXPECT_EQ(s->kept_repage, nullptr) << when << ": a reading kept for comparison";
        EXPECT_EQ(s->voter_count, 0u) << when << ": readings kept for the vote on words";
        EXPECT_EQ(s->thick_image, nullptr) << when;
        EXPECT_EQ(s->copy_layout, nullptr) << when << ": the layout located for the copies";
        EXPECT_EQ(s->stroke_amount, 0) << when;
        EXPECT_FALSE(WordResegmentThickened()) << when << ": step 3 still sees thickened pages";
        EXPECT_EQ(EngineStateGet().recognize_running, 0u) << when;
        EXPECT_FALSE(PostProcArenaIsOpen()) << when;
        const DictDescriptor* d = ProoferStateGet()->first;
        ASSERT_NE(d, nullptr);
        for (MemHandleId h : d->sections) {
            EXPECT_NE(MemStateGet().handles[h].flags & kMemDiscardable, 0)
                << when << ": a dictionary section is still kept in memory";
        }
        RecognitionContext* ctx = s->recognizer;
        EXPECT_EQ(ctx->font_slots, nullptr) << when;
        EXPECT_EQ(ctx->class_table, nullptr) << when;
        EXPECT_EQ(ctx->feature_buf_handle, 0) << when;
        EXPECT_EQ(ctx->scratch, nullptr) << when;
        EXPECT_EQ(ctx->ident_count, 0) << when;
        EXPECT_EQ(ctx->sample_pool, 0u) << when;
        {
            RecognizerTablesScope tables;
            ASSERT_TRUE(tables.ok());
            for (size_t i = kFirstFontSlot; i < kFontSlotCount; ++i) {
                const FontSlot& slot = ctx->font_slots[i];
                EXPECT_EQ(slot.font_id, 0) << when << ": font slot " << i;
                EXPECT_EQ(slot.pinned, 0) << when;
                EXPECT_EQ(slot.continuity, 0) << when;
                EXPECT_EQ(slot.quality, 0u) << when;
            }
        }
        // A scheduler that could not be made again is made by the next start.
        JobScheduler* scheduler = Client()->scheduler;
        if (scheduler != nullptr) {
            EXPECT_EQ(scheduler->run->count, 0) << when << ": tasks left queued";
        }
    }
    // The function of the task the next step runs (done tasks are retired
    // first), or null.
    JobTaskFunction NextTask() {
        for (TaskQueueNode* n = Client()->scheduler->run->head; n != nullptr; n = n->next) {
            auto* task = static_cast<JobTask*>(n->item);
            if (task == nullptr) {
                return nullptr;
            }
            if ((task->flags & kTaskDone) == 0) {
                return task->function;
            }
        }
        return nullptr;
    }
    // Starts a job and steps it until the next task to run is `at`.
    bool StepTo(QelPage page, JobTaskFunction at) {
        for (int i = 0; i < kStepLimit; ++i) {
            if (EngineStateGet().recognize_running != 0 && NextTask() == at) {
                return true;
            }
            if (QelPageRecognize(page, client_) != 0) {
                return false;
            }
        }
        return false;
    }
    // A page that reads poorly is read again, each reading ending in a
    // final task: how many final tasks a whole job of the page runs.
    int FinalTasks(QelPage page) {
        int finals = 0;
        JobTaskFunction last = nullptr;
        for (int i = 0; i < kStepLimit; ++i) {
            JobTaskFunction next = EngineStateGet().recognize_running != 0 ? NextTask() : nullptr;
            if (next == RecognizeFinalTask && last != RecognizeFinalTask) {
                ++finals;
            }
            last = next;
            if (QelPageRecognize(page, client_) != 0) {
                break;
            }
        }
        return finals;
    }
    // Starts a job and steps it until the n-th final task is next.
    bool StepToFinal(QelPage page, int n) {
        for (int k = 0; k < n; ++k) {
            if (k > 0 && QelPageRecognize(page, client_) != 0) {
                return false;
            }
            if (!StepTo(page, RecognizeFinalTask)) {
                return false;
            }
        }
        return true;
    }
    // Cancels or unlocks the job on the reference page after every call in
    // turn (after `sample` calls spread from the first to the last, unless
    // SCRIVIX_FULL_SWEEPS=1); each time nothing is left held and the text
    // comes back.
    void CancelSweep(const Reference& ref, size_t sample = SIZE_MAX, Share share = {}) {
        QelPage page = ref.page;
        PageRecord* p = ref.record;
        const uint64_t image = ref.image;
        const std::string text = ref.text;
        const int calls = ref.calls;
        const uint64_t held = Held();
        ASSERT_GT(calls, 10);
        const std::vector<uint32_t> points = scrivix::testing::SweepShard(
            scrivix::testing::SweepRange(1, static_cast<uint32_t>(calls - 1), sample), share.shard,
            share.shards);
        ASSERT_FALSE(points.empty());
        for (uint32_t k : points) {
            for (bool unlock : {false, true}) {
                std::string when = (unlock ? "unlock after " : "cancel after ") + std::to_string(k);
                for (uint32_t i = 0; i < k; ++i) {
                    ASSERT_EQ(QelPageRecognize(page, client_), 0) << when;
                }
                if (unlock) {
                    EXPECT_EQ(QelClientPageNUnlock(client_, 0), 0) << when;
                    ExpectRunReleased(when);
                    ASSERT_EQ(QelClientPageNLock(client_, 0, &page), 0);
                } else {
                    EXPECT_EQ(QelPageRecognizeCancel(page, client_), 0) << when;
                    EXPECT_EQ(QelPageRecognizeStatusGet(page), kRecognizeNone) << when;
                    ExpectRunReleased(when);
                }
                EXPECT_EQ(testing::ImageChecksum(p->image), image) << when;
                ASSERT_EQ(Recognize(page), QelRecognizeDone) << when;
                EXPECT_EQ(Text(page), text) << when;
                EXPECT_EQ(Held(), held) << when;
            }
        }
    }
    // Allocation failures over the whole job: every run ends recognized (a
    // line may be skipped) or out of memory, holds nothing afterwards, and
    // the page recognizes as before. Every one of the first `first` requests
    // fails in turn, then `spread` more spread over the rest up to the one
    // past the job's last (every one with SCRIVIX_FULL_SWEEPS=1).
    void AllocationSweep(const Reference& ref, uint32_t first = 70, uint32_t spread = 100,
                         Share share = {}) {
        QelPage page = ref.page;
        PageRecord* p = ref.record;
        const uint64_t image = ref.image;
        const std::string text = ref.text;
        const uint64_t held = Held();
        uint32_t before = MemRequestCountGet();
        ASSERT_EQ(Recognize(page), QelRecognizeDone);
        uint32_t requests = MemRequestCountGet() - before;
        ASSERT_GT(requests, 100u);
        // Every request of the job's start and locating, then a sample of
        // the rest (the sweep over every request takes many minutes).
        std::vector<uint32_t> points;
        for (uint32_t n = 1; n <= first; ++n) {
            points.push_back(n);
        }
        for (uint32_t n : scrivix::testing::SweepRange(first + 1, requests + 1, spread)) {
            points.push_back(n);
        }
        points = scrivix::testing::SweepShard(points, share.shard, share.shards);
        int failed = 0;
        for (uint32_t n : points) {
            std::string when = "request " + std::to_string(n);
            MemFailAfterSet(n);
            QelStatus st = Recognize(page);
            MemFailAfterSet(0);
            ASSERT_TRUE(st == QelRecognizeDone || st == QelErrNoMemory)
                << when << ": " << std::hex << st;
            failed += st == QelErrNoMemory ? 1 : 0;
            ExpectRunReleased(when);
            EXPECT_EQ(testing::ImageChecksum(p->image), image) << when;
            ASSERT_EQ(Recognize(page), QelRecognizeDone) << when;
            EXPECT_EQ(Text(page), text) << when;
            EXPECT_EQ(Held(), held) << when;
        }
        // Every share fails the job more than once.
        EXPECT_GT(failed * static_cast<int>(share.shards), 10);
    }
    scrivix::testing::TempDir dir_;
};

TEST_F(RecognizeJobTest, ARecognizedPageIsSavedAndTheRunHoldsNothing) {
    Reference ref = RecognizedSmall();
    QelPage page = ref.page;
    PageRecord* p = ref.record;
    ExpectRunReleased("after the job");
    EXPECT_EQ(QelPageRecognizeStatusGet(page), kRecognizeDone);
    EXPECT_NE(p->flags & kPageRecognized, 0);
    EXPECT_EQ(p->flags & kPageChanged, 0) << "written to its swap file";
    EXPECT_NE(p->swap_name[0], '\0');
    EXPECT_EQ(p->repage, nullptr);
    EXPECT_EQ(testing::ImageChecksum(p->image), ref.image);
    const std::string& text = ref.text;
    EXPECT_NE(text.find_first_not_of(" \n"), std::string::npos) << text;
    // A second job on the recognized page reads the same.
    uint64_t held = Held();
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Text(page), text);
    EXPECT_EQ(Held(), held);
}

TEST_F(RecognizeJobTest, CancelOrUnlockAtEveryStepLeavesNothingAndTheTextComesBack) {
    CancelSweep(RecognizedSmall());
}

TEST_F(RecognizeJobTest, AllocationFailuresEndTheJobCleanly) {
    AllocationSweep(RecognizedSmall());
}

// The same over a job that reads its page again from a reweighed image,
// each sweep a test of its own (or cut into shards) so that they run side by
// side. Fewer points than for a page read once: each job here reads the page
// two or three times.
struct RereadShard {
    bool cancel;  // else allocation failures
    size_t shard;
    size_t shards;
};

class RecognizeJobRereadTest : public RecognizeJobTest,
                               public ::testing::WithParamInterface<RereadShard> {};

TEST_P(RecognizeJobRereadTest, APageReadAgainEndsCleanlyAfterACancelOrAFailureAnywhere) {
    const RereadShard& r = GetParam();
    Reference ref = RecognizedSmall(true);
    ASSERT_GE(FinalTasks(ref.page), 2) << "the thin page is read again";
    ASSERT_EQ(Text(ref.page), ref.text);
    if (r.cancel) {
        CancelSweep(ref, 24, {r.shard, r.shards});
    } else {
        AllocationSweep(ref, 10, 40, {r.shard, r.shards});
    }
}

std::vector<RereadShard> RereadShards() {
    std::vector<RereadShard> out;
    for (size_t k = 0; k < kRereadCancelShards; ++k) {
        out.push_back({true, k, kRereadCancelShards});
    }
    for (size_t k = 0; k < kRereadAllocationShards; ++k) {
        out.push_back({false, k, kRereadAllocationShards});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, RecognizeJobRereadTest, ::testing::ValuesIn(RereadShards()),
                         [](const ::testing::TestParamInfo<RereadShard>& info) {
                             const RereadShard& r = info.param;
                             std::string name = r.cancel ? "Cancel" : "Allocation";
                             if (r.shards > 1) {
                                 name +=
                                     std::to_string(r.shard + 1) + "of" + std::to_string(r.shards);
                             }
                             return name;
                         });

// A pool running dry at the word pass's begin (the scratch chunk, the
// block arena): the job is retired whole and answers out of memory, and no
// task of it runs on the next job's page.
TEST_F(RecognizeJobTest, APoolRunningDryRetiresTheJob) {
    Reference ref = RecognizedSmall();
    QelPage page = ref.page;
    const std::string text = ref.text;
    int out_of_memory = 0;
    for (uint32_t n = 1; n <= 24; ++n) {
        std::string when = "request " + std::to_string(n);
        ASSERT_TRUE(StepTo(page, WordPassBeginTask)) << when;
        MemFailAfterSet(n);
        QelStatus st = QelPageRecognize(page, client_);
        MemFailAfterSet(0);
        if (st == 0) {
            st = Recognize(page);
        } else {
            ++out_of_memory;
            EXPECT_EQ(st, QelErrNoMemory) << when;
        }
        ExpectRunReleased(when);
        ASSERT_EQ(Recognize(page), QelRecognizeDone) << when;
        EXPECT_EQ(Text(page), text) << when;
    }
    EXPECT_GT(out_of_memory, 0);
}

// Memory running out while the pictures are cut: the page is recognized and
// saved all the same, and the job answers 0xF035.
TEST_F(RecognizeJobTest, PicturesThatCannotBeCutLeaveThePageRecognized) {
    QelPage page = Load({"--layout", "picture", "--seed", "3"});
    auto* p = reinterpret_cast<PageRecord*>(page);
    const int finals = FinalTasks(page);
    ASSERT_GE(finals, 1);
    ASSERT_TRUE(StepToFinal(page, finals));
    uint32_t before = MemRequestCountGet();
    ASSERT_EQ(QelPageRecognize(page, client_), 0) << "the final task";
    uint32_t requests = MemRequestCountGet() - before;
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    bool clipped = false;
    // The pictures are cut last: fail the requests from the end backwards.
    for (uint32_t back = 0; back < requests && !clipped; ++back) {
        ASSERT_TRUE(StepToFinal(page, finals));
        MemFailAfterSet(requests - back);
        QelStatus st = QelPageRecognize(page, client_);
        MemFailAfterSet(0);
        if (st == 0) {
            st = Recognize(page);
        }
        if (st == QelErrPictureClip) {
            clipped = true;
            EXPECT_EQ(QelPageRecognizeStatusGet(page), kRecognizeDone);
            EXPECT_NE(p->flags & kPageRecognized, 0);
            EXPECT_EQ(p->flags & kPageChanged, 0) << "written to its swap file";
            EXPECT_GT(QelPageRgnTotalGet(page), 0);
            ExpectRunReleased("0xF035");
        } else {
            ASSERT_TRUE(st == QelRecognizeDone || st == QelErrNoMemory) << std::hex << st;
        }
    }
    EXPECT_TRUE(clipped);
}

// Pixels the engine let go of (they are in the image's file) come back for
// the next job.
TEST_F(RecognizeJobTest, APageWhosePixelsWereLetGoIsRecognizedAgain) {
    Reference ref = RecognizedSmall();
    QelPage page = ref.page;
    PageRecord* p = ref.record;
    const uint64_t image = ref.image;
    const std::string text = ref.text;
    ASSERT_EQ(ImagePixelsRelease(p->image), kOk);
    ASSERT_EQ(p->image->state_flags & kImageHoldsPixels, 0);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Text(page), text);
    EXPECT_EQ(testing::ImageChecksum(p->image), image);
}

// Stepped through a rendered page of prose, the recognition page stays sound
// after every call: each list as long as its count, every word inside its
// line and the page, every glyph inside its word; then every suspect
// rectangle of the results lies inside the page and its line.
TEST_F(RecognizeJobTest, EveryStepLeavesTheRecognitionPageAndTheSuspectsInPlace) {
    QelPage page = Load({"--size", "11", "--seed", "7"});
    auto* p = reinterpret_cast<PageRecord*>(page);
    uint16_t width = 0, height = 0, xd = 0, yd = 0;
    QelImageSizeGet(QelPageImageGet(page), &width, &height, &xd, &yd);
    auto inside = [](const QelRect& outer, const QelRect& r) {
        return outer.left <= r.left && outer.top <= r.top && r.right <= outer.right &&
               r.bottom <= outer.bottom;
    };
    const QelRect whole{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
    QelStatus st = 0;
    int steps = 0;
    int checked = 0;
    while (st == 0 && steps < kStepLimit) {
        st = QelPageRecognize(page, client_);
        ++steps;
        const auto* rp = static_cast<const REPage*>(p->repage);
        if (rp == nullptr) {
            continue;
        }
        ++checked;
        const std::string when = "after call " + std::to_string(steps);
        int blocks = 0;
        for (const REBlock* b = rp->first_block; b != nullptr; b = b->next, ++blocks) {
            int lines = 0;
            for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++lines) {
                int words = 0;
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next, ++words) {
                    EXPECT_TRUE(inside(whole, w->rect)) << when;
                    EXPECT_TRUE(inside(l->rect, w->rect)) << when << ": line holds its words";
                    int glyphs = 0;
                    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        ++glyphs;
                        EXPECT_TRUE(inside(w->rect, g->rect)) << when << ": word holds its glyphs";
                        ASSERT_LT(glyphs, 10000);
                    }
                    ASSERT_EQ(glyphs, w->glyph_count) << when;
                }
                ASSERT_EQ(words, l->word_count) << when;
            }
            ASSERT_EQ(lines, b->line_count) << when;
        }
        ASSERT_EQ(blocks, rp->block_count) << when;
    }
    ASSERT_EQ(st, QelRecognizeDone);
    EXPECT_GT(checked, 5);
    int suspects = 0;
    for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        for (uint16_t n = 0; n < QelRgnLineTotalGet(region); ++n) {
            QelLine line = QelRgnLineNGet(region, n);
            QelRect lr{};
            QelLineRectGet(line, &lr);
            EXPECT_TRUE(inside(whole, lr));
            for (uint16_t k = 0; k < QelLineSuspectTotalGet(line); ++k) {
                QelRect sr{};
                QelSuspectRectGet(QelLineSuspectNGet(line, k), &sr);
                EXPECT_TRUE(inside(lr, sr)) << "suspect " << k << " of line " << n;
                ++suspects;
            }
        }
    }
    EXPECT_GT(suspects, 0) << "a degraded reading of a whole page has doubtful characters";
}

// Letters printed so that neighbours touch: with the touching-character
// segmenter cutting them apart, a smaller share of the page's characters is
// left doubtful than when word recognition may not split a glyph.
TEST_F(RecognizeJobTest, TouchingLettersLeaveFewerDoubtfulCharactersWithTheSegmenter) {
    EngineStateGet().keep_repage = 1;
    static const GlyphSegmenter kNoSplit{
        [](GlyphRecord*, void**, WordJob*) -> GlyphRecord* { return nullptr; }, [](void*) {}};
    ReadingTally tally[2];
    for (int with = 0; with < 2; ++with) {
        SCOPED_TRACE(with != 0 ? "with the segmenter" : "without splits");
        struct Installed {
            const GlyphSegmenter* before;
            ~Installed() { GlyphSegmenterSet(before); }
        } installed{GlyphSegmenterSet(with != 0 ? nullptr : &kNoSplit)};
        QelPage page =
            Load({"--font", "Noto Serif", "--size", "10", "--seed", "7", "--degrade", "touching"});
        auto* p = reinterpret_cast<PageRecord*>(page);
        ASSERT_TRUE(StepTo(page, RecognizeFinalTask));
        tally[with] = ReadingTallyOf(static_cast<const REPage*>(p->repage), kResultThreshold);
        ASSERT_EQ(Recognize(page), QelRecognizeDone);
        ASSERT_GT(tally[with].chars, 500u);
    }
    std::printf("touching page: %u suspects of %u characters without splits, %u of %u with\n",
                tally[0].suspects, tally[0].chars, tally[1].suspects, tally[1].chars);
    EXPECT_LT(uint64_t{tally[1].suspects} * tally[0].chars,
              uint64_t{tally[0].suspects} * tally[1].chars)
        << "suspects " << tally[0].suspects << " of " << tally[0].chars << " without, "
        << tally[1].suspects << " of " << tally[1].chars << " with";
    EngineStateGet().keep_repage = 0;
}

// Print so light that its hairlines broke apart, or so heavy that its
// letters run together, reads poorly: the job reads the page again from a
// thickened or a thinned copy of its image and keeps the reading with the
// fewest suspects per character; the page's own image is left as it was,
// and the run holds nothing afterwards. A well-printed page is read once.
TEST_F(RecognizeJobTest, PoorlyReadLightOrHeavyPrintIsReadAgainFromAReweighedImage) {
    EngineStateGet().keep_repage = 1;
    // The build's database knows the Liberation faces well; heavy print
    // thickened past the preset's threshold still reads poorly.
    struct Case {
        const char* font;
        const char* size;
        const char* degrade;
        const char* threshold;
        bool again;
    } cases[] = {{"Noto Serif", "10", "thin", "185", true},
                 {"Noto Serif", "10", "heavy", "20", true},
                 {"Liberation Serif", "12", "clean", "128", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrade);
        QelPage page = Load({"--font", c.font, "--size", c.size, "--seed", "5", "--degrade",
                             c.degrade, "--threshold", c.threshold});
        auto* p = reinterpret_cast<PageRecord*>(page);
        const uint64_t image = testing::ImageChecksum(p->image);
        ASSERT_TRUE(StepTo(page, RecognizeFinalTask));
        const ReadingTally first =
            ReadingTallyOf(static_cast<const REPage*>(p->repage), kResultThreshold);
        ASSERT_GT(first.chars, 500u);
        int calls = 0;
        ASSERT_EQ(Recognize(page, &calls), QelRecognizeDone);
        EXPECT_EQ(testing::ImageChecksum(p->image), image);
        ExpectRunReleased(c.degrade);
        const ReadingTally kept =
            ReadingTallyOf(static_cast<const REPage*>(p->repage), kResultThreshold);
        if (!c.again) {
            EXPECT_LT(first.suspects * 100, first.chars * 7);
            EXPECT_EQ(kept.chars, first.chars);
            EXPECT_EQ(kept.suspects, first.suspects);
            EXPECT_EQ(FinalTasks(page), 1);
            continue;
        }
        EXPECT_GT(first.suspects * 100, first.chars * 7) << "the first reading is poor";
        EXPECT_LT(uint64_t{kept.suspects} * first.chars * 20,
                  uint64_t{first.suspects} * kept.chars * 19)
            << "a reweighed reading was kept";
        EXPECT_GE(FinalTasks(page), 2);
    }
    EngineStateGet().keep_repage = 0;
}

// Light print is read again from grown copies, and the page keeps, line by
// line, the reading that reads each line best: it ends no more doubtful than
// the best of its whole readings, every count of its records the length of
// its list.
TEST_F(RecognizeJobTest, LightPrintEndsNoMoreDoubtfulThanItsBestWholeReading) {
    EngineStateGet().keep_repage = 1;
    QelPage page = Load({"--font", "Noto Serif", "--size", "10", "--seed", "5", "--degrade", "thin",
                         "--threshold", "185"});
    auto* p = reinterpret_cast<PageRecord*>(page);
    std::vector<ReadingTally> readings;
    while (StepTo(page, RecognizeFinalTask)) {
        readings.push_back(ReadingTallyOf(static_cast<const REPage*>(p->repage), kResultThreshold));
        if (QelPageRecognize(page, client_) != 0) {
            break;
        }
    }
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    ASSERT_GE(readings.size(), 2u) << "the light page is read again";
    const auto* kept = static_cast<const REPage*>(p->repage);
    ASSERT_NE(kept, nullptr);
    const ReadingTally end = ReadingTallyOf(kept, kResultThreshold);
    for (size_t i = 0; i < readings.size(); ++i) {
        std::printf("reading %zu: %u suspects of %u, %u of %u words doubtful\n", i,
                    readings[i].suspects, readings[i].chars, readings[i].doubtful_words,
                    readings[i].words);
        EXPECT_LE(ReadingDoubt(end, true), ReadingDoubt(readings[i], true)) << "reading " << i;
    }
    std::printf("kept: %u suspects of %u, %u of %u words doubtful\n", end.suspects, end.chars,
                end.doubtful_words, end.words);
    for (const REBlock* b = kept->first_block; b != nullptr; b = b->next) {
        uint32_t lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++lines) {
            uint32_t words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next, ++words) {
                uint32_t glyphs = 0;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    ++glyphs;
                }
                EXPECT_EQ(glyphs, w->glyph_count);
            }
            EXPECT_EQ(words, l->word_count);
        }
        EXPECT_EQ(lines, b->line_count);
    }
    ExpectRunReleased("after the job");
    EngineStateGet().keep_repage = 0;
}

// Light print is read thicker while that reads better, or grown by 2 after
// 1 while the page still reads poorly; grown by 2 at once and read no
// better, it is read grown by 1; no amount is read twice.
TEST(RereadStrokeNextTest, ThickerWhileKeptThinnerOnceWhenNot) {
    struct Case {
        const char* name;
        int32_t amount;
        bool kept;
        bool poor;
        uint32_t read_before;
        int32_t next;
        uint32_t read_after;
    } cases[] = {
        {"grown by 1 and kept", 1, true, false, 0, 2, 0b010},
        {"grown by 1, not kept", 1, false, false, 0, 0, 0b010},
        {"grown by 1, not kept, the page still poor", 1, false, true, 0, 2, 0b010},
        {"grown by 2 at once, not kept", 2, false, false, 0, 1, 0b100},
        {"grown by 2 at once, not kept, still poor", 2, false, true, 0, 1, 0b100},
        {"grown by 2 at once and kept", 2, true, false, 0, 0, 0b100},
        {"grown by 1 after 2, kept", 1, true, false, 0b100, 0, 0b110},
        {"grown by 1 after 2, not kept, still poor", 1, false, true, 0b100, 0, 0b110},
        {"grown by 2 after 1, not kept", 2, false, true, 0b010, 0, 0b110},
        {"a thinned copy is read once", -1, true, true, 0, 0, 0},
        {"the first reading", 0, true, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t read = c.read_before;
        EXPECT_EQ(RereadStrokeNext(c.amount, c.kept, c.poor, &read), c.next);
        EXPECT_EQ(read, c.read_after);
    }
}

// A first reading is read again when more than the mark's share of its
// characters are suspects; glyphs that only their own font's agreement made
// surer in the retry count among them (thin print with 76 suspects of 1267
// characters, 6 %, and 42 such glyphs); too short a page never is.
TEST(FirstReadingReadAgainTest, GlyphsTheAgreementMadeSurerCountAsSuspects) {
    struct Case {
        const char* name;
        uint32_t chars;
        uint32_t suspects;
        uint32_t agreed;
        uint32_t percent;
        bool again;
    } cases[] = {
        {"under the mark", 1267, 76, 0, 7, false},
        {"under the mark until the agreed glyphs count", 1267, 76, 42, 7, true},
        {"over the mark alone", 1267, 91, 0, 7, true},
        {"exactly at the mark", 1000, 70, 0, 7, false},
        {"one over the mark with an agreed glyph", 1000, 70, 1, 7, true},
        {"heavy print's lower mark", 1000, 40, 11, 5, true},
        {"too few characters", 99, 50, 40, 7, false},
        {"just enough characters", 100, 7, 1, 7, true},
        {"no suspects", 1000, 0, 0, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingTally now{};
        now.chars = c.chars;
        now.suspects = c.suspects;
        EXPECT_EQ(FirstReadingReadAgain(now, c.agreed, c.percent), c.again);
    }
}

// Light print still poor after its reweighed copies is read closed when its
// letters are in pieces: in the kept reading, or in the first one when a
// copy grown by 1 was read; never when it is not poor or too short.
TEST(RereadClosedDueTest, PoorAndInPiecesKeptOrFirstAfterACopyGrownBy1) {
    struct Case {
        const char* name;
        bool poor;
        uint32_t chars;
        bool kept_in_pieces;
        bool first_in_pieces;
        uint32_t strokes_read;
        bool due;
    } cases[] = {
        {"kept reading in pieces", true, 1400, true, false, 0b100, true},
        {"first in pieces, grown by 1 read", true, 1400, false, true, 0b010, true},
        {"first in pieces, grown by 1 and 2 read", true, 1400, false, true, 0b110, true},
        {"first in pieces, grown by 2 alone", true, 1400, false, true, 0b100, false},
        {"no reading in pieces", true, 1400, false, false, 0b110, false},
        {"not poor", false, 1400, true, true, 0b110, false},
        {"too few characters", true, kCloseCharsMin - 1, true, true, 0b110, false},
        {"just enough characters", true, kCloseCharsMin, true, false, 0b010, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RereadClosedDue(c.poor, c.chars, c.kept_in_pieces, c.first_in_pieces,
                                  c.strokes_read),
                  c.due);
    }
}

// A thicker copy's reading came apart when it reads more than an eighth
// more characters than the thinner one: its letters broke into their strokes.
TEST(ThickenedReadingSplitTest, AnEighthMoreCharactersThanTheThinnerReading) {
    struct Case {
        const char* name;
        uint32_t now_chars;
        uint32_t was_chars;
        bool split;
    } cases[] = {
        {"pieces joined: fewer characters", 1309, 1450, false},
        {"as many characters", 1500, 1500, false},
        {"a few more (specks grown into marks)", 1453, 1395, false},
        {"a tenth more", 1100, 1000, false},
        {"an eighth more exactly", 1125, 1000, false},
        {"just over an eighth more", 1126, 1000, true},
        {"stems read one by one", 1558, 1338, true},
        {"an empty thinner reading", 5, 0, true},
        {"both empty", 0, 0, false},
        {"counts near the top of the range", 4000000000u, 3600000000u, false},
        {"counts near the top of the range, split", 4000000000u, 3500000000u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadingTally now{c.now_chars, 0, 0, 0};
        const ReadingTally was{c.was_chars, 0, 0, 0};
        EXPECT_EQ(ThickenedReadingSplit(now, was), c.split);
    }
}

// Every glyph of a recognition page in reading order: its code and score.
std::vector<std::pair<uint16_t, uint8_t>> GlyphReadings(const REPage* repage) {
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (const REBlock* b = repage->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    out.emplace_back(g->code, g->score);
                }
            }
        }
    }
    return out;
}

// Once a page is read, each suspect is read against the fonts the page met
// and takes the best confidence one of them gives its own character. A face
// the database never saw loses suspects so; the text stays as read, no
// confidence gets worse, and the fonts read in again are given back.
TEST_F(RecognizeJobTest, SuspectsTakeTheBestConfidenceThePagesFontsGiveTheirCharacters) {
    EngineStateGet().keep_repage = 1;
    QelPage page = Load({"--font", "Noto Serif", "--size", "11", "--seed", "5"});
    auto* p = reinterpret_cast<PageRecord*>(page);
    ASSERT_TRUE(StepTo(page, RecognizeFinalTask));
    const auto* first = static_cast<const REPage*>(p->repage);
    const ReadingTally was = ReadingTallyOf(first, kResultThreshold);
    const auto read = GlyphReadings(first);
    ASSERT_GT(was.suspects, 0u);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    ExpectRunReleased("suspects read again");
    const auto* kept = static_cast<const REPage*>(p->repage);
    ASSERT_EQ(kept, first) << "the page is read once";
    const auto now = GlyphReadings(kept);
    ASSERT_EQ(now.size(), read.size());
    int better = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i].first, read[i].first) << "glyph " << i;
        EXPECT_LE(now[i].second, read[i].second) << "glyph " << i;
        better += now[i].second < read[i].second ? 1 : 0;
    }
    EXPECT_GT(better, 0);
    EXPECT_LT(ReadingTallyOf(kept, kResultThreshold).suspects, was.suspects);
    EngineStateGet().keep_repage = 0;
}

// Letters cut apart where they ran together are guesses, and print heavy
// enough to run them together reads better from a thinned copy: a reading's
// cut letters count among its suspects, both for whether the page is read
// again and for which reading is kept. Heavy print read well enough is read
// once; the same reading with many letters cut is read again, and the
// thinned reading is kept while it holds fewer suspects with its own cut
// letters than the first with its own, though more than the first without.
TEST_F(RecognizeJobTest, LettersCutApartCountAmongTheSuspectsOfAReading) {
    EngineStateGet().keep_repage = 1;
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        QelPage page = Load(
            {"--font", "Liberation Sans", "--size", "12", "--seed", "5", "--degrade", "heavy"});
        auto* p = reinterpret_cast<PageRecord*>(page);
        ASSERT_TRUE(StepTo(page, RecognizeFinalTask));
        const ReadingTally first =
            ReadingTallyOf(static_cast<const REPage*>(p->repage), kResultThreshold);
        ASSERT_GT(first.chars, 500u);
        ASSERT_LT(first.suspects * 100, first.chars * 7) << "the reading itself is good enough";
        RecognitionContext* ctx = Client()->settings->recognizer;
        ASSERT_NE(ctx, nullptr);
        if (!cut) {
            EXPECT_EQ(FinalTasks(page), 1);
            ExpectRunReleased("read once");
            continue;
        }
        const uint32_t first_cut = first.chars / 10;
        ctx->run_together_letters = static_cast<uint16_t>(first_cut);
        ASSERT_EQ(QelPageRecognize(page, client_), 0);
        ASSERT_TRUE(StepTo(page, RecognizeFinalTask)) << "the page is read again";
        const ReadingTally thinned =
            ReadingTallyOf(static_cast<const REPage*>(p->repage), kResultThreshold);
        const auto thinned_read = GlyphReadings(static_cast<const REPage*>(p->repage));
        const uint32_t target = first.suspects + first_cut / 2;
        ASSERT_LT(thinned.suspects, target);
        ctx->run_together_letters = static_cast<uint16_t>(target - thinned.suspects);
        EXPECT_EQ(FinalTasks(page), 1);
        ExpectRunReleased("read again");
        // The thinned reading is kept: the same codes, its confidences
        // only bettered once the page is read.
        const auto kept = GlyphReadings(static_cast<const REPage*>(p->repage));
        ASSERT_EQ(kept.size(), thinned_read.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].first, thinned_read[i].first) << "glyph " << i;
            EXPECT_LE(kept[i].second, thinned_read[i].second) << "glyph " << i;
        }
    }
    EngineStateGet().keep_repage = 0;
}

// A page read inside the caller's regions, scanned whole or only inside
// them, is read again the same way: the caller's region stays as it was.
TEST_F(RecognizeJobTest, CallerRegionsStayWhenThePageIsReadAgain) {
    for (uint16_t small : {0, 1}) {
        SCOPED_TRACE(small);
        QelPage page = Load({"--size", "10", "--seed", "5", "--degrade", "thin"});
        const QelRect mine{150, 250, 2400, 1800};
        ASSERT_EQ(QelPageTextRgnInsert(page, 0, &mine), 0);
        ASSERT_EQ(QelClientProcessSmallRegion(client_, small), 0);
        EXPECT_GE(FinalTasks(page), 2) << "the thin page is read again";
        ExpectRunReleased("read again inside the caller's region");
        ASSERT_EQ(QelPageTextRgnTotalGet(page), 1);
        QelRect back{};
        ASSERT_EQ(QelPageTextRgnNGet(page, 0, &back), 0);
        EXPECT_EQ(back.left, mine.left);
        EXPECT_EQ(back.top, mine.top);
        EXPECT_EQ(back.right, mine.right);
        EXPECT_EQ(back.bottom, mine.bottom);
        EXPECT_GT(Text(page).size(), 500u);
    }
}

TEST_F(RecognizeJobTest, APageWithoutPixelsIsRefusedBeforeAnythingChanges) {
    PageRecord* p = InsertLocked();
    QelPage page = reinterpret_cast<QelPage>(p);
    p->locate_state = 1;
    p->locate_status = 1;
    ProgressStateGet().recognize = 37;
    EXPECT_EQ(QelPageRecognize(page, client_), QelErrNoPixels);
    EXPECT_EQ(p->locate_state, 1);
    EXPECT_EQ(p->locate_status, 1);
    EXPECT_EQ(p->recognize_status, kRecognizeNone);
    EXPECT_EQ(ProgressStateGet().recognize, 37);
    EXPECT_EQ(EngineStateGet().recognize_running, 0u);
}

}  // namespace
}  // namespace qel
