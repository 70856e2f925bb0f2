// The mark classes and the mark list on a picture of their own: the numbers
// of the arrow head, hit and hover codes, creation rules, polyline runs,
// erase areas, pixels of lines and highlighters, and the mark file as a
// table over zoom levels.
#include "mark_list.h"
#include "marks.h"

#include "markora_test_fixture.h"
#include "markora_test_support.h"

#include "support/temp_dir.h"

#include <QPainter>

#include <cmath>
#include <set>

namespace markora {
namespace {

using markora_test::ReadBytes;

// A page of the level: white with a black grid every 20 pixels.
QImage LevelPage(int w, int h) {
    QImage level(w, h, QImage::Format_Mono);
    level.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    level.fill(1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x % 20 == 0 || y % 20 == 0) level.setPixel(x, y, 0);
        }
    }
    return level;
}

// A mark list drawing into a picture made from a level page.
struct Canvas {
    QImage level;
    QImage picture;
    CMarkList list;
    explicit Canvas(int w = 400, int h = 300) : level(LevelPage(w, h)) {
        picture = level.convertToFormat(QImage::Format_RGB32);
        list.SetDocument([this] { return PageDC{&picture, {}, &level, {}}; }, [](const QString&) {});
        MarkEnv().active_list = &list;
    }
    ~Canvas() {
        list.DeleteAll();
        if (MarkEnv().active_list == &list) MarkEnv().active_list = nullptr;
    }
    PageDC dc() { return PageDC{&picture, {}, &level, {}}; }
};

class Marks : public ::testing::Test {
  protected:
    void SetUp() override {
        markora::testing::App();
        MarkEnv().level = 2;
        MarkEnv().profile = dir_.file("markora.ini");
        MarkEnv().show_type = [this](const QString& t) { shown_ = t; };
        parent_ = std::make_unique<QWidget>();
        MarkEnv().edit_parent = parent_.get();
    }
    void TearDown() override {
        MarkEnv().level = -1;
        MarkEnv().show_type = nullptr;
        MarkEnv().edit_parent = nullptr;
    }
    // A mark drawn from a to b, as the view's drag makes it.
    template <typename T>
    std::unique_ptr<T> Drawn(QPoint a, QPoint b) {
        auto m = std::make_unique<T>();
        m->SetStartPoint(a);
        EXPECT_TRUE(m->SetEndPoint(b));
        return m;
    }
    scrivix::testing::TempDir dir_;
    std::unique_ptr<QWidget> parent_;
    QString shown_;
};

TEST_F(Marks, ArrowHeadNumbers) {
    struct Row {
        QPoint tip, tail;
        int head;
        QPoint a, b;
    } rows[] = {
        {{100, 100}, {100, 200}, 15, {110, 115}, {90, 115}},
        {{100, 200}, {100, 100}, 15, {110, 185}, {90, 185}},
        {{100, 100}, {300, 100}, 15, {115, 110}, {115, 90}},
        {{100, 100}, {200, 200}, 15, {117, 103}, {103, 117}},
        {{100, 100}, {100, 200}, 5, {103, 105}, {97, 105}},
    };
    for (const Row& r : rows) {
        const auto s = CArrowMark::HeadStrokes(r.tip, r.tail, r.head);
        ASSERT_TRUE(s);
        using Pairs = std::set<std::pair<int, int>>;
        const Pairs got{{s->first.x(), s->first.y()}, {s->second.x(), s->second.y()}};
        const Pairs want{{r.a.x(), r.a.y()}, {r.b.x(), r.b.y()}};
        EXPECT_EQ(got, want)
            << r.tip.x() << "," << r.tip.y() << " " << s->first.x() << "," << s->first.y() << " " << s->second.x()
            << "," << s->second.y();
    }
    // Ends that meet give no head (and no division by zero).
    EXPECT_FALSE(CArrowMark::HeadStrokes({5, 5}, {5, 5}, 15));
    // Head lengths under scaling: 15 / 4 is 5, 5 x 4 is 15, 15 / 2 is 7.
    auto arrow = Drawn<CArrowMark>({100, 100}, {100, 200});
    EXPECT_EQ(arrow->head_length(), 15);
    ASSERT_TRUE(arrow->Scale(1, 4));
    EXPECT_EQ(arrow->head_length(), 5);
    ASSERT_TRUE(arrow->Scale(4, 1));
    EXPECT_EQ(arrow->head_length(), 15);
    ASSERT_TRUE(arrow->Scale(1, 2));
    EXPECT_EQ(arrow->head_length(), 7);
    // An arrow whose ends meet after scaling down draws without a head.
    auto tiny = Drawn<CArrowMark>({100, 100}, {101, 100});
    ASSERT_TRUE(tiny->Scale(1, 4));
    Canvas c;
    PageDC dc = c.dc();
    tiny->Draw(dc);
}

