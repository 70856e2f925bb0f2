/*
 * Starts programs detached and reports failure as text. The three Open functions merely choose a
 * program and arguments and hand them to StartProgram, which holds the checks and the launch.
 */
#include "platform/qt/process_start.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

StartResult StartProgram(const StartRequest& request) {
    StartResult result;
    if (request.program.isEmpty()) {
        result.error = QStringLiteral("no program given");
        return result;
    }
    // Checked before the launch so that the error can name the folder.
    if (!request.working_folder.isEmpty() && !QFileInfo(request.working_folder).isDir()) {
        result.error = QStringLiteral("working folder does not exist: ") + request.working_folder;
        return result;
    }
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.working_folder.isEmpty()) {
        process.setWorkingDirectory(request.working_folder);
    }
    // The detached program reads end of file at once instead of sharing our standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    result.started = process.startDetached(&result.pid);
    if (!result.started) {
        result.error = process.errorString();
    }
    return result;
}

StartResult OpenWithDefaultApplication(const QString& path) {
    // The path travels as a single argument, so spaces in it need no quoting.
    return StartProgram({QStringLiteral("xdg-open"), {path}, {}});
}

StartResult OpenFileManager(const QString& folder) {
    return StartProgram({QStringLiteral("xdg-open"), {folder}, {}});
}

StartResult OpenTerminal(const QString& folder) {
    // $TERMINAL names one program; a value that is not one is not run.
    QString terminal = qEnvironmentVariable("TERMINAL");
    // An absolute path must be executable and any other value must be found on PATH. "xterm -e sh"
    // is looked up as one name, is normally not found, and falls back.
    bool usable = !terminal.isEmpty() &&
                  (terminal.startsWith('/') ? QFileInfo(terminal).isExecutable()
                                            : !QStandardPaths::findExecutable(terminal).isEmpty());
    if (!usable) {
        terminal = QStringLiteral("x-terminal-emulator");
    }
    return StartProgram({terminal, {}, folder});
}

}  // namespace platform
