// The Mark view headless: each tool, selecting, moving and resizing with
// the mouse, auto-scroll, read-only images, the reset after a zoom change,
// Tab, the clipboards, the popups, the screen-sized picture, and marks that
// survive a save and a new start in the image's tags.
#include "markora_test_fixture.h"

#include "image_files.h"
#include "mark_menus.h"
#include "tiff_pages.h"

#include "support/run_program.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFontDialog>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace markora {
namespace {

using namespace markora::testing;
using markora_test::ReadBytes;

class MarkViewTest : public MarkoraApp {
  protected:
    void SetUp() override {
        MarkoraApp::SetUp();
        // A page of 1600 x 2000: 400 x 500 at the default level (centred in
        // the window), 1600 x 2000 at 100 % (larger than the window).
        MakeImage("page.tif", {{1600, 2000, 300, 300}, {1600, 2000, 300, 300}}, 40);
        app_ = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(app_);
        doc_ = app_->doc();
        frame_ = app_->frame();
        for (CImg* t : doc_->tiles()) {
            if (t->file_name() == QStringLiteral("page.tif")) tile_ = t;
        }
        ASSERT_NE(tile_, nullptr);
        doc_->SetActive(tile_);
        // The page's own marks (a line on page 1) are cleared for the test.
        ASSERT_TRUE(frame_->Command(32779));
        view_ = frame_->mark_view();
        view_->Command(32791);
        doc_->SetMarksChanged(false);
        QApplication::processEvents();
    }
    void TearDown() override { app_.reset(); }
    // Window point of a page point.
    QPoint W(int x, int y) const { return view_->PageToClient({x, y}); }
    void Drag(QPoint from, QPoint to, int steps = 4) {
        view_->MouseMove(from, Qt::NoButton);
        view_->LButtonDown(from);
        for (int i = 1; i <= steps; ++i) view_->MouseMove(from + (to - from) * i / steps, Qt::LeftButton);
        view_->LButtonUp(to);
    }
    std::vector<CMark*> Marks() { return doc_->marks().marks(); }
    CMark* Last(int type) {
        for (CMark* m : Marks()) {
            if (m->type() == type) return m;
        }
        return nullptr;
    }
    std::unique_ptr<CMarkoraApp> app_;
    CMarkoraDoc* doc_ = nullptr;
    CMainFrame* frame_ = nullptr;
    CMarkViewerView* view_ = nullptr;
    CImg* tile_ = nullptr;
};

TEST_F(MarkViewTest, EachToolDrawsItsKind) {
    ASSERT_EQ(doc_->level().index, 2);
    ASSERT_TRUE(view_->centred());
    // The line tool: a press on the grey area beside the page starts nothing.
    ASSERT_TRUE(frame_->Command(32772));
    EXPECT_EQ(frame_->PaneText(4), QStringLiteral("Line Mark"));
    EXPECT_TRUE(frame_->IsChecked(32772));
    view_->MouseMove(QPoint(3, 3), Qt::NoButton);
    EXPECT_EQ(view_->cursor_code(), 11);
    view_->LButtonDown(QPoint(3, 3));
    EXPECT_FALSE(view_->dragging());
    Drag(W(20, 30), W(200, 100));
    CMark* line = Last(kLineMark);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetHandles(), (std::vector<QPoint>{{20, 30}, {200, 100}}));
    EXPECT_EQ(doc_->marks().selected(), line);
    EXPECT_EQ(frame_->PaneText(3), QStringLiteral("Line"));
    EXPECT_TRUE(doc_->marks_changed());
    // A press and release without a move adds nothing.
    const size_t before = Marks().size();
    Drag(W(50, 50), W(50, 50), 0);
    EXPECT_EQ(Marks().size(), before);
    // Freehand: a polyline through the points, straight runs kept short.
    ASSERT_TRUE(frame_->Command(32788));
    view_->MouseMove(W(30, 200), Qt::NoButton);
    EXPECT_EQ(view_->cursor_code(), 13);
    view_->LButtonDown(W(30, 200));
    for (QPoint p : {QPoint(40, 200), QPoint(60, 200), QPoint(80, 200), QPoint(80, 230), QPoint(100, 260)}) {
        view_->MouseMove(W(p.x(), p.y()), Qt::LeftButton);
    }
    Shot(frame_, QStringLiteral("mark_freehand_feedback"));
    view_->LButtonUp(W(100, 260));
    CMark* poly = Last(kPolyLineMark);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->GetHandles(), (std::vector<QPoint>{{30, 200}, {80, 200}, {80, 230}, {100, 260}}));
    // The arrow: its tip at the press.
    ASSERT_TRUE(frame_->Command(32773));
    Drag(W(300, 40), W(300, 140));
    CMark* arrow = Last(kArrowMark);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->GetHandles().front(), QPoint(300, 40));
    // Highlighter: 5 pixels wide is dropped, 6 by 6 kept.
    ASSERT_TRUE(frame_->Command(32783));
    Drag(W(200, 300), W(205, 340));
    EXPECT_EQ(Last(kBrushMark), nullptr);
    Drag(W(200, 300), W(206, 306));
    ASSERT_NE(Last(kBrushMark), nullptr);
    Drag(W(120, 120), W(260, 170));
    // Text: the edit has the focus, the tool is the pointer again, pane 4
    // still names the text tool.
    ASSERT_TRUE(frame_->Command(32774));
    Drag(W(40, 380), W(240, 460));
    CMark* text = Marks().back();
    ASSERT_EQ(text->type(), kTextMark);
    ASSERT_NE(text->GetEdit(), nullptr);
    EXPECT_TRUE(text->GetEdit()->isVisible());
    EXPECT_TRUE(text->GetEdit()->hasFocus() || QApplication::focusWidget() == text->GetEdit());
    EXPECT_EQ(view_->tool(), kToolPointer);
    EXPECT_EQ(frame_->PaneText(4), QStringLiteral("Text Mark"));
    QTest::keyClicks(text->GetEdit(), QStringLiteral("Hello"));
    EXPECT_EQ(text->GetEdit()->toPlainText(), QStringLiteral("Hello"));
    Shot(frame_, QStringLiteral("mark_text_edit_open"));
    // LineText left to right: the box right of the release point; right to
    // left: left of it, never past the window's left edge.
    ASSERT_TRUE(frame_->Command(32789));
    const QPoint release = W(250, 250);
    Drag(W(150, 200), release);
    EXPECT_EQ(view_->text_box(), QRect(release.x(), release.y(), 200, 100));
    CMark* box = Marks().back();
    ASSERT_EQ(box->type(), kTextMark);
    ASSERT_NE(box->link(), nullptr);
    EXPECT_EQ(box->link()->type(), kArrowMark);
    EXPECT_EQ(box->link()->link(), box);
    ASSERT_TRUE(frame_->Command(32789));
    view_->MouseMove(W(390, 60), Qt::NoButton);
    view_->LButtonDown(W(390, 60));
    view_->MouseMove(W(300, 80), Qt::LeftButton);
    EXPECT_EQ(view_->text_box(), QRect(W(300, 80).x() - 200, W(300, 80).y(), 200, 100));
    view_->LButtonUp(W(300, 80));
    // At 100 % the page fills the window: a box never reaches past its left edge.
    ASSERT_TRUE(frame_->Command(32800));
    ASSERT_TRUE(frame_->Command(32789));
    view_->MouseMove(QPoint(300, 300), Qt::NoButton);
    view_->LButtonDown(QPoint(300, 300));
    view_->MouseMove(QPoint(60, 320), Qt::LeftButton);
    EXPECT_EQ(view_->text_box(), QRect(0, 320, 200, 100));
    view_->LButtonUp(QPoint(60, 320));
    ASSERT_TRUE(frame_->Command(32798));
    // The recognize tool leaves a text mark with its edit (recognition comes
    // with its own work).
    ASSERT_TRUE(frame_->Command(32802));
    Drag(W(100, 300), W(180, 340));
    EXPECT_EQ(Marks().back()->type(), kTextMark);
    EXPECT_NE(Marks().back()->GetEdit(), nullptr);
    // The rubber band of the pointer: a recognize rectangle, the flag alone.
    doc_->SetMarksChanged(false);
    ASSERT_TRUE(frame_->Command(32775));
    Drag(W(330, 420), W(390, 480));
    CMark* rect = Last(kRectMark);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(view_->tool(), kToolPointer);
    EXPECT_FALSE(doc_->marks_changed());
    EXPECT_EQ(frame_->PaneText(3), QString());
    Shot(frame_, QStringLiteral("mark_all_kinds_25"));
    // Drawing order: lines and arrows at the head, highlighters and text
    // boxes at the tail.
    bool tail = false;
    for (CMark* m : Marks()) {
        const bool late = m->type() == kBrushMark || m->type() == kTextMark;
        if (late) tail = true;
        EXPECT_TRUE(late || !tail) << m->type();
    }
}

