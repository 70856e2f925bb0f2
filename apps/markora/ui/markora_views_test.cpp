// Markora's views headless: the tile's page-turning sweep and tooltips, and
// the page strip's rubber band.
#include "markora_test_fixture.h"

#include <QTest>

namespace markora {
namespace {

using namespace markora::testing;

TEST_F(MarkoraApp, TileSweepAndTooltips) {
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CImg* a = app->doc()->tiles()[0];
    EXPECT_EQ(a->GetToolText({150, 50}), QStringLiteral("a.tif"));
    EXPECT_EQ(a->GetToolText({20, 50}), QString());
    app->doc()->SetActive(a);
    a->TurnPage({150, 50}, false);
    // The new face is set at once; the sweep runs forward from the right.
    EXPECT_EQ(a->face(), 1);
    EXPECT_EQ(a->animation_direction(), 1);
    EXPECT_EQ(a->animation_step(), 0);
    EXPECT_EQ(CImg::SweepX(0, 1), 203);
    EXPECT_EQ(CImg::SweepX(3, 1), 203 - 87);
    EXPECT_EQ(CImg::SweepX(3, 2), 87);
    // Half way: the old face (the front cover) with one grey line crossing it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->animation_step() >= 3; }, 2000));
    const int step = a->animation_step();
    const QImage mid = a->grab().toImage();
    Shot(a, QStringLiteral("tile_sweep"));
    if (step < 7 && a->animation_direction() == 1) {
        const int x = CImg::SweepX(step, 1);
        // The cover's navy, XORed with grey, differs from the cover beside it.
        EXPECT_NE(mid.pixel(x, 60), mid.pixel(x + 2, 60));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->animation_direction() == 0; }, 2000));
    EXPECT_EQ(a->GetToolText({20, 50}), QStringLiteral("Total 3 page"));
    EXPECT_EQ(a->GetToolText({150, 50}), QString());
    // Turning back sweeps the other way.
    a->TurnPage({20, 50}, true);
    EXPECT_EQ(a->face(), 0);
    EXPECT_EQ(a->animation_direction(), 2);
    // A double-click that changes nothing starts no sweep.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->animation_direction() == 0; }, 2000));
    a->TurnPage({20, 50}, true);
    EXPECT_EQ(a->animation_direction(), 0);
}

TEST_F(MarkoraApp, StripRubberBand) {
    MakeImage("c.tif", {{64, 40, 300, 300}, {64, 40, 300, 300}, {64, 40, 300, 300}, {64, 40, 300, 300},
                        {64, 40, 300, 300}},
              30);
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CMarkoraDoc* doc = app->doc();
    CImg* c = doc->tiles()[2];
    doc->SetActive(c);
    CPageView* strip = app->frame()->page_view();
    strip->Relayout();
    CPageList* list = c->pages();
    ASSERT_EQ(list->count(), 5);
    auto selected = [&] {
        std::vector<int> out;
        for (int n = 1; n <= list->count(); ++n) {
            if (list->GetAt(n)->state() == CPageThumb::kSelected) out.push_back(n);
        }
        return out;
    };
    const QRect t1 = list->GetAt(1)->geometry(), t3 = list->GetAt(3)->geometry();
    // Down over 1-3, back up to 2: 1-2 stay selected.
    QWidget* canvas = strip->canvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(4, 2));
    EXPECT_TRUE(strip->tracking());
    QTest::mouseMove(canvas, QPoint(t3.center().x(), t3.center().y()));
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
    Shot(app->frame(), QStringLiteral("strip_rubber_band"));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(t1.center().x(), list->GetAt(2)->geometry().top() + 5));
    EXPECT_FALSE(strip->tracking());
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
    // With Shift the earlier selection outside the band stays.
    const QRect t5 = list->GetAt(5)->geometry();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::ShiftModifier, QPoint(4, t5.top() - 4));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(30, t5.bottom() + 4));
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 5}));
    // Without Shift a press clears it first.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(4, t5.bottom() + 8));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(5, t5.bottom() + 9));
    EXPECT_TRUE(selected().empty());
    // The overlap rule: touching edges overlap.
    EXPECT_TRUE(CPageList::Overlaps(QRect(0, 0, 10, 10), QRect(10, 0, 10, 10)));
    EXPECT_FALSE(CPageList::Overlaps(QRect(0, 0, 10, 10), QRect(12, 0, 10, 10)));
}

}  // namespace
}  // namespace markora
