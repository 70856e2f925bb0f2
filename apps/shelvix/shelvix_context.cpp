/*
 * Keeps the state that the parts of the program share and finds the folders they work in. Store
 * and program paths are derived from folders_ on each call, so a changed program folder takes
 * effect at the next one. The watcher reports changes through the refresh flag and a signal.
 * Dialogs and messages all go through the prompter, which the context does not own.
 */
#include "shelvix_context.h"

#include "shell_utils.h"
#include "shelvix_strings.h"

#include "platform/base/suite_folders.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>

namespace shelvix {

ShelvixFolders ShelvixFolders::FromEnvironment() {
    const auto text = [](const std::string& s) {
        return QFile::decodeName(QByteArray::fromStdString(s));
    };
    ShelvixFolders f;
    f.programDir = text(platform::ExecutableFolder());
    // The fallback needs a running QCoreApplication, so the application object must be made first.
    if (f.programDir.isEmpty()) {
        f.programDir = QCoreApplication::applicationDirPath();
    }
    f.dataDir = text(platform::SuiteHome());
    f.windowsDir = text(platform::WindowsFolder());
    return f;
}

ShelvixContext::ShelvixContext(ShelvixFolders folders, Prompter* prompter, QObject* parent)
    : QObject(parent), folders_(std::move(folders)), prompter_(prompter) {
    connect(&watcher_, &platform::FolderWatcher::changed, this, [this] {
        // Set before the signal, so that directly connected slots already see the flag.
        refreshFlag_ = true;
        emit folderChanged();
    });
}

ProgramPaths ShelvixContext::programPaths() const {
    ProgramPaths p;
    p.programDir = folders_.programDir;
    p.velpaPath = ReadVelpaPath(folders_.windowsDir);
    return p;
}

DocbaseStore ShelvixContext::docbaseStore() const {
    return DocbaseStore(JoinPath(folders_.dataDir, QStringLiteral("docbase")));
}

QString ShelvixContext::desktopFolder() const {
    return JoinPath(folders_.dataDir, QStringLiteral("desktop"));
}

void ShelvixContext::SetCurrentFolder(const QString& path) {
    // Stored even if the watch below is not moved, so the current folder and the watched one can
    // differ.
    currentFolder_ = path;
    if (path.isEmpty()) {
        watcher_.Stop();
        return;
    }
    // A path that is no existing folder keeps the old watch.
    watcher_.Watch(path, true);
}

Qt::KeyboardModifiers ShelvixContext::Modifiers() const {
    // Asks the window system for the keys held now, not those of the last event handled.
    return modifierOverride ? *modifierOverride : QGuiApplication::queryKeyboardModifiers();
}

int ShelvixContext::RunDialog(QDialog& dialog) {
    return prompter_->RunDialog(dialog);
}

// The owner is not used; an empty title falls back to the program's own.
MsgAnswer ShelvixContext::ShowMessage(QWidget*, const QString& text, MsgIcon icon,
                                      MsgButtons buttons, MsgAnswer defaultAnswer,
                                      const QString& title) {
    return AskMessage(*prompter_, title.isEmpty() ? LoadText(IDS_APP_TITLE) : title, text, icon,
                      buttons, defaultAnswer);
}

}  // namespace shelvix