TEST_F(MarkViewTest, SelectMoveAndResize) {
    ASSERT_TRUE(frame_->Command(32783));
    Drag(W(100, 100), W(200, 160));
    CMark* brush = Last(kBrushMark);
    ASSERT_NE(brush, nullptr);
    ASSERT_TRUE(frame_->Command(32775));
    doc_->SetMarksChanged(false);
    // A press and release on the body without a move: nothing changes.
    view_->LButtonDown(W(150, 130));
    EXPECT_EQ(brush->state(), 4);
    view_->LButtonUp(W(150, 130));
    EXPECT_EQ(brush->state(), 0);
    EXPECT_FALSE(doc_->marks_changed());
    // The body moves every point.
    view_->LButtonDown(W(150, 130));
    view_->MouseMove(W(160, 135), Qt::LeftButton);
    view_->MouseMove(W(170, 140), Qt::LeftButton);
    view_->LButtonUp(W(170, 140));
    EXPECT_EQ(brush->GetHandles(), (std::vector<QPoint>{{120, 110}, {220, 170}}));
    EXPECT_TRUE(doc_->marks_changed());
    // A corner: the hover finds the bottom-right handle, only it moves.
    view_->MouseMove(W(221, 171), Qt::NoButton);
    EXPECT_EQ(brush->hit_code(), 6);
    EXPECT_EQ(view_->cursor_code(), 6);
    view_->LButtonDown(W(221, 171));
    view_->MouseMove(W(251, 191), Qt::LeftButton);
    view_->LButtonUp(W(251, 191));
    EXPECT_EQ(brush->GetHandles(), (std::vector<QPoint>{{120, 110}, {250, 190}}));
    // A side: the top moves only its y.
    view_->MouseMove(W(185, 110), Qt::NoButton);
    EXPECT_EQ(brush->hit_code(), 9);
    view_->LButtonDown(W(185, 110));
    view_->MouseMove(W(195, 90), Qt::LeftButton);
    view_->LButtonUp(W(195, 90));
    EXPECT_EQ(brush->GetHandles(), (std::vector<QPoint>{{120, 90}, {250, 190}}));
    // A text box drags its arrow along, and the arrow's tail drags the box.
    ASSERT_TRUE(frame_->Command(32789));
    Drag(W(40, 300), W(100, 320));
    CMark* box = Marks().back();
    CMark* arrow = box->link();
    ASSERT_NE(arrow, nullptr);
    const std::vector<QPoint> arrow_before = arrow->GetHandles();
    const std::vector<QPoint> box_before = box->GetHandles();
    EXPECT_EQ(arrow_before[1], QPoint(100, 320));
    EXPECT_EQ(box_before[0], QPoint(100, 320));
    ASSERT_TRUE(frame_->Command(32775));
    view_->LButtonDown(W(180, 360));
    view_->MouseMove(W(190, 370), Qt::LeftButton);
    view_->LButtonUp(W(190, 370));
    EXPECT_EQ(box->GetHandles()[0], box_before[0] + QPoint(10, 10));
    EXPECT_EQ(arrow->GetHandles()[0], arrow_before[0]);
    EXPECT_EQ(arrow->GetHandles()[1], arrow_before[1] + QPoint(10, 10));
    // And back through the arrow's tail.
    view_->MouseMove(W(70, 315), Qt::NoButton);
    view_->LButtonDown(W(70, 315));
    ASSERT_EQ(view_->current_mark(), arrow);
    view_->LButtonUp(W(70, 315));
    view_->MouseMove(W(111, 331), Qt::NoButton);
    EXPECT_EQ(arrow->hit_code(), 2);
    view_->LButtonDown(W(111, 331));
    view_->MouseMove(W(101, 321), Qt::LeftButton);
    view_->LButtonUp(W(101, 321));
    EXPECT_EQ(arrow->GetHandles()[1], arrow_before[1]);
    EXPECT_EQ(box->GetHandles()[0], box_before[0]);
    Shot(frame_, QStringLiteral("mark_pair_selected"));
}

