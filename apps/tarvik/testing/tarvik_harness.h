// A Tarvik for the tests: a private home (settings, velpa.ini naming the
// build's engine data, temporary folder), a scripted prompter, the program
// object, and rendered test pages.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/scoped_env.h"
#include "platform/qt/scripted_prompter.h"
#include "support/temp_dir.h"
#include "tarvik_app.h"
#include "tarvik_sheet.h"

namespace tarvik::testing {

class TarvikHarness {
  public:
    // with_velpa: velpa.ini names the build's engine data folder.
    explicit TarvikHarness(bool with_velpa = true);
    ~TarvikHarness();

    platform::ScriptedPrompter& prompter() { return prompter_; }
    CTarvikApp& app() { return *app_; }
    QString root() const { return QString::fromStdString(home_.path().string()); }
    QString Path(const QString& name) const { return root() + "/" + name; }
    QString SettingsFile() const;

    // Runs the whole program (InitInstance, then ExitInstance) with script
    // driving the wizard; answers what the script answered.
    void Run(const std::function<int(CTarvik&)>& script);

    // A page from the page renderer; answers the .tif path.
    QString Render(const QString& name, const QStringList& options);
    // Several rendered pages (seeds 40, 41, ...) joined into one TIFF with
    // tiffcp; options go to every page.
    QString RenderMultiPage(const QString& name, int pages, const QStringList& options = {});

    QStringList MessageTexts() const;
    std::vector<platform::PromptRecord> Messages() const;

    // Opens a written document with the engine: its page count, or -1.
    static int DocumentPages(const QString& path);
    // The pages of a text document (form feeds between pages); empty when
    // the file cannot be read.
    static QStringList TextPages(const QString& path);

  private:
    scrivix::testing::TempDir home_;
    platform::testing::ScopedEnv env_;
    platform::ScriptedPrompter prompter_;
    std::unique_ptr<CTarvikApp> app_;
};

// Presses through the wizard as a user would.
bool Click(QPushButton* button);

// Saves a grab of widget as <screenshots>/<name>.png.
void SaveScreenshot(QWidget& widget, const QString& name);

}  // namespace tarvik::testing
