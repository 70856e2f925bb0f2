#include "platform/qt/process_start.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include "platform/base/ini_document.h"
#include "platform/base/profile_file.h"
#include "platform/base/suite_folders.h"
#include "platform/qt/qt_strings.h"

namespace platform {
namespace {

QStringList SplitPathList(const char* variable, const QString& fallback) {
    QString value = qEnvironmentVariable(variable);
    QStringList out;
    for (const QString& part :
         (value.isEmpty() ? fallback : value).split(':', Qt::SkipEmptyParts)) {
        if (part.startsWith('/')) {
            out << part;
        }
    }
    return out;
}

// The application folders and mimeapps.list files, most important first.
struct MimeSources {
    QStringList lists;         // mimeapps.list files
    QStringList applications;  // folders holding .desktop files
};

MimeSources CollectMimeSources() {
    MimeSources s;
    QString config = ToQString(ConfigHome());
    QString data = ToQString(DataHome());
    s.lists << config + "/mimeapps.list";
    for (const QString& dir : SplitPathList("XDG_CONFIG_DIRS", "/etc/xdg")) {
        s.lists << dir + "/mimeapps.list";
    }
    s.lists << data + "/applications/mimeapps.list";
    s.applications << data + "/applications";
    for (const QString& dir : SplitPathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        s.lists << dir + "/applications/mimeapps.list";
        s.applications << dir + "/applications";
    }
    return s;
}

bool DesktopFileExists(const MimeSources& s, const QString& id) {
    for (const QString& dir : s.applications) {
        if (QFileInfo(dir + "/" + id).isFile()) {
            return true;
        }
    }
    return false;
}

// The first installed entry of a ';'-separated list of desktop file ids.
std::optional<QString> FirstInstalled(const MimeSources& s,
                                      const std::optional<std::string>& list) {
    if (!list) {
        return std::nullopt;
    }
    for (const QString& id : ToQString(*list).split(';', Qt::SkipEmptyParts)) {
        if (DesktopFileExists(s, id.trimmed())) {
            return id.trimmed();
        }
    }
    return std::nullopt;
}

}  // namespace

StartResult StartProgram(const StartRequest& request) {
    StartResult result;
    if (request.program.isEmpty()) {
        result.error = QStringLiteral("no program given");
        return result;
    }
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
    process.setStandardInputFile(QProcess::nullDevice());
    result.started = process.startDetached(&result.pid);
    if (!result.started) {
        result.error = process.errorString();
    }
    return result;
}

StartResult OpenWithDefaultApplication(const QString& path) {
    return StartProgram({QStringLiteral("xdg-open"), {path}, {}});
}

StartResult OpenFileManager(const QString& folder) {
    return StartProgram({QStringLiteral("xdg-open"), {folder}, {}});
}

StartResult OpenTerminal(const QString& folder) {
    // $TERMINAL names one program; a value that is not one is not run.
    QString terminal = qEnvironmentVariable("TERMINAL");
    bool usable = !terminal.isEmpty() &&
                  (terminal.startsWith('/') ? QFileInfo(terminal).isExecutable()
                                            : !QStandardPaths::findExecutable(terminal).isEmpty());
    if (!usable) {
        terminal = QStringLiteral("x-terminal-emulator");
    }
    return StartProgram({terminal, {}, folder});
}

std::optional<QString> DefaultApplicationFor(const QString& path) {
    QMimeDatabase db;
    QMimeType type = db.mimeTypeForFile(path);
    QStringList names{type.name()};
    names << type.aliases() << type.parentMimeTypes();
    MimeSources s = CollectMimeSources();
    for (const QString& name : names) {
        std::string key = ToStdString(name);
        for (const QString& list : s.lists) {
            ProfileString entry =
                ReadProfileString(ToStdString(list), "Default Applications", key, "", 4096);
            if (auto id =
                    FirstInstalled(s, entry.found ? std::optional(entry.value) : std::nullopt)) {
                return id;
            }
        }
        for (const QString& list : s.lists) {
            ProfileString entry =
                ReadProfileString(ToStdString(list), "Added Associations", key, "", 4096);
            if (auto id =
                    FirstInstalled(s, entry.found ? std::optional(entry.value) : std::nullopt)) {
                return id;
            }
        }
        for (const QString& dir : s.applications) {
            ProfileString entry = ReadProfileString(ToStdString(dir + "/mimeinfo.cache"),
                                                    "MIME Cache", key, "", 4096);
            if (auto id =
                    FirstInstalled(s, entry.found ? std::optional(entry.value) : std::nullopt)) {
                return id;
            }
        }
    }
    return std::nullopt;
}

}  // namespace platform
