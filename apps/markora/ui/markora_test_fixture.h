// The fixture of Markora's headless tests: a suite home with velpa.ini, an
// engine program folder and a folder of two images that carry their
// thumbnails (and one page's marks) in their tags, as a save leaves them.
#pragma once

#include "markora_app.h"
#include "markora_strings.h"
#include "splash_wnd.h"

#include "folder_save.h"
#include "markora_test_support.h"
#include "side_records.h"

#include "api/qel_test_env.h"
#include "platform/qt/scripted_prompter.h"
#include "platform/qt/temp_home.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace markora::testing {

namespace fs = std::filesystem;
using markora_test::Append;
using markora_test::MarksRecord;
using markora_test::ThumbRecord;
using markora_test::WriteBytes;

// SANE reads its configuration folder once a process: every test of the
// run scans from the same private folder with the test backend, and never
// from the machine's scanners.
inline const std::string& SaneConfigDir() {
    static scrivix::testing::TempDir* dir = [] {
        auto* d = new scrivix::testing::TempDir;
        std::ofstream(d->file("dll.conf")) << "test\n";
        std::ofstream(d->file("test.conf")) << "number_of_devices 2\n";
        return d;
    }();
    static const std::string path = dir->path().string();
    return path;
}

inline QApplication& App() {
    setenv("SANE_CONFIG_DIR", SaneConfigDir().c_str(), 1);
    static int argc = 1;
    static char name[] = "markora_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline void Shot(QWidget* w, const QString& name) {
    QDir().mkpath(QStringLiteral(MARKORA_SCREENSHOT_DIR));
    w->grab().save(QStringLiteral(MARKORA_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

class MarkoraApp : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        CSplashWnd::EnableSplashScreen(false, false);
        std::ofstream ini(home_.path() + "/windows/velpa.ini");
        ini << "[Scrivix Professional 4.0]\nBase Directory=" << engine_.ProgramDir() << "\n";
        folder_ = home_.path() + "/images";
        fs::create_directories(folder_);
        // Two images that carry their thumbnails (and one page's marks) in
        // their tags, as a save leaves them.
        MakeImage("a.tif", {{64, 40, 300, 300}, {96, 48, 300, 300}, {128, 64, 300, 300}}, 10);
        MakeImage("b.tif", {{160, 80, 300, 300}, {48, 32, 300, 300}}, 20);
        SetThumbMaker(nullptr);
    }
    void MakeImage(const std::string& name, const std::vector<qel_test::TiffPage>& pages, int seed) {
        const std::string path = folder_ + "/" + name;
        WriteBytes(path, qel_test::BilevelTiff(pages));
        std::vector<uint8_t> side;
        for (size_t p = 0; p < pages.size(); ++p) Append(side, ThumbRecord(static_cast<int>(p), seed + static_cast<int>(p)));
        Append(side, MarksRecord(0, markora_test::LineMarkFile(seed)));
        WriteBytes(home_.path() + "/side.tmp", side);
        ASSERT_EQ(MergeSideFile(path, home_.path() + "/side.tmp"), kSideOk);
    }
    std::unique_ptr<CMarkoraApp> Start(const QStringList& args) {
        auto app = std::make_unique<CMarkoraApp>(&prompter_);
        if (!app->InitInstance(args, false)) {
            return nullptr;
        }
        // The narrowest window both toolbars must fit whole.
        app->frame()->resize(1024, 768);
        app->frame()->show();
        return app;
    }
    std::vector<std::string> TileNames(CMarkoraApp& app) {
        std::vector<std::string> names;
        for (CImg* t : app.doc()->tiles()) names.push_back(t->file_name().toStdString());
        return names;
    }
    qel_test::EngineFolders engine_;
    platform::testing::TempHome home_;
    platform::ScriptedPrompter prompter_;
    std::string folder_;
};

}  // namespace markora::testing
