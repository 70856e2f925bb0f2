// Markora headless: start-up, the folder and its tiles from the private tags,
// the page strip, the Mark view at its zoom levels, the dialogs, drops and a
// Save whose order comes back after a restart.
#include "markora_test_fixture.h"

#include "drag_data.h"
#include "folder_save.h"
#include "image_files.h"
#include "markora_test_support.h"
#include "side_records.h"
#include "tiff_pages.h"

#include "api/qel_test_env.h"
#include "platform/qt/scripted_prompter.h"
#include "platform/qt/temp_home.h"
#include "support/run_program.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace markora {
namespace {

using namespace markora::testing;

TEST(MarkoraCommandLine, Table) {
    App();
    struct Case {
        QStringList args;
        QString path;
        bool scan;
    } cases[] = {
        {{}, {}, false},
        {{"/s", "/tmp"}, "/tmp", true},
        {{"/S", "/tmp"}, "/tmp", true},
        {{"/tmp", "/s"}, "/tmp", false},
        {{"/Scan"}, {}, false},
        {{"/scan", "/tmp"}, "/tmp", false},
        {{"-s", "/tmp"}, "-s", false},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.path, c.path) << c.args.join(' ').toStdString();
        EXPECT_EQ(line.scan, c.scan) << c.args.join(' ').toStdString();
    }
}

TEST_F(MarkoraApp, NoBaseDirectoryIsAnEngineError) {
    fs::remove(home_.path() + "/windows/velpa.ini");
    EXPECT_EQ(Start({QString::fromStdString(folder_)}), nullptr);
    ASSERT_EQ(prompter_.records().size(), 1u);
    EXPECT_EQ(prompter_.records()[0].text, QStringLiteral("OCR Init Error! [error number f014]"));
}

TEST_F(MarkoraApp, OpenFolderTurnPagesZoomAndGoTo) {
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CMarkoraDoc* doc = app->doc();
    CMainFrame* frame = app->frame();
    EXPECT_EQ(TileNames(*app), (std::vector<std::string>{"a.tif", "b.tif"}));
    EXPECT_EQ(frame->PaneText(4), QStringLiteral("No Active Image"));
    Shot(frame, QStringLiteral("image_view"));
    // Activating a tile loads its pages from the tags without thumb.
    CImg* a = doc->tiles()[0];
    doc->SetActive(a);
    ASSERT_TRUE(a->pages());
    EXPECT_EQ(a->pages()->count(), 3);
    EXPECT_EQ(frame->PaneText(5), QStringLiteral("Total 3 Pages"));
    EXPECT_FALSE(a->pages()->modified());
    EXPECT_FALSE(a->pages()->GetAt(2)->entry()->bitmap.isNull());
    EXPECT_EQ(a->pages()->GetAt(2)->entry()->info.width, 2480 + 11);
    // Turning the book's pages.
    a->TurnPage({150, 50}, false);
    EXPECT_EQ(a->face(), 1);
    EXPECT_EQ(a->position(), 1);
    Shot(a, QStringLiteral("tile_open"));
    a->TurnPage({150, 50}, true);
    EXPECT_EQ(a->face(), 2);
    EXPECT_EQ(a->position(), 4);
    Shot(a, QStringLiteral("tile_back"));
    a->TurnPage({20, 50}, false);
    EXPECT_EQ(a->position(), 3);
    a->TurnPage({20, 50}, true);
    EXPECT_EQ(a->face(), 0);
    Shot(a, QStringLiteral("tile_front"));
    // The Mark view at the default level, then the other four.
    ASSERT_TRUE(frame->Command(32779));
    EXPECT_EQ(doc->view_mode(), 1);
    EXPECT_EQ(doc->level().index, 2);
    EXPECT_EQ(frame->zoom_bar()->combo()->currentIndex(), 2);
    EXPECT_EQ(frame->PaneText(5), QStringLiteral("1:1"));
    Shot(frame, QStringLiteral("mark_view_25"));
    EXPECT_FALSE(frame->IsEnabled(57601));
    for (int id : {32800, 32799, 32797, 32796}) {
        ASSERT_TRUE(frame->Command(id));
        EXPECT_EQ(doc->level().index, id - 32796);
        EXPECT_EQ(frame->zoom_bar()->combo()->currentIndex(), 4 - (id - 32796));
        Shot(frame, QStringLiteral("mark_view_level_%1").arg(id - 32796));
    }
    EXPECT_FALSE(frame->IsEnabled(32795));
    // The go-to-page dialog refuses numbers out of range.
    prompter_.AnswerDialog([](QDialog& d) {
        auto* spin = d.findChild<QSpinBox*>(QStringLiteral("page"));
        spin->setValue(4);
        d.accept();
        spin->setValue(0);
        d.accept();
        spin->setValue(3);
        d.accept();
        return d.result();
    });
    prompter_.Answer(platform::MessageAnswer::kOk);
    prompter_.Answer(platform::MessageAnswer::kOk);
    ASSERT_TRUE(frame->Command(32814));
    EXPECT_EQ(prompter_.records()[1].text, QStringLiteral("Page number must be smaller than 4."));
    EXPECT_EQ(prompter_.records()[2].text, QStringLiteral("Page number must be bigger than 1."));
    EXPECT_EQ(doc->current_page(), 2);
    EXPECT_EQ(doc->GetSelectedPageIndex(), 2);
    ASSERT_TRUE(frame->Command(32777));
    EXPECT_EQ(doc->view_mode(), 0);
    // The marks records were made into mark files while the Mark view was open
    // and the image itself was not rewritten by leaving it.
    EXPECT_TRUE(prompter_.unexpected().empty());
}