TEST_F(MarkViewTest, AutoScrollAtFullSize) {
    ASSERT_TRUE(frame_->Command(32800));
    ASSERT_EQ(doc_->level().index, 4);
    EXPECT_FALSE(view_->centred());
    ASSERT_TRUE(frame_->Command(32783));
    const int w = view_->viewport()->width();
    view_->MouseMove(QPoint(w - 100, 50), Qt::NoButton);
    view_->LButtonDown(QPoint(w - 100, 50));
    view_->MouseMove(QPoint(w - 10, 80), Qt::LeftButton);
    const int x0 = view_->horizontalScrollBar()->value();
    view_->MouseMove(QPoint(w + 30, 80), Qt::LeftButton);
    EXPECT_EQ(view_->horizontalScrollBar()->value(), x0 + 20);
    view_->MouseMove(QPoint(w + 30, 80), Qt::LeftButton);
    EXPECT_EQ(view_->horizontalScrollBar()->value(), x0 + 40);
    // Until the page's right end shows; then the pointer stays inside.
    for (int i = 0; i < 200; ++i) view_->MouseMove(QPoint(w + 30, 80), Qt::LeftButton);
    EXPECT_EQ(view_->horizontalScrollBar()->value(), 1600 - w);
    view_->LButtonUp(QPoint(w - 5, 90));
    CMark* brush = Last(kBrushMark);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->left(), w - 100);
    EXPECT_GT(brush->right(), 1600 - 20);
    // The AutoScroll rule itself.
    QPoint scroll, page;
    EXPECT_FALSE(view_->AutoScroll(QPoint(w / 2, 10), QPoint(w / 2, 10), &scroll, &page));
    // At the right end it scrolls no further and holds the pointer at the end.
    ASSERT_TRUE(view_->AutoScroll(QPoint(w + 5, 10), QPoint(w - 1, 10), &scroll, &page));
    EXPECT_EQ(scroll.x(), 1600 - w);
    EXPECT_EQ(page.x(), 1599);
    view_->ScrollTo({0, 0});
    ASSERT_TRUE(view_->AutoScroll(QPoint(w + 5, 10), QPoint(w - 1, 10), &scroll, &page));
    EXPECT_EQ(scroll, QPoint(20, 0));
    EXPECT_EQ(page, QPoint(w + 20 - 1, 10));
    // Refills of the screen-sized picture: scrolling inside it costs none,
    // across its edge one.
    EXPECT_FALSE(doc_->whole_page_picture());
    QApplication::processEvents();
    view_->viewport()->repaint();
    const int refills = doc_->picture_refills();
    view_->ScrollTo({0, 20});
    view_->viewport()->repaint();
    EXPECT_EQ(doc_->picture_refills(), refills);
    view_->ScrollTo({0, 1500});
    view_->viewport()->repaint();
    EXPECT_EQ(doc_->picture_refills(), refills + 1);
    EXPECT_TRUE(doc_->cache_rect().contains(QPoint(0, 1500)));
    Shot(frame_, QStringLiteral("mark_view_100_scrolled"));
}

