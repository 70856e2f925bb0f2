// Page steps 1 and 2 (the checks of the page's glyph samples) and the whole
// word pass on touching and broken print (the touching-character segmenter,
// re-segmentation and the repairs, also with the segmenter's pools made at
// their least) inside the recognize job on rendered pages in degraded
// quality: allocation failures at points spread over them end the job
// recognized or out of memory, leave nothing held (no block, no handle, no
// segmenter pool after the pass), and leave the recognition page consistent
// (counts equal their lists, glyph bitmaps and alternates strings never
// overlapping one another, no record given back to its heap reachable from
// a word or from a place a sample names, no record in two chains); and the
// same page read twice gives the same glyphs, codes and scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define PAGE_STEPS_POISON_CHECK 1
#endif
#endif

#include "analysis/first_pass_test_support.h"
#include "api/engine_settings.h"
#include "api/engine_state.h"
#include "api/engine_test_env.h"
#include "api/job_tasks.h"
#include "api/page_steps_test_env.h"
#include "classifier/adaptive_recognize.h"
#include "classifier/glyph_samples.h"
#include "classifier/recognizer.h"
#include "foundation/image_test_support.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_state.h"
#include "foundation/task_queue.h"
#include "passes/seg_pools.h"
#include "qel.h"
#include "support/sweep.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;
constexpr uint8_t kStepVerify = 1;
constexpr uint8_t kStepRelabel = 2;
constexpr uint8_t kStepLast = 8;  // compacts the samples
constexpr uint16_t kAltBytes = 8;
constexpr size_t kSweepPoints = 6;
constexpr size_t kWordPassSweepPoints = 4;
constexpr size_t kAdaptiveSweepPoints = 16;

bool Live(const void* record, size_t size) {
#if defined(PAGE_STEPS_POISON_CHECK)
    return __asan_region_is_poisoned(const_cast<void*>(record), size) == nullptr;
#else
    (void)record;
    (void)size;
    return true;
#endif
}

struct Extent {
    const uint8_t* start;
    size_t size;
    bool operator<(const Extent& o) const { return start < o.start; }
};

// Distinct extents may not overlap; equal starts (a shared image or string)
// must have equal sizes.
void ExpectApart(std::vector<Extent> extents, const char* what) {
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i) {
        const Extent& a = extents[i - 1];
        const Extent& b = extents[i];
        if (a.start == b.start) {
            EXPECT_EQ(a.size, b.size) << what;
        } else {
            EXPECT_GE(b.start, a.start + a.size) << what << " overlap";
        }
    }
}

void GlyphNote(const GlyphRecord* g, const REPage* page, std::vector<Extent>* bitmaps,
               std::vector<Extent>* strings) {
    if (g->bitmap != nullptr) {
        bitmaps->push_back(
            {g->bitmap, static_cast<size_t>(g->rect.bottom - g->rect.top) * g->bytes_per_row});
    }
    if (g->alt_offset != 0) {
        strings->push_back({page->alt_pool + g->alt_offset, kAltBytes});
    }
}

