// Deleting to the freedesktop trash: the item moves to $XDG_DATA_HOME/Trash/
// files under a free name, and a Trash/info/<name>.trashinfo file records its
// original path and the deletion time, so file managers can restore it.
#pragma once

#include <string>

namespace platform {

enum class TrashStatus {
    kOk,
    kNotFound,    // nothing at that path
    kNoTrash,     // the trash folders cannot be made
    kInfoFailed,  // the .trashinfo file could not be written
    kMoveFailed,  // the item could not be moved (the info file is removed again)
};

// The home trash folder: DataHome() + "/Trash".
std::string HomeTrashFolder();

// Moves path (a file, a link or a whole folder) to the home trash. Items on
// another file system are copied into the trash and then removed. On success
// trashed_name (when given) receives the name under Trash/files.
TrashStatus MoveToTrash(const std::string& path, std::string* trashed_name = nullptr);

}  // namespace platform
