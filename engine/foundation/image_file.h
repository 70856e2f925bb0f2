// One open image file (TIFF in either byte order, DCX, PCX, 1-bit BMP) and the
// StripState of its current page: size, resolution, compression, strip tables
// and the read buffer the strip decoders advance. The TIFF writer and the
// image store use the same records for writing.
#pragma once

#include <cstdint>

#include "foundation/file_layer.h"
#include "foundation/image_status.h"
#include "foundation/mem_block.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"

namespace qel {

constexpr int kImageFilePathBytes = 160;

// ImageFileHeader::kind for the files that are not TIFF; TIFF keeps "II"/"MM".
constexpr uint16_t kKindTiffIntel = 0x4949;
constexpr uint16_t kKindTiffMotorola = 0x4D4D;
constexpr uint16_t kKindDcx = 0x8868;
constexpr uint16_t kKindPcx = 0x8880;
constexpr uint16_t kKindBmp = 0x8890;

// StripState::compression
constexpr uint16_t kCompressNone = 1;
constexpr uint16_t kCompressMh = 2;
constexpr uint16_t kCompressG3 = 3;
constexpr uint16_t kCompressG4 = 4;
constexpr uint16_t kCompressPackBits = 32773;
constexpr uint16_t kCompressPcxRle = 20001;
constexpr uint16_t kCompressBmpRows = 34960;
constexpr uint16_t kCompressWritePcx = 101;
constexpr uint16_t kCompressWriteDcx = 102;

constexpr uint16_t kStripNone = 0xFFFF;  // strip index / rows done before the first strip
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kPcxHeaderBytes = 128;
constexpr int kBmpHeaderBytes = 54;
constexpr int kTiffFormatBytes = 10;
constexpr uint16_t kReadBufferBytes = 64512;

struct ImageFileHeader {
    uint16_t kind;        // "II"/"MM" as read, or kKindDcx / kKindPcx / kKindBmp
    uint16_t magic;       // 42 for TIFF
    uint32_t first_page;  // TIFF: first IFD offset; DCX: 4; else 0
};

struct StripState {
    MemHeapId page_heap;  // strip tables and change lists of the page
    FileSlot slot;
    uint8_t* format;      // the file's format block
    uint32_t bytes_left;  // still to read from the current strip
    uint16_t compression;
    uint16_t width;  // pixels as the file gives them
    uint16_t height;
    uint16_t bytes_per_row;  // whole bytes of a row rounded up to even
    uint16_t photometric;    // 0 white is zero; other values invert every TIFF row
    uint16_t fill_reversed;  // FillOrder 2
    uint16_t strip_count;
    uint16_t rows_per_strip;
    uint16_t strip_index;  // kStripNone before the first strip
    uint16_t rows_done;    // rows decoded in the current strip; kStripNone: none yet
    uint32_t* strip_offsets;
    uint32_t* strip_byte_counts;
    uint16_t x_dpi;
    uint16_t y_dpi;
    uint32_t x_res_numerator;  // writing
    uint32_t y_res_numerator;
    uint32_t res_denominator;
    uint16_t resolution_unit;
    uint16_t page_number;  // writing
    uint8_t* buffer;
    uint8_t* read_pos;
    uint8_t* data_end;  // end of the buffered data
    uint16_t bit;       // bit position in *read_pos, 7 = most significant
    uint16_t buffer_size;
    uint32_t worst_row_bytes;  // worst-case bytes of one coded row
    uint32_t write_pos;        // writing
    uint16_t ref_count;        // changes in the reference line
    uint16_t* ref_line;        // change lists of change_capacity entries each
    uint16_t* coding_line;
    uint8_t g3_2d;       // Group 3 two-dimensional coding
    uint8_t page_ended;  // an end-of-page code was met: no further rows
    uint16_t k;          // Group 3 two-dimensional row period (2 or 4)
    MemHandleId buffer_handle;
    uint16_t change_capacity;  // entries of each change list
    uint16_t pcx_line_bytes;   // PCX: decoded bytes of one row
    uint8_t invert;            // BMP: palette colour 0 is black
    uint8_t bmp_top_down;      // BMP: rows stored top row first
    uint32_t bmp_row_bytes;    // BMP: stored bytes of one row (multiple of 4)
    uint32_t bmp_data_offset;  // BMP: start of the pixel rows
    uint32_t file_size;
};

struct ImageFile {
    MemHeapId heap;  // the object's own sub-heap
    FileSlot slot;
    ImageFileHeader* header;
    uint8_t* format;  // TIFF: the IFD under construction; BMP / PCX: header bytes
    StripState* strip;
    uint8_t swap;  // 1 for a Motorola-order TIFF
    uint32_t first_ifd;
    uint16_t page_count;       // writing
    uint32_t last_ifd;         // writing
    uint32_t current_page;     // TIFF: IFD offset; DCX: page table entry position; else 0
    uint32_t next_page;        // 0: no further page
    uint32_t write_pos;        // writing
    uint32_t last_next_field;  // writing: position of the last IFD's next-IFD field
    char path[kImageFilePathBytes];
    uint32_t page_data_start;  // writing
    ImageFileHeader header_block;
    StripState strip_block;
    uint8_t format_block[kPcxHeaderBytes];
    uint32_t file_size;     // size when opened for reading
    uint32_t pages_walked;  // IFDs visited by the last walk (loop guard)
};

// Opens a file for reading at page n (from 0); kQelNoSuchPage when it has none.
// A zeroed ImageFile record in a heap of its own, naming an open slot and a
// path; the slot stays the caller's on failure.
Status ImageFileRecordCreate(const char* path, FileSlot slot, ImageFile** out);
Status ImageFileOpen(const char* path, ImageFile** out, uint16_t page);
Status ImageFileClose(ImageFile* file);
// Reads the current page's IFD or header into the StripState (a fresh page heap).
Status ImageFileIfdRead(ImageFile* file);
Status ImageFileReadBufferAlloc(StripState* strip);
Status ImageFileReadBufferFree(StripState* strip);
// Destroys the page heap; kImageMorePages when the file has a further page.
Status ImageFilePageEnd(ImageFile* file);
Status ImageFileNextPageGet(ImageFile* file, uint32_t position, uint32_t* next);
// Reads and classifies the first 8 bytes of the file in slot.
Status ImageFileKindDetect(ImageFileHeader* header, FileSlot slot, uint8_t* swap);

uint16_t ByteSwap16(uint16_t v);
uint32_t ByteSwap32(uint32_t v);

}  // namespace qel
