// Scanning in Markora, headless, from SANE's test backend in the run's
// private configuration folder: Acquire with the feeder and "/s", the pages
// against scanimage's, read errors, Select Source and Cancel in both dialogs,
// and a source manager that cannot be loaded.
#include "markora_test_fixture.h"

#include "support/run_program.h"

#include "platform/qt/sane_source.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

#include <sstream>

namespace markora::testing {
namespace {

using platform::twain::ActiveScanDialog;

void WriteTestConf(const std::string& extra) {
    std::ofstream(SaneConfigDir() + "/test.conf")
        << "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\ntest-picture \"Grid\"\n"
           "geometry_min 0.0\ngeometry_max 300.0\ngeometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\n"
           "br_x 27.0\nbr_y 19.0\n"
        << extra;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<bool> black;
    bool at(int x, int y) const { return black[static_cast<size_t>(y) * width + x]; }
};

// A PBM, raw or plain; a raw one may hold whole scanner lines wider than its width.
Picture ParsePbm(const std::string& bytes) {
    Picture p;
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    auto skip = [&] {
        while (in >> std::ws && in.peek() == '#') {
            std::string line;
            std::getline(in, line);
        }
    };
    skip();
    in >> p.width;
    skip();
    in >> p.height;
    if (p.width <= 0 || p.height <= 0) return {};
    p.black.resize(static_cast<size_t>(p.width) * p.height);
    if (magic == "P1") {
        for (size_t i = 0; i < p.black.size(); ++i) {
            int v = 0;
            in >> v;
            p.black[i] = v == 1;
        }
        return p;
    }
    in.get();
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t stride = data.size() / static_cast<size_t>(p.height);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const auto byte = static_cast<uint8_t>(data[stride * y + x / 8]);
            p.black[static_cast<size_t>(y) * p.width + x] = (byte & (0x80 >> (x % 8))) != 0;
        }
    }
    return p;
}

class MarkoraScan : public MarkoraApp {
  protected:
    void SetUp() override {
        MarkoraApp::SetUp();
        WriteTestConf("");
    }
    void TearDown() override { unsetenv("SCRIVIX_SANE_LIBRARY"); }

    static bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    std::vector<std::string> Scans() const {
        std::vector<std::string> names;
        for (int i = 0; fs::exists(folder_ + "/NewScan" + std::to_string(i) + ".tif"); ++i) {
            names.push_back("NewScan" + std::to_string(i) + ".tif");
        }
        return names;
    }
    std::vector<QString> Messages() const {
        std::vector<QString> texts;
        for (const auto& r : prompter_.records()) {
            if (r.kind == platform::PromptKind::kMessage) texts.push_back(r.text);
        }
        return texts;
    }
};

// Notes, at each WM_USER, whether the scanner connection was still open.
class PageWatch : public QObject {
  public:
    PageWatch(CMarkoraApp& app) : app_(app) { app.frame()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == ScannedPageEvent::kType) open_at_page.push_back(app_.twain().source_manager_open());
        return false;
    }
    std::vector<bool> open_at_page;

  private:
    CMarkoraApp& app_;
};

