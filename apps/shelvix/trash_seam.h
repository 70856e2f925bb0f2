// Deleting to the desktop's trash: the seam to the suite's trash service.
#pragma once

#include <QString>

namespace shelvix {

// Moves a file or folder to the user's trash; false on failure.
bool MoveToTrashSeam(const QString& path);

}  // namespace shelvix
