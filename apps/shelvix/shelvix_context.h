// The state every part of Shelvix shares: its folders, settings, the current
// folder with its watch, the refresh flag, the list's sort order, the
// prompter, and the hook through which modal dialogs run (so tests can drive
// them). Widgets read and change it; none keeps its own copy.
#pragma once

#include "docbase_store.h"
#include "program_starts.h"
#include "shelvix_prompter.h"
#include "shelvix_settings.h"

#include "platform/qt/folder_watcher.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QDialog;

namespace shelvix {

struct ShelvixFolders {
    QString programDir;  // the suite's executables
    QString dataDir;     // the writable suite folders (docbase, desktop)
    QString windowsDir;  // where velpa.ini lives

    // The folders of this installation, with their environment overrides.
    static ShelvixFolders FromEnvironment();
};

class ShelvixContext : public QObject {
    Q_OBJECT
  public:
    ShelvixContext(ShelvixFolders folders, Prompter* prompter, QObject* parent = nullptr);

    const ShelvixFolders& folders() const { return folders_; }
    void SetProgramDir(const QString& dir) { folders_.programDir = dir; }
    ShelvixSettings& settings() { return settings_; }
    Prompter& prompter() { return *prompter_; }

    ProgramPaths programPaths() const;
    DocbaseStore docbaseStore() const;
    QString desktopFolder() const;

    const QString& currentFolder() const { return currentFolder_; }
    // Empty: no watch. An existing folder: watched from now on. Anything
    // else keeps the old watch.
    void SetCurrentFolder(const QString& path);
    bool IsWatching() const { return watcher_.watching(); }

    bool refreshFlag() const { return refreshFlag_; }
    void SetRefreshFlag(bool on) { refreshFlag_ = on; }

    // The keyboard state at a command (tests may fix it).
    Qt::KeyboardModifiers Modifiers() const;
    std::optional<Qt::KeyboardModifiers> modifierOverride;

    int sortColumn = 0;
    int sortDirection = 0;

    // Runs a modal dialog through the prompter (tests script it there).
    int RunDialog(QDialog& dialog);

    // Message boxes titled with the program's title.
    MsgAnswer ShowMessage(QWidget* owner, const QString& text, MsgIcon icon,
                          MsgButtons buttons = MsgButtons::Ok,
                          MsgAnswer defaultAnswer = MsgAnswer::Ok,
                          const QString& title = QString());
    void ShowError(QWidget* owner, const QString& text) { ShowMessage(owner, text, MsgIcon::Stop); }
    void ShowInfo(QWidget* owner, const QString& text) {
        ShowMessage(owner, text, MsgIcon::Information);
    }

  signals:
    void folderChanged();

  private:
    ShelvixFolders folders_;
    Prompter* prompter_;
    ShelvixSettings settings_;
    QString currentFolder_;
    bool refreshFlag_ = false;
    platform::FolderWatcher watcher_;
};

}  // namespace shelvix
