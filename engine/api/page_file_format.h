// The layout of a page's records as the swap files and the documents' private
// tags hold them: the 207-byte page header, the all-region data (offset table,
// region records with styles, tab stops, line sizes, picture bytes and line
// records) and the text-region data. Offsets inside the records count from the
// page header (the base); everything is little-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace qel {

constexpr uint16_t kTagPageHeader = 34067;
constexpr uint16_t kTagAllRegions = 34068;
constexpr uint16_t kTagTextRegions = 34069;
constexpr uint16_t kTagCopied1 = 34070;
constexpr uint16_t kTagCopied2 = 34336;
constexpr uint16_t kTagDocInfo = 34066;
constexpr int kRecordTags = 5;
constexpr uint16_t kRecordTagList[kRecordTags] = {kTagPageHeader, kTagAllRegions, kTagTextRegions,
                                                  kTagCopied1, kTagCopied2};

constexpr uint32_t kPageHeaderBytes = 207;
constexpr uint32_t kRegionRecordBytes = 40;
constexpr uint32_t kLineRecordBytes = 40;
constexpr uint32_t kStyleBytes = 6;
constexpr uint32_t kTabStopBytes = 4;
constexpr uint32_t kRunBytes = 4;
constexpr uint32_t kSuspectBytes = 13;
constexpr uint32_t kTreeItemBytes = 40;
constexpr uint32_t kEmptyPathBytes = 160;

// Swap file: "II*\0", directory position, directory, then the page header.
constexpr uint32_t kSwapDirectoryPos = 8;
constexpr uint32_t kSwapDirectoryBytes = 2 + kRecordTags * 12 + 4;
constexpr uint32_t kSwapHeaderPos = kSwapDirectoryPos + kSwapDirectoryBytes;  // 74

// What the file keeps of the page's and the records' flags.
constexpr uint16_t kPageFlagsKept = 0xDE7E;
constexpr uint16_t kPageFlags2Kept = 0x007A;
constexpr uint16_t kRegionFlagsKept = 0x2300;
constexpr uint16_t kLineFlagsKept = 0x8600;
constexpr uint16_t kRegionFlags2Kept = 0x0001;
constexpr uint16_t kTreeSlotEmpty = 0xFFFF;
constexpr int kTreeMaxDepth = 32;

// Page header fields.
constexpr uint32_t kHdrFlags = 0;
constexpr uint32_t kHdrWidth = 2;
constexpr uint32_t kHdrUnit = 10;
constexpr uint32_t kHdrLocateState = 11;
constexpr uint32_t kHdrRecognizeKind = 12;
constexpr uint32_t kHdrBounds = 174;
constexpr uint32_t kHdrCounts = 182;
constexpr uint32_t kHdrAllCount = 190;
constexpr uint32_t kHdrAllTable = 192;
constexpr uint32_t kHdrTextCount = 196;
constexpr uint32_t kHdrTextTable = 198;
constexpr uint32_t kHdrCharTotal = 202;
constexpr uint32_t kHdrFlags2 = 204;
constexpr uint32_t kHdrIllegible = 206;

// One part of a page's records at its place in a file (position 0 and count 0
// when absent).
struct RecordEntry {
    uint16_t tag;
    uint32_t count;
    uint32_t position;
};

// The three parts as bytes, laid out so that the all-region data directly
// follows the page header and the text-region data follows it.
struct PageRecordBytes {
    std::vector<uint8_t> header;
    std::vector<uint8_t> all_regions;
    std::vector<uint8_t> text_regions;
};

}  // namespace qel
