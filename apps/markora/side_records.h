// Side records (a page's thumbnail or marks, kind 0 or 1) in an image's side
// file, and their copies in two private tags of each page's directory in a
// little-endian TIFF: ThumbnailData (61434) and MarkData (61435), BYTE
// entries whose count is the whole record's length, header included, and
// whose offset points at it. The suite never writes a big-endian ("MM")
// TIFF, so one carries no blocks: its thumbnails are made by the thumbnail
// library, and a merge leaves it alone (a save rewrites such an image as a
// little-endian VQF document first).
//
// Every size, count and offset read from a file is checked against that
// file; a tag whose block does not hold a record of the tag's kind and length
// counts as no block. A merge appends everything it stores before it links
// it, so a failure part way leaves the file as readable as it was.
#pragma once

#include "raw_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace markora {

inline constexpr uint16_t kThumbnailDataTag = 61434;
inline constexpr uint16_t kMarkDataTag = 61435;
inline constexpr size_t kSideHeaderSize = 8;
inline constexpr int16_t kThumbRecord = 0;
inline constexpr int16_t kMarksRecord = 1;

// Result codes: 0 done; 1 the TIFF has no blocks (a big-endian TIFF never
// has any); 2 a file could not be opened, read, written or positioned, is no
// TIFF (no little-endian one, for a merge), or is damaged; 3 out of memory;
// 4 a side record of another kind than 0 or 1.
enum SideCode : int {
    kSideOk = 0,
    kSideNoBlocks = 1,
    kSideFileError = 2,
    kSideNoMemory = 3,
    kSideBadKind = 4,
};

struct SideRecordHeader {
    int16_t kind = 0;
    int16_t page = 0;
    int32_t length = 0;  // bytes of data after the header
};

SideRecordHeader DecodeSideHeader(const uint8_t* bytes);
void EncodeSideHeader(const SideRecordHeader& header, uint8_t* bytes);

struct SideBlock {
    uint32_t length = 0;  // whole record, header included; 0 when none
    uint32_t offset = 0;
};

struct SideBlockEntry {
    uint16_t page = 0;
    SideBlock thumb;
    SideBlock marks;
};

// One entry per page that has blocks, in the order pages were first met.
class SideBlockList {
  public:
    // Kind 0 sets the thumbnail block, 1 the marks block; another kind is 4.
    int Set(uint16_t page, int kind, SideBlock block);
    const SideBlockEntry* Find(uint16_t page) const;
    const std::vector<SideBlockEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

  private:
    std::vector<SideBlockEntry> entries_;
};

// One directory of a TIFF chain as read, with where it is linked from.
struct TiffDirectory {
    uint32_t offset = 0;
    uint32_t link_position = 0;  // the field that points at this directory
    uint32_t next = 0;
    std::vector<uint8_t> entries;  // count x 12 bytes, in the file's byte order
    uint16_t count() const { return static_cast<uint16_t>(entries.size() / 12); }
};

// Reads "II", 42 and a first-directory offset other than 0 (else 2). With
// big_endian given, "MM" with a big-endian 42 and offset is taken too, and
// *big_endian tells which order the file has; without it "MM" is 2.
int TiffHeaderRead(const RawFile& tiff, uint32_t* first_ifd, uint64_t* file_length,
                   bool* big_endian = nullptr);
// Walks the chain (in big-endian order when told); a loop, a directory
// reaching past the end of the file or more than 65,535 directories is
// damage (2).
int ReadTiffDirectories(const RawFile& tiff, uint32_t first_ifd, std::vector<TiffDirectory>* out,
                        bool big_endian = false);
// Lists the valid ThumbnailData and MarkData blocks of every page.
int FindSideTags(const RawFile& tiff, uint32_t first_ifd, SideBlockList* list);
// Writes the TIFF's blocks into a new side file: all thumbnail records, then
// all marks records, each page's header carrying its directory's number.
// 1 when there are none (no side file is made), as for every big-endian
// TIFF whose directory chain is whole.
int CopyTiffSideData(const std::string& tiff_path, const std::string& side_path);
// Lists the records of a side file; a later record of a page and kind
// replaces an earlier one. A record reaching past the end is damage (2).
int ReadSideFile(const RawFile& side, SideBlockList* list);
// Stores the side file's records in the TIFF's tags; a big-endian TIFF is
// refused (2) and left as it was.
int MergeSideFile(const std::string& tiff_path, const std::string& side_path);

// The record (header and data) of kind and page in a side file, or nothing.
// A marks record ends a search for a thumbnail (thumbnails stand first).
std::optional<std::vector<uint8_t>> FindSideRecord(const std::string& side_path, int kind,
                                                   int page);

// Every record of a side file, in file order, checked against its length.
struct SideRecord {
    SideRecordHeader header;
    std::vector<uint8_t> data;
};
std::optional<std::vector<SideRecord>> ReadAllSideRecords(const std::string& side_path);

}  // namespace markora
