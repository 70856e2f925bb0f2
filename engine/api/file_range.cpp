/*
 * Reads, writes and copies byte ranges of open file slots, splitting the work into pieces that a
 * 16-bit count can hold. Reads and copies check the range against the file size before any data
 * moves. The shared read and the copy also put the source's position back afterwards, even when
 * the transfer failed, and then the transfer's status wins over that of the restoring seek.
 */
#include "api/file_range.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qel {
namespace {

// Fits the 16-bit count passed to FileRead and FileWrite; 70000 bytes go as 32768, 32768 and 4464.
constexpr uint16_t kReadPiece = 32768;

Status ReadInto(FileSlot slot, uint8_t* out, uint32_t count) {
    while (count > 0) {
        uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count, kReadPiece));
        Status st = FileRead(slot, out, n);
        if (st != kOk) {
            return st;
        }
        out += n;
        count -= n;
    }
    return kOk;
}

}  // namespace

Status FileRangeRead(FileSlot slot, uint32_t file_size, uint32_t position, uint32_t count,
                     std::vector<uint8_t>& out) {
    out.clear();
    // The position is tested first so that the subtraction cannot wrap: with size 100 and position
    // 90, a count of 20 exceeds the 10 bytes left and is refused.
    if (position > file_size || count > file_size - position || count > kFileRangeMaxBytes) {
        return kFileRangeBad;
    }
    if (count == 0) {
        return kOk;
    }
    Status st = FileSeek(slot, position, kFileSeekStart);
    if (st != kOk) {
        return st;
    }
    out.resize(count);
    st = ReadInto(slot, out.data(), count);
    if (st != kOk) {
        out.clear();
    }
    return st;
}

Status FileRangeReadShared(FileSlot slot, uint32_t position, uint32_t count,
                           std::vector<uint8_t>& out) {
    uint32_t kept = 0;
    uint32_t size = 0;
    Status st = FileTellGet(slot, &kept);
    if (st == kOk) {
        st = FileSizeGet(slot, &size);
    }
    if (st != kOk) {
        return st;
    }
    st = FileRangeRead(slot, size, position, count, out);
    Status back = FileSeek(slot, kept, kFileSeekStart);
    return st != kOk ? st : back;
}

Status FileBytesWrite(FileSlot slot, const uint8_t* data, uint32_t count) {
    while (count > 0) {
        uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count, kReadPiece));
        Status st = FileWrite(slot, data, n);
        if (st != kOk) {
            return st;
        }
        data += n;
        count -= n;
    }
    return kOk;
}

Status FileRangeCopy(FileSlot from, uint32_t position, uint32_t count, FileSlot to,
                     uint16_t piece) {
    uint32_t kept = 0;
    uint32_t size = 0;
    Status st = FileTellGet(from, &kept);
    if (st == kOk) {
        st = FileSizeGet(from, &size);
    }
    if (st != kOk) {
        return st;
    }
    if (position > size || count > size - position) {
        return kFileRangeBad;
    }
    // Only one piece is held in memory, so kFileRangeMaxBytes is not applied here. Pieces written
    // before a failure stay in the target.
    std::vector<uint8_t> buffer(piece == 0 ? kFileCopyPiece : piece);
    uint32_t done = 0;
    while (st == kOk && done < count) {
        uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count - done, buffer.size()));
        st = FileSeekRead(from, position + done, kFileSeekStart, buffer.data(), n);
        if (st == kOk) {
            st = FileWrite(to, buffer.data(), n);
        }
        done += n;
    }
    Status back = FileSeek(from, kept, kFileSeekStart);
    return st != kOk ? st : back;
}

}  // namespace qel
