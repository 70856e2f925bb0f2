// Markora as a user meets it, on a real X server (Xvfb) driven with
// xdotool: a second start is refused, a folder opens, a book's pages turn,
// the Mark view zooms by menu and scrolls, a page is found by number, a page
// is dragged onto another image, marks of every kind are drawn and typed,
// Save, quit, and a new start finds the order and the marks. A screen grab
// per step goes to the build tree; the screen is 1024 pixels wide, the
// narrowest the main window must hold both toolbars whole on.
#include "mark_file.h"
#include "markora_test_support.h"
#include "side_records.h"
#include "tiff_pages.h"

#include "api/qel_test_env.h"
#include "platform/base/scoped_env.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace markora {
namespace {

namespace fs = std::filesystem;
using scrivix::testing::RunProgram;
using scrivix::testing::XdoTool;

// The main window covers the screen.
constexpr QSize kScreen(1024, 768);

class MarkoraOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = dir_.path().string();
        for (const char* sub : {"/suite", "/windows", "/runtime", "/config", "/data", "/images", "/sane", "/code"}) {
            fs::create_directories(home_ + sub);
        }
        fs::permissions(home_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream ini(home_ + "/windows/velpa.ini");
        ini << "[Scrivix Professional 4.0]\nBase Directory=" << engine_.ProgramDir() << "\n";
        folder_ = home_ + "/images";
        std::ofstream(home_ + "/sane/dll.conf") << "test\n";
        std::ofstream(home_ + "/sane/test.conf")
            << "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\ntest-picture \"Grid\"\n"
               "geometry_min 0.0\ngeometry_max 300.0\ngeometry_quant 1.0\nbr_x 40.0\nbr_y 30.0\n";
    }
    QProcess* Start(const QStringList& args, const QString& display,
                    const std::vector<std::pair<QString, QString>>& extra_env = {}) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home_));
        env.insert("SCRIVIX_HOME", QString::fromStdString(home_ + "/suite"));
        env.insert("SCRIVIX_WINDIR", QString::fromStdString(home_ + "/windows"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(home_ + "/runtime"));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(home_ + "/config"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(home_ + "/data"));
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LSAN_OPTIONS", "suppressions=" SCRIVIX_SOURCE_DIR "/apps/markora/testing/lsan_x11.supp");
        // Scanners: SANE's test backend only, from a private configuration.
        env.insert("SANE_CONFIG_DIR", QString::fromStdString(home_ + "/sane"));
        for (const auto& [name, value] : extra_env) env.insert(name, value);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(MARKORA_EXECUTABLE), args);
        processes_.emplace_back(p);
        return p;
    }
    void TearDown() override {
        for (auto& p : processes_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    std::string Shot(XdoTool& xdo, const std::string& name) {
        QDir().mkpath(MARKORA_SCREENSHOT_DIR);
        const std::string path = std::string(MARKORA_SCREENSHOT_DIR) + "/xvfb-" + std::to_string(++shots_) + "-" + name + ".png";
        last_ = xdo.Grab(path);
        return path;
    }
    // A screen grab once the screen shows what the step should (the test
    // program draws slowly on a loaded machine), or the last one after
    // timeout_ms; true when it came.
    template <typename Shows>
    bool ShotWhen(XdoTool& xdo, const std::string& name, Shows shows, int timeout_ms = 20000) {
        for (int waited = 0;; waited += 250) {
            Shot(xdo, name);
            if (shows(last_) || waited >= timeout_ms)
                return shows(last_);
            XdoTool::Settle(250);
        }
    }
    qel_test::EngineFolders engine_;
    scrivix::testing::TempDir dir_;
    std::string home_;
    std::string folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    int shots_ = 0;
    QImage last_;
};

// Bounding boxes of the runs of columns that hold pixels of a colour, left
// to right (the covers of the tiles, the shadow of the page), within a part
// of the image.
std::vector<QRect> ColourBoxes(const QImage& image, QRgb colour, QRect within) {
    within = within.intersected(image.rect());
    std::vector<QRect> boxes;
    QRect current;
    for (int x = within.left(); x <= within.right(); ++x) {
        int top = -1, bottom = -1;
        for (int y = within.top(); y <= within.bottom(); ++y) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
        if (top >= 0) {
            current = current.isNull() ? QRect(x, top, 1, bottom - top + 1)
                                       : current.united(QRect(x, top, 1, bottom - top + 1));
        } else if (!current.isNull()) {
            boxes.push_back(current);
            current = QRect();
        }
    }
    if (!current.isNull()) boxes.push_back(current);
    return boxes;
}

int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return n;
}

