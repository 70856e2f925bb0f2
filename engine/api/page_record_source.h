// Where a page's records lie on disk: its swap file, or its IFD in the open
// document for a page of that document. Both the page loader and the
// document writer read them through this.
#pragma once

#include "api/page_file_format.h"
#include "api/page_record.h"

namespace qel {

struct PageRecordFile {
    FileSlot slot = 0;
    bool owned = false;  // a swap file opened here, closed by PageRecordFileClose
    RecordEntry entries[kRecordTags] = {};
};

// Opens the page's record source; kOk with slot 0 when the page has none.
// 0x6009 for a document page without client, 0x2102 when its client has no
// open document.
Status PageRecordFileOpen(const PageRecord* page, PageRecordFile* out);
void PageRecordFileClose(PageRecordFile* file);
// The entry of a tag with a non-zero count, or null.
const RecordEntry* PageRecordEntry(const PageRecordFile& file, uint16_t tag);

}  // namespace qel