TEST_F(MarkViewTest, ReadOnlyImagesMoveOnlyTheRecognizeRectangle) {
    ASSERT_TRUE(frame_->Command(32772));
    Drag(W(20, 30), W(200, 100));
    ASSERT_TRUE(frame_->Command(32777));
    ::chmod((folder_ + "/page.tif").c_str(), 0444);
    ASSERT_TRUE(frame_->Command(32779));
    ASSERT_TRUE(doc_->IsActiveImageReadOnly());
    for (int id : {32772, 32773, 32774, 32783, 32788, 32789, 32802, 32791}) EXPECT_FALSE(frame_->IsEnabled(id)) << id;
    EXPECT_TRUE(frame_->IsEnabled(32775));
    CMark* line = Last(kLineMark);
    ASSERT_NE(line, nullptr);
    // A band first, then a press on the line: a new band that deletes the
    // old rectangle on its first move; the line stays where it was.
    Drag(W(250, 250), W(300, 300));
    ASSERT_NE(Last(kRectMark), nullptr);
    view_->LButtonDown(W(110, 65));
    EXPECT_EQ(view_->tool(), kToolRubberBand);
    view_->MouseMove(W(120, 75), Qt::LeftButton);
    EXPECT_EQ(Last(kRectMark), nullptr);
    view_->MouseMove(W(150, 150), Qt::LeftButton);
    view_->LButtonUp(W(150, 150));
    EXPECT_EQ(line->GetHandles(), (std::vector<QPoint>{{20, 30}, {200, 100}}));
    CMark* rect = Last(kRectMark);
    ASSERT_NE(rect, nullptr);
    // The rectangle itself moves.
    view_->LButtonDown(W(130, 130));
    view_->MouseMove(W(135, 140), Qt::LeftButton);
    view_->LButtonUp(W(135, 140));
    EXPECT_EQ(rect->GetHandles()[0], QPoint(115, 75));
    EXPECT_FALSE(doc_->IsModified());
    ::chmod((folder_ + "/page.tif").c_str(), 0644);
}

