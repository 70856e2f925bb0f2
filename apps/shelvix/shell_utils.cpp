#include "shell_utils.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <cerrno>

namespace shelvix {

QString GetParentFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QString();
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return path.left(slash);
}

QString GetFileNamePart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString NormalizePath(const QString& path) {
    if (path.isEmpty()) {
        return path;
    }
    return QDir::cleanPath(path);
}

bool PathEquals(const QString& a, const QString& b) {
    return NormalizePath(a) == NormalizePath(b);
}

bool PathLiesIn(const QString& outer, const QString& inner) {
    if (outer.isEmpty() || inner.isEmpty()) {
        return false;
    }
    QString o = NormalizePath(outer);
    const QString i = NormalizePath(inner);
    if (i == o) {
        return true;
    }
    if (!o.endsWith(QLatin1Char('/'))) {
        o += QLatin1Char('/');
    }
    return i.startsWith(o);
}

bool PathExists(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool IsFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

int CreateFolderPath(const QString& path) {
    if (!path.startsWith(QLatin1Char('/'))) {
        return EINVAL;
    }
    const QStringList parts = NormalizePath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString made;
    for (const QString& part : parts) {
        made += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(made);
        if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        if (!QFileInfo(made).isDir()) {
            return ENOTDIR;
        }
    }
    return 0;
}

QString JoinPath(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/'))) {
        return folder + name;
    }
    return folder + QLatin1Char('/') + name;
}

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

qint64 SizeInKilobytes(qint64 bytes) {
    return bytes <= 0 ? 0 : (bytes + 1023) / 1024;
}

}  // namespace shelvix