// The invariants every page step leaves.
void ExpectPageSound(const REPage* page, const RecognitionContext* ctx, const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<Extent> bitmaps;
    std::vector<Extent> strings;
    std::set<const void*> chained;
    int blocks = 0;
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next, ++blocks) {
        int lines = 0;
        for (const RELine* l = b->first_line; l != nullptr; l = l->next, ++lines) {
            int words = 0;
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next, ++words) {
                ASSERT_TRUE(Live(w, sizeof *w));
                ASSERT_TRUE(chained.insert(w).second) << "a word in two chains";
                int glyphs = 0;
                const GlyphRecord* prev = nullptr;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next, ++glyphs) {
                    ASSERT_TRUE(Live(g, sizeof *g)) << "a freed glyph in a word";
                    ASSERT_TRUE(chained.insert(g).second) << "a glyph in two chains";
                    EXPECT_EQ(g->prev, prev);
                    ASSERT_LT(glyphs, 10000);
                    prev = g;
                    GlyphNote(g, page, &bitmaps, &strings);
                }
                EXPECT_EQ(glyphs, w->glyph_count);
            }
            EXPECT_EQ(words, l->word_count);
        }
        EXPECT_EQ(lines, b->line_count);
    }
    EXPECT_EQ(blocks, page->block_count);
    // Every place a sample names is a live record.
    std::set<const GlyphRecord*> seen;
    auto place = [&](const WordRecord* w, const GlyphRecord* g) {
        if (w != nullptr) {
            EXPECT_TRUE(Live(w, sizeof *w)) << "a freed word named by a sample";
        }
        if (g != nullptr) {
            ASSERT_TRUE(Live(g, sizeof *g)) << "a freed glyph named by a sample";
        }
    };
    auto sample = [&](GlyphSample* s) {
        place(s->word, s->glyph);
        for (const SampleOccurrenceBlock* o = s->occurrences; o != nullptr; o = o->next) {
            for (int i = 0; i < kOccurrencesPerBlock; ++i) {
                place(o->words[i], o->glyphs[i]);
            }
        }
    };
    if (ctx->page_step <= kStepLast) {
        // Until page step 8 the samples are per-font trees.
        for (auto* grp = static_cast<SampleGroup*>(ctx->sample_groups); grp != nullptr;
             grp = grp->next) {
            SampleTreeWalk(grp->first, sample);
        }
    } else if (ctx->sample_code_index != nullptr) {
        // Then one flat list, or the lists of a code index.
        auto** index = static_cast<GlyphSample**>(ctx->sample_code_index);
        for (int k = 0; k < kSampleCodeLists; ++k) {
            for (GlyphSample* s = index[k]; s != nullptr; s = s->next) {
                sample(s);
            }
        }
    } else {
        for (auto* s = static_cast<GlyphSample*>(ctx->sample_groups); s != nullptr; s = s->next) {
            sample(s);
        }
    }
    ExpectApart(bitmaps, "glyph bitmaps");
    std::vector<Extent> distinct;
    std::set<const uint8_t*> starts;
    for (const Extent& e : strings) {
        if (starts.insert(e.start).second) {
            distinct.push_back(e);
        }
    }
    ExpectApart(distinct, "alternates strings");
}