TEST_F(MarkViewTest, ZoomResetsTheEditingAndTabWalksTheMarks) {
    ASSERT_TRUE(frame_->Command(32783));
    Drag(W(100, 100), W(200, 160));
    ASSERT_TRUE(frame_->Command(32772));
    Drag(W(20, 30), W(200, 100));
    ASSERT_TRUE(frame_->Command(32773));
    Drag(W(300, 40), W(300, 140));
    EXPECT_NE(view_->current_mark(), nullptr);
    ASSERT_TRUE(frame_->Command(32799));
    EXPECT_EQ(view_->current_mark(), nullptr);
    EXPECT_EQ(view_->tool(), kToolPointer);
    // Marks follow the page: twice the size at 50 %.
    EXPECT_EQ(Last(kBrushMark)->GetHandles(), (std::vector<QPoint>{{200, 200}, {400, 320}}));
    EXPECT_EQ(static_cast<CLineMark*>(Last(kLineMark))->width(), 6);
    // Tab walks head to tail, Shift+Tab back, wrapping.
    const auto all = Marks();
    QTest::keyClick(view_, Qt::Key_Tab);
    EXPECT_EQ(view_->current_mark(), all[0]);
    QTest::keyClick(view_, Qt::Key_Tab);
    EXPECT_EQ(view_->current_mark(), all[1]);
    QTest::keyClick(view_, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(view_->current_mark(), all[0]);
    QTest::keyClick(view_, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(view_->current_mark(), all.back());
    // Delete removes the selected mark.
    QTest::keyClick(view_, Qt::Key_Delete);
    EXPECT_EQ(Marks().size(), all.size() - 1);
    EXPECT_EQ(frame_->PaneText(3), QStringLiteral("No Active"));
}

TEST_F(MarkViewTest, ClipboardsKeepTheSizeOnThePage) {
    ASSERT_TRUE(frame_->Command(32800));  // 100 %
    ASSERT_TRUE(frame_->Command(32783));
    Drag(QPoint(40, 40), QPoint(240, 120));
    CMark* brush = Last(kBrushMark);
    ASSERT_NE(brush, nullptr);
    const QRect on_page = brush->bounds();
    ASSERT_TRUE(frame_->Command(32775));
    view_->LButtonDown(on_page.center() - QPoint(view_->horizontalScrollBar()->value(), view_->verticalScrollBar()->value()));
    view_->LButtonUp(on_page.center() - QPoint(view_->horizontalScrollBar()->value(), view_->verticalScrollBar()->value()));
    ASSERT_EQ(view_->current_mark(), brush);
    EXPECT_TRUE(frame_->IsEnabled(57634));
    ASSERT_TRUE(frame_->Command(57634));
    ASSERT_NE(doc_->GetClipboardMark(), nullptr);
    EXPECT_EQ(doc_->GetClipboardMark()->bounds(), QRect(on_page.topLeft() / 4, on_page.bottomRight() / 4));
    // Page 2 at 25 %: the paste keeps its size on the page.
    tile_->pages()->SelectNumber(2);
    doc_->GotoPage(1);
    ASSERT_EQ(doc_->current_page(), 1);
    ASSERT_NE(doc_->GetClipboardMark(), nullptr);
    ASSERT_TRUE(frame_->Command(32798));
    ASSERT_TRUE(frame_->Command(57637));
    CMark* first = view_->current_mark();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bounds().size(), QRect(on_page.topLeft() / 4, on_page.bottomRight() / 4).size());
    EXPECT_EQ(first->bounds().topLeft(), view_->ClientToPage(QPoint(view_->margin_x() + 10, view_->margin_y() + 10)));
    // Repeated pastes stack 10 pixels apart while the point is in one of them.
    ASSERT_TRUE(frame_->Command(57637));
    CMark* second = view_->current_mark();
    ASSERT_TRUE(frame_->Command(57637));
    CMark* third = view_->current_mark();
    // The candidate point steps down 10 pixels at a time while it lies in a
    // highlighter, so each copy lands below the one before (20 high here).
    ASSERT_EQ(first->bottom() - first->top(), 20);
    EXPECT_EQ(second->bounds().top(), first->bounds().top() + 20);
    EXPECT_EQ(third->bounds().top(), first->bounds().top() + 40);
    EXPECT_EQ(third->bounds().left(), first->bounds().left());
    Shot(frame_, QStringLiteral("mark_pasted_stack"));
    // Cut removes; the clipboard mark stays for another paste.
    ASSERT_TRUE(frame_->Command(57635));
    EXPECT_EQ(view_->current_mark(), nullptr);
    EXPECT_EQ(Marks().size(), 2u);
    // Inside an open text edit the system clipboard carries the text.
    ASSERT_TRUE(frame_->Command(32774));
    Drag(W(40, 300), W(300, 400));
    CMark* text = Marks().back();
    CMarkEdit* edit = text->GetEdit();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("copy me"));
    edit->selectAll();
    EXPECT_TRUE(frame_->IsEnabled(57634));
    ASSERT_TRUE(frame_->Command(57634));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copy me"));
    ASSERT_TRUE(frame_->Command(57635));
    EXPECT_EQ(edit->toPlainText(), QString());
    EXPECT_EQ(Marks().back(), text);
    ASSERT_TRUE(frame_->Command(57637));
    ASSERT_TRUE(frame_->Command(57637));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("copy mecopy me"));
    // Leaving the Mark view empties the private clipboard.
    ASSERT_TRUE(frame_->Command(32777));
    EXPECT_EQ(doc_->GetClipboardMark(), nullptr);
}

