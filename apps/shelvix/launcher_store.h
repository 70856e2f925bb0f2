// The launcher store: one link file per launcher button in the "desktop"
// folder of the suite's data folder, read in name order; at most 49 are
// shown. Only the link's target (and a program link's own arguments) count.
#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace shelvix {

constexpr int kMaxLauncherLinks = 49;

struct LauncherEntry {
    QString linkFile;
    QString target;
    QStringList arguments;
};

struct LauncherList {
    QList<LauncherEntry> entries;
    bool tooMany = false;  // a 50th link was met (and left out)
};

class LauncherStore {
  public:
    explicit LauncherStore(QString folder) : folder_(std::move(folder)) {}
    const QString& folder() const { return folder_; }

    // The links, or nothing when the folder cannot be read.
    std::optional<LauncherList> List() const;
    // Adds a link to `target` named after the file's title plus ".lnk".
    bool AddProgram(const QString& target) const;
    // Adds a link to `target` named "_%m%d%H%M%S.LNK" after `when`.
    bool AddDropped(const QString& target,
                    const QDateTime& when = QDateTime::currentDateTime()) const;
    // Deletes a link file for good.
    static bool Remove(const QString& linkFile);

  private:
    QString folder_;
};

}  // namespace shelvix