TEST_F(MarkoraOnX, OpenTurnZoomGoToDragMarkSaveAndRestart) {
    SCRIVIX_REQUIRE_PEER(xvfb, "Xvfb");
    SCRIVIX_REQUIRE_PEER(xdotool, "xdotool");
    SCRIVIX_REQUIRE_PEER(import, "import");
    SCRIVIX_REQUIRE_PEER(python, "python3");
    SCRIVIX_REQUIRE_PEER(tiffdump, "tiffdump");
    const qel_test::TiffPage letter{1275, 1650, 150, 150};
    markora_test::WriteBytes(folder_ + "/a.tif", qel_test::BilevelTiff({letter, letter, letter}));
    markora_test::WriteBytes(folder_ + "/b.tif", qel_test::BilevelTiff({letter, {640, 480, 150, 150}}));
    scrivix::testing::Xvfb x(xvfb, kScreen);
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    platform::testing::ScopedEnv env;
    env.Set("DISPLAY", x.display().toStdString());
    XdoTool xdo(xdotool, x.display());

    // Start; a second start is refused with a warning and ends.
    QProcess* markora = Start({QString::fromStdString(folder_)}, x.display());
    ASSERT_TRUE(markora->waitForStarted(30000));
    const std::string main = xdo.Wait("images - Scrivix Imaging");
    ASSERT_FALSE(main.empty()) << "no main window";
    XdoTool::Settle(1000);
    Shot(xdo, "open");
    EXPECT_EQ(last_.size(), kScreen);
    QProcess* second = Start({QString::fromStdString(folder_)}, x.display());
    const std::string warning = xdo.Wait("^Warning$", 60000);
    ASSERT_FALSE(warning.empty()) << "the second start showed no warning";
    Shot(xdo, "second-start-warning");
    xdo.Focus(warning);
    xdo.Key("Return");
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(markora->state(), QProcess::Running);
    xdo.Focus(main);

    // The two covers; a click makes a.tif active, a double-click on its
    // cover opens the book at page 1.
    auto covers_of = [](const QImage& shot) {
        return ColourBoxes(shot, qRgb(0, 0, 128), QRect(0, 60, kScreen.width(), 400));
    };
    ShotWhen(xdo, "covers", [&](const QImage& shot) { return covers_of(shot).size() == 2; });
    std::vector<QRect> covers = covers_of(last_);
    ASSERT_EQ(covers.size(), 2u);
    const QPoint a_cover = covers[0].center(), b_cover = covers[1].center();
    xdo.Click(a_cover.x(), a_cover.y());
    xdo.Click(a_cover.x() + 20, a_cover.y(), 1, 2);
    // a shows its page
    EXPECT_TRUE(
        ShotWhen(xdo, "book-open", [&](const QImage& shot) { return covers_of(shot).size() == 1; }))
        << covers_of(last_).size() << " covers";

    // The Mark view, then zoom in twice by the menu: at 100 % the page fills
    // the window and its shadow is gone.
    xdo.Key("alt+v");
    xdo.Key("m");
    auto shadow_of = [](const QImage& shot) {
        return ColourBoxes(shot, qRgb(128, 128, 128),
                           QRect(150, 60, kScreen.width() - 150, kScreen.height() - 124));
    };
    ShotWhen(xdo, "mark-view-25", [&](const QImage& shot) { return !shadow_of(shot).empty(); });
    // A moment more for the frame to be drawn whole.
    XdoTool::Settle(500);
    Shot(xdo, "mark-view-25");
    const std::vector<QRect> shadow = shadow_of(last_);
    ASSERT_FALSE(shadow.empty()) << "no page frame";
    const QRect right_shadow = shadow.back();
    xdo.Key("alt+z");
    xdo.Key("i");
    XdoTool::Settle(800);
    Shot(xdo, "mark-view-50");
    xdo.Key("alt+z");
    xdo.Key("i");
    EXPECT_TRUE(ShotWhen(xdo, "mark-view-100", [](const QImage& shot) {
        return CountColour(shot, qRgb(128, 128, 128)) < 50;
    }));
    // Scrolling down with the wheel shows another part of the page.
    const QImage before_scroll = last_;
    xdo.Click(700, 500, 5, 6);
    EXPECT_TRUE(ShotWhen(xdo, "mark-view-100-scrolled", [&](const QImage& shot) {
        return shot.copy(300, 200, 600, 400) != before_scroll.copy(300, 200, 600, 400);
    }));
    // Back to 25 % and to page 3 by number.
    xdo.Key("alt+z");
    xdo.Key("a");
    XdoTool::Settle(800);
    xdo.Key("alt+v");
    xdo.Key("g");
    const std::string go = xdo.Wait("^Goto Page$", 20000);
    ASSERT_FALSE(go.empty());
    Shot(xdo, "goto-page");
    xdo.Key("ctrl+a");
    xdo.Type("3");
    xdo.Key("Return");
    ASSERT_TRUE(xdo.Gone("^Goto Page$", 20000));
    XdoTool::Settle(800);
    // Without a window manager the closed dialog leaves no focus behind.
    xdo.Focus(main);
    Shot(xdo, "page-3");

    // Marks on page 3, page coordinates at 25 % from the page's corner.
    // The shadow runs 10 pixels right of and below the frame, which lies 5
    // pixels outside the 320 x 412 page.
    const int page_left = right_shadow.right() - 10 - 5 - 320, page_top = right_shadow.bottom() - 10 - 5 - 412;
    auto at = [&](int px, int py) { return QPoint(page_left + px, page_top + py); };
    auto tool = [&](const std::vector<std::string>& keys) {
        xdo.Key("alt+m");
        for (const std::string& k : keys) xdo.Key(k);
    };
    auto drag = [&](QPoint a, QPoint b, int steps = 8) { xdo.Drag(a.x(), a.y(), b.x(), b.y(), steps); };
    tool({"l"});
    drag(at(20, 30), at(150, 80));
    tool({"Home", "Down", "Down", "Return"});
    drag(at(30, 150), at(110, 210), 16);
    tool({"a"});
    drag(at(250, 40), at(250, 120));
    tool({"h"});
    drag(at(40, 250), at(140, 300));
    tool({"t"});
    drag(at(150, 320), at(300, 390));
    xdo.Type("Hello X");
    tool({"m"});
    drag(at(200, 200), at(230, 230));
    xdo.Type("Note");
    Shot(xdo, "marks-drawn");
    // The line's colour and width through its popup.
    tool({"Home", "Return"});
    xdo.Click(at(85, 55).x(), at(85, 55).y());
    xdo.Click(at(85, 55).x(), at(85, 55).y(), 3);
    Shot(xdo, "popup-line");
    xdo.Key("c");
    Shot(xdo, "popup-colour");
    xdo.Key("Down");
    xdo.Key("Down");
    xdo.Key("Return");
    xdo.Click(at(85, 55).x(), at(85, 55).y(), 3);
    xdo.Key("w");
    Shot(xdo, "popup-width");
    xdo.Key("End");
    xdo.Key("Return");
    XdoTool::Settle(500);
    Shot(xdo, "line-changed");

    // Back to the tiles; page 3 of a.tif dragged onto b.tif's cover; Save.
    xdo.Key("alt+v");
    xdo.Key("i");
    auto frames_of = [](const QImage& shot) {
        return ColourBoxes(shot, qRgb(192, 192, 192), QRect(0, 60, 140, kScreen.height() - 124));
    };
    ShotWhen(xdo, "image-view", [&](const QImage& shot) { return !frames_of(shot).empty(); });
    std::vector<QRect> frames = frames_of(last_);
    ASSERT_FALSE(frames.empty());
    // The thumbnails stand 110 pixels apart from 10 below the strip's top.
    const int thumb_x = frames.front().center().x();
    const int strip_top = covers[0].top() - 10;
    xdo.Click(thumb_x, strip_top + 10 + 2 * 110 + 50);
    xdo.Drag(thumb_x, strip_top + 10 + 2 * 110 + 50, b_cover.x(), b_cover.y(), 24);
    XdoTool::Settle(1000);
    Shot(xdo, "page-dropped");
    xdo.Key("ctrl+s");
    XdoTool::Settle(3000);
    Shot(xdo, "saved");
    xdo.Key("alt+f");
    xdo.Key("x");
    ASSERT_TRUE(markora->waitForFinished(60000));

    // The order and the marks are in the files.
    EXPECT_EQ(CountTiffPages(folder_ + "/a.tif"), 2);
    EXPECT_EQ(CountTiffPages(folder_ + "/b.tif"), 3);
    const auto marks = RunProgram({python, SCRIVIX_SOURCE_DIR "/apps/markora/testing/read_mark_tags.py", tiffdump,
                                   folder_ + "/b.tif"});
    ASSERT_EQ(marks.exit_code, 0) << marks.err;
    EXPECT_NE(marks.out.find("page 2\n"), std::string::npos) << marks.out;
    for (const char* kind : {"\nline ", "\npolyline ", "\narrow ", "\nhighlighter ", "\ntext "}) {
        EXPECT_NE(marks.out.find(kind), std::string::npos) << kind << "\n" << marks.out;
    }
    EXPECT_NE(marks.out.find("text='Hello X'"), std::string::npos) << marks.out;
    EXPECT_NE(marks.out.find("text='Note'"), std::string::npos) << marks.out;
    EXPECT_NE(marks.out.find("line link=0 colour=00ff00 width=10"), std::string::npos) << marks.out;

    // A new start: b.tif's third page with its marks at every level.
    markora = Start({QString::fromStdString(folder_ + "/b.tif")}, x.display());
    ASSERT_TRUE(markora->waitForStarted(30000));
    const std::string again = xdo.Wait("Scrivix Imaging");
    ASSERT_FALSE(again.empty());
    xdo.Focus(again);
    XdoTool::Settle(2000);
    xdo.Key("alt+v");
    xdo.Key("g");
    ASSERT_FALSE(xdo.Wait("^Goto Page$", 20000).empty());
    xdo.Key("ctrl+a");
    xdo.Type("3");
    xdo.Key("Return");
    XdoTool::Settle(1000);
    // Without a window manager the closed dialog leaves no focus behind.
    xdo.Focus(again);
    // Every level, from the smallest: zoom out twice, then in four times.
    for (const char* key : {"o", "o", "i", "i", "i", "i"}) {
        xdo.Key("alt+z");
        xdo.Key(key);
        XdoTool::Settle(800);
        // the arrows and the freehand line
        EXPECT_TRUE(ShotWhen(xdo, std::string("restart-zoom-") + key, [](const QImage& shot) {
            return CountColour(shot, qRgb(255, 0, 0)) > 20;
        })) << key;
    }
    xdo.Key("alt+f");
    xdo.Key("x");
    ASSERT_TRUE(markora->waitForFinished(60000));
}

