// Markora's two toolbars headless: main toolbar 128 and mark toolbar 149
// (with the zoom box), button by button: the
// command, a 16 x 15 picture drawn at scale 1 and 2 and no words, the
// string table's tooltip and status-bar prompt, the separators and the zoom
// box in their places, the checked tool and view, and both bars whole in a
// window 1024 pixels wide.
#include "markora_test_fixture.h"

#include "main_frame.h"
#include "toolbar_pictures.h"

#include <QTest>
#include <QToolButton>

#include <set>

namespace markora {
namespace {

using namespace markora::testing;

constexpr int kSeparator = 0;
constexpr int kZoomBox = 32790;  // the placeholder the zoom box replaces

struct Button {
    int id;
    const char* tip;     // the tooltip
    const char* prompt;  // the status-bar prompt; empty without a string
};

// The Part's buttons left to right; tooltips and prompts as the string table
// gives them, a command without a string with its menu item's words.
const std::vector<Button> kMainBar = {
    {32784, "Scan", "Scans a page"},
    {57601, "Open", "Opens all images under folder."},
    {57603, "Save", "Saves all changes to all pages on current active image."},
    {kSeparator, "", ""},
    {57635, "Cut", ""},
    {57634, "Copy", ""},
    {57637, "Paste", ""},
    {kSeparator, "", ""},
    {57664, "About Scrivix Imaging", ""},
    {kSeparator, "", ""},
    {32777, "ImageView", "Changes main view to Image view."},
    {32779, "MarkViewer", "Changes main view to MarkViewer view."},
};

const std::vector<Button> kMarkBar = {
    {32775, "Selection Pointer", ""},
    {32772, "Line Mark", ""},
    {32788, "PolyLine Mark", ""},
    {32773, "Arrow Mark", ""},
    {32774, "Text Mark", ""},
    {32789, "LineText Mark", ""},
    {32783, "HighLighter Mark", ""},
    {32802, "Recognize", "Recognizes the selected region, and puts the result to a text mark"},
    {kSeparator, "", ""},
    {kZoomBox, "", ""},
    {kSeparator, "", ""},
    {32794, "Zoom In", ""},
    {32793, "Actual Size", ""},
    {32795, "Zoom Out", ""},
};

QToolButton* ButtonOf(QToolBar* bar, int id) {
    for (QAction* a : bar->actions()) {
        if (!a->isSeparator() && a->data().toInt() == id) {
            return qobject_cast<QToolButton*>(bar->widgetForAction(a));
        }
    }
    return nullptr;
}

// Pixels of a picture that are not transparent.
int InkedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) != 0;
    }
    return n;
}

void CheckBar(QToolBar* bar, const std::vector<Button>& expected, QComboBox* zoom_box,
              std::vector<QImage>* pictures) {
    const QList<QAction*> actions = bar->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size())) << bar->objectName().toStdString();
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(bar->iconSize(), QSize(16, 15));
    for (size_t i = 0; i < expected.size(); ++i) {
        QAction* a = actions[static_cast<qsizetype>(i)];
        const Button& e = expected[i];
        SCOPED_TRACE(bar->objectName().toStdString() + " button " + std::to_string(i));
        if (e.id == kSeparator) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        if (e.id == kZoomBox) {
            ASSERT_NE(zoom_box, nullptr);
            EXPECT_EQ(bar->widgetForAction(a), zoom_box);
            EXPECT_EQ(zoom_box->width(), 70);
            continue;
        }
        EXPECT_EQ(a->data().toInt(), e.id);
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->defaultAction(), a);
        // A picture and no words: the button is as wide as its picture with
        // the style's frame, not as its text ("About Scrivix Imaging...").
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(button->iconSize(), QSize(16, 15));
        EXPECT_LE(button->sizeHint().width(), 32);
        EXPECT_EQ(a->toolTip(), QString::fromLatin1(e.tip));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(e.tip));
        EXPECT_EQ(a->statusTip(), QString::fromLatin1(e.prompt));
        // The picture at scale 1 and, sharp, at scale 2: drawn at both.
        const QList<QSize> sizes = a->icon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 15)));
        EXPECT_TRUE(sizes.contains(QSize(32, 30)));
        const QImage one = a->icon().pixmap(QSize(16, 15), 1.0).toImage();
        const QImage two = a->icon().pixmap(QSize(16, 15), 2.0).toImage();
        EXPECT_EQ(one.size(), QSize(16, 15));
        EXPECT_EQ(two.size(), QSize(32, 30));
        EXPECT_EQ(two.devicePixelRatio(), 2.0);
        EXPECT_EQ(one.convertToFormat(QImage::Format_ARGB32),
                  DrawToolbarPicture(e.id, 1).convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(two.convertToFormat(QImage::Format_ARGB32),
                  DrawToolbarPicture(e.id, 2).convertToFormat(QImage::Format_ARGB32));
        EXPECT_GT(InkedPixels(one), 30);
        EXPECT_GT(InkedPixels(two), 4 * 30);
        pictures->push_back(one);
        // The menus keep the words and show no picture.
        EXPECT_FALSE(a->isIconVisibleInMenu());
    }
}

