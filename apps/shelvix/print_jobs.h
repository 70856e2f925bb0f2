// The printers and the print job, through the platform's CUPS printing.
// A job always names its printer; the system-wide default is never changed.
#pragma once

#include <QStringList>

namespace shelvix {

struct PrinterList {
    QStringList names;      // in the print system's order
    int defaultIndex = -1;  // the user's default printer, -1 when none
};

PrinterList ListPrinters();
// Sends `file` to `printer` as one job; false when the job was not accepted.
bool PrintFileOn(const QString& printer, const QString& file);

}  // namespace shelvix