// Scanning and barcodes as a user meets them: without a usable scanner
// library "/s" reports it and ends; "/s" with a folder opens it and shows
// the scanner's dialog, answered with Return; a scan from the File menu; a
// rectangle dragged over a barcode, its popup, and the text on the clipboard
// as xclip reads it.
TEST_F(MarkoraOnX, ScanFromSlashSAndTheMenuAndABarcodeToTheClipboard) {
    SCRIVIX_REQUIRE_PEER(xvfb, "Xvfb");
    SCRIVIX_REQUIRE_PEER(xdotool, "xdotool");
    SCRIVIX_REQUIRE_PEER(import, "import");
    SCRIVIX_REQUIRE_PEER(xclip, "xclip");
    SCRIVIX_REQUIRE_PEER(zint, "zint");
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    scrivix::testing::Xvfb x(xvfb, kScreen);
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    platform::testing::ScopedEnv env;
    env.Set("DISPLAY", x.display().toStdString());
    XdoTool xdo(xdotool, x.display());
    auto scans = [&] {
        int n = 0;
        while (fs::exists(folder_ + "/NewScan" + std::to_string(n) + ".tif")) ++n;
        return n;
    };
    auto wait_scans = [&](int n) {
        for (int i = 0; i < 600 && scans() < n; ++i) XdoTool::Settle(100);
        return scans();
    };

    // No scanner library: the message, then the program ends.
    QProcess* off = Start({"/s", QString::fromStdString(folder_)}, x.display(),
                          {{"SCRIVIX_SANE_LIBRARY", QString::fromStdString(home_ + "/missing/libsane.so.1")}});
    const std::string error = xdo.Wait("^Error$", 60000);
    ASSERT_FALSE(error.empty()) << "no error box";
    Shot(xdo, "scan-no-library");
    xdo.Focus(error);
    xdo.Key("Return");
    ASSERT_TRUE(off->waitForFinished(30000));
    EXPECT_EQ(scans(), 0);

    // "/s" and a folder: the scanner's dialog over the window; Return scans
    // the feeder's ten pages.
    QProcess* markora = Start({"/s", QString::fromStdString(folder_)}, x.display());
    const std::string dialog = xdo.Wait("^Scan$", 60000);
    ASSERT_FALSE(dialog.empty()) << "no scan dialog";
    XdoTool::Settle(500);
    Shot(xdo, "scan-dialog");
    xdo.Focus(dialog);
    xdo.Key("Return");
    EXPECT_EQ(wait_scans(10), 10);
    ASSERT_TRUE(xdo.Gone("^Scan$", 30000));
    const std::string main = xdo.Wait("images - Scrivix Imaging");
    ASSERT_FALSE(main.empty());
    xdo.Focus(main);
    XdoTool::Settle(800);
    Shot(xdo, "scanned");
    // From the File menu: Acquire, and Escape cancels; then Acquire again.
    xdo.Key("alt+f");
    xdo.Key("c");
    ASSERT_FALSE(xdo.Wait("^Scan$", 30000).empty());
    xdo.Focus(xdo.Wait("^Scan$", 1000));
    xdo.Key("Escape");
    ASSERT_TRUE(xdo.Gone("^Scan$", 30000));
    XdoTool::Settle(500);
    EXPECT_EQ(scans(), 10);
    xdo.Focus(main);
    xdo.Key("alt+f");
    xdo.Key("c");
    const std::string again = xdo.Wait("^Scan$", 30000);
    ASSERT_FALSE(again.empty());
    xdo.Focus(again);
    xdo.Key("Return");
    EXPECT_EQ(wait_scans(20), 20);
    xdo.Focus(main);
    xdo.Key("alt+f");
    xdo.Key("x");
    ASSERT_TRUE(markora->waitForFinished(60000));

    // A page with a Code 39 symbol at its centre (bars 120 pixels high).
    const std::string png = home_ + "/symbol.png";
    ASSERT_EQ(RunProgram({zint, "--barcode=CODE39", "--data=XV-7", "--scale=2", "--height=60", "--notext", "-o", png})
                  .exit_code,
              0);
    ASSERT_EQ(RunProgram({convert, "-size", "1600x2000", "xc:white", png, "-gravity", "center", "-composite",
                          "-threshold", "50%", "-type", "bilevel", "-compress", "Group4", "-density", "300",
                          "-units", "PixelsPerInch", home_ + "/code/code.tif"})
                  .exit_code,
              0);
    markora = Start({QString::fromStdString(home_ + "/code")}, x.display());
    const std::string coded = xdo.Wait("code - Scrivix Imaging");
    ASSERT_FALSE(coded.empty());
    xdo.Focus(coded);
    XdoTool::Settle(1500);
    const QImage tiles = xdo.Grab();
    std::vector<QRect> covers = ColourBoxes(tiles, qRgb(0, 0, 128), QRect(0, 60, kScreen.width(), 400));
    ASSERT_EQ(covers.size(), 1u);
    xdo.Click(covers[0].center().x(), covers[0].center().y());
    XdoTool::Settle(600);
    xdo.Click(covers[0].center().x() + 20, covers[0].center().y(), 1, 2);
    XdoTool::Settle(800);
    xdo.Key("alt+v");
    xdo.Key("m");
    XdoTool::Settle(1500);
    Shot(xdo, "barcode-page");
    // The page: the widest run of white columns in the view.
    std::vector<QRect> white = ColourBoxes(last_, qRgb(255, 255, 255),
                                           QRect(150, 120, kScreen.width() - 160, kScreen.height() - 264));
    ASSERT_FALSE(white.empty());
    QRect page = white.front();
    for (const QRect& r : white) {
        if (r.width() > page.width()) page = r;
    }
    ASSERT_NEAR(page.width(), 400, 8) << "the page at 25 %";
    const QPoint c(page.left() + 200, page.top() + 250);
    xdo.Drag(c.x() - 110, c.y() - 20, c.x() + 110, c.y() + 20);
    XdoTool::Settle(500);
    xdo.Click(c.x(), c.y(), 3);
    XdoTool::Settle(800);
    Shot(xdo, "recognize-popup");
    xdo.Key("b");  // "&BarCode To Clipboard "
    XdoTool::Settle(800);
    const auto clip = RunProgram({xclip, "-o", "-selection", "clipboard"});
    EXPECT_EQ(clip.out, "XV-7");
    xdo.Focus(coded);
    xdo.Key("alt+f");
    xdo.Key("x");
    ASSERT_TRUE(markora->waitForFinished(60000));
}

}  // namespace
}  // namespace markora
