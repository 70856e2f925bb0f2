// The recognize rectangle's engine work: the rectangle in image pixels, the
// region text of a VQF document written through the engine's page store,
// and the recognize loop over a job's steps.
#include "region_text.h"

#include "api/engine_test_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace markora {
namespace {

TEST(RegionInImage, ScaledClippedAndAligned) {
    struct Case {
        const char* what;
        int32_t l, t, r, b, factor;
        bool bytes;
        std::optional<QelRect> expected;
    };
    constexpr int32_t kBig = 1 << 30;
    const Case cases[] = {
        {"25 %", 10, 20, 110, 70, 4, false, QelRect{40, 80, 440, 280}},
        {"barcode at 50 %", 13, 20, 57, 70, 2, true, QelRect{24, 40, 112, 140}},
        {"begun left of and above the page", -30, -10, 50, 40, 2, false, QelRect{0, 0, 100, 80}},
        {"past the right and bottom edges", 700, 900, 900, 1100, 2, false, QelRect{1400, 1800, 1600, 2000}},
        {"drawn backwards", 110, 70, 10, 20, 4, false, QelRect{40, 80, 440, 280}},
        {"scaled past 16 bits", 10, 10, 20000, 20000, 16, false, QelRect{160, 160, 1600, 2000}},
        {"scaled past 32 bits", 0, kBig, 100, kBig + 10, 16, false, std::nullopt},
        {"wholly right of the page", 2000, 10, 2100, 50, 1, false, std::nullopt},
        {"no width", 50, 10, 50, 60, 1, false, std::nullopt},
        {"narrower than a byte after rounding", 9, 10, 15, 60, 1, true, std::nullopt},
        {"no factor", 10, 10, 50, 50, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = RegionInImage(c.l, c.t, c.r, c.b, c.factor, 1600, 2000, c.bytes);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->left, c.expected->left) << c.what;
        EXPECT_EQ(got->top, c.expected->top) << c.what;
        EXPECT_EQ(got->right, c.expected->right) << c.what;
        EXPECT_EQ(got->bottom, c.expected->bottom) << c.what;
    }
}

class RegionText : public qel::testing::EngineTest {
  protected:
    // Page 0 of the client: a 1600 x 2000 image, locked.
    qel::PageRecord* NewPage() {
        qel::PageRecord* page = InsertLocked();
        EXPECT_EQ(QelImageSizeSet(QelPageImageGet(Handle(page)), 1600, 2000, 300, 300), 0);
        return page;
    }
    static QelPage Handle(qel::PageRecord* page) { return reinterpret_cast<QelPage>(page); }
    std::vector<QelRect> TextRegions(QelPage page) {
        std::vector<QelRect> rects(QelPageTextRgnTotalGet(page));
        for (uint16_t i = 0; i < rects.size(); ++i) EXPECT_EQ(QelPageTextRgnNGet(page, i, &rects[i]), 0);
        return rects;
    }
    scrivix::testing::TempDir work_;
};

TEST_F(RegionText, LinesOfTheFirstRegionOfAStoredDocument) {
    const qel::LineStyle style{1, 0, 10, 0};
    {
        qel::PageRecord* page = NewPage();
        qel::PageRegion* first = AddRegion(page, 100, 100);
        AddLine(first, {{"Invoice ", style}, {"No. 4711", style}});
        AddLine(first, {{"Total: 12.50", style}});
        AddLine(first, {{"Caf\xE9 ", style}, {"Ol\xE9", style}});
        AddLine(AddRegion(page, 100, 600), {{"another region", style}});
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
        NewPage();  // a second page with nothing recognized
        AddRegion(reinterpret_cast<qel::PageRecord*>(QelClientPageNGet(client_, 1)), 0, 0);
        ASSERT_EQ(QelClientPageNUnlock(client_, 1), 0);
    }
    const std::string vqf = work_.file("doc.vqf");
    ASSERT_EQ(QelClientExport(client_, 12, vqf.c_str()), 0);
    ASSERT_EQ(QelClientDestroy(client_), 0);
    ASSERT_EQ(QelClientCreate(&client_), 0);
    ASSERT_EQ(QelClientFileOpen(client_, vqf.c_str()), 0);

    EXPECT_EQ(RegionTextOfPage(client_, true), "Invoice No. 4711 Total: 12.50 Caf\xE9 Ol\xE9");
    EXPECT_EQ(RegionTextOfPage(client_, false), "Invoice No. 4711\r\nTotal: 12.50\r\nCaf\xE9 Ol\xE9");
    // The page is left as locked as it was found.
    EXPECT_EQ(reinterpret_cast<qel::PageRecord*>(QelClientPageNGet(client_, 0))->lock_count, 0);

    // A first region without lines, and a client without pages, give "".
    ASSERT_EQ(QelClientPageReorder(client_, 1, 0), 0);
    EXPECT_EQ(RegionTextOfPage(client_, true), "");
    ASSERT_EQ(QelClientDestroy(client_), 0);
    ASSERT_EQ(QelClientCreate(&client_), 0);
    EXPECT_EQ(RegionTextOfPage(client_, false), "");
    EXPECT_EQ(RegionTextOfPage(nullptr, false), "");
}

TEST_F(RegionText, RecognizeLoopRunsTheStepsOnTheMarkedRectangleOnly) {
    qel::PageRecord* page = NewPage();
    QelRect old{10, 10, 200, 200};
    ASSERT_EQ(QelPageTextRgnInsert(Handle(page), 0, &old), 0);
    ASSERT_EQ(QelPageTextRgnInsert(Handle(page), 1, &old), 0);
    const uint16_t locks = page->lock_count;

    struct Case {
        const char* what;
        std::vector<QelStatus> answers;  // what the job's steps answer, in turn
        bool expected;
    };
    const Case cases[] = {
        {"finished after three steps", {0, 0, 0, QelRecognizeDone}, true},
        {"finished at once", {QelRecognizeDone}, true},
        {"an error ends the job", {0, QelErrBadRecognizeMethod}, false},
    };
    for (const Case& c : cases) {
        size_t steps = 0;
        std::vector<QelRect> regions_seen;
        RecognizeStep step = [&](QelPage p, QelClient client) {
            EXPECT_EQ(p, Handle(page));
            EXPECT_EQ(client, client_);
            EXPECT_EQ(QelClientRecognizeMethodGet(client), kRegionRecognizeMethod);
            if (steps == 0) regions_seen = TextRegions(p);
            return c.answers[std::min(steps++, c.answers.size() - 1)];
        };
        EXPECT_EQ(RecognizeRegionOnPage(client_, 10, 20, 110, 70, 4, step), c.expected) << c.what;
        EXPECT_EQ(steps, c.answers.size()) << c.what;
        ASSERT_EQ(regions_seen.size(), 1u) << c.what;
        EXPECT_EQ(regions_seen[0].left, 40);
        EXPECT_EQ(regions_seen[0].top, 80);
        EXPECT_EQ(regions_seen[0].right, 440);
        EXPECT_EQ(regions_seen[0].bottom, 280);
        EXPECT_EQ(page->lock_count, locks) << c.what;
    }
    // A rectangle outside the image runs no step; nor does a missing job.
    size_t steps = 0;
    RecognizeStep count = [&](QelPage, QelClient) {
        ++steps;
        return QelRecognizeDone;
    };
    EXPECT_FALSE(RecognizeRegionOnPage(client_, 5000, 5000, 6000, 6000, 1, count));
    EXPECT_EQ(steps, 0u);
    EXPECT_FALSE(RecognizeRegionOnPage(client_, 10, 20, 110, 70, 4, nullptr));
    EXPECT_EQ(TextRegions(Handle(page)).size(), 1u);
    EXPECT_EQ(page->lock_count, locks);
}

}  // namespace
}  // namespace markora