TEST_F(Marks, HitAndHoverCodes) {
    auto r = Drawn<CBrushMark>({110, 60}, {10, 10});
    EXPECT_EQ(r->start(), QPoint(10, 10));
    EXPECT_EQ(r->bounds(), QRect(QPoint(10, 10), QPoint(110, 60)));
    const std::pair<QPoint, int> handles[] = {{{10, 10}, 3}, {{60, 10}, 9}, {{110, 10}, 4}, {{10, 35}, 7},
                                              {{110, 35}, 8}, {{10, 60}, 5}, {{60, 60}, 10}, {{110, 60}, 6}};
    for (const auto& [at, code] : handles) {
        EXPECT_TRUE(r->HoverTest(at + QPoint(2, -3))) << code;
        EXPECT_EQ(r->hit_code(), code);
        EXPECT_FALSE(r->HoverTest(at + QPoint(-3, 2)));  // same handle, no change
        EXPECT_TRUE(r->HoverTest({50, 30}));
        EXPECT_EQ(r->hit_code(), 0);
    }
    EXPECT_FALSE(r->HoverTest({50, 31}));
    EXPECT_TRUE(r->HoverTest({113, 63}) == false && r->hit_code() == 0);  // right edge of the box excluded
    EXPECT_EQ(r->HitTest({50, 30}), 4);
    EXPECT_EQ(r->HitTest({5, 30}), 1);
    EXPECT_EQ(r->HitTest({110, 30}), 1);  // right edge excluded
    r->set_state_only(2);
    EXPECT_EQ(r->HitTest({50, 30}), 2);
    // A line: the body within its width, a vertex, or nothing.
    auto line = Drawn<CLineMark>({0, 0}, {100, 0});
    EXPECT_EQ(line->width(), 3);
    EXPECT_EQ(line->HitTest({50, 3}), 4);
    EXPECT_EQ(line->HitTest({50, 5}), 1);
    EXPECT_EQ(line->HitTest({99, 2}), 2);
    EXPECT_EQ(line->start(), QPoint(100, 0));
    EXPECT_EQ(line->HitTest({300, 0}), 1);
    EXPECT_TRUE(line->HoverTest({1, -2}));
    EXPECT_EQ(line->hit_code(), 1);
    EXPECT_TRUE(line->HoverTest({101, 2}));
    EXPECT_EQ(line->hit_code(), 2);
    // A polyline never changes its hover code.
    CPolyLineMark poly;
    EXPECT_FALSE(poly.HoverTest({0, 0}));
}

TEST_F(Marks, CreationRulesAndPolylineRuns) {
    auto keep = std::make_unique<CBrushMark>();
    keep->SetStartPoint({100, 100});
    EXPECT_TRUE(keep->SetEndPoint({106, 106}));
    auto drop = std::make_unique<CBrushMark>();
    drop->SetStartPoint({100, 100});
    EXPECT_FALSE(drop->SetEndPoint({105, 140}));
    CLineMark line;
    line.SetStartPoint({5, 5});
    EXPECT_FALSE(line.SetEndPoint({5, 5}));
    // A polyline dragged straight keeps the start and the last point; moves
    // under 2 pixels in both directions are ignored.
    Canvas c;
    PageDC dc = c.dc();
    CPolyLineMark poly;
    poly.SetStartPoint({10, 10});
    for (QPoint p : {QPoint(11, 10), QPoint(12, 10), QPoint(20, 10), QPoint(30, 10), QPoint(31, 11)}) poly.AddPoint(dc, p);
    EXPECT_EQ(poly.points(), (std::vector<QPoint>{{10, 10}, {30, 10}}));
    for (QPoint p : {QPoint(30, 20), QPoint(30, 40), QPoint(50, 60)}) poly.AddPoint(dc, p);
    EXPECT_EQ(poly.points(), (std::vector<QPoint>{{10, 10}, {30, 10}, {30, 40}, {50, 60}}));
    EXPECT_EQ(poly.bounds(), QRect(QPoint(10, 10), QPoint(50, 60)));
    EXPECT_EQ(poly.capacity(), 10u);
    EXPECT_TRUE(poly.SetEndPoint({50, 60}));
    CPolyLineMark dot;
    dot.SetStartPoint({3, 3});
    EXPECT_FALSE(dot.SetEndPoint({3, 3}));
}

