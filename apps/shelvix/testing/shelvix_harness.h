// A running Shelvix for the tests: its own data, Windows and program folders
// (the program folder holds stand-ins that record how they were started), a
// scripted prompter and the main window, shown offscreen.
#pragma once

#include "main_frame.h"
#include "platform/qt/scripted_prompter.h"
#include "shelvix_app.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace shelvix::testing {

// One recorded start of a stand-in program.
struct StartRecord {
    QString program;  // the name it was started as
    QString cwd;
    QStringList args;
};

class ShelvixHarness {
  public:
    // `prepare` runs after the folders exist and before the window is made.
    explicit ShelvixHarness(const std::function<void(ShelvixHarness&)>& prepare = {});
    ~ShelvixHarness();

    CMainFrame& frame() { return *app_->frame(); }
    ShelvixContext& context() { return app_->context(); }
    CShelvixApp& app() { return *app_; }
    platform::ScriptedPrompter& prompter() { return prompter_; }
    // The message boxes asked so far (text and icon), and the dialogs run.
    std::vector<platform::PromptRecord> Messages() const;
    QStringList MessageTexts() const;
    QStringList DialogTitles() const;
    void ClearPrompts() { prompter_.ClearRecords(); }

    const QString& root() const { return root_; }
    QString docbaseDir() const { return root_ + "/data/docbase"; }
    QString desktopDir() const { return root_ + "/data/desktop"; }
    QString programDir() const { return root_ + "/bin"; }
    static QString SettingsFile();

    // A folder registered as docbase `alias` (made when missing).
    QString AddDocbase(const QString& folderName, const QString& alias);
    // Selects the docbase (or loaded folder) of `path` as with the mouse.
    void SelectFolder(const QString& path);
    void SelectRoot();

    // Starts recorded so far; waits up to `timeoutMs` for `count` of them.
    std::vector<StartRecord> WaitForStarts(size_t count, int timeoutMs = 5000);
    void ClearStarts();

  private:
    QString root_;
    platform::ScriptedPrompter prompter_;
    std::unique_ptr<CShelvixApp> app_;
    QByteArray oldPath_;
};

// Saves a grab of `widget` as <screenshot dir>/<name>.png; answers the path.
QString SaveScreenshot(QWidget& widget, const QString& name);

}  // namespace shelvix::testing
