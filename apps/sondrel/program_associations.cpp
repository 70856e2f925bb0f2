/*
 * Turns a file extension into its default program's command in three lookups, MIME type,
 * application id and Exec line, and gives nullopt as soon as one fails.
 */
#include "program_associations.h"

#include <QMimeDatabase>

#include "platform/qt/mime_apps.h"
#include "platform/qt/qt_strings.h"

namespace sondrel {

std::optional<ProgramCommand> ReadOpenCommand(const std::string& extension) {
    // The type comes from the name alone; the file is never looked at.
    const QString name = QStringLiteral("document") + platform::ToQString(extension);
    if (QMimeDatabase().mimeTypesForFileName(name).isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> id =
        platform::DefaultApplicationFor(QStringLiteral("/nonexistent-folder/") + name);
    if (!id) {
        return std::nullopt;
    }
    const std::optional<QStringList> command = platform::DesktopApplicationCommand(*id);
    // An empty command counts as no program, so a returned one has at least one element.
    if (!command || command->isEmpty()) {
        return std::nullopt;
    }
    return platform::ToStdStrings(*command);
}

}  // namespace sondrel
