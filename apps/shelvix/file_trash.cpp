/*
 * Passes the path, in QFile's 8-bit encoding, to the platform's trash; any status but kOk is a
 * failure.
 */
#include "file_trash.h"

#include "platform/base/trash.h"

#include <QFile>

namespace shelvix {

bool MoveToTrash(const QString& path) {
    return platform::MoveToTrash(QFile::encodeName(path).toStdString()) ==
           platform::TrashStatus::kOk;
}

}  // namespace shelvix
