// The thumbnail side file: records of an 8-byte header (i16 kind, u16 page,
// u32 length) and their data, one after the other, little-endian, no file
// header. A kind-0 record holds a ThumbInfo (the source page's size and
// resolution) and a complete BMP file of the page's thumbnail; Markora appends
// kind-1 mark records behind the thumbnails. Writing and reading use only the
// standard library; every size read from a file is checked against the bytes
// that are really there before anything is allocated or indexed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "thumb_info.h"

namespace thumb {

inline constexpr int16_t kRecordThumbnail = 0;
inline constexpr int16_t kRecordMarks = 1;
inline constexpr uint32_t kRecordHeaderSize = 8;
inline constexpr uint32_t kThumbInfoSize = 16;
inline constexpr uint32_t kBmpFileHeaderSize = 14;
inline constexpr uint32_t kBmpInfoHeaderSize = 40;
inline constexpr uint32_t kBmpCoreHeaderSize = 12;
// File header, info header and a two-entry colour table.
inline constexpr uint32_t kMonoPixelOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize + 2 * 4;

// A 1-bit bitmap as a device-independent bitmap holds it: rows of
// ((width + 31) / 32) * 4 bytes, top row first here (the BMP file stores them
// bottom-up), most significant bit leftmost, a 0 bit black and a 1 bit white.
struct MonoBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rows;

    static uint32_t Stride(int32_t width) { return ((static_cast<uint32_t>(width) + 31) / 32) * 4; }
    uint8_t* Row(int32_t y) { return rows.data() + static_cast<size_t>(y) * Stride(width); }
    const uint8_t* Row(int32_t y) const {
        return rows.data() + static_cast<size_t>(y) * Stride(width);
    }
    bool Pixel(int32_t x, int32_t y) const { return (Row(y)[x / 8] >> (7 - x % 8)) & 1; }
    // A white bitmap of the given size (both at least 1).
    static MonoBitmap White(int32_t width, int32_t height);
};

// The whole BMP file of a 1-bit bitmap: file header, 40-byte info header,
// colour table black then white, rows bottom-up padded to 4 bytes.
std::vector<uint8_t> BmpFileEncode(const MonoBitmap& bitmap);

// One kind-0 record: header {0, page, length}, the ThumbInfo, the BMP file.
std::vector<uint8_t> ThumbRecordEncode(uint16_t page, const ThumbInfo& info,
                                       const MonoBitmap& bitmap);

// Where the reader takes its bytes from: a file or, for the fuzzer, memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly count bytes at offset; false when they are not all there.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;

  private:
    const uint8_t* data_;
    size_t size_;
};

// A regular file opened for reading; Size() is taken once at open.
class FileSource : public ByteSource {
  public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    bool ok() const { return fd_ >= 0; }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t count) override;

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

enum class ThumbReadStatus {
    kOk,
    kNoRecord,      // the walk met no kind-0 record of the page (or met a kind-1 record)
    kTruncated,     // a record or its parts run past the end of the file
    kBadBmp,        // the BMP part does not start with "BM" or its header is not usable
    kNegativeSize,  // the bitmap header gives a negative width or height
};

// The BMP data of the page's record, without its 14-byte file header (the
// info header, colour table and pixels), with the page's ThumbInfo.
struct ThumbRecordData {
    ThumbInfo info{};
    std::vector<uint8_t> dib;
};

// Walks the records from the start, at most page + 1 of them (the thumbnails
// stand in page order from page 0), and reads the page's record.
ThumbReadStatus ThumbRecordRead(ByteSource& source, int32_t page, ThumbRecordData& out);

// A decoded device-independent bitmap: size, bits per pixel, the colour table
// (0x00RRGGBB) and the rows, top row first, in the DIB's own row layout.
struct DecodedDib {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bit_count = 0;
    std::vector<uint32_t> colours;
    uint32_t stride = 0;
    std::vector<uint8_t> rows;
};

// Checks and decodes a packed DIB (info or core header, colour table, pixels):
// uncompressed 1, 4, 8, 24 or 32 bits per pixel; a colour count above what
// the bit count allows, or sizes that need more bytes than the block holds,
// are refused.
ThumbReadStatus DibDecode(const std::vector<uint8_t>& dib, DecodedDib& out);

}  // namespace thumb
