// Printers and printing through CUPS: the destination list with the user's
// default (lpoptions, else the server's), and one job per file sent to the
// printer chosen for it. The system-wide default printer is never changed.
// The server is the one CUPS itself chooses ($CUPS_SERVER, client.conf, the
// local scheduler).
#pragma once

#include <QString>
#include <vector>

namespace platform {

struct PrinterInfo {
    QString name;
    QString model;       // printer-make-and-model, may be empty
    QString device_uri;  // device-uri, may be empty (the port)
    bool is_default = false;
};

// The destinations in the order CUPS lists them (instances left out).
std::vector<PrinterInfo> ListPrinters();
// Index of the default printer in the list, or -1.
int DefaultPrinterIndex(const std::vector<PrinterInfo>& printers);

struct PrintResult {
    int job_id = 0;  // 0 when the job was not accepted
    QString error;
};

// Sends the file as one job to the printer.
PrintResult PrintFile(const QString& printer, const QString& path, const QString& title);

}  // namespace platform
