// Deleting to the desktop's trash (the platform's freedesktop trash).
#pragma once

#include <QString>

namespace shelvix {

// Moves a file or folder to the user's trash; false on failure.
bool MoveToTrash(const QString& path);

}  // namespace shelvix
