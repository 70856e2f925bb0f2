// The page record file: a page's header, recognized regions and text regions
// written to its swap file in the temp folder, and read back at its first
// lock (from the swap file, or from the open document for a page that was
// never written to a file of its own).
#pragma once

#include "foundation/mem_status.h"

namespace qel {

struct PageRecord;

// Writes the page's swap file (named by the page); on failure the file is
// deleted and the code answered.
Status DocPageRecordsWrite(PageRecord* page);
// Reads the page's records back into its header fields and region lists.
Status DocPageRecordsRead(PageRecord* page);

}  // namespace qel
