// Starting other programs: always a program and an argument list (each path
// one argument, spaces and quotes intact), never a shell command line. The
// desktop's own helpers open documents and folders (xdg-open) and terminals
// ($TERMINAL, else x-terminal-emulator); no other program's window is ever
// sent a message to close it.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

struct StartRequest {
    QString program;  // a path, or a name looked up on PATH
    QStringList arguments;
    QString working_folder;  // empty: the current folder
};

struct StartResult {
    bool started = false;
    qint64 pid = 0;
    QString error;  // why the start failed
};

// Starts the program detached (it outlives us). Fails when the program is
// missing or not executable, or when the working folder does not exist.
StartResult StartProgram(const StartRequest& request);

// Opens a file or folder with the user's default application (xdg-open).
StartResult OpenWithDefaultApplication(const QString& path);
// Shows a folder in the desktop's file manager (xdg-open on the folder).
StartResult OpenFileManager(const QString& folder);
// Starts the user's terminal in folder: $TERMINAL when it names a program,
// else x-terminal-emulator.
StartResult OpenTerminal(const QString& folder);

}  // namespace platform
