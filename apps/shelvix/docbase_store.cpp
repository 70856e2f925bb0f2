/*
 * Keeps docbases as link files in one folder and finds them by target. List() reads the folder
 * afresh on each call, and FindDocbaseLink() searches its result. Renaming and removing go through
 * that search first, so they fail when no link matches.
 */
#include "docbase_store.h"

#include "link_files.h"
#include "shell_utils.h"

#include <QDir>
#include <QFile>

namespace shelvix {

std::optional<QList<DocbaseEntry>> DocbaseStore::List() const {
    const QDir dir(folder_);
    // An empty name must be refused here, since QDir would take it as the current directory.
    if (folder_.isEmpty() || !dir.exists() || !dir.isReadable()) {
        return std::nullopt;
    }
    QList<DocbaseEntry> entries;
    const auto files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : files) {
        const auto link = ReadLinkFile(info.absoluteFilePath());
        if (!link || link->target.isEmpty()) {
            continue;
        }
        entries.push_back({info.absoluteFilePath(), link->target, link->description});
    }
    return entries;
}

QString DocbaseStore::LinkNameFor(const QString& folder, const QDateTime& when) {
    QString last = GetFileNamePart(NormalizePath(folder));
    if (last.isEmpty()) {
        last = QStringLiteral("root");
    }
    // Letters made on 5 March at 14:07:09 becomes Letters_0305140709.LNK. The stamp has no year
    // and stops at seconds, so equal names are possible.
    return last + when.toString(QStringLiteral("_MMddHHmmss")) + QStringLiteral(".LNK");
}

bool DocbaseStore::CreateDocbaseLink(const QString& folder, const QString& alias,
                                     const QDateTime& when) const {
    return WriteLinkFile(JoinPath(folder_, LinkNameFor(folder, when)), folder, alias);
}

QString DocbaseStore::FindDocbaseLink(const QString& folder) const {
    const auto entries = List();
    if (!entries) {
        return QString();
    }
    // If several links share a target, the first in name order is the one renamed or removed.
    for (const DocbaseEntry& e : *entries) {
        if (PathEquals(e.target, folder)) {
            return e.linkFile;
        }
    }
    return QString();
}

bool DocbaseStore::RenameDocbaseAlias(const QString& folder, const QString& alias) const {
    const QString link = FindDocbaseLink(folder);
    return !link.isEmpty() && UpdateLinkFile(link, std::nullopt, alias);
}

bool DocbaseStore::RemoveDocbaseLink(const QString& folder) const {
    const QString link = FindDocbaseLink(folder);
    return !link.isEmpty() && QFile::remove(link);
}

}  // namespace shelvix
