// Stand-in for the document reader and the export driver until they are in
// place: no file is a document, and every known format fails to write.
#include "api/document_entry.h"

#include "qel.h"

namespace qel {
namespace {

constexpr uint16_t kFirstFormat = 1;
constexpr uint16_t kLastFormat = 15;

}  // namespace

Status DocumentOpenRun(ClientRecord*, const char*) {
    return QelErrNotDocument;
}

Status ExportRunFormat(ClientRecord*, uint16_t format, const char*) {
    if (format < kFirstFormat || format > kLastFormat) {
        return QelErrBadFormat;
    }
    return QelErrExportFailed;
}

}  // namespace qel