class PageStepsMemoryTest : public testing::DegradedPageTest {
  protected:
    void TearDown() override {
        SegmenterGet().pool_request = 0;
        testing::DegradedPageTest::TearDown();
    }
    QelPage LoadSmall() {
        return Load(testing::kTwoBlockProse, {"--dpi", "300", "--size", "11", "--degrade", "thin"});
    }
    // Starts a job and steps it until the word pass's next call runs the
    // page step `step`.
    bool StepToPageStep(QelPage page, uint8_t step) {
        RecognitionContext* ctx = Client()->settings->recognizer;
        for (int i = 0; i < kStepLimit; ++i) {
            if (EngineStateGet().recognize_running != 0 && ctx->page_step == step &&
                ctx->sample_pool != 0) {
                return true;
            }
            if (QelPageRecognize(page, client_) != 0) {
                return false;
            }
        }
        return false;
    }
    const REPage* Repage(QelPage page) {
        return static_cast<const REPage*>(reinterpret_cast<PageRecord*>(page)->repage);
    }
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
    // Starts a job and steps it until its next task begins the word pass.
    bool StepToWordPass(QelPage page) {
        for (int i = 0; i < kStepLimit; ++i) {
            if (EngineStateGet().recognize_running != 0 && NextTask() == WordPassBeginTask) {
                return true;
            }
            if (QelPageRecognize(page, client_) != 0) {
                return false;
            }
        }
        return false;
    }
    // Steps the job through the word pass: 0 when it ended and the job goes
    // on, else the job's answer.
    QelStatus WordPassRun(QelPage page) {
        QelStatus st = 0;
        for (int i = 0; st == 0 && i < kStepLimit; ++i) {
            const JobTaskFunction next = NextTask();
            if (next != WordPassBeginTask && next != WordPassStepTask &&
                next != WordPassEndTask) {
                break;
            }
            st = QelPageRecognize(page, client_);
        }
        return st;
    }
    // For failing requests spread over 1..last: a job stepped to page step
    // `step`, whose next `calls` calls (`requests` requests in all without a
    // failure) meet the failure, ends recognized or out of memory, from a
    // sound page, and holds no more blocks or handles than before.
    void SweepFailures(QelPage page, uint8_t step, int calls, uint32_t requests, uint32_t last,
                       size_t points) {
        RecognitionContext* ctx = Client()->settings->recognizer;
        const uint64_t held = Held();
        const int handles = Handles();
        for (uint32_t n : scrivix::testing::SweepRange(1, last, points)) {
            const std::string when =
                "request " + std::to_string(n) + " of " + std::to_string(requests);
            ASSERT_TRUE(StepToPageStep(page, step)) << when;
            MemFailAfterSet(n);
            QelStatus st = 0;
            for (int c = 0; st == 0 && c < calls; ++c) {
                st = QelPageRecognize(page, client_);
            }
            MemFailAfterSet(0);
            if (st == 0) {
                ExpectPageSound(Repage(page), ctx, when);
                st = Recognize(page);
            }
            ASSERT_TRUE(st == QelRecognizeDone || st == QelErrNoMemory) << when << std::hex << st;
            EXPECT_EQ(Held(), held) << when;
            EXPECT_EQ(Handles(), handles) << when;
        }
        ASSERT_EQ(Recognize(page), QelRecognizeDone);
    }
    static int Handles() {
        int n = 0;
        for (int i = 1; i <= kMemHandleCount; ++i) {
            n += MemStateGet().handles[i].address != nullptr ? 1 : 0;
        }
        return n;
    }
    static bool SegPoolsGone() {
        for (const SegPool& pool : SegmenterGet().pools) {
            if (pool.block != 0) {
                return false;
            }
        }
        return true;
    }
    static uint64_t Held() {
        MemBlockDiscardAll();
        return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0);
    }
    std::vector<std::pair<uint16_t, uint8_t>> Readings(QelPage page) {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        const REPage* rp = Repage(page);
        for (const REBlock* b = rp->first_block; b != nullptr; b = b->next) {
            for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
                for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    out.emplace_back(w->flags, 0);
                    for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        out.emplace_back(g->code, g->score);
                    }
                }
            }
        }
        return out;
    }
};

TEST_F(PageStepsMemoryTest, AllocationFailuresInTheSampleChecksLeaveTheRunAndThePageSound) {
    QelPage page = LoadSmall();
    RecognitionContext* ctx = Client()->settings->recognizer;
    // A reference job: how many requests the two steps make.
    ASSERT_TRUE(StepToPageStep(page, kStepVerify));
    const uint32_t before = MemRequestCountGet();
    ASSERT_EQ(QelPageRecognize(page, client_), 0);
    ASSERT_EQ(ctx->page_step, kStepRelabel);
    ASSERT_EQ(QelPageRecognize(page, client_), 0);
    const uint32_t requests = MemRequestCountGet() - before;
    ASSERT_GT(requests, 20u) << "the steps have samples to check";
    ExpectPageSound(Repage(page), ctx, "reference");
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    SweepFailures(page, kStepVerify, 2, requests, requests + 1, kSweepPoints);
}

TEST_F(PageStepsMemoryTest, ThePageReadTwiceGivesTheSameGlyphsCodesAndScores) {
    EngineStateGet().keep_repage = 1;
    QelPage page = LoadSmall();
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    const auto first = Readings(page);
    ASSERT_GT(first.size(), 20u);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Readings(page), first);
    EngineStateGet().keep_repage = 0;
}

