// Writing Intel-order TIFF files whose pages are Group 4 coded, one strip per
// image band. Every IFD is followed by the offset of the previous page's IFD
// and the offset where the page's data starts, so the pages form a doubly
// linked chain and the space of the page written last can be taken back. A
// page is linked into the chain only after all its bytes reached the file.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/g4_encode.h"
#include "foundation/image_file.h"

namespace qel {

struct ImageRecord;

constexpr uint16_t kImageFileCreateNew = 2;
constexpr uint16_t kImageFileOpenAppend = 3;

constexpr uint32_t kTiffHeaderBytes = 8;
constexpr uint16_t kTiffWriteEntries = 15;
constexpr uint32_t kTiffEntryBytes = 12;
// After an IFD's next-IFD field: the previous IFD and the page's data start.
constexpr uint32_t kTiffChainTrailerBytes = 8;

struct TiffIfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

// The writing state of one page: its geometry, strip tables, the coding
// buffer and the IFD under construction.
struct TiffPageWriter {
    uint16_t compression = 0;
    uint16_t width = 0;  // bytes per row x 8
    uint16_t height = 0;
    uint16_t bytes_per_row = 0;
    uint16_t rows_per_strip = 0;
    uint16_t strip_count = 0;
    uint16_t strip_index = 0;
    uint16_t x_dpi = 0;
    uint16_t y_dpi = 0;
    uint16_t page_number = 0;
    uint32_t worst_row_bytes = 0;
    uint32_t write_pos = 0;  // where the next bytes of the page go
    std::vector<uint32_t> strip_offsets;
    std::vector<uint32_t> strip_byte_counts;
    uint32_t offsets_table = 0;  // file offsets of the tables (several strips)
    uint32_t counts_table = 0;
    uint32_t x_resolution = 0;  // file offsets of the two RATIONALs
    uint32_t y_resolution = 0;
    std::vector<uint8_t> buffer;
    G4Encoder g4;
    G4BitBuffer bits;
    TiffIfdEntry entries[kTiffWriteEntries] = {};
};

// Creates an ImageFile for writing: mode kImageFileCreateNew creates the file
// (an existing one is deleted first), kImageFileOpenAppend opens an existing
// Intel-order TIFF written by the engine (0x2104 when missing, 0x2403 when not
// such a TIFF). Types 101 (PCX) and 102 (DCX) are accepted for the object;
// their pages are refused when coded.
Status ImageFileCreate(const char* path, uint16_t type, uint16_t mode, ImageFile** out);

// Creates a new TIFF for writing under a name that must not exist yet: the
// file is made with exclusive creation, so an existing file or link of that
// name is never opened or replaced (kFileExistsAlready).
Status ImageFileCreateExclusive(const char* path, ImageFile** out);

// Page setup from the image's geometry: one strip per band. 0x2415 for an
// unknown compression.
Status ImageFilePageSetup(TiffPageWriter& page, const ImageRecord& image, uint16_t compression,
                          uint16_t page_number, uint32_t write_pos);
Status ImageFileStripsBegin(TiffPageWriter& page);
// Codes the rows of one band as one strip; 0x2414 unless Group 4.
Status StripEncode(ImageFile* file, const uint8_t* rows, uint16_t row_count, TiffPageWriter& page);
Status G4StripEncode(ImageFile* file, const uint8_t* rows, uint16_t row_count,
                     TiffPageWriter& page);
// Writes the strip tables of a page with several strips.
Status ImageFileStripsEnd(ImageFile* file, TiffPageWriter& page);
void ImageFileIfdBuild(TiffPageWriter& page);
// Writes the resolutions, the IFD and its chain trailer, makes sure they are
// on disk, and only then links the page at the end of the chain. A file that
// comes out shorter than written answers 0x2107 with the chain unchanged.
Status ImageFileIfdWrite(ImageFile* file, TiffPageWriter& page);

// Rewrites the header, closes the file and frees the object; answers the
// first failure (a close that could not write buffered data is 0x2107).
Status ImageFileFinish(ImageFile* file);
// Closes and reopens for reading and writing at the write position, so that
// everything written reaches the file. 0x2410 for no file.
Status ImageFileReopen(ImageFile* file);

// IFD chain operations on a TIFF written by the engine.
Status TiffIfdSizeGet(ImageFile* file, uint32_t ifd, uint32_t* size);
Status TiffFirstIfdSet(ImageFile* file, uint32_t ifd);
Status TiffNextIfdSet(ImageFile* file, uint32_t ifd, uint32_t next);
Status TiffPrevIfdGet(ImageFile* file, uint32_t ifd, uint32_t* previous);
Status TiffPrevIfdSet(ImageFile* file, uint32_t ifd, uint32_t previous);
// Takes a page out of the chain; the space of the page written last is reused.
Status TiffIfdUnlink(ImageFile* file, uint32_t ifd);
Status TiffIfdChainCut(ImageFile* file);

// One image into a new single-page TIFF. The page is written under a fresh
// name beside the target and renamed over it only when complete, so a failed
// write leaves any earlier file of that name as it was and no partial file.
Status ImageFileWriteTiff(uint32_t reserved, const char* path, ImageRecord* image,
                          uint16_t compression);

}  // namespace qel
