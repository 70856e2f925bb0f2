// Tarvik as a user meets it, on a real X server (Xvfb) driven with xdotool:
// Shelvix's hand-off starts the wizard and hands it a file, a second
// hand-off reaches the running wizard, more files are added by typing in
// the file dialog (two of them bad), the format is picked in "Export As",
// Finish shows the progress window and the document holds every page of the
// good files. Few steps, generous waits: it must pass on a small CI machine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "platform/qt/scripted_prompter.h"
#include "shelvix_context.h"
#include "support/run_program.h"
#include "support/x_session.h"
#include "tarvik_harness.h"
#include "wizard_handoff.h"

namespace tarvik {
namespace {

using scrivix::testing::RunProgram;

using scrivix::testing::Xvfb;

class XdoTool {
  public:
    explicit XdoTool(std::string program) : program_(std::move(program)) {}
    // The first window whose title matches, waiting up to timeout_ms.
    std::string Wait(const std::string& title, int timeout_ms = 60000) {
        std::string id;
        (void)QTest::qWaitFor(
            [&] {
                auto r = RunProgram({program_, "search", "--name", title});
                id = r.exit_code == 0 ? r.out.substr(0, r.out.find('\n')) : std::string();
                return !id.empty();
            },
            timeout_ms);
        return id;
    }
    int Count(const std::string& title) {
        auto r = RunProgram({program_, "search", "--name", title});
        int n = 0;
        for (char c : r.out) {
            n += c == '\n';
        }
        return n;
    }
    bool Gone(const std::string& title, int timeout_ms) {
        return QTest::qWaitFor([&] { return Count(title) == 0; }, timeout_ms);
    }
    void Focus(const std::string& window) {
        RunProgram({program_, "windowfocus", window});
        Settle();
    }
    void Key(const std::string& keys) {
        RunProgram({program_, "key", "--clearmodifiers", keys});
        Settle();
    }
    void Type(const std::string& text) {
        RunProgram({program_, "type", "--delay", "30", text});
        Settle();
    }
    // Clicks at a point given from the window's bottom-left corner.
    void ClickFromBottom(const std::string& window, int right_share_percent, int up) {
        auto g = RunProgram({program_, "getwindowgeometry", "--shell", window});
        const auto value = [&g](const std::string& key) {
            const size_t at = ("\n" + g.out).find("\n" + key + "=");
            return at == std::string::npos ? 0 : std::atoi(g.out.c_str() + at + key.size() + 1);
        };
        const int x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
        RunProgram({program_, "mousemove", std::to_string(x + w * right_share_percent / 100),
                    std::to_string(y + h - up), "click", "1"});
        Settle();
    }