TEST_F(Marks, EraseAreas) {
    auto r = Drawn<CBrushMark>({30, 40}, {130, 90});
    EXPECT_EQ(r->EraseArea(), QRect(QPoint(10, 20), QPoint(10 + 100 + 39, 20 + 50 + 39)));
    auto near = Drawn<CBrushMark>({5, 5}, {50, 50});
    EXPECT_EQ(near->EraseArea(), QRect(QPoint(0, 0), QPoint(45 + 39, 45 + 39)));
    auto line = Drawn<CLineMark>({10, 20}, {110, 60});
    // w = 3, e = 7: from (0, 10) over the bounds plus w + 2e - 1.
    EXPECT_EQ(line->EraseArea(), QRect(QPoint(0, 10), QPoint(100 + 3 + 14 - 1, 10 + 40 + 3 + 14 - 1)));
    auto arrow = Drawn<CArrowMark>({50, 60}, {150, 100});
    // e = h + 2 + w = 20.
    EXPECT_EQ(arrow->EraseArea(), QRect(QPoint(27, 37), QPoint(27 + 100 + 3 + 40 - 1, 37 + 40 + 3 + 40 - 1)));
}

TEST_F(Marks, StateShowsTheTypeAndXorHandles) {
    Canvas c;
    auto r = Drawn<CBrushMark>({40, 40}, {140, 100});
    PageDC dc = c.dc();
    r->Draw(dc);
    const QImage before = c.picture.copy();
    r->SetState(dc, 0);
    EXPECT_EQ(shown_, QStringLiteral("Brush"));
    EXPECT_TRUE(r->handles_shown());
    // A handle square is blue XOR what was there.
    EXPECT_NE(c.picture.pixel(40, 40), before.pixel(40, 40));
    EXPECT_EQ(c.picture.pixel(40 + 3, 40 + 3), before.pixel(43, 43));
    r->SetState(dc, 1);
    EXPECT_FALSE(r->handles_shown());
    EXPECT_EQ(c.picture, before);
    CRectMark rect;
    EXPECT_EQ(CMark::TypeText(rect.type()), QString());
}

