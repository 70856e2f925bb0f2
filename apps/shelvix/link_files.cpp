/*
 * Converts between Qt strings and the platform's byte strings around its link file calls, and
 * reduces their status to a value or a bool.
 */
#include "link_files.h"

#include "platform/base/desktop_link.h"

#include <QFile>

namespace shelvix {
namespace {

// Paths and arguments use the file name encoding, while descriptions are plain UTF-8, so the two
// conversions must not be swapped.
std::string Bytes(const QString& s) {
    return QFile::encodeName(s).toStdString();
}
QString Text(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

}  // namespace

// Any status other than kOk gives no value, so callers cannot tell a missing file from a malformed
// one.
std::optional<LinkInfo> ReadLinkFile(const QString& file) {
    platform::DesktopLink link;
    if (platform::ReadLinkFile(Bytes(file), link) != platform::LinkStatus::kOk) {
        return std::nullopt;
    }
    LinkInfo info;
    info.target = Text(link.target);
    info.description = QString::fromStdString(link.description);
    for (const std::string& a : link.arguments) {
        info.arguments << Text(a);
    }
    return info;
}

bool WriteLinkFile(const QString& file, const QString& target, const QString& description) {
    const platform::DesktopLink link =
        platform::MakeLinkForTarget(Bytes(target), description.toStdString());
    return platform::WriteLinkFile(Bytes(file), link) == platform::LinkStatus::kOk;
}

bool UpdateLinkFile(const QString& file, const std::optional<QString>& target,
                    const std::optional<QString>& description) {
    // An unset value is passed on as unset, which is distinct from an empty string.
    std::optional<std::string> t;
    std::optional<std::string> d;
    if (target) {
        t = Bytes(*target);
    }
    if (description) {
        d = description->toStdString();
    }
    return platform::UpdateLinkFile(Bytes(file), t, d) == platform::LinkStatus::kOk;
}

}  // namespace shelvix
