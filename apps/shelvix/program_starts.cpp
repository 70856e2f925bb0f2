/*
 * Describes each program start as data and runs it in one place. The builders choose program,
 * arguments and working folder without starting anything; StartProgram then passes the three on to
 * the platform. Arguments stay separate list entries throughout, so paths with spaces or quotes
 * need no escaping here. The two launcher builders also look at the disk, to tell programs from
 * other link targets.
 */
#include "program_starts.h"

#include "shell_utils.h"

#include <QFileInfo>
#include "platform/qt/process_start.h"

namespace shelvix {
namespace {

// Folders usually have their execute bit set too, so isExecutable() alone would take them for
// programs.
bool IsRunnable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

QString ProgramPaths::MarkoraPath() const {
    return JoinPath(programDir, QStringLiteral("markora"));
}

QString ProgramPaths::TarvikPath() const {
    return JoinPath(programDir, QStringLiteral("tarvik"));
}

QString TerminalProgram() {
    const QString terminal = qEnvironmentVariable("TERMINAL");
    // A TERMINAL variable that is set but empty counts as unset.
    return terminal.isEmpty() ? QStringLiteral("x-terminal-emulator") : terminal;
}

QString OpenerProgram() {
    return QStringLiteral("xdg-open");
}

QString MakerWebAddress() {
    return QStringLiteral("https://www.veltrane.com/");
}

ProgramStart StartOpenFile(const QString& file) {
    return {OpenerProgram(), {file}, QString()};
}

ProgramStart StartVelpaFromList(const ProgramPaths& p, const QString& firstSelected,
                                const QString& currentFolder) {
    // With nothing selected velpa still gets one (empty) argument.
    return {p.velpaPath, {firstSelected}, currentFolder};
}

ProgramStart StartVelpaFromTree(const ProgramPaths& p) {
    return {p.velpaPath, {}, QString()};
}

ProgramStart StartMarkoraFromList(const ProgramPaths& p, const QString& firstSelected,
                                  const QString& currentFolder) {
    return {p.MarkoraPath(), {firstSelected.isEmpty() ? currentFolder : firstSelected}, QString()};
}

ProgramStart StartMarkoraFromTree(const ProgramPaths& p, const QString& currentFolder) {
    return {p.MarkoraPath(), {currentFolder}, QString()};
}

ProgramStart StartTarvik(const ProgramPaths& p, const QString& currentFolder) {
    return {p.TarvikPath(), {}, currentFolder};
}

ProgramStart StartScan(const ProgramPaths& p, const QString& currentFolder) {
    return {p.MarkoraPath(), {QStringLiteral("/s"), currentFolder}, QString()};
}

ProgramStart StartTerminal(const QString& currentFolder) {
    return {TerminalProgram(), {}, currentFolder};
}

ProgramStart StartFastFind(const QString& currentFolder) {
    return {OpenerProgram(), {currentFolder}, QString()};
}

ProgramStart StartFileManager(const QString& currentFolder) {
    return {OpenerProgram(), {currentFolder}, currentFolder};
}

ProgramStart StartLauncherButton(const ProgramPaths& p, const QString& linkTarget,
                                 const QStringList& linkArguments, const QString& currentFolder) {
    // A link to a document or folder goes to the desktop's opener, which gets the target alone;
    // the link's own arguments are not passed on.
    if (!IsRunnable(linkTarget)) {
        return {OpenerProgram(), {linkTarget}, currentFolder};
    }
    QStringList args = linkArguments;
    // Only the file names are compared, ignoring case, so a Markora in another folder matches too.
    // The current folder goes after the link's own arguments: with -x in the link and /docs as the
    // folder, the list is -x, /docs.
    if (GetFileNamePart(linkTarget)
            .compare(GetFileNamePart(p.MarkoraPath()), Qt::CaseInsensitive) == 0) {
        args << currentFolder;
    }
    return {linkTarget, args, currentFolder};
}

ProgramStart StartLauncherDrop(const QString& linkTarget, const QStringList& linkArguments,
                               const QString& firstDropped, const QString& currentFolder) {
    // The dropped path plays no part when the target cannot be run; the target is then just
    // opened.
    if (!IsRunnable(linkTarget)) {
        return {OpenerProgram(), {linkTarget}, currentFolder};
    }
    return {linkTarget, linkArguments + QStringList{firstDropped}, currentFolder};
}

ProgramStart StartWebSite() {
    return {OpenerProgram(), {MakerWebAddress()}, QString()};
}

bool StartProgram(const ProgramStart& start) {
    // An empty program, as from an empty velpaPath, fails here without a request to the platform.
    if (start.program.isEmpty()) {
        return false;
    }
    platform::StartRequest request;
    request.program = start.program;
    request.arguments = start.arguments;
    request.working_folder = start.workingFolder;
    return platform::StartProgram(request).started;
}

}  // namespace shelvix
