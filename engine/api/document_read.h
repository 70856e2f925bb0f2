// Opening a VQF/VQX document as the client's open document and appending one
// page per page IFD; each page reads its image and records from the document
// when it is first used.
#pragma once

#include "api/client_record.h"

namespace qel {

// Opens path and appends its pages to the client. prefs (may be null)
// receives the "USRPRE" block when the document has one (found set).
// 0x6811 for a file that is no document of this engine (0x680F and damaged
// IFDs included); on any failure the pages appended here are removed again
// and the document is closed, so no page is left reading a closed file.
Status DocRead(ClientRecord* client, const char* path, ClientPreferences* prefs, bool* found);

}  // namespace qel
