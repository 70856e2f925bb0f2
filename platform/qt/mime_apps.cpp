/*
 * Maps a file to the desktop file id of an application, and an id to a command line. Each public
 * call gathers the XDG folders afresh through CollectMimeSources, so a changed environment or
 * newly installed application is seen without any cache to reset. The lookup by type and the
 * lookup by id share DesktopFileIn as their test of what is installed. DesktopApplicationCommand
 * continues from the id: it finds the file, reads Exec, undoes two layers of escaping and resolves
 * the program.
 */
#include "platform/qt/mime_apps.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include "platform/base/desktop_link.h"
#include "platform/base/file_io.h"
#include "platform/base/ini_document.h"
#include "platform/base/profile_file.h"
#include "platform/base/suite_folders.h"
#include "platform/qt/qt_strings.h"

namespace platform {
namespace {

// The fallback applies when the variable is unset or empty, not when its entries are all dropped.
// Empty and relative entries are skipped: "/a::rel:/b" gives /a and /b.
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

// The order built here is the precedence the lookups follow, since they stop at the first hit.
// User folders therefore go in before the system ones, and the config lists before those beside
// the desktop files.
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

std::optional<QString> DesktopFileIn(const MimeSources& s, const QString& id) {
    // An id is a bare file name. Refusing '/' keeps something like "../x.desktop" from leading out
    // of the application folders.
    if (id.isEmpty() || id.contains('/')) {
        return std::nullopt;
    }
    for (const QString& dir : s.applications) {
        if (QFileInfo(dir + "/" + id).isFile()) {
            return dir + "/" + id;
        }
    }
    return std::nullopt;
}

bool DesktopFileExists(const MimeSources& s, const QString& id) {
    return DesktopFileIn(s, id).has_value();
}

// The first installed entry of a ';'-separated list of desktop file ids.
std::optional<QString> FirstInstalled(const MimeSources& s,
                                      const std::optional<std::string>& list) {
    if (!list) {
        return std::nullopt;
    }
    // Ids that are not installed are passed over, so "missing.desktop;viewer.desktop;" yields
    // viewer.desktop when just that one exists.
    for (const QString& id : ToQString(*list).split(';', Qt::SkipEmptyParts)) {
        if (DesktopFileExists(s, id.trimmed())) {
            return id.trimmed();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> DefaultApplicationFor(const QString& path) {
    QMimeDatabase db;
    QMimeType type = db.mimeTypeForFile(path);
    QStringList names{type.name()};
    names << type.aliases() << type.parentMimeTypes();
    MimeSources s = CollectMimeSources();
    // The type is the outer loop, so a match for the file's own type in the least important list
    // still beats a match for an alias or parent type in the user's own list.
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
        // Reached when no list names an installed default for this type; an explicit default in a
        // system list thus wins over an association the user added.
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

std::optional<QString> FindDesktopFile(const QString& desktop_id) {
    return DesktopFileIn(CollectMimeSources(), desktop_id);
}

std::optional<QStringList> DesktopApplicationCommand(const QString& desktop_id) {
    std::optional<QString> file = FindDesktopFile(desktop_id);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    if (ReadWholeFile(ToStdString(*file), kMaxLinkFileBytes, text) != FileStatus::kOk) {
        return std::nullopt;
    }
    IniDocument doc = IniDocument::Parse(text);
    std::optional<std::string> exec = doc.GetVerbatim("Desktop Entry", "Exec");
    if (!exec) {
        return std::nullopt;
    }
    // String escapes first, then the Exec quoting.
    std::string unescaped = UnescapeDesktopValue(*exec);
    // Each pass halves doubled backslashes, so the order and number of passes matter: four in a
    // quoted argument of the file become two after the unescaping and one in the argument.
    auto argv = SplitExecArguments(unescaped);
    if (!argv) {
        return std::nullopt;
    }
    QStringList command = ToQStringList(*argv);
    // An absolute program path is kept as given; any other name must be found on PATH, or there is
    // no command at all.
    if (!command[0].startsWith('/')) {
        QString found = QStandardPaths::findExecutable(command[0]);
        if (found.isEmpty()) {
            return std::nullopt;
        }
        command[0] = found;
    }
    return command;
}

}  // namespace platform