// The word pass over touching and broken print: each failing request of a
// spread over the pass, every other one with the segmenter's pools made at
// their least (5,120 bytes), ends the job recognized or out of memory; when
// the pass ends, the page is consistent and no pool is left; afterwards no
// block or handle is held.
TEST_F(PageStepsMemoryTest, AllocationFailuresInTheWordPassOnTouchingAndBrokenPrint) {
    // 200 dpi: each point of the sweeps runs the whole job up to the pass,
    // and locating on the mostly blank page takes most of it.
    const std::string body =
        "The summer farm grew corn and barley; the miller ground them.\n"
        "Its minimum was within the mirror room, run by modern harm.\n";
    struct Case {
        const char* name;
        std::vector<std::string> print;
        bool segmented;  // the segmenter must run in the reference pass
    };
    const Case cases[] = {
        {"touching",
         {"--dpi", "200", "--size", "12", "--degrade", "touching", "--tracking", "-6"},
         true},
        {"broken", {"--dpi", "200", "--size", "12", "--degrade", "broken"}, false},
    };
    RecognitionContext* ctx = Client()->settings->recognizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t slot = QelClientPageTotalGet(client_);
        QelPage page = Load(body, c.print);
        // The reference pass: how many requests it makes.
        ASSERT_TRUE(StepToWordPass(page));
        const uint64_t calls = SegmenterGet().counts.calls;
        const uint32_t before = MemRequestCountGet();
        ASSERT_EQ(WordPassRun(page), 0);
        const uint32_t requests = MemRequestCountGet() - before;
        ASSERT_GT(requests, 20u);
        if (c.segmented) {
            ASSERT_GT(SegmenterGet().counts.calls, calls) << "the segmenter has glyphs to cut";
        }
        ExpectPageSound(Repage(page), ctx, "reference");
        EXPECT_TRUE(SegPoolsGone());
        ASSERT_EQ(Recognize(page), QelRecognizeDone);
        const uint64_t held = Held();
        const int handles = Handles();
        const std::vector<uint32_t> points =
            scrivix::testing::SweepRange(1, requests, kWordPassSweepPoints);
        for (size_t k = 0; k < points.size(); ++k) {
            const uint32_t n = points[k];
            SegmenterGet().pool_request = k % 2 == 1 ? kSegPoolMinimum : 0;
            const std::string when = "request " + std::to_string(n) + " of " +
                                     std::to_string(requests) +
                                     (k % 2 == 1 ? ", least pools" : "");
            ASSERT_TRUE(StepToWordPass(page)) << when;
            MemFailAfterSet(n);
            QelStatus st = WordPassRun(page);
            MemFailAfterSet(0);
            EXPECT_TRUE(SegPoolsGone()) << when;
            if (st == 0) {
                ExpectPageSound(Repage(page), ctx, when);
                st = Recognize(page);
            }
            ASSERT_TRUE(st == QelRecognizeDone || st == QelErrNoMemory) << when << std::hex << st;
            EXPECT_EQ(Held(), held) << when;
            EXPECT_EQ(Handles(), handles) << when;
        }
        SegmenterGet().pool_request = 0;
        ASSERT_EQ(QelClientPageNUnlock(client_, slot), 0);
        ASSERT_EQ(QelClientPageDelete(client_, slot), 0);
    }
}

// A page whose images repeat exactly (every glyph at a whole pixel, as a
// typewriter prints) sets the adaptive re-read; on it, in degraded quality,
// each failing request of a spread over page step 8 (the adaptive re-read and
// the retry of unknowns) ends the job recognized or out of memory, leaves the
// page consistent and holds nothing afterwards. (Steps 1 and 2 ask for no
// memory on this page: every sample's reading already agrees.)
TEST_F(PageStepsMemoryTest, AllocationFailuresInThePageStepsOfAnAdaptivePage) {
    // Twelve rows of five-digit numbers: a dense table repeats its ten images.
    QelPage page = Load(testing::RepeatingDigitTable(12),
                        {"--dpi", "300", "--size", "7", "--whole-pixels", "--blur", "0.8",
                         "--threshold", "160", "--pepper", "0.0002", "--specks", "40"});
    RecognitionContext* ctx = Client()->settings->recognizer;
    // The reference: how many requests the step's call makes.
    ASSERT_TRUE(StepToPageStep(page, kStepLast));
    const uint32_t before = MemRequestCountGet();
    ASSERT_EQ(QelPageRecognize(page, client_), 0);
    const uint32_t requests = MemRequestCountGet() - before;
    ASSERT_NE(ctx->adaptive, 0) << "the page's images repeat exactly";
    ASSERT_GT(requests, 20u) << "the adaptive re-read has work on the page";
    ExpectPageSound(Repage(page), ctx, "reference");
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    SweepFailures(page, kStepLast, 1, requests, requests, kAdaptiveSweepPoints);
}

}  // namespace
}  // namespace qel
