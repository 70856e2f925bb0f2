// Turns a locked page (its header fields and both region lists) into the
// bytes of its records: the 207-byte page header, the all-region data and the
// text-region data, with every offset counted from the page header.
#pragma once

#include "api/page_file_format.h"
#include "api/page_record.h"

namespace qel {

// The all-region part is made for a recognized page with regions, the
// text-region part for a page whose text list is filled and not empty. A
// picture file that cannot be read, a line record past 65,535 bytes or
// records past kFileRangeMaxBytes answer a code and nothing is kept.
Status PageRecordsEncode(const PageRecord* page, PageRecordBytes* out);

}  // namespace qel
