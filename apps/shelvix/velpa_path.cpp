/*
 * Builds the path ending in velpa from the base directory that the ini file in windowsDir names;
 * encodeName and decodeName carry file names between QString and the platform layer's bytes.
 */
#include "platform/base/profile_file.h"
#include "platform/base/suite_folders.h"
#include "program_starts.h"
#include "shell_utils.h"

#include <QFile>

namespace shelvix {

QString ReadVelpaPath(const QString& windowsDir) {
    const std::string ini =
        QFile::encodeName(JoinPath(windowsDir, QString::fromLatin1(platform::kVelpaIniName)))
            .toStdString();
    const platform::ProfileString base = platform::ReadProfileString(
        ini, platform::kVelpaSection, platform::kBaseDirectoryKey, "", platform::kPathBufferSize);
    // A value cut off at the buffer size could name a different directory, so it counts as
    // missing, like an empty one.
    if (base.truncated || base.value.empty()) {
        return QString();
    }
    return JoinPath(QFile::decodeName(QByteArray::fromStdString(base.value)),
                    QStringLiteral("velpa"));
}

}  // namespace shelvix