TEST_F(MarkViewTest, PopupsFollowTheMark) {
    auto items = [](QMenu* m) {
        std::vector<int> ids;
        for (QAction* a : m->actions()) {
            if (!a->isSeparator()) ids.push_back(a->data().toInt());
        }
        return ids;
    };
    // Nothing selected and an empty clipboard: no menu.
    EXPECT_EQ(view_->PrepareContextMenu(W(10, 10)), nullptr);
    ASSERT_TRUE(frame_->Command(32783));
    Drag(W(100, 100), W(200, 160));
    ASSERT_TRUE(frame_->Command(32772));
    Drag(W(20, 30), W(200, 30));
    ASSERT_TRUE(frame_->Command(32774));
    Drag(W(40, 300), W(300, 400));
    ASSERT_TRUE(frame_->Command(32775));
    // A highlighter: no width, font or text items.
    auto menu = view_->PrepareContextMenu(W(150, 130));
    ASSERT_TRUE(menu);
    EXPECT_EQ(view_->current_mark(), Last(kBrushMark));
    EXPECT_EQ(items(menu.get()), (std::vector<int>{32801, 32781, 32808, 32809, 32810, 32780}));
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == 32809) {
            EXPECT_FALSE(a->isEnabled());  // no clipboard mark
        }
    }
    menu->popup(frame_->mapToGlobal(QPoint(200, 200)));
    QApplication::processEvents();
    Shot(menu.get(), QStringLiteral("popup_mark_brush"));
    auto* colours = menu->findChild<CColorMenu*>(QStringLiteral("colourMenu"));
    ASSERT_NE(colours, nullptr);
    colours->popup(frame_->mapToGlobal(QPoint(300, 200)));
    QApplication::processEvents();
    if (auto* face = colours->findChild<CMenuItemFace*>(QStringLiteral("item28672"))) face->SetHighlighted(true);
    Shot(colours, QStringLiteral("menu_colours"));
    colours->hide();
    menu->hide();
    // Choosing green from the colour menu.
    for (QAction* a : colours->actions()) {
        if (a->data().toInt() == 28673) a->trigger();
    }
    EXPECT_EQ(Last(kBrushMark)->colour(), 0x00FF00u);
    // A line: the width menu, no font.
    menu = view_->PrepareContextMenu(W(100, 31));
    ASSERT_TRUE(menu);
    EXPECT_EQ(view_->current_mark(), Last(kLineMark));
    EXPECT_EQ(items(menu.get()), (std::vector<int>{32801, 32778, 32781, 32808, 32809, 32810, 32780}));
    auto* widths = menu->findChild<CWidthMenu*>(QStringLiteral("widthMenu"));
    ASSERT_NE(widths, nullptr);
    widths->popup(frame_->mapToGlobal(QPoint(300, 200)));
    QApplication::processEvents();
    if (auto* face = widths->findChild<CMenuItemFace*>(QStringLiteral("item28682"))) {
        face->SetHighlighted(true);
        EXPECT_EQ(face->Name(), QStringLiteral("SixPoint"));
    }
    Shot(widths, QStringLiteral("menu_widths"));
    widths->hide();
    for (QAction* a : widths->actions()) {
        if (a->data().toInt() == 28684) a->trigger();
    }
    EXPECT_EQ(static_cast<CLineMark*>(Last(kLineMark))->width(), 10);
    EXPECT_EQ(static_cast<CLineMark*>(Last(kLineMark))->reference_width(), 10);
    // A text mark: font and edit text, no width; the font dialog's choice.
    menu = view_->PrepareContextMenu(W(150, 350));
    ASSERT_TRUE(menu);
    EXPECT_EQ(items(menu.get()), (std::vector<int>{32801, 32803, 32815, 32781, 32808, 32809, 32810, 32780}));
    platform::FontChoice chosen;
    chosen.face = QStringLiteral("Liberation Serif");
    chosen.height = -30;
    chosen.weight = 700;
    chosen.colour = 0x0000FF;
    prompter_.AnswerFont(chosen);
    ASSERT_TRUE(view_->Command(32803));
    const LogFont* font = view_->current_mark()->GetLogFont();
    EXPECT_EQ(font->face(), "Liberation Serif");
    EXPECT_EQ(font->height(), -30);
    EXPECT_EQ(static_cast<CTextMark*>(view_->current_mark())->text_colour(), 0x0000FFu);
    prompter_.AnswerColour(0x808000);
    ASSERT_TRUE(view_->Command(kMoreColour));
    EXPECT_EQ(view_->current_mark()->colour(), 0x808000u);
    // The rubber band's rectangle: the recognize popup; nothing hit and a
    // clipboard mark: the paste popup.
    Drag(W(330, 420), W(390, 480));
    menu = view_->PrepareContextMenu(W(350, 450));
    ASSERT_TRUE(menu);
    EXPECT_EQ(items(menu.get()), (std::vector<int>{32804, 32805, 32816, 32817}));
    menu->popup(frame_->mapToGlobal(QPoint(200, 200)));
    QApplication::processEvents();
    Shot(menu.get(), QStringLiteral("popup_recognize"));
    menu->hide();
    view_->Command(32781);
    ASSERT_TRUE(view_->Command(32781));
    view_->LButtonDown(W(150, 130));
    view_->LButtonUp(W(150, 130));
    ASSERT_TRUE(frame_->Command(57634));
    view_->Command(32781);
    menu = view_->PrepareContextMenu(W(395, 10));
    ASSERT_TRUE(menu);
    EXPECT_EQ(items(menu.get()), (std::vector<int>{32808, 32809, 32810, 32780}));
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->popup(frame_->mapToGlobal(QPoint(200, 200)));
    QApplication::processEvents();
    Shot(menu.get(), QStringLiteral("popup_paste"));
    menu->hide();
    // The real font and colour dialogs, for the record.
    QFontDialog fonts(QFont(QStringLiteral("Arial"), 12));
    fonts.show();
    QApplication::processEvents();
    Shot(&fonts, QStringLiteral("dialog_font"));
    QColorDialog colour_dialog(QColor(255, 255, 0));
    colour_dialog.show();
    QApplication::processEvents();
    Shot(&colour_dialog, QStringLiteral("dialog_colour"));
}

