// Link files as Shelvix uses them: a folder or program target and an
// optional description, over the platform's Desktop Entry link files.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace shelvix {

struct LinkInfo {
    QString target;         // full path of the target
    QString description;    // the docbase alias; empty for launcher links
    QStringList arguments;  // a program link's own arguments
};

// The link's target and description, or nothing when it is not a readable link.
std::optional<LinkInfo> ReadLinkFile(const QString& file);
// Writes (or replaces) a link file; false on failure.
bool WriteLinkFile(const QString& file, const QString& target, const QString& description);
// Changes the target and/or the description of an existing link.
bool UpdateLinkFile(const QString& file, const std::optional<QString>& target,
                    const std::optional<QString>& description);

}  // namespace shelvix
