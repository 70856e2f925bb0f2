// The docbase store: one link file per docbase in the "docbase" folder of
// the suite's data folder. The link's target is the docbase folder, its
// description the alias; the file name carries no meaning when reading.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace shelvix {

struct DocbaseEntry {
    QString linkFile;
    QString target;
    QString alias;
};

class DocbaseStore {
  public:
    explicit DocbaseStore(QString folder) : folder_(std::move(folder)) {}

    const QString& folder() const { return folder_; }

    // Every readable docbase link, in name order; nothing when the store
    // folder cannot be read. Links that cannot be read are left out.
    std::optional<QList<DocbaseEntry>> List() const;

    // The link file name for `folder` made at `when`: its last component,
    // "_%m%d%H%M%S" and ".LNK".
    static QString LinkNameFor(const QString& folder, const QDateTime& when);

    // Writes a new link (replacing one of the same name); false on failure.
    bool CreateDocbaseLink(const QString& folder, const QString& alias,
                           const QDateTime& when = QDateTime::currentDateTime()) const;
    // The link file whose target is `folder`, or empty.
    QString FindDocbaseLink(const QString& folder) const;
    bool RenameDocbaseAlias(const QString& folder, const QString& alias) const;
    // Deletes the link file for good (no trash): the folder stays.
    bool RemoveDocbaseLink(const QString& folder) const;

  private:
    QString folder_;
};

}  // namespace shelvix