TEST_F(MarkViewTest, SelectedKindsEditsAndKeys) {
    // One mark of each kind, each shown selected with its handles at two levels.
    ASSERT_TRUE(frame_->Command(32772));
    Drag(W(20, 30), W(200, 100));
    ASSERT_TRUE(frame_->Command(32788));
    view_->MouseMove(W(30, 200), Qt::NoButton);
    view_->LButtonDown(W(30, 200));
    for (QPoint p : {QPoint(60, 210), QPoint(90, 240), QPoint(120, 230)}) view_->MouseMove(W(p.x(), p.y()), Qt::LeftButton);
    view_->LButtonUp(W(120, 230));
    ASSERT_TRUE(frame_->Command(32773));
    Drag(W(300, 40), W(300, 140));
    ASSERT_TRUE(frame_->Command(32783));
    Drag(W(120, 120), W(260, 170));
    ASSERT_TRUE(frame_->Command(32774));
    Drag(W(40, 380), W(240, 460));
    view_->current_mark()->GetEdit()->setPlainText(QStringLiteral("A text box"));
    ASSERT_TRUE(frame_->Command(32775));
    Drag(W(330, 420), W(390, 480));
    for (int level : {2, 3}) {
        ASSERT_TRUE(frame_->Command(32796 + level));
        const auto all = Marks();
        view_->Command(32781);
        for (CMark* m : all) {
            QTest::keyClick(view_, Qt::Key_Tab);
            CMark* selected = view_->current_mark();
            ASSERT_EQ(selected, m);
            EXPECT_TRUE(selected->handles_shown() || selected->type() == kTextMark);
            Shot(frame_, QStringLiteral("selected_%1_level_%2").arg(CMark::TypeText(selected->type()).isEmpty()
                                                                         ? QStringLiteral("Recognize")
                                                                         : CMark::TypeText(selected->type()))
                             .arg(level));
        }
    }
    ASSERT_TRUE(frame_->Command(32798));
    // A double-click on a text box opens its edit; Delete then types into it.
    CMark* text = Last(kTextMark);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->GetEdit(), nullptr);
    view_->Command(32781);
    EXPECT_FALSE(text->GetEdit()->isVisible());
    view_->LButtonDblClk(W(140, 420));
    EXPECT_EQ(view_->current_mark(), text);
    EXPECT_TRUE(text->GetEdit()->isVisible());
    const size_t count = Marks().size();
    QTest::keyClick(text->GetEdit(), Qt::Key_End);
    QTest::keyClick(text->GetEdit(), Qt::Key_Delete);
    EXPECT_EQ(Marks().size(), count);
    // Its right-click menu runs without a selection and leaves the caret at
    // the start of the text.
    text->GetEdit()->selectAll();
    QTimer::singleShot(200, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, QPoint(5, 5), text->GetEdit()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(text->GetEdit()->viewport(), &menu_event);
    EXPECT_FALSE(text->GetEdit()->textCursor().hasSelection());
    EXPECT_EQ(text->GetEdit()->textCursor().position(), 0);
    // Edit Mark Text through the command on a selected text mark, then a
    // click elsewhere hides the edit and paints the text.
    view_->Command(32781);
    view_->LButtonDown(W(140, 420));
    view_->LButtonUp(W(140, 420));
    ASSERT_EQ(view_->current_mark(), text);
    ASSERT_TRUE(view_->Command(32815));
    EXPECT_TRUE(text->GetEdit()->isVisible());
    view_->LButtonDown(W(395, 10));
    view_->LButtonUp(W(395, 10));
    EXPECT_FALSE(text->GetEdit()->isVisible());
    // Delete on one half of a text-with-pointer pair removes both halves.
    ASSERT_TRUE(frame_->Command(32789));
    Drag(W(200, 250), W(260, 280));
    const size_t with_pair = Marks().size();
    ASSERT_TRUE(frame_->Command(32775));
    view_->MouseMove(W(230, 265), Qt::NoButton);
    view_->LButtonDown(W(230, 265));
    view_->LButtonUp(W(230, 265));
    ASSERT_NE(view_->current_mark(), nullptr);
    ASSERT_EQ(view_->current_mark()->type(), kArrowMark);
    QTest::keyClick(view_, Qt::Key_Delete);
    EXPECT_EQ(Marks().size(), with_pair - 2);
    // Delete All, and Page Down scrolls when no text mark is selected.
    ASSERT_TRUE(frame_->Command(32800));
    const int before = view_->verticalScrollBar()->value();
    QTest::keyClick(view_, Qt::Key_PageDown);
    EXPECT_GT(view_->verticalScrollBar()->value(), before);
    ASSERT_TRUE(frame_->Command(32791));
    EXPECT_TRUE(Marks().empty());
    EXPECT_FALSE(frame_->IsEnabled(32791));
}