  private:
    static void Settle() { QTest::qWait(300); }
    std::string program_;
};

TEST(TarvikOnX, HandOffAddExportAsFinish) {
    SCRIVIX_REQUIRE_PEER(xvfb, "Xvfb");
    SCRIVIX_REQUIRE_PEER(xdotool, "xdotool");
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    testing::TarvikHarness h;
    const QString three = h.RenderMultiPage("three", 3);
    const QString single = h.Render("single", {"--seed", "71"});
    const QString fax = h.Render("fax", {"--fax", "--seed", "72"});
    const QString columns = h.Render("columns", {"--layout", "two-column", "--seed", "73"});
    {
        QFile bad(h.Path("pages/text.tif"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not an image\n");
        QFile in(single);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile damaged(h.Path("pages/damaged.tif"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(in.read(500));
    }
    // Tarvik starts with ExportFormat 12 stored; the user picks VQX.
    {
        QSettings s(h.SettingsFile(), QSettings::IniFormat);
        s.setValue("OCRSetting/ExportFormat", 12);
    }
    Xvfb x(xvfb);
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    const QString runtime = h.Path("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::testing::ScopedEnv env;
    env.Set("DISPLAY", x.display().toStdString());
    env.Set("QT_QPA_PLATFORM", "xcb");
    env.Set("XDG_RUNTIME_DIR", runtime.toStdString());
    env.Set("LSAN_OPTIONS",
            "suppressions=" SCRIVIX_SOURCE_DIR "/apps/tarvik/testing/lsan_x11.supp");
    const QString bin = h.Path("bin");
    QDir().mkpath(bin);
    ASSERT_TRUE(QFile::link(QStringLiteral(TARVIK_EXECUTABLE), bin + "/tarvik"));
    XdoTool xdo(xdotool);

    // Shelvix hands a file to a wizard that is not running yet, then one more
    // to the running wizard.
    platform::ScriptedPrompter shelvix_prompter;
    shelvix::ShelvixContext shelvix(shelvix::ShelvixFolders{bin, h.Path("data"), h.Path("windir")},
                                    &shelvix_prompter);
    shelvix::HandOffOptions options;
    options.waitMilliseconds = 60000;
    ASSERT_TRUE(shelvix::HandOffToWizard(shelvix, nullptr, {three}, options));
    std::string wizard = xdo.Wait("Step 1 of 5");
    ASSERT_FALSE(wizard.empty());
    ASSERT_TRUE(shelvix::FindWizardWindow());
    ASSERT_TRUE(shelvix::HandOffToWizard(shelvix, nullptr, {single}, options));
    EXPECT_EQ(xdo.Count("Step 1 of 5"), 1);

    // Add: type the folder, then the names, in the file dialog.
    xdo.Focus(wizard);
    xdo.Key("alt+a");
    std::string open = xdo.Wait("^Open$");
    ASSERT_FALSE(open.empty());
    // No window manager gives a new dialog the keyboard: on a busy machine
    // the keys typed next would otherwise go to the wizard.
    xdo.Focus(open);
    xdo.Type(h.Path("pages").toStdString() + "/");
    xdo.Key("Return");
    xdo.Type("\"fax.tif\" \"columns.tif\" \"damaged.tif\" \"text.tif\"");
    xdo.Key("Return");
    if (!xdo.Gone("^Open$", 20000)) {
        if (auto import = scrivix::testing::FindProgram("import")) {
            QDir().mkpath(TARVIK_SCREENSHOT_DIR);
            RunProgram({*import, "-display", x.display().toStdString(), "-window", "root",
                        std::string(TARVIK_SCREENSHOT_DIR) + "/xvfb-open-stuck.png"});
        }
        FAIL() << "the file dialog is still open";
    }

    // Steps 2 and 3 as they are; step 4 opens "Export As" by itself.
    xdo.Focus(wizard);
    xdo.Key("alt+n");
    ASSERT_FALSE(xdo.Wait("Step 2 of 5").empty());
    xdo.Key("alt+n");
    ASSERT_FALSE(xdo.Wait("Step 3 of 5").empty());
    xdo.Key("alt+n");
    std::string save = xdo.Wait("Export OCR Result As");
    ASSERT_FALSE(save.empty());
    xdo.Focus(save);
    const QString out = h.Path("out");
    QDir().mkpath(out);
    xdo.Type((out + "/result").toStdString());
    // The "Files of type" box: open it, pick the text-only document row.
    xdo.ClickFromBottom(save, 50, 23);
    xdo.Type("Scrivix Text");
    xdo.Key("Return");
    xdo.Key("alt+s");
    ASSERT_TRUE(xdo.Gone("Export OCR Result As", 20000));
    ASSERT_FALSE(xdo.Wait("Step 4 of 5").empty());
    xdo.Focus(wizard);
    xdo.Key("alt+n");
    ASSERT_FALSE(xdo.Wait("Step 5 of 5").empty());
    xdo.Key("Return");  // Finish

    // The progress window, then the closing message once the document is there.
    const std::string progress = xdo.Wait("^Scrivix\u00AE EZ$", 60000);
    EXPECT_FALSE(progress.empty());
    if (auto import = scrivix::testing::FindProgram("import")) {
        QDir().mkpath(TARVIK_SCREENSHOT_DIR);
        RunProgram({*import, "-display", x.display().toStdString(), "-window", "root",
                    std::string(TARVIK_SCREENSHOT_DIR) + "/xvfb-progress.png"});
    }
    const QString doc = out + "/result.vqx";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(doc); }, 180000));
    // The closing message comes after the engine has stopped; OK ends Tarvik.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (xdo.Count("^Scrivix\u00AE EZ$") == 0) {
                return true;
            }
            xdo.Key("Return");
            return false;
        },
        60000));
    EXPECT_EQ(testing::TarvikHarness::DocumentPages(doc), 6);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"result.vqx"});
    QSettings saved(h.SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(saved.value("OCRSetting/ExportFormat").toInt(), 13);
}

}  // namespace
}  // namespace tarvik
