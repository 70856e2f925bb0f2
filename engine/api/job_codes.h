// What the page jobs (deskew, locate) share at the public boundary: the
// check of a client handle and the mapping of page-analysis, file and
// memory codes to the public codes of qel.h.
#pragma once

#include "api/client_record.h"
#include "foundation/mem_status.h"
#include "qel.h"

namespace qel {

struct PageRecord;

// The client record behind a handle, or null when the handle is not valid.
ClientRecord* JobCheckedClient(QelClient client);
// The checks every job export makes first, in order: the client (0xF001),
// the page (0xF007) and, when locked is asked, its lock (0xF024). 0 with the
// records in *c and *p.
Status JobExportArgs(QelClient client, QelPage page, bool locked, ClientRecord** c,
                     PageRecord** p);
// The page image of a deskew or a locate: 0xF028 without an image, 0xF025
// without pixels, else 0.
Status JobImageCheck(const PageRecord* page);
// Ends a running locate job of the page (0xF02D while the page is being
// recognized); answers the cancel's code, or 0 when a layout was dropped.
Status PageLocateCancel(PageRecord* page, ClientRecord* client);
// Ends a running recognize job (0xF016 while the page is being located):
// the open stages' end tasks run, the run's state is released, the page's
// recognize status becomes 1. Answers the cancel's code.
Status PageRecognizeCancel(PageRecord* page, ClientRecord* client);
// The same without the locating check, for an unlock, a client's end or a
// failed step.
Status RecognizeJobCancel(PageRecord* page, ClientRecord* client);

// The public code for a status a page job ended with: out of memory (page
// analysis, blocks, handles, sub-heaps), image too large / narrow / short and
// a full disk have their own codes; anything else passes through.
Status JobPublicCode(Status st);

}  // namespace qel
