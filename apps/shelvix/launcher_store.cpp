/*
 * Keeps launcher entries as link files in one folder, reading them in name order and writing new
 * ones named after the program or the time.
 */
#include "launcher_store.h"

#include "link_files.h"
#include "shell_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace shelvix {

std::optional<LauncherList> LauncherStore::List() const {
    const QDir dir(folder_);
    if (folder_.isEmpty() || !dir.exists() || !dir.isReadable()) {
        return std::nullopt;
    }
    LauncherList list;
    const auto files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : files) {
        const auto link = ReadLinkFile(info.absoluteFilePath());
        if (!link) {
            continue;
        }
        // Tested after the link has been read, so files that are not links do not count. Exactly
        // 49 links leave tooMany false; a 50th sets it.
        if (list.entries.size() == kMaxLauncherLinks) {
            list.tooMany = true;
            break;
        }
        list.entries.push_back({info.absoluteFilePath(), link->target, link->arguments});
    }
    return list;
}

bool LauncherStore::AddProgram(const QString& target) const {
    const QString title = QFileInfo(target).completeBaseName();
    if (!IsPlainFileName(title)) {
        return false;
    }
    // "/opt/tool.sh" gives "tool.lnk"; a second program with that title replaces the first link.
    return WriteLinkFile(JoinPath(folder_, title + QStringLiteral(".lnk")), target, QString());
}

bool LauncherStore::AddDropped(const QString& target, const QDateTime& when) const {
    // 5 March, 14:07:09 gives "_0305140709.LNK".
    const QString name = when.toString(QStringLiteral("_MMddHHmmss")) + QStringLiteral(".LNK");
    return WriteLinkFile(JoinPath(folder_, name), target, QString());
}

bool LauncherStore::Remove(const QString& linkFile) {
    return QFile::remove(linkFile);
}

}  // namespace shelvix
