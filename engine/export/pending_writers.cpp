// Writers still to come answer "no writer", so the export fails cleanly.
#include "api/export_entry.h"

namespace qel {

Status ExportLotus(ClientRecord*, const char*, uint16_t, uint16_t) { return 0x1C03; }
Status ExportAmiPro(ClientRecord*, const char*, uint16_t, uint16_t) { return 0x1C03; }
Status ExportExcel(ClientRecord*, const char*, uint16_t, uint16_t) { return 0x1C03; }
Status ExportWordPerfect(ClientRecord*, const char*, uint16_t, uint16_t) { return 0x1C03; }
Status ExportHtml(ClientRecord*, const char*, uint16_t, uint16_t) { return 0x1C03; }

}  // namespace qel
