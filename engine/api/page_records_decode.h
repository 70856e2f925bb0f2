// Rebuilds a page from the bytes of its records: the page header's fields and
// both region lists with their lines, texts, styles, suspects, tab stops,
// region trees and picture files. Every count, size and offset is checked
// against the bytes that were read; a record that does not fit answers
// kDocRecordsBad.
#pragma once

#include <cstdint>
#include <vector>

#include "api/page_file_format.h"
#include "api/page_record.h"

namespace qel {

// One part as read from its file: its file position and bytes.
struct RecordPart {
    uint32_t position = 0;
    std::vector<uint8_t> bytes;
};

struct PageRecordSource {
    RecordPart header;  // at most 207 bytes; its position is the base
    RecordPart all_regions;
    RecordPart text_regions;
};

// Sets the page's flags (the bits a file keeps), second flag word (bit 0x0001
// keeps its value), size, resolutions, unit, locate state, recognize kind,
// suspect and character counts and text bounds; with_document also the
// illegible character and both region counts.
void PageHeaderApply(PageRecord* page, const std::vector<uint8_t>& header, bool with_document);

// Applies the header and appends the regions of both parts to the page's
// (already made) lists. On failure the region being built is destroyed and
// the regions read so far stay in the lists.
Status PageRecordsDecode(PageRecord* page, const PageRecordSource& source);

}  // namespace qel
