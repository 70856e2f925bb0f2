// Parsing one page IFD of a VQF/VQX document (either byte order): the image's
// size, strips and resolution, and the entries of the page's private record
// tags. Every count and position is checked against the file.
#pragma once

#include <cstdint>
#include <vector>

#include "api/page_file_format.h"
#include "foundation/file_layer.h"

namespace qel {

constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagResolutionUnit = 296;
constexpr uint16_t kTagPageNumber = 297;
constexpr uint16_t kTagSoftware = 305;
constexpr uint16_t kDocIfdMaxEntries = 4096;

struct DocIfd {
    bool has_image = false;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t x_dpi = 0;
    uint16_t y_dpi = 0;
    uint8_t unit = 1;
    RecordEntry records[kRecordTags] = {};  // in kRecordTagList order; absent: 0, 0
    uint32_t next = 0;
};

// Reads the IFD at position through a stream that the document's image reads
// share (its position is put back). big_endian for an "MM" document.
// 0x680F for a resolution with a zero denominator, kDocRecordsBad for
// entries or positions outside the file.
Status DocPageIfdParse(FileSlot slot, uint32_t position, bool big_endian, DocIfd* out);

// The entry of a record tag, or null.
const RecordEntry* DocIfdRecord(const DocIfd& ifd, uint16_t tag);

}  // namespace qel