// Marks drawn and saved come back after a new start, at every level, from
// the image's MarkData tags; a page whose marks were all deleted keeps no
// record; an independent reader decodes the tags.
TEST_F(MarkViewTest, MarksSurviveSaveAndRestart) {
    SCRIVIX_REQUIRE_PEER(python, "python3");
    SCRIVIX_REQUIRE_PEER(tiffdump, "tiffdump");
    ASSERT_TRUE(frame_->Command(32800));  // drawn at 100 %
    ASSERT_TRUE(frame_->Command(32772));
    Drag(QPoint(40, 40), QPoint(400, 200));
    ASSERT_TRUE(frame_->Command(32783));
    Drag(QPoint(100, 300), QPoint(300, 400));
    ASSERT_TRUE(frame_->Command(32789));
    Drag(QPoint(40, 500), QPoint(200, 560));
    Marks().back()->GetEdit()->insertPlainText(QStringLiteral("Stra\u00DFe \u20AC5"));
    // Page 2 gets a mark, then loses it again.
    tile_->pages()->SelectNumber(2);
    doc_->GotoPage(1);
    ASSERT_TRUE(frame_->Command(32772));
    Drag(QPoint(40, 40), QPoint(400, 200));
    view_->Command(32791);
    tile_->pages()->SelectNumber(1);
    doc_->GotoPage(0);
    ASSERT_EQ(Marks().size(), 4u);
    EXPECT_TRUE(doc_->IsModified());
    ASSERT_TRUE(frame_->Command(57603));
    EXPECT_FALSE(doc_->IsModified());
    ASSERT_TRUE(frame_->Command(32777));
    app_.reset();
    // The independent reader.
    const std::string image = folder_ + "/page.tif";
    const auto r = scrivix::testing::RunProgram(
        {python, SCRIVIX_SOURCE_DIR "/apps/markora/testing/read_mark_tags.py", tiffdump, image});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "page 0\n"
              "arrow link=1 colour=0000ff width=3 points=(10,125)(50,140)\n"
              "text link=2 colour=c0c0c0 rect=(50,140)(100,165) text_colour=000000 height=-18 face=Arial "
              "text='Stra\\xdfe \\x805'\n"
              "line link=0 colour=0000ff width=3 points=(10,10)(100,50)\n"
              "highlighter link=0 colour=00ffff rect=(25,75)(75,100)\n")
        << r.out;
    // A new start: the marks at every level, from the tags.
    app_ = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app_);
    doc_ = app_->doc();
    frame_ = app_->frame();
    view_ = frame_->mark_view();
    doc_->SetActive(doc_->tiles().back());
    ASSERT_TRUE(frame_->Command(32779));
    ASSERT_EQ(Marks().size(), 4u);
    for (int level = 0; level < 5; ++level) {
        ASSERT_TRUE(frame_->Command(32796 + level) || doc_->level().index == level);
        const int f = 1 << level;  // level 2 is 4
        CMark* line = Last(kLineMark);
        EXPECT_EQ(line->GetHandles(), (std::vector<QPoint>{{10 * f / 4, 10 * f / 4}, {100 * f / 4, 50 * f / 4}}))
            << level;
        Shot(frame_, QStringLiteral("marks_after_restart_level_%1").arg(level));
    }
    CMark* text = Last(kTextMark);
    ASSERT_NE(text->GetEdit(), nullptr);
    EXPECT_EQ(text->GetEdit()->toPlainText(), QStringLiteral("Stra\u00DFe \u20AC5"));
    ASSERT_NE(text->link(), nullptr);
    EXPECT_EQ(doc_->current_page(), 0);
    tile_ = doc_->tiles().back();
    tile_->pages()->SelectNumber(2);
    doc_->GotoPage(1);
    EXPECT_TRUE(Marks().empty());
    EXPECT_TRUE(prompter_.unexpected().empty());
}

TEST_F(MarkViewTest, DamagedMarkDataIsRefusedAndTheImageKept) {
    ASSERT_TRUE(frame_->Command(32777));
    // Marks records of every bad kind for the pages of a new image.
    const std::vector<std::string> payloads = {
        std::string("\x02\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\xFF\xFF\xFF\xFF", 16),  // negative points
        std::string("\x07\x00\x00\x00", 4),                                                    // unknown type
        std::string("\x01\x00\x00\x00\x01\x02", 6),                                            // short payload
    };
    for (size_t i = 0; i < payloads.size(); ++i) {
        const std::string name = "bad" + std::to_string(i) + ".tif";
        const std::string path = folder_ + "/" + name;
        WriteBytes(path, qel_test::BilevelTiff({{640, 480, 300, 300}}));
        std::vector<uint8_t> side;
        Append(side, ThumbRecord(0, 5));
        Append(side, markora_test::MarksRecord(0, payloads[i]));
        WriteBytes(home_.path() + "/side.tmp", side);
        ASSERT_EQ(MergeSideFile(path, home_.path() + "/side.tmp"), kSideOk);
    }
    app_.reset();
    app_ = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app_);
    doc_ = app_->doc();
    frame_ = app_->frame();
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string path = folder_ + "/bad" + std::to_string(i) + ".tif";
        const auto before = ReadBytes(path);
        CImg* tile = nullptr;
        for (CImg* t : doc_->tiles()) {
            if (t->file_name().toStdString() == "bad" + std::to_string(i) + ".tif") tile = t;
        }
        ASSERT_NE(tile, nullptr);
        doc_->SetActive(tile);
        prompter_.ClearRecords();
        prompter_.Answer(platform::MessageAnswer::kOk);
        ASSERT_TRUE(frame_->Command(32779));
        ASSERT_EQ(prompter_.records().size(), 1u);
        EXPECT_EQ(prompter_.records()[0].text, QStringLiteral("Couldn't load image's mark file."));
        EXPECT_EQ(prompter_.records()[0].icon, platform::MessageIcon::kInformation);
        EXPECT_TRUE(doc_->marks().empty());
        ASSERT_TRUE(frame_->Command(32777));
        EXPECT_EQ(ReadBytes(path), before);
    }
}

}  // namespace
}  // namespace markora
