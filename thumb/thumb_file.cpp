/*
 * Writes and reads a side file of consecutive records, each an 8-byte header, a ThumbInfo and a
 * complete BMP file. For writing, ThumbRecordEncode wraps the output of BmpFileEncode in memory.
 * For reading, ThumbRecordRead walks a ByteSource to the wanted page and copies out its info and
 * the bitmap without the BMP file header, which is the form DibDecode takes. Both readers reset
 * their output first, answer with a status, and hold lengths against the data at hand before
 * allocating or copying. Numbers are little-endian and handled byte by byte, so the machine's own
 * byte order does not matter.
 */
#include "thumb_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace thumb {
namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    // The low byte goes first and bits above the 16th are dropped: 0x1234 becomes 34 12.
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

uint32_t Get16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t Get32(const uint8_t* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

int32_t GetI32(const uint8_t* p) {
    // The sign comes back here: four FF bytes give -1, which lets DibDecode notice negative sizes.
    return static_cast<int32_t>(Get32(p));
}

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBmpV4HeaderSize = 108;
constexpr uint32_t kBmpV5HeaderSize = 124;

}  // namespace

MonoBitmap MonoBitmap::White(int32_t width, int32_t height) {
    MonoBitmap b;
    b.width = width;
    b.height = height;
    // A set bit is white under the colour table that BmpFileEncode writes. Both factors are
    // widened before multiplying, so the product is not cut to 32 bits.
    b.rows.assign(static_cast<size_t>(Stride(width)) * static_cast<size_t>(height), 0xFF);
    return b;
}

std::vector<uint8_t> BmpFileEncode(const MonoBitmap& bitmap) {
    const uint32_t stride = MonoBitmap::Stride(bitmap.width);
    const uint32_t pixels = stride * static_cast<uint32_t>(bitmap.height);
    std::vector<uint8_t> b;
    b.reserve(kMonoPixelOffset + pixels);
    // File header.
    b.push_back('B');
    b.push_back('M');
    Put32(b, kMonoPixelOffset + pixels);
    Put16(b, 0);
    Put16(b, 0);
    // This offset must equal the bytes written ahead of the rows: 14 for the file header, 40 for
    // the info header and 8 for the colour table, 62 in all.
    Put32(b, kMonoPixelOffset);
    // Info header: positive height, rows bottom-up.
    Put32(b, kBmpInfoHeaderSize);
    Put32(b, static_cast<uint32_t>(bitmap.width));
    Put32(b, static_cast<uint32_t>(bitmap.height));
    // One plane, then one bit per pixel.
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, kBiRgb);
    Put32(b, pixels);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 2);
    Put32(b, 0);
    // Colour table: black, white (blue, green, red, reserved).
    Put32(b, 0x00000000);
    Put32(b, 0x00FFFFFF);
    // The signed counter lets the loop end below zero.
    for (int32_t y = bitmap.height - 1; y >= 0; --y) {
        const uint8_t* row = bitmap.Row(y);
        b.insert(b.end(), row, row + stride);
    }
    return b;
}

std::vector<uint8_t> ThumbRecordEncode(uint16_t page, const ThumbInfo& info,
                                       const MonoBitmap& bitmap) {
    std::vector<uint8_t> bmp = BmpFileEncode(bitmap);
    std::vector<uint8_t> b;
    b.reserve(kRecordHeaderSize + kThumbInfoSize + bmp.size());
    Put16(b, static_cast<uint16_t>(kRecordThumbnail));
    Put16(b, page);
    // The length leaves out the record header itself; ThumbRecordRead adds it to the position
    // after the header to reach the next record.
    Put32(b, static_cast<uint32_t>(kThumbInfoSize + bmp.size()));
    Put32(b, static_cast<uint32_t>(info.width));
    Put32(b, static_cast<uint32_t>(info.height));
    Put32(b, static_cast<uint32_t>(info.x_resolution));
    Put32(b, static_cast<uint32_t>(info.y_resolution));
    b.insert(b.end(), bmp.begin(), bmp.end());
    return b;
}

bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t count) {
    // Subtracting avoids a sum that could wrap, and the first test keeps the difference from going
    // below zero.
    if (offset > size_ || count > size_ - offset) {
        return false;
    }
    // memcpy must not be given a null pointer even for zero bytes.
    if (count > 0) {
        std::memcpy(buffer, data_ + offset, count);
    }
    return true;
}

FileSource::FileSource(const std::string& path) {
    // O_NONBLOCK: a FIFO or device named as a side file must not hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    // Only a regular file is kept, as its size is what the bounds checks in ReadAt rest on.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
    if (fd_ < 0 || offset > size_ || count > size_ - offset) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        // pread may deliver less than asked, so the loop asks for the rest at the advanced offset.
        ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file has become shorter than its size at opening, which counts as a
        // failure.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

ThumbReadStatus ThumbRecordRead(ByteSource& source, int32_t page, ThumbRecordData& out) {
    out = ThumbRecordData{};
    if (page < 0) {
        return ThumbReadStatus::kNoRecord;
    }
    const uint64_t size = source.Size();
    uint64_t pos = 0;
    uint32_t length = 0;
    bool found = false;
    // The page must be among the first page + 1 records, so page 2 is sought in three. The 64-bit
    // counter cannot overflow even for the largest page.
    for (int64_t walked = 0; walked <= page; ++walked) {
        uint8_t head[kRecordHeaderSize];
        // A walk that reaches the exact end of the data fails here too, so a page beyond the last
        // record answers kTruncated, not kNoRecord.
        if (!source.ReadAt(pos, head, sizeof head)) {
            return ThumbReadStatus::kTruncated;
        }
        const auto kind = static_cast<int16_t>(Get16(head));
        if (kind != kRecordThumbnail) {
            return ThumbReadStatus::kNoRecord;
        }
        length = Get32(head + 4);
        pos += kRecordHeaderSize;
        // The stored page number decides, not the record's place; it has 16 bits, so a page above
        // 65535 matches nothing.
        if (static_cast<int32_t>(Get16(head + 2)) == page) {
            found = true;
            break;
        }
        pos += length;
        if (pos > size) {
            return ThumbReadStatus::kTruncated;
        }
    }
    if (!found) {
        return ThumbReadStatus::kNoRecord;
    }
    // The record must hold its ThumbInfo and at least a BMP file header and a
    // core header, and all of it must be in the file.
    if (length < kThumbInfoSize + kBmpFileHeaderSize + kBmpCoreHeaderSize) {
        return ThumbReadStatus::kBadBmp;
    }
    // The header just read ends at pos, so pos is at most size and the subtraction cannot wrap.
    if (length > size - pos) {
        return ThumbReadStatus::kTruncated;
    }
    uint8_t info[kThumbInfoSize];
    uint8_t file_header[kBmpFileHeaderSize];
    if (!source.ReadAt(pos, info, sizeof info) ||
        !source.ReadAt(pos + kThumbInfoSize, file_header, sizeof file_header)) {
        return ThumbReadStatus::kTruncated;
    }
    if (file_header[0] != 'B' || file_header[1] != 'M') {
        return ThumbReadStatus::kBadBmp;
    }
    out.info.width = GetI32(info);
    out.info.height = GetI32(info + 4);
    out.info.x_resolution = GetI32(info + 8);
    out.info.y_resolution = GetI32(info + 12);
    // The minimum length tested above keeps this from wrapping, and the test against the file's
    // size bounds the allocation that follows.
    const uint32_t dib_size = length - kThumbInfoSize - kBmpFileHeaderSize;
    out.dib.resize(dib_size);
    if (!source.ReadAt(pos + kThumbInfoSize + kBmpFileHeaderSize, out.dib.data(), dib_size)) {
        out.dib.clear();
        return ThumbReadStatus::kTruncated;
    }
    return ThumbReadStatus::kOk;
}

ThumbReadStatus DibDecode(const std::vector<uint8_t>& dib, DecodedDib& out) {
    out = DecodedDib{};
    const uint64_t size = dib.size();
    if (size < 4) {
        return ThumbReadStatus::kBadBmp;
    }
    const uint8_t* p = dib.data();
    const uint32_t header = Get32(p);
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t bit_count = 0;
    uint32_t compression = kBiRgb;
    uint32_t colours_used = 0;
    uint32_t entry_size = 4;
    if (header == kBmpCoreHeaderSize) {
        if (size < kBmpCoreHeaderSize) {
            return ThumbReadStatus::kBadBmp;
        }
        // The core header has 16-bit sizes and, unlike the longer headers, colour entries of three
        // bytes.
        width = static_cast<int16_t>(Get16(p + 4));
        height = static_cast<int16_t>(Get16(p + 6));
        planes = Get16(p + 8);
        bit_count = Get16(p + 10);
        entry_size = 3;
    } else if (header == kBmpInfoHeaderSize || header == kBmpV4HeaderSize ||
               header == kBmpV5HeaderSize) {
        if (size < header) {
            return ThumbReadStatus::kBadBmp;
        }
        width = GetI32(p + 4);
        height = GetI32(p + 8);
        planes = Get16(p + 12);
        bit_count = Get16(p + 14);
        compression = Get32(p + 16);
        colours_used = Get32(p + 32);
    } else {
        return ThumbReadStatus::kBadBmp;
    }
    // In the longer headers a negative height marks rows stored top first; such bitmaps are
    // refused with a status of their own.
    if (width < 0 || height < 0) {
        return ThumbReadStatus::kNegativeSize;
    }
    if (width == 0 || height == 0 || planes != 1 || compression != kBiRgb) {
        return ThumbReadStatus::kBadBmp;
    }
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32) {
        return ThumbReadStatus::kBadBmp;
    }
    uint64_t colours = 0;
    if (bit_count <= 8) {
        const uint64_t most = uint64_t{1} << bit_count;
        // Zero stands for a full table: 2, 16 or 256 colours for 1, 4 or 8 bits.
        colours = colours_used == 0 ? most : colours_used;
        if (colours > most) {
            return ThumbReadStatus::kBadBmp;
        }
    }
    // For 24 and 32 bits colours is 0, so the pixels are taken to follow the header directly.
    const uint64_t table_end = header + colours * entry_size;
    // Rows are padded to whole 4-byte words: 33 pixels of 1 bit need two words, 8 bytes.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bit_count + 31) / 32) * 4;
    // The product fits: even 2^31 - 1 pixels each way at 32 bits stays just below 2^64.
    const uint64_t pixels = stride * static_cast<uint64_t>(height);
    if (table_end > size || pixels > size - table_end) {
        return ThumbReadStatus::kBadBmp;
    }
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    out.bit_count = static_cast<uint16_t>(bit_count);
    out.stride = static_cast<uint32_t>(stride);
    out.colours.reserve(colours);
    for (uint64_t i = 0; i < colours; ++i) {
        const uint8_t* e = p + header + i * entry_size;
        // Entries are stored blue, green, red and come out as 0xRRGGBB; a fourth byte is skipped.
        out.colours.push_back(static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 |
                              e[0]);
    }
    // The file keeps the bottom row first; hand the rows over top row first.
    out.rows.resize(pixels);
    const uint8_t* src = p + table_end;
    for (int64_t y = 0; y < height; ++y) {
        // With a height of 3, output row 0 comes from stored row 2 and output row 2 from stored
        // row 0.
        std::memcpy(out.rows.data() + y * stride, src + (height - 1 - y) * stride, stride);
    }
    return ThumbReadStatus::kOk;
}

}  // namespace thumb