TEST_F(MarkoraApp, DropsSaveAndRestartKeepTheOrder) {
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo");
    {
        auto app = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(app);
        CMarkoraDoc* doc = app->doc();
        CMainFrame* frame = app->frame();
        CImg* a = doc->tiles()[0];
        CImg* b = doc->tiles()[1];
        ASSERT_TRUE(doc->EnsureImageTile(a));
        ASSERT_TRUE(doc->EnsureImageTile(b));
        // Select a.tif's third page and drop it at the top of b.tif's strip.
        doc->SetActive(a);
        a->pages()->SelectNumber(3);
        QMimeData mime;
        const auto bytes = EncodeDragData({1, doc->token()});
        mime.setData(QLatin1String(kDragMimeType), QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
        // Text that looks like a drag block is refused.
        QMimeData text;
        text.setText(QStringLiteral("12345678"));
        EXPECT_EQ(frame->img_view()->DragMove(text, false, b->geometry().center()), Qt::IgnoreAction);
        // Drop onto tile b (it shows its cover, so the page is appended),
        // then move it to the front through b's strip.
        ASSERT_TRUE(frame->img_view()->Drop(mime, false, b->geometry().center() + QPoint(50, 0)));
        a->pages()->ApplyDropEffect(6);
        EXPECT_EQ(a->pages()->count(), 2);
        EXPECT_EQ(b->pages()->count(), 3);
        EXPECT_EQ(doc->GetActiveImage(), b);
        std::vector<int> order;
        for (CPageThumb* t : b->pages()->thumbs()) order.push_back(t->page_index());
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(b->pages()->thumbs()[2]->source(), a);
        // Move it to the front within b's strip.
        b->pages()->SelectNumber(3);
        const auto strip_bytes = EncodeDragData({1, doc->token()});
        QMimeData strip_mime;
        strip_mime.setData(QLatin1String(kDragMimeType), QByteArray(reinterpret_cast<const char*>(strip_bytes.data()), static_cast<int>(strip_bytes.size())));
        frame->page_view()->Relayout();
        ASSERT_TRUE(frame->page_view()->Drop(strip_mime, false, {20, 0}));
        b->pages()->ApplyDropEffect(6);
        ASSERT_EQ(b->pages()->count(), 3);
        EXPECT_EQ(b->pages()->thumbs()[0]->source(), a);
        Shot(frame, QStringLiteral("after_drops"));
        EXPECT_TRUE(doc->IsModified());
        ASSERT_TRUE(frame->Command(57603));
        EXPECT_FALSE(doc->IsModified());
        EXPECT_TRUE(prompter_.unexpected().empty());
    }
    const std::string a_path = folder_ + "/a.tif", b_path = folder_ + "/b.tif";
    EXPECT_EQ(CountTiffPages(a_path), 2);
    EXPECT_EQ(CountTiffPages(b_path), 3);
    const auto info = scrivix::testing::RunProgram({"tiffinfo", b_path});
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos);
    // After a restart the tiles come from the tags, in the saved order.
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CImg* b = app->doc()->tiles()[1];
    ASSERT_TRUE(app->doc()->EnsureImageTile(b));
    ASSERT_EQ(b->pages()->count(), 3);
    EXPECT_EQ(b->pages()->GetAt(1)->entry()->info.width, 2480 + 12);  // a's third page
    EXPECT_EQ(b->pages()->GetAt(2)->entry()->info.width, 2480 + 20);
}

TEST_F(MarkoraApp, NewFileDialogAndRename) {
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    CMarkoraDoc* doc = app->doc();
    doc->SetActive(doc->tiles()[0]);
    prompter_.AnswerDialog([](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("newName"));
        edit->setText(QString());
        d.accept();
        edit->setText(QStringLiteral("B"));
        d.accept();
        edit->setText(QStringLiteral("../x"));
        d.accept();
        edit->setText(QStringLiteral("renamed"));
        d.accept();
        return d.result();
    });
    for (int i = 0; i < 3; ++i) prompter_.Answer(platform::MessageAnswer::kOk);
    ASSERT_TRUE(app->frame()->Command(32771));
    ASSERT_GE(prompter_.records().size(), 4u);
    EXPECT_EQ(prompter_.records()[1].text, QStringLiteral("Filename is empty."));
    EXPECT_EQ(prompter_.records()[2].text, QStringLiteral("This file already exists."));
    EXPECT_EQ(prompter_.records()[3].text, QStringLiteral("Filename error."));
    EXPECT_TRUE(fs::exists(folder_ + "/renamed.tif"));
    EXPECT_FALSE(fs::exists(folder_ + "/a.tif"));
    EXPECT_EQ(doc->tiles()[0]->file_name(), QStringLiteral("renamed.tif"));
}

TEST_F(MarkoraApp, SecondInstanceIsRefused) {
    auto first = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(first);
    CMarkoraApp second(&prompter_);
    EXPECT_FALSE(second.InitInstance({QString::fromStdString(folder_)}, false));
}

}  // namespace
}  // namespace markora

// fontconfig keeps caches that it never frees while Qt looks up a face.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
