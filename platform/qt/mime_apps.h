// File associations on a freedesktop desktop: the user's default application
// for a file (mimeapps.list files and mimeinfo.cache of the XDG folders, the
// file's type from the shared MIME database) and the program a desktop file
// starts. Stands in for the system's association lookups.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The desktop file id of the user's default application for the file's MIME
// type, or nothing when no installed application is associated.
std::optional<QString> DefaultApplicationFor(const QString& path);

// The path of a desktop file (by id) in the XDG application folders, or nothing.
std::optional<QString> FindDesktopFile(const QString& desktop_id);

// The program and fixed arguments of an installed application's Exec= line
// (field codes dropped, the program resolved on PATH), or nothing.
std::optional<QStringList> DesktopApplicationCommand(const QString& desktop_id);

}  // namespace platform
