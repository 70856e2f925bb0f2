// The file layer: slots over buffered standard streams, with the fixed open
// modes and the FileStatus codes; a full disk is always reported.
#include "foundation/file_layer.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/file_state.h"

namespace qel {

namespace {

// Maps slot numbers to standard streams held in the shared FileState record and turns stdio
// results into Status codes. The opening functions end in OpenInto, which picks a slot and clears
// its bookkeeping; later calls find the stream through Stream, and FileClose frees the slot.
// FileRead and FileWrite go through Switch, which compares last_op, so a successful seek or size
// query sets that field back to kOpNone. A write that runs out of space is remembered in
// write_failed until the close.
constexpr uint8_t kOpNone = 0;
constexpr uint8_t kOpRead = 1;
constexpr uint8_t kOpWrite = 2;

bool PathUsable(const char* path) {
    return path != nullptr && path[0] != '\0' && std::strlen(path) <= kFilePathMax;
}

bool AnythingAt(const char* path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing still counts as
    // something at the path.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::FILE* Stream(FileSlot slot) {
    // Slot 0, numbers from 20 up and closed slots all end as null, so callers need one check
    // before they index the per-slot arrays.
    if (slot < 1 || slot >= kFileSlots) {
        return nullptr;
    }
    return FileStateGet().streams[slot];
}

// The counter's slot while there are never-used slots, then the first free.
FileSlot SlotChoose(FileState& s) {
    if (s.high_water == 0) {
        s.high_water = 1;
    }
    // Closed slots are not reused while the counter runs: open, close, open gives 1 and then 2.
    // Once high_water reaches 20, the lowest slot with a null stream is taken.
    if (s.high_water < kFileSlots) {
        return s.high_water++;
    }
    for (FileSlot i = 1; i < kFileSlots; ++i) {
        if (s.streams[i] == nullptr) {
            return i;
        }
    }
    return 0;
}

Status OpenInto(const char* path, const char* mode, FileSlot* slot) {
    FileState& s = FileStateGet();
    FileSlot chosen = SlotChoose(s);
    if (chosen == 0) {
        *slot = 0;
        return kFileNoSlot;
    }
    std::FILE* f = std::fopen(path, mode);
    // The slot's stream is still null here, so a number the counter has already passed stays
    // available to the scan in SlotChoose.
    if (f == nullptr) {
        *slot = 0;
        return kFileIoError;
    }
    s.streams[chosen] = f;
    s.last_op[chosen] = kOpNone;
    s.write_failed[chosen] = 0;
    s.wrote[chosen] = 0;
    *slot = chosen;
    return kOk;
}

// The standard streams need a seek between a write and a following read (and
// back); the layer does it so callers may switch freely.
void Switch(FileSlot slot, uint8_t op) {
    FileState& s = FileStateGet();
    if (s.last_op[slot] != kOpNone && s.last_op[slot] != op) {
        std::fseek(s.streams[slot], 0, SEEK_CUR);
    }
    s.last_op[slot] = op;
}

bool NoSpace(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

}  // namespace

Status FileLayerInit(void* /*instance*/) {
    return kOk;
}

uint16_t FileExists(uint32_t /*reserved*/, const char* path) {
    if (!PathUsable(path)) {
        return 0;
    }
    std::error_code ec;
    // Asked before fopen, since opening a pipe for reading could block until a writer appears.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return 0;
    }
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return 0;
    }
    std::fclose(f);
    return 1;
}

Status FileOpen(uint32_t /*reserved*/, const char* path, uint16_t mode, FileSlot* slot) {
    if (slot == nullptr) {
        return kFileIoError;
    }
    *slot = 0;
    const char* stream_mode = nullptr;
    switch (mode) {
        case kFileModeRead:
            stream_mode = "rb";
            break;
        case kFileModeWrite:
            stream_mode = "wb";
            break;
        case kFileModeReadWrite:
            stream_mode = "r+b";
            break;
        default:
            return kFileBadMode;
    }
    if (!PathUsable(path)) {
        return kFileIoError;
    }
    // Only read mode looks first, so a missing file, a folder or an unreadable file gives
    // kFileNotFound there. In the other modes a failed fopen gives kFileIoError.
    if (mode == kFileModeRead && FileExists(0, path) == 0) {
        return kFileNotFound;
    }
    return OpenInto(path, stream_mode, slot);
}

Status FileCreate(uint32_t /*reserved*/, const char* path, FileSlot* slot) {
    if (slot == nullptr || !PathUsable(path)) {
        return kFileIoError;
    }
    if (AnythingAt(path)) {
        return kFileExistsAlready;
    }
    return OpenInto(path, "w+b", slot);
}

Status FileClose(FileSlot slot) {
    std::FILE* f = Stream(slot);
    if (f == nullptr) {
        return kFileIoError;
    }
    FileState& s = FileStateGet();
    // Both flags are copied out before the slot is cleared, and the slot is cleared before fclose,
    // so it is free whatever fclose answers.
    bool failed = s.write_failed[slot] != 0;
    bool wrote = s.wrote[slot] != 0;
    s.streams[slot] = nullptr;
    s.last_op[slot] = kOpNone;
    s.write_failed[slot] = 0;
    s.wrote[slot] = 0;
    bool closed = std::fclose(f) == 0;
    // fclose writes out what is still buffered, so a small write that was accepted earlier may
    // fail only here.
    if (failed || (!closed && wrote)) {
        return kFileDiskFull;  // buffered data could not be written out
    }
    return closed ? kOk : kFileIoError;
}

