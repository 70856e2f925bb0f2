// Every program that Shelvix starts, as one table of builders: which program,
// which arguments (each path one argument, never quoted into a command
// string) and which working folder. The frame, the panes and the launcher bar
// take their starts from here; StartProgram runs one.
#pragma once

#include <QString>
#include <QStringList>

namespace shelvix {

struct ProgramStart {
    QString program;        // a full path, or a name looked up on PATH
    QStringList arguments;  // each entry one argument
    QString workingFolder;  // empty: the program inherits ours
};

// Where the suite's programs and helpers are found.
struct ProgramPaths {
    QString programDir;  // folder of the suite's executables
    QString velpaPath;   // empty when velpa.ini gives no base directory
    QString MarkoraPath() const;
    QString TarvikPath() const;
};

// The terminal emulator: $TERMINAL, else x-terminal-emulator.
QString TerminalProgram();
// The desktop's opener for files, folders and web addresses.
QString OpenerProgram();
// The web address opened by Help > Visit Veltrane's web site.
QString MakerWebAddress();

// The table of starts.
ProgramStart StartOpenFile(const QString& file);
ProgramStart StartVelpaFromList(const ProgramPaths& p, const QString& firstSelected,
                                const QString& currentFolder);
ProgramStart StartVelpaFromTree(const ProgramPaths& p);
ProgramStart StartMarkoraFromList(const ProgramPaths& p, const QString& firstSelected,
                                  const QString& currentFolder);
ProgramStart StartMarkoraFromTree(const ProgramPaths& p, const QString& currentFolder);
ProgramStart StartTarvik(const ProgramPaths& p, const QString& currentFolder);
ProgramStart StartScan(const ProgramPaths& p, const QString& currentFolder);
ProgramStart StartTerminal(const QString& currentFolder);
ProgramStart StartFastFind(const QString& currentFolder);
ProgramStart StartFileManager(const QString& currentFolder);
ProgramStart StartLauncherButton(const ProgramPaths& p, const QString& linkTarget,
                                 const QStringList& linkArguments, const QString& currentFolder);
ProgramStart StartLauncherDrop(const QString& linkTarget, const QStringList& linkArguments,
                               const QString& firstDropped, const QString& currentFolder);
ProgramStart StartWebSite();

// Starts the program detached; false when it could not be started.
bool StartProgram(const ProgramStart& start);

}  // namespace shelvix

namespace shelvix {

// velpa's path: velpa.ini's "Base Directory" (section "Scrivix Professional
// 4.0") in `windowsDir` plus "velpa"; empty when the value is empty.
QString ReadVelpaPath(const QString& windowsDir);

}  // namespace shelvix
