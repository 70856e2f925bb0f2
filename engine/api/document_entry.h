// Entry points of the document code that the client exports call: opening a
// VQF/VQX document into the client, and exporting the client's pages in one
// of the public formats. The client has been checked by the export.
#pragma once

#include <cstdint>

#include "foundation/mem_status.h"

namespace qel {

struct ClientRecord;

// Replaces the client's pages by those of the document at path; answers the
// public code of QelClientFileOpen.
Status DocumentOpenRun(ClientRecord* client, const char* path);
// Writes every page of the client in public format 1..15 to path; answers the
// public code of QelClientExport.
Status ExportRunFormat(ClientRecord* client, uint16_t format, const char* path);

}  // namespace qel
