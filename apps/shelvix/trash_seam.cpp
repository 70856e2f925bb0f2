// TO MOVE: minimal home-trash mover until the platform layer's trash is used.
#include "trash_seam.h"

#include "shell_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace shelvix {

// The info record is written before the data moves, so a trashed item has its record from the
// start; a failed move takes the record back.
bool MoveToTrashSeam(const QString& path) {
    if (!PathExists(path)) {
        return false;
    }
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.startsWith('/')) {
        dataHome = QDir::homePath() + "/.local/share";
    }
    const QString trash = dataHome + "/Trash";
    if (!QDir().mkpath(trash + "/files") || !QDir().mkpath(trash + "/info")) {
        return false;
    }
    const QString base = GetFileNamePart(NormalizePath(path));
    QString name = base;
    // A name counts as taken when either folder holds it: a second a.txt becomes a.txt.2, a third
    // a.txt.3.
    for (int n = 2;
         PathExists(trash + "/files/" + name) || PathExists(trash + "/info/" + name + ".trashinfo");
         ++n) {
        name = QStringLiteral("%1.%2").arg(base).arg(n);
    }
    QFile info(trash + "/info/" + name + ".trashinfo");
    // NewOnly makes the open fail if the record has appeared since the name check, instead of
    // overwriting it.
    if (!info.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    info.write("[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") + "\nDeletionDate=" +
               QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n");
    info.close();
    // The record is removed only when both renames fail.
    if (!QFile::rename(path, trash + "/files/" + name) &&
        !QDir().rename(path, trash + "/files/" + name)) {
        info.remove();
        return false;
    }
    return true;
}

}  // namespace shelvix
