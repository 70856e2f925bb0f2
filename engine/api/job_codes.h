// What the page jobs (deskew, locate) share at the public boundary: the
// check of a client handle and the mapping of page-analysis, file and
// memory codes to the public codes of qel.h.
#pragma once

#include "api/client_record.h"
#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

// The client record behind a handle, or null when the handle is not valid.
ClientRecord* JobCheckedClient(QelClient client);
// The public code for a status a page job ended with: out of memory (page
// analysis, blocks, handles, sub-heaps), image too large / narrow / short and
// a full disk have their own codes; anything else passes through.
Status JobPublicCode(Status st);

}  // namespace qel
