// The program associated with a document type on a freedesktop desktop: the
// user's default application for the extension's MIME type (mimeapps.list and
// the .desktop files of the XDG data folders), its Exec line read as a
// desktop-entry argument list.
#pragma once

#include <optional>
#include <string>

#include "default_links.h"

namespace sondrel {

// The default application's command for files ending in extension (".doc"),
// or nothing when the type is unknown or no installed program is associated.
std::optional<ProgramCommand> ReadOpenCommand(const std::string& extension);

}  // namespace sondrel