Status FileDelete(uint32_t /*reserved*/, const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return kOk;
    }
    if (!PathUsable(path)) {
        return kFileIoError;
    }
    // Only files (or a link itself) are ever deleted: callers delete a path
    // before writing it, and a device, pipe or folder found there is not
    // theirs to remove (as root, removing /dev/null would succeed).
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(path, ec).type();
    if (!ec && type != std::filesystem::file_type::regular &&
        type != std::filesystem::file_type::symlink && type != std::filesystem::file_type::not_found) {
        return kFileDeleteFailed;
    }
    // The result of remove is ignored and a second look decides, so a path that was missing from
    // the start answers kOk.
    std::remove(path);
    return AnythingAt(path) ? kFileDeleteFailed : kOk;
}

Status FileSizeGet(FileSlot slot, uint32_t* size) {
    std::FILE* f = Stream(slot);
    if (f == nullptr || size == nullptr) {
        return kFileIoError;
    }
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) {
        return kFileIoError;
    }
    long end = std::ftell(f);
    FileStateGet().last_op[slot] = kOpNone;
    // The seek back stands first in the condition, so the position is restored even when the size
    // is refused. The braces compile only where long can hold UINT32_MAX.
    if (std::fseek(f, here, SEEK_SET) != 0 || end < 0 || end > long{UINT32_MAX}) {
        return kFileIoError;
    }
    *size = static_cast<uint32_t>(end);
    return kOk;
}

Status FileRead(FileSlot slot, void* buffer, uint16_t count) {
    std::FILE* f = Stream(slot);
    if (f == nullptr || (buffer == nullptr && count > 0)) {
        return kFileIoError;
    }
    if (count == 0) {
        return kOk;
    }
    Switch(slot, kOpRead);
    size_t n = std::fread(buffer, 1, count, f);
    if (n == count) {
        return kOk;
    }
    // With 4 bytes left, asking for 10 puts 4 in the buffer and answers kFileEnd; the number read
    // is not passed on.
    return n > 0 || std::feof(f) ? kFileEnd : kFileIoError;
}

Status FileWrite(FileSlot slot, const void* buffer, uint16_t count) {
    std::FILE* f = Stream(slot);
    if (f == nullptr || (buffer == nullptr && count > 0)) {
        return kFileIoError;
    }
    if (count == 0) {
        return kOk;
    }
    FileState& s = FileStateGet();
    Switch(slot, kOpWrite);
    s.wrote[slot] = 1;
    size_t allowed = count;
    // With 2 bytes left in the fault, a write of 4 is cut to 2 and ends as kFileDiskFull. With 0
    // left, fwrite is not called.
    if (s.fault_on && allowed > s.fault_bytes_left) {
        allowed = static_cast<size_t>(s.fault_bytes_left);
    }
    // An old error flag would fail a good write at the ferror test below, and an old errno could
    // pass for a full disk.
    std::clearerr(f);
    errno = 0;
    size_t n = allowed > 0 ? std::fwrite(buffer, 1, allowed, f) : 0;
    int error = errno;
    if (s.fault_on) {
        s.fault_bytes_left -= n;
    }
    if (n == count && !std::ferror(f)) {
        return kOk;
    }
    // This needs nothing written, something attempted and an errno that is not about space, as on
    // a stream opened for reading. Other failures count as a full disk.
    if (n == 0 && allowed > 0 && !NoSpace(error)) {
        return kFileIoError;
    }
    s.write_failed[slot] = 1;
    return kFileDiskFull;
}

Status FileSeek(FileSlot slot, uint32_t offset, uint16_t mode) {
    std::FILE* f = Stream(slot);
    if (f == nullptr) {
        return kFileIoError;
    }
    int rc = 0;
    // An offset of 0xFFFFFFFD is 4294967293 from the start but -3 in the other modes. A mode that
    // is neither start nor end means the current position.
    if (mode == kFileSeekStart) {
        rc = std::fseek(f, static_cast<long>(offset), SEEK_SET);
    } else {
        long distance = static_cast<int32_t>(offset);
        rc = std::fseek(f, distance, mode == kFileSeekEnd ? SEEK_END : SEEK_CUR);
    }
    FileStateGet().last_op[slot] = kOpNone;
    return rc == 0 ? kOk : kFileIoError;
}

Status FileSeekRead(FileSlot slot, uint32_t offset, uint16_t mode, void* buffer, uint16_t count) {
    Status st = FileSeek(slot, offset, mode);
    return st != kOk ? st : FileRead(slot, buffer, count);
}

Status FileSeekWrite(FileSlot slot, uint32_t offset, uint16_t mode, const void* buffer,
                     uint16_t count) {
    Status st = FileSeek(slot, offset, mode);
    return st != kOk ? st : FileWrite(slot, buffer, count);
}

Status FileTellGet(FileSlot slot, uint32_t* position) {
    std::FILE* f = Stream(slot);
    if (f == nullptr || position == nullptr) {
        return kFileIoError;
    }
    long here = std::ftell(f);
    if (here < 0 || here > long{UINT32_MAX}) {
        return kFileIoError;
    }
    *position = static_cast<uint32_t>(here);
    return kOk;
}

Status FileCreateExclusive(const char* path, FileSlot* slot) {
    *slot = 0;
    if (path == nullptr || path[0] == '\0' || std::strlen(path) > kFilePathMax) {
        return kFileIoError;
    }
    // The x makes fopen fail if the path exists, so looking and creating are one step. This stream
    // has no slot, so FileOpen opens the empty file again.
    std::FILE* made = std::fopen(path, "wbx");
    if (made == nullptr) {
        return kFileExistsAlready;
    }
    std::fclose(made);
    Status st = FileOpen(0, path, kFileModeReadWrite, slot);
    if (st != kOk) {
        std::remove(path);
    }
    return st;
}

}  // namespace qel
