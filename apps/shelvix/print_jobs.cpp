/*
 * Hands the platform's printers and print call on in Qt types; names and default index come from
 * the same list, so the index fits the names.
 */
#include "print_jobs.h"

#include "platform/qt/printing.h"
#include "shell_utils.h"

namespace shelvix {

PrinterList ListPrinters() {
    const std::vector<platform::PrinterInfo> printers = platform::ListPrinters();
    PrinterList list;
    for (const platform::PrinterInfo& p : printers) {
        list.names << p.name;
    }
    list.defaultIndex = platform::DefaultPrinterIndex(printers);
    return list;
}

bool PrintFileOn(const QString& printer, const QString& file) {
    return platform::PrintFile(printer, file, GetFileNamePart(file)).job_id > 0;
}

}  // namespace shelvix
