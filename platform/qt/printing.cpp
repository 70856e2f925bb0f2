/*
 * Wraps three CUPS calls: listing destinations, reading their options and submitting a file.
 * Results are copied into Qt strings, so no CUPS memory reaches the caller.
 */
#include "platform/qt/printing.h"

#include <cups/cups.h>

namespace platform {

std::vector<PrinterInfo> ListPrinters() {
    std::vector<PrinterInfo> out;
    cups_dest_t* dests = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& d = dests[i];
        // An instance is a saved option set of the same printer ("name/instance"); keeping it
        // would list that printer twice.
        if (d.instance != nullptr || d.name == nullptr) {
            continue;
        }
        PrinterInfo p;
        p.name = QString::fromUtf8(d.name);
        // cupsGetOption returns null for an option the printer lacks, which fromUtf8 turns into an
        // empty string.
        p.model =
            QString::fromUtf8(cupsGetOption("printer-make-and-model", d.num_options, d.options));
        p.device_uri = QString::fromUtf8(cupsGetOption("device-uri", d.num_options, d.options));
        p.is_default = d.is_default != 0;
        out.push_back(p);
    }
    cupsFreeDests(count, dests);
    return out;
}

int DefaultPrinterIndex(const std::vector<PrinterInfo>& printers) {
    for (size_t i = 0; i < printers.size(); ++i) {
        if (printers[i].is_default) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

PrintResult PrintFile(const QString& printer, const QString& path, const QString& title) {
    PrintResult r;
    QByteArray p = printer.toUtf8();
    QByteArray f = path.toUtf8();
    QByteArray t = title.toUtf8();
    r.job_id =
        cupsPrintFile2(CUPS_HTTP_DEFAULT, p.constData(), f.constData(), t.constData(), 0, nullptr);
    if (r.job_id == 0) {
        // Read straight after the failed call, because a later CUPS request replaces the last
        // error.
        r.error = QString::fromUtf8(cupsLastErrorString());
    }
    return r;
}

}  // namespace platform