TEST_F(MarkoraApp, ToolbarsArePicturesWithTheStringTablesTooltips) {
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CMainFrame* frame = app->frame();
    CMarkoraDoc* doc = app->doc();
    std::vector<QImage> pictures;
    {
        SCOPED_TRACE("main toolbar");
        CheckBar(frame->main_bar(), kMainBar, nullptr, &pictures);
    }
    {
        SCOPED_TRACE("mark toolbar");
        CheckBar(frame->zoom_bar(), kMarkBar, frame->zoom_bar()->combo(), &pictures);
    }
    // Every command has a picture of its own.
    for (size_t i = 0; i < pictures.size(); ++i) {
        for (size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_TRUE(pictures[i] != pictures[j]) << i << " and " << j;
        }
    }
    // No picture for a command that is on no toolbar.
    EXPECT_TRUE(ToolbarIcon(32791).isNull());
    EXPECT_TRUE(DrawToolbarPicture(32791, 1).isNull());

    // The current view and the current tool are checked.
    EXPECT_TRUE(ButtonOf(frame->main_bar(), 32777)->isChecked());
    EXPECT_FALSE(ButtonOf(frame->main_bar(), 32779)->isChecked());
    doc->SetActive(doc->tiles()[0]);
    ASSERT_TRUE(frame->Command(32779));
    EXPECT_FALSE(ButtonOf(frame->main_bar(), 32777)->isChecked());
    EXPECT_TRUE(ButtonOf(frame->main_bar(), 32779)->isChecked());
    EXPECT_TRUE(ButtonOf(frame->zoom_bar(), 32775)->isChecked());
    ASSERT_TRUE(frame->Command(32788));
    for (int id : {32775, 32772, 32788, 32773, 32774, 32789, 32783, 32802}) {
        EXPECT_EQ(ButtonOf(frame->zoom_bar(), id)->isChecked(), id == 32788) << id;
    }
    // A click on a picture sends its command.
    QTest::mouseClick(ButtonOf(frame->zoom_bar(), 32773), Qt::LeftButton);
    EXPECT_EQ(frame->mark_view()->tool(), 32773);
    EXPECT_TRUE(ButtonOf(frame->zoom_bar(), 32773)->isChecked());
    QTest::mouseClick(ButtonOf(frame->zoom_bar(), 32794), Qt::LeftButton);
    EXPECT_EQ(doc->level().index, 3);
    EXPECT_EQ(frame->zoom_bar()->combo()->currentIndex(), 1);
    ASSERT_TRUE(frame->Command(32777));
    EXPECT_TRUE(ButtonOf(frame->main_bar(), 32777)->isChecked());
}

TEST_F(MarkoraApp, BothToolbarsFitAWindow1024Wide) {
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CMainFrame* frame = app->frame();
    CMarkoraDoc* doc = app->doc();
    frame->resize(1024, 768);
    QApplication::processEvents();
    ASSERT_EQ(frame->width(), 1024);
    Shot(frame, QStringLiteral("toolbars_image_view"));
    doc->SetActive(doc->tiles()[0]);
    ASSERT_TRUE(frame->Command(32779));
    QApplication::processEvents();
    ASSERT_TRUE(frame->zoom_bar()->isVisible());
    Shot(frame, QStringLiteral("toolbars_mark_view"));
    QToolBar* main_bar = frame->main_bar();
    QToolBar* mark_bar = frame->zoom_bar();
    // The mark toolbar stands right of the main toolbar in the same row,
    // and the two together ask for less than the window's width.
    EXPECT_EQ(mark_bar->geometry().top(), main_bar->geometry().top());
    EXPECT_GE(mark_bar->geometry().left(), main_bar->geometry().right());
    EXPECT_LE(main_bar->sizeHint().width() + mark_bar->sizeHint().width(), 1024);
    for (QToolBar* bar : {main_bar, mark_bar}) {
        SCOPED_TRACE(bar->objectName().toStdString());
        EXPECT_GE(bar->width(), bar->sizeHint().width());
        EXPECT_LE(bar->geometry().right(), frame->width() - 1);
        // No "»" extension button: every button and the zoom box are shown.
        auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        EXPECT_TRUE(extension == nullptr || !extension->isVisible());
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) continue;
            QWidget* w = bar->widgetForAction(a);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible()) << a->toolTip().toStdString();
            EXPECT_LE(w->mapTo(frame, QPoint(w->width() - 1, 0)).x(), frame->width() - 1);
        }
    }
}

}  // namespace
}  // namespace markora
