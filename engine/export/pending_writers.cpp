// Writers still to come answer "no writer", so the export fails cleanly and
// leaves the caller's file alone.
#include "api/export_entry.h"
#include "api/export_driver.h"

namespace qel {

Status ExportAmiPro(ClientRecord*, const char*, uint16_t, uint16_t) { return kExportNoWriter; }
Status ExportWordPerfect(ClientRecord*, const char*, uint16_t, uint16_t) { return kExportNoWriter; }

}  // namespace qel