TEST_F(Marks, PixelsOfHighlightersAndLines) {
    Canvas c;
    PageDC dc = c.dc();
    auto brush = Drawn<CBrushMark>({30, 30}, {130, 90});
    brush->Draw(dc);
    const QRgb yellow = qRgb(255, 255, 0);
    for (int y = 25; y < 95; ++y) {
        for (int x = 25; x < 135; ++x) {
            const bool ink = c.level.pixelIndex(x, y) == 0;
            const bool inside = x >= 30 && x < 130 && y >= 30 && y < 90;
            const QRgb got = c.picture.pixel(x, y) | 0xFF000000;
            if (ink) {
                EXPECT_EQ(got, qRgb(0, 0, 0)) << x << "," << y;
            } else {
                EXPECT_EQ(got, inside ? yellow : qRgb(255, 255, 255)) << x << "," << y;
            }
        }
    }
    // A line's ink lies within its width of the segment.
    Canvas blank;
    blank.level.fill(1);
    blank.picture.fill(Qt::white);
    PageDC bdc = blank.dc();
    auto line = Drawn<CLineMark>({40, 50}, {300, 200});
    ASSERT_TRUE(line->FromRecord([] {
        MarkRecordData r;
        r.type = kLineMark;
        r.colour = 0x0000FF;
        r.width = 6;
        r.points = {{40, 50}, {300, 200}};
        return r;
    }(), 1, 1));
    line->Draw(bdc);
    const QPointF a(40, 50), b(300, 200);
    int red = 0;
    for (int y = 0; y < blank.picture.height(); ++y) {
        for (int x = 0; x < blank.picture.width(); ++x) {
            if ((blank.picture.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
            ++red;
            const QPointF p(x + 0.5, y + 0.5);
            const QPointF ab = b - a, ap = p - a;
            const double t = std::clamp(QPointF::dotProduct(ap, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
            const double d = std::hypot(p.x() - (a.x() + t * ab.x()), p.y() - (a.y() + t * ab.y()));
            EXPECT_LE(d, 6.0) << x << "," << y;
        }
    }
    EXPECT_GT(red, 260 * 4);
    EXPECT_EQ(blank.picture.pixel(170, 125) | 0xFF000000, qRgb(255, 0, 0));
}

TEST_F(Marks, DeletingAMarkChangesNothingOutsideItsEraseArea) {
    Canvas c;
    c.list.AddMark(Drawn<CLineMark>({20, 20}, {380, 280}).release());
    c.list.AddMark(Drawn<CBrushMark>({100, 100}, {200, 160}).release());
    CMark* arrow = Drawn<CArrowMark>({250, 40}, {330, 120}).release();
    c.list.AddMark(arrow);
    c.list.AddMark(Drawn<CTextMark>({40, 200}, {160, 260}).release());
    c.list.UnselectAll();
    c.list.DrawAll(false);
    const QImage before = c.picture.copy();
    const QRect area = arrow->EraseArea();
    arrow->Erase();
    c.list.RemoveMark(arrow).reset();
    int changed_inside = 0;
    for (int y = 0; y < c.picture.height(); ++y) {
        for (int x = 0; x < c.picture.width(); ++x) {
            if (area.contains(x, y)) {
                changed_inside += c.picture.pixel(x, y) != before.pixel(x, y);
                continue;
            }
            ASSERT_EQ(c.picture.pixel(x, y), before.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(changed_inside, 0);
    // The line under the arrow's area was drawn again.
    EXPECT_EQ(c.picture.pixel(300, 233) | 0xFF000000, before.pixel(300, 233) | 0xFF000000);
}

// One mark of every kind, every field set, saved at each level and read at
// each other: coordinates follow v x n / d exactly, lines and arrows come
// back at the head in reverse order, highlighters and text boxes at the
// tail in order, the pair as links 1 and 2, no recognize rectangle.
TEST_F(Marks, MarkFileOverLevels) {
    const int scale[5][2] = {{1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}};  // reference to level
    for (int save_level = 0; save_level < 5; ++save_level) {
        for (int load_level = 0; load_level < 5; ++load_level) {
            SCOPED_TRACE(std::to_string(save_level) + " to " + std::to_string(load_level));
            Canvas c(2000, 1500);
            MarkEnv().level = save_level;
            auto line = Drawn<CLineMark>({13, 27}, {411, 303});
            auto poly = std::make_unique<CPolyLineMark>();
            poly->SetStartPoint({7, 9});
            PageDC dc = c.dc();
            for (QPoint p : {QPoint(50, 61), QPoint(90, 33), QPoint(131, 177)}) poly->AddPoint(dc, p);
            ASSERT_TRUE(poly->SetEndPoint({131, 177}));
            auto arrow = Drawn<CArrowMark>({205, 305}, {405, 433});
            auto brush = Drawn<CBrushMark>({21, 43}, {97, 129});
            auto text = Drawn<CTextMark>({301, 401}, {533, 617});
            auto empty = Drawn<CTextMark>({11, 501}, {91, 577});
            auto recognize = Drawn<CRectMark>({5, 5}, {60, 60});
            line->SetWidth(dc, 5);
            brush->SetColor(dc, 0x123456);
            auto* edit = new CMarkEdit(parent_.get());
            edit->SetText1252("Caf\xE9 au lait");
            text->SetEdit(edit);
            LogFont font = LogFont::Default();
            font.set_face("Liberation Serif");
            font.set_height(MarkSizeToScreen(-24, save_level));
            font.set_weight(700);
            font.set_style(true, false, true);
            text->SetFont(dc, font, 0x00FF00);
            empty->SetEdit(new CMarkEdit(parent_.get()));
            // The pair: the arrow is added first, so it stands at the head.
            arrow->set_link(text.get());
            text->set_link(arrow.get());
            const auto want_line = line->GetHandles(), want_poly = poly->GetHandles(), want_arrow = arrow->GetHandles();
            const auto want_brush = brush->GetHandles(), want_text = text->GetHandles();
            const int ref_width = line->reference_width();
            CMark *l = line.release(), *p = poly.release(), *a = arrow.release(), *b = brush.release(),
                  *t = text.release(), *e = empty.release();
            for (CMark* m : {l, p, a, b, t, e, static_cast<CMark*>(recognize.release())}) c.list.AddMark(m);
            const std::string path = dir_.file("page.qmk");
            ASSERT_TRUE(c.list.SaveFile(path, scale[save_level][1], scale[save_level][0]));
            const auto bytes = ReadBytes(path);
            const auto records = ParseMarkFile(bytes.data(), bytes.size());
            ASSERT_TRUE(records);
            ASSERT_EQ(records->size(), 6u);
            // Head to tail: arrow, polyline, line (each added at the head),
            // then highlighter and the texts; the arrow pulls its text box
            // right behind it.
            EXPECT_EQ((*records)[0].type, kArrowMark);
            EXPECT_EQ((*records)[0].link, 1);
            EXPECT_EQ((*records)[1].type, kTextMark);
            EXPECT_EQ((*records)[1].link, 2);
            EXPECT_EQ((*records)[1].text, "Caf\xE9 au lait");
            EXPECT_EQ((*records)[1].font.height(), -24);
            EXPECT_EQ((*records)[5].type, kTextMark);
            EXPECT_TRUE((*records)[5].text.empty());
            // Reading at the other level.
            Canvas back(2000, 1500);
            MarkEnv().level = load_level;
            ASSERT_TRUE(back.list.LoadFile(path, scale[load_level][0], scale[load_level][1]));
            const auto got = back.list.marks();
            ASSERT_EQ(got.size(), 6u);
            // Lines and arrows at the head in reverse file order: line, polyline, arrow.
            EXPECT_EQ(got[0]->type(), kLineMark);
            EXPECT_EQ(got[1]->type(), kPolyLineMark);
            EXPECT_EQ(got[2]->type(), kArrowMark);
            EXPECT_EQ(got[3]->type(), kTextMark);
            EXPECT_EQ(got[4]->type(), kBrushMark);
            EXPECT_EQ(got[5]->type(), kTextMark);
            EXPECT_EQ(got[2]->link(), got[3]);
            EXPECT_EQ(got[3]->link(), got[2]);
            auto expect = [&](const std::vector<QPoint>& saved, CMark* m) {
                std::vector<QPoint> want;
                for (QPoint q : saved) {
                    const int rx = *ScaleCoordinate(q.x(), scale[save_level][1], scale[save_level][0]);
                    const int ry = *ScaleCoordinate(q.y(), scale[save_level][1], scale[save_level][0]);
                    want.push_back({*ScaleCoordinate(rx, scale[load_level][0], scale[load_level][1]),
                                    *ScaleCoordinate(ry, scale[load_level][0], scale[load_level][1])});
                }
                EXPECT_EQ(m->GetHandles(), want) << m->type();
            };
            expect(want_line, got[0]);
            expect(want_poly, got[1]);
            expect(want_arrow, got[2]);
            expect(want_text, got[3]);
            expect(want_brush, got[4]);
            auto* gl = static_cast<CLineMark*>(got[0]);
            EXPECT_EQ(gl->reference_width(), ref_width);
            EXPECT_EQ(gl->width(), MarkWidthToScreen(ref_width, load_level));
            EXPECT_EQ(got[4]->colour(), 0x123456u);
            auto* gt = static_cast<CTextMark*>(got[3]);
            EXPECT_EQ(gt->reference_height(), -24);
            EXPECT_EQ(gt->GetLogFont()->height(), MarkSizeToScreen(-24, load_level));
            EXPECT_EQ(gt->GetLogFont()->face(), "Liberation Serif");
            EXPECT_EQ(gt->GetLogFont()->weight(), 700);
            EXPECT_TRUE(gt->GetLogFont()->italic());
            EXPECT_TRUE(gt->GetLogFont()->strike_out());
            EXPECT_EQ(gt->text_colour(), 0x00FF00u);
            ASSERT_NE(gt->GetEdit(), nullptr);
            EXPECT_EQ(gt->GetEdit()->toPlainText(), QStringLiteral("Caf\u00E9 au lait"));
            EXPECT_FALSE(gt->GetEdit()->isVisible());
            // 15 scaled by the load ratio: 3 becomes 5, 7 stays, 30 and 60 become 15.
            const int heads[5] = {5, 7, 15, 15, 15};
            EXPECT_EQ(static_cast<CArrowMark*>(got[2])->head_length(), heads[load_level]);
        }
    }
}

TEST_F(Marks, LinksAndDamagedFiles) {
    Canvas c;
    std::vector<MarkRecordData> records(3);
    records[0].type = kLineMark;
    records[0].link = 1;
    records[0].width = 3;
    records[0].points = {{1, 1}, {50, 50}};
    records[1].type = kBrushMark;
    records[1].link = 2;
    records[1].right = records[1].bottom = 40;
    records[2].type = kArrowMark;
    records[2].link = 2;
    records[2].width = 3;
    records[2].points = {{5, 5}, {60, 60}};
    // A line and a highlighter are no pair; a second without a first stays alone.
    ASSERT_TRUE(c.list.LoadRecords(records, 1, 1));
    for (CMark* m : c.list.marks()) EXPECT_EQ(m->link(), nullptr);
    // A pair saves as links 1 and 2 whichever stands first; a mark whose
    // partner is gone saves as a single mark and the marks behind it stay.
    c.list.DeleteAll();
    auto text = Drawn<CTextMark>({100, 100}, {200, 150});
    auto arrow = Drawn<CArrowMark>({10, 10}, {100, 100});
    auto brush = Drawn<CBrushMark>({10, 200}, {60, 260});
    text->set_link(arrow.get());
    arrow->set_link(text.get());
    CMark* t = text.release();
    c.list.AddMark(t);
    std::unique_ptr<CMark> a(arrow.release());
    c.list.AddMark(brush.release());
    auto saved = c.list.SaveRecords(1, 1);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_EQ((*saved)[0].link, 0);
    EXPECT_EQ((*saved)[1].type, kBrushMark);
    c.list.AddMark(a.release());
    saved = c.list.SaveRecords(1, 1);
    ASSERT_EQ(saved->size(), 3u);
    EXPECT_EQ((*saved)[0].type, kArrowMark);
    EXPECT_EQ((*saved)[0].link, 1);
    EXPECT_EQ((*saved)[1].type, kTextMark);
    EXPECT_EQ((*saved)[1].link, 2);
    // A damaged file: the message, an empty list, and the old file stays.
    QString message;
    c.list.SetDocument([&c] { return c.dc(); }, [&message](const QString& m) { message = m; });
    const std::string path = dir_.file("bad.qmk");
    markora_test::WriteBytes(path, {2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    EXPECT_FALSE(c.list.LoadFile(path, 1, 1));
    EXPECT_EQ(message, QStringLiteral("Couldn't load image's mark file."));
    EXPECT_TRUE(c.list.empty());
    message.clear();
    EXPECT_FALSE(c.list.LoadFile(dir_.file("missing.qmk"), 1, 1));
    EXPECT_TRUE(message.isEmpty());
    // Coordinates that cannot be kept at the level are damage too.
    records.resize(1);
    records[0].link = 0;
    records[0].points = {{1 << 23, 0}, {5, 5}};
    EXPECT_FALSE(c.list.LoadRecords(records, 4, 1));
    EXPECT_TRUE(c.list.empty());
    // SaveFile over an old file replaces it whole.
    ASSERT_TRUE(c.list.LoadRecords({}, 1, 1));
    c.list.AddMark(Drawn<CLineMark>({1, 2}, {3, 4}).release());
    ASSERT_TRUE(c.list.SaveFile(path, 1, 1));
    EXPECT_EQ(ReadBytes(path).size(), 28u);
}

}  // namespace
}  // namespace markora
