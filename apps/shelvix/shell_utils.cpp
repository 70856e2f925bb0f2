/*
 * Offers the platform layer's path functions to callers that hold QString. Bytes and Text convert
 * at the border, so the platform code sees only encoded file names. The tests for existence and
 * containment answer false for an empty path without asking the platform. Only the name part and
 * the kilobyte count are worked out here.
 */
#include "shell_utils.h"

#include "platform/base/path_util.h"

#include <QFile>

namespace shelvix {
namespace {

std::string Bytes(const QString& s) {
    return QFile::encodeName(s).toStdString();
}
QString Text(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

}  // namespace

QString GetParentFolder(const QString& path) {
    return Text(platform::ParentFolder(Bytes(path)));
}

QString GetFileNamePart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b.tif" has its last slash at 2, so mid(3) gives "b.tif".
    return slash < 0 ? path : path.mid(slash + 1);
}

QString NormalizePath(const QString& path) {
    return path.isEmpty() ? path : Text(platform::NormalizePath(Bytes(path)));
}

bool PathEquals(const QString& a, const QString& b) {
    return platform::PathEquals(Bytes(a), Bytes(b));
}

bool PathLiesIn(const QString& outer, const QString& inner) {
    if (outer.isEmpty() || inner.isEmpty()) {
        return false;
    }
    // The platform function takes the inner path first, the reverse of this one.
    return platform::PathIsSameOrInside(Bytes(inner), Bytes(outer));
}

bool PathExists(const QString& path) {
    return !path.isEmpty() && platform::PathExists(Bytes(path));
}

bool IsFolder(const QString& path) {
    return !path.isEmpty() && platform::IsFolder(Bytes(path));
}

bool IsFile(const QString& path) {
    return !path.isEmpty() && platform::IsFile(Bytes(path));
}

int CreateFolderPath(const QString& path) {
    return platform::CreateFolderPath(Bytes(path));
}

QString JoinPath(const QString& folder, const QString& name) {
    return Text(platform::JoinPath(Bytes(folder), Bytes(name)));
}

bool IsPlainFileName(const QString& name) {
    return platform::IsPlainFileName(Bytes(name));
}

qint64 SizeInKilobytes(qint64 bytes) {
    // Adding 1023 rounds the division up: 1025 becomes 2048 / 1024 = 2.
    return bytes <= 0 ? 0 : (bytes + 1023) / 1024;
}

}  // namespace shelvix
