// The recognize job's segmentation stage on located pages: the recognition
// page is stored and the segmented layout dropped, the page image is as it
// was, a cancel leaves neither a page nor a prepared layout, and a caller
// region that halves a paragraph gets only the glyphs inside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/first_pass_test_support.h"
#include "analysis/segment_test_support.h"
#include "api/engine_settings.h"
#include "api/engine_test_env.h"
#include "api/job_tasks.h"
#include "foundation/scheduler_status.h"
#include "qel.h"

namespace qel {
namespace {

constexpr int kStepLimit = 100000;

class SegmentJobTest : public testing::EngineTest {
  protected:
    void TearDown() override {
        for (PageRecord* p : pages_) {
            AnalysisREPageDestroy(static_cast<REPage*>(p->repage));
            p->repage = nullptr;
        }
        testing::EngineTest::TearDown();
    }
    QelPage LoadPage(const std::vector<std::string>& options) {
        std::string error;
        EXPECT_TRUE(testing::RenderPage(dir_, options, &error)) << error;
        QelPage handle = ImageFilePage(dir_.file("page.tif"));
        pages_.push_back(reinterpret_cast<PageRecord*>(handle));
        return handle;
    }
    QelStatus Locate(QelPage page) {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            st = QelPageLocate(page, client_);
        }
        return st;
    }
    // Queues the segmentation stage for the page and steps it; cancel_after
    // steps (when not negative) cancels the job instead of finishing it.
    Status RunStage(PageRecord* page, int cancel_after = -1) {
        ClientRecord* client = Client();
        EngineSettings* settings = client->settings;
        settings->current_page = page;
        page->job_client = client;
        JobTask* task = nullptr;
        Status st =
            JobTaskQueue(0, client->scheduler, kSegmentJobStage, settings, SegmentStageTask, &task);
        if (st != kOk) {
            return st;
        }
        Status first_error = kOk;
        for (int i = 0; i < kStepLimit; ++i) {
            if (i == cancel_after) {
                return SchedulerCancel(client->scheduler);
            }
            st = SchedulerStep(client->scheduler);
            if (st == kRunQueueEmpty) {
                return first_error;
            }
            if (st != kOk && first_error == kOk) {
                first_error = st;
                SchedulerCancel(client->scheduler);
                return first_error;
            }
        }
        return 0xFFFF;
    }
    std::vector<PageRecord*> pages_;
    scrivix::testing::TempDir dir_;
};

TEST_F(SegmentJobTest, LocatedPageBecomesARecognitionPage) {
    QelPage page = LoadPage({"--layout", "two-column", "--seed", "5"});
    auto* p = reinterpret_cast<PageRecord*>(page);
    ASSERT_EQ(Locate(page), QelLocateDone);
    uint64_t before = testing::ImageChecksum(p->image);
    ASSERT_EQ(RunStage(p), kOk);
    ASSERT_NE(p->repage, nullptr);
    EXPECT_EQ(p->layout, nullptr) << "the segmented layout is dropped";
    EXPECT_EQ(testing::ImageChecksum(p->image), before);
    auto* rp = static_cast<REPage*>(p->repage);
    EXPECT_GE(rp->block_count, 2);
    testing::ExpectPageInvariants(rp, p->image);
    EXPECT_EQ(Client()->settings->segment_context, nullptr);
    // A page that holds a recognition page is not segmented again.
    ASSERT_EQ(RunStage(p), kOk);
    EXPECT_EQ(p->repage, rp);
}

TEST_F(SegmentJobTest, CancelLeavesNoPageAndNoPreparedLayout) {
    QelPage page = LoadPage({"--layout", "three-column", "--seed", "2"});
    auto* p = reinterpret_cast<PageRecord*>(page);
    ASSERT_EQ(Locate(page), QelLocateDone);
    uint64_t before = testing::ImageChecksum(p->image);
    for (int after : {0, 1, 2, 3}) {
        if (p->layout == nullptr) {
            ASSERT_EQ(Locate(page), QelLocateDone);
        }
        ASSERT_EQ(RunStage(p, after), kOk) << after;
        EXPECT_EQ(p->repage, nullptr) << after;
        EXPECT_EQ(Client()->settings->segment_context, nullptr);
        if (after >= 2) {
            EXPECT_EQ(p->layout, nullptr) << "a prepared layout is not kept after a cancel";
        }
        EXPECT_EQ(testing::ImageChecksum(p->image), before) << after;
    }
    // The page locates and segments again.
    if (p->layout == nullptr) {
        ASSERT_EQ(Locate(page), QelLocateDone);
    }
    ASSERT_EQ(RunStage(p), kOk);
    EXPECT_NE(p->repage, nullptr);
}

// A caller region covering the upper half of a paragraph: every glyph of the
// recognition page lies inside it, and its lines are there.
TEST_F(SegmentJobTest, CallerRegionHalvingAParagraphGetsOnlyItsGlyphs) {
    QelPage page = LoadPage({"--layout", "one-column", "--seed", "4"});
    auto* p = reinterpret_cast<PageRecord*>(page);
    ASSERT_EQ(Locate(page), QelLocateDone);
    ASSERT_GT(QelPageTextRgnTotalGet(page), 0);
    QelRect zone{};
    ASSERT_EQ(QelPageTextRgnNGet(page, 0, &zone), 0);
    // The caller replaces the regions by one covering the left half of the
    // first zone's upper half.
    while (QelPageTextRgnTotalGet(page) > 0) {
        ASSERT_EQ(QelPageTextRgnDelete(page, 0), 0);
    }
    QelRect mine{zone.left, zone.top, static_cast<int16_t>((zone.left + zone.right) / 2),
                 static_cast<int16_t>((zone.top + zone.bottom) / 2)};
    ASSERT_EQ(QelPageTextRgnInsert(page, 0, &mine), 0);
    ASSERT_EQ(p->locate_state, kLocateByCaller);
    ASSERT_EQ(Locate(page), QelLocateDone);
    ASSERT_EQ(RunStage(p), kOk);
    ASSERT_NE(p->repage, nullptr);
    auto* rp = static_cast<REPage*>(p->repage);
    testing::ExpectPageInvariants(rp, p->image);
    int glyphs = 0;
    for (REBlock* b = rp->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    ++glyphs;
                    EXPECT_GE(g->rect.left, mine.left - 8);
                    EXPECT_LE(g->rect.right, mine.right + 8);
                    EXPECT_GE(g->rect.top, mine.top - 4);
                    EXPECT_LE(g->rect.bottom, mine.bottom + 4);
                }
            }
        }
    }
    EXPECT_GT(glyphs, 100);
    EXPECT_EQ(p->region_layout, nullptr);
}

}  // namespace
}  // namespace qel
