// CShelvixApp: the program's start and end. A second start brings the first
// window forward and ends; otherwise the settings are read, the main window
// made and shown, and the settings written back at exit.
#pragma once

#include "shelvix_context.h"

#include <QObject>

#include <memory>

namespace shelvix {

class CMainFrame;

class CShelvixApp : public QObject {
    Q_OBJECT
  public:
    CShelvixApp(ShelvixFolders folders, Prompter* prompter, QObject* parent = nullptr);
    ~CShelvixApp() override;

    // Reads the settings and makes the main window (not shown yet).
    bool InitInstance(bool showSplash);
    // Shows the main window as the settings say (maximized when it was).
    void ShowMainWindow();
    // Writes the settings.
    void ExitInstance();

    ShelvixContext& context() { return context_; }
    CMainFrame* frame() const { return frame_.get(); }

    // The settings file of Shelvix ("Veltrane/Scrivix Manager").
    static QString SettingsPath();

  private:
    ShelvixContext context_;
    std::unique_ptr<CMainFrame> frame_;
};

int RunShelvix(int argc, char** argv);

}  // namespace shelvix