TEST_F(MarkoraScan, SlashSScansTheFeederIntoTenImagesLikeScanimage) {
    SCRIVIX_REQUIRE_PEER(scanimage, "scanimage");
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    auto app = Start({"/s", QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    PageWatch watch(*app);
    ASSERT_TRUE(WaitFor([] { return ActiveScanDialog() != nullptr; }, 10000)) << "no scan dialog after /s";
    EXPECT_FALSE(app->frame()->IsEnabled(32784) && app->doc()->view_mode() == 1);
    Shot(ActiveScanDialog(), QStringLiteral("scan_dialog"));
    ActiveScanDialog()->findChild<QPushButton*>(QStringLiteral("scan"))->click();
    ASSERT_TRUE(WaitFor([&] { return watch.open_at_page.size() == 10 && !app->twain().source_open(); }));
    EXPECT_EQ(watch.open_at_page, std::vector<bool>({true, true, true, true, true, true, true, true, true, false}));
    EXPECT_EQ(Scans().size(), 10u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(app->twain().source_manager_open());
    EXPECT_EQ(ActiveScanDialog(), nullptr);

    // Pixel for pixel what scanimage gives for the device and options; the
    // engine's page rounds rows and columns up to 16 with white.
    const auto peer = scrivix::testing::RunProgram(
        {scanimage, "-d", "test:0", "--mode", "Gray", "--depth", "1", "--resolution", "300", "--format=pnm"});
    ASSERT_EQ(peer.exit_code, 0) << peer.err;
    const Picture want = ParsePbm(peer.out);
    ASSERT_GT(want.width, 300);
    for (const std::string& name : {std::string("NewScan0.tif"), std::string("NewScan9.tif")}) {
        const auto r = scrivix::testing::RunProgram(
            {convert, folder_ + "/" + name, "-compress", "none", "pbm:-"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Picture got = ParsePbm(r.out);
        ASSERT_EQ(got.width, (want.width + 15) / 16 * 16) << name;
        ASSERT_EQ(got.height, (want.height + 15) / 16 * 16) << name;
        int wrong = 0;
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                const bool expected = x < want.width && y < want.height && want.at(x, y);
                wrong += got.at(x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << name;
    }
}

// Threads of this process.
size_t ThreadCount() {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// The test backend cancels its reader thread asynchronously, at any
// instruction: cancelled inside the C library (an allocation, a message's
// translation after the pipe closed) it dies holding a lock that a later
// call waits on for ever, and a read error ends the page with the reader
// still alive. So the small page is left to be written whole into the pipe
// and the reader to end before the events that read it run; and each status
// runs in a process of its own.
class MarkoraScanReadError : public MarkoraScan,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(MarkoraScanReadError, ShowsInvalidBitmapHandleAndNothingElse) {
    WriteTestConf(std::string("read-status-code \"") + GetParam() + "\"\n");
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    prompter_.Answer(platform::MessageAnswer::kOk);
    ASSERT_TRUE(app->frame()->Command(32784));
    ASSERT_NE(ActiveScanDialog(), nullptr);
    const size_t threads = ThreadCount();
    ActiveScanDialog()->findChild<QPushButton*>(QStringLiteral("scan"))->click();
    QElapsedTimer clock;
    clock.start();
    while (ThreadCount() > threads && clock.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_TRUE(WaitFor([&] { return !app->twain().source_manager_open(); }));
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("Invalid bitmap handle.")});
    EXPECT_TRUE(Scans().empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, MarkoraScanReadError,
                         ::testing::Values("SANE_STATUS_JAMMED", "SANE_STATUS_IO_ERROR",
                                           "SANE_STATUS_CANCELLED", "SANE_STATUS_NO_MEM",
                                           "SANE_STATUS_DEVICE_BUSY"));

TEST_F(MarkoraScan, SelectSourceAndCancelInEitherDialog) {
    auto app = Start({QString::fromStdString(folder_)});
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->frame()->IsEnabled(32782));
    QStringList listed;
    prompter_.AnswerDialog([&](QDialog& d) {
        Shot(&d, QStringLiteral("select_source"));
        auto* list = d.findChild<QListWidget*>(QStringLiteral("sources"));
        for (int i = 0; i < list->count(); ++i) listed << list->item(i)->data(Qt::UserRole).toString();
        list->setCurrentRow(1);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(app->frame()->Command(32782));
    EXPECT_EQ(listed, (QStringList{"test:0", "test:1"}));
    EXPECT_FALSE(app->twain().source_manager_open());

    // The choice holds for the next Acquire; Cancel in the scan dialog
    // closes everything and scans nothing.
    ASSERT_TRUE(app->frame()->Command(32784));
    EXPECT_STREQ(app->twain().source_identity().product_name, "test:1");
    ASSERT_NE(ActiveScanDialog(), nullptr);
    ActiveScanDialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    ASSERT_TRUE(WaitFor([&] { return !app->twain().source_manager_open(); }));
    EXPECT_EQ(ActiveScanDialog(), nullptr);

    // Cancel in the selection dialog changes nothing.
    prompter_.AnswerDialog([](QDialog& d) {
        d.findChild<QListWidget*>(QStringLiteral("sources"))->setCurrentRow(0);
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(app->frame()->Command(32782));
    ASSERT_TRUE(app->frame()->Command(32784));
    EXPECT_STREQ(app->twain().source_identity().product_name, "test:1");
    ActiveScanDialog()->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    ASSERT_TRUE(WaitFor([&] { return !app->twain().source_manager_open(); }));
    EXPECT_TRUE(Scans().empty());
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(prompter_.unexpected().empty());
    // Scanning is for the Image view only.
    app->doc()->SetActive(app->doc()->tiles().front());
    ASSERT_TRUE(app->frame()->Command(32779));
    EXPECT_FALSE(app->frame()->IsEnabled(32784));
    EXPECT_FALSE(app->frame()->IsEnabled(32782));
}

TEST_F(MarkoraScan, WithoutTheLibraryScanningIsOff) {
    setenv("SCRIVIX_SANE_LIBRARY", (home_.path() + "/missing/libsane.so.1").c_str(), 1);
    {
        auto app = Start({QString::fromStdString(folder_)});
        ASSERT_TRUE(app);
        EXPECT_FALSE(app->frame()->IsEnabled(32784));
        EXPECT_FALSE(app->frame()->IsEnabled(32782));
        EXPECT_FALSE(app->frame()->Command(32784));
        ASSERT_FALSE(app->twain().reports().empty());
        EXPECT_EQ(app->twain().reports()[0].text, QStringLiteral("Error in Open, LoadLibrary, or GetProcAddress."));
        // Tested once a run: no second attempt.
        const size_t reports = app->twain().reports().size();
        EXPECT_FALSE(app->twain().IsAvailable());
        EXPECT_EQ(app->twain().reports().size(), reports);
    }
    prompter_.Answer(platform::MessageAnswer::kOk);
    EXPECT_EQ(Start({"/s", QString::fromStdString(folder_)}), nullptr);
    ASSERT_EQ(prompter_.records().size(), 1u);
    EXPECT_EQ(prompter_.records()[0].text, QStringLiteral("Scan failed. Can not find Twain source."));
    EXPECT_EQ(prompter_.records()[0].caption, QStringLiteral("Error"));
}

}  // namespace
}  // namespace markora::testing

// Fontconfig keeps its cache; SANE's dll and test backends keep strings from
// their configuration past sane_exit, and the test backend's reader thread
// keeps its buffer when it is stopped at the end of a page. The test backend
// is unloaded by the time leaks are reported, so only the allocating call and
// the thread's start can be named (the program starts no thread of its own),
// the latter only with the slow unwinder.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libsane.so\nleak:strdup\nleak:start_thread\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
