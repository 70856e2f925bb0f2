/*
 * Gathers small writes in one process-wide buffer and passes them to a file in larger blocks, and
 * manages the files an export writes to. The buffer has to be created before any of the Put
 * functions is used, since they fail without it. The Write functions go straight to the file, so
 * on a file that also has buffered output a flush must come first to keep the bytes in order.
 * Finished output reaches its target path only when a temporary file is committed, and an
 * abandoned export removes that file and empties the buffer.
 */
#include "export/export_buffer.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/mem_block.h"
#include "foundation/progress.h"
#include "foundation/string_util.h"

namespace qel {
namespace {

constexpr int kTempNameTries = 100;
constexpr uint16_t kProgressEverySmall = 100;  // up to this many regions every one posts
constexpr uint16_t kProgressEvents = 50;

// One export runs at a time; the buffer lives from ExportBufferCreate to
// ExportBufferDestroy.
struct BufferState {
    // Stays locked while live is true, because buffer.data points into this block.
    MemHandleId handle = 0;
    ExportBuffer buffer{};
    bool live = false;
};
BufferState g_buffer;

// Usable bytes: data starts after the header, so the header size is taken off the capacity.
uint16_t Room(const ExportBuffer& b) {
    return static_cast<uint16_t>(b.capacity - kExportBufferHeader);
}

}  // namespace

ExportBuffer* ExportBufferGet() {
    return g_buffer.live ? &g_buffer.buffer : nullptr;
}

// Drops any earlier buffer along with its unflushed bytes, then tries the normal size and falls
// back to the small one. Only a failed allocation leads to the second try; a failed lock frees the
// block and returns at once.
Status ExportBufferCreate() {
    ExportBufferDestroy();
    for (uint16_t size : {kExportBufferBytes, kExportBufferSmallBytes}) {
        MemHandleId handle = 0;
        Status st = MemHandleAlloc(0, kMemZeroFill, size, &handle);
        if (st != kOk) {
            if (size == kExportBufferSmallBytes) {
                return st;
            }
            continue;
        }
        void* mem = nullptr;
        st = MemHandleLock(handle, size, &mem);
        if (st != kOk) {
            MemHandleFree(handle);
            return st;
        }
        g_buffer.handle = handle;
        g_buffer.buffer.capacity = size;
        g_buffer.buffer.used = 0;
        g_buffer.buffer.data = static_cast<uint8_t*>(mem) + kExportBufferHeader;
        g_buffer.live = true;
        return kOk;
    }
    return kMemOutOfMemory;
}

// Can be called repeatedly. Bytes still in the buffer are discarded, so flush first if they
// matter, and the state is reset even when freeing the block fails.
Status ExportBufferDestroy() {
    if (!g_buffer.live) {
        return kOk;
    }
    MemHandleUnlock(g_buffer.handle);
    Status st = MemHandleFree(g_buffer.handle);
    g_buffer = BufferState{};
    return st;
}

Status ExportJobFree(ExportJob* job) {
    if (job == nullptr) {
        return kOk;
    }
    // Read out first, since the job is not touched again once the block is unlocked.
    MemHandleId handle = job->own_handle;
    MemHandleUnlock(handle);
    return MemHandleFree(handle);
}

Status ExportBufferFlush(FileSlot file) {
    ExportBuffer* b = ExportBufferGet();
    if (b == nullptr) {
        return kMemOutOfMemory;
    }
    if (b->used == 0) {
        return kOk;
    }
    uint16_t used = b->used;
    // Cleared before the write, so bytes of a failed write are dropped and a later flush does not
    // send them again.
    b->used = 0;
    return FileWrite(file, b->data, used);
}

Status ExportPutBytes(FileSlot file, const void* bytes, uint16_t count) {
    ExportBuffer* b = ExportBufferGet();
    if (b == nullptr) {
        return kMemOutOfMemory;
    }
    // Flushes as soon as the new bytes would reach the room, not just exceed it. With a room of
    // 100 and 90 bytes used, 9 more are stored, while 10 more cause a flush and then go into the
    // empty buffer.
    if (static_cast<uint32_t>(b->used) + count >= Room(*b)) {
        Status st = ExportBufferFlush(file);
        if (st != kOk) {
            return st;
        }
    }
    // Too large for even an empty buffer. The test above has already flushed the older bytes, so
    // writing directly keeps the order.
    if (count >= Room(*b)) {
        return FileWrite(file, bytes, count);
    }
    if (count > 0) {
        std::memcpy(b->data + b->used, bytes, count);
        b->used = static_cast<uint16_t>(b->used + count);
    }
    return kOk;
}

Status ExportPutByte(FileSlot file, uint8_t byte) {
    return ExportPutBytes(file, &byte, 1);
}

Status ExportPutString(FileSlot file, const char* s) {
    size_t n = StringLength(s);
    Status st = kOk;
    // Strings are short; a long one goes in pieces so nothing is cut.
    while (st == kOk && n > 0) {
        // Pieces also keep the count within 16 bits: 10000 bytes go out as 4096, 4096 and 1808.
        uint16_t piece = static_cast<uint16_t>(n > 4096 ? 4096 : n);
        st = ExportPutBytes(file, s, piece);
        s += piece;
        n -= piece;
    }
    return st;
}

Status ExportPutWord(FileSlot file, uint16_t value) {
    // Low byte first whatever the host order, so 0x1234 is written as 34 12.
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return ExportPutBytes(file, b, 2);
}

Status ExportPutDword(FileSlot file, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return ExportPutBytes(file, b, 4);
}

Status ExportPutFormat(FileSlot file, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Text of up to 511 characters fits beside the terminating null; anything longer is refused
    // whole instead of being written cut.
    if (n < 0 || n >= static_cast<int>(sizeof(text))) {
        return kFileIoError;
    }
    return ExportPutBytes(file, text, static_cast<uint16_t>(n));
}

Status ExportWriteBytes(FileSlot file, const void* bytes, uint16_t count) {
    return count == 0 ? kOk : FileWrite(file, bytes, count);
}
Status ExportWriteByte(FileSlot file, uint8_t byte) {
    return ExportWriteBytes(file, &byte, 1);
}
Status ExportWriteString(FileSlot file, const char* s) {
    return ExportWriteBytes(file, s, static_cast<uint16_t>(StringLength(s)));
}
Status ExportWriteWord(FileSlot file, uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return ExportWriteBytes(file, b, 2);
}
Status ExportWriteDword(FileSlot file, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return ExportWriteBytes(file, b, 4);
}

Status ExportProgress(ExportJob* job) {
    if (job == nullptr) {
        return kOk;
    }
    job->regions_written = static_cast<uint16_t>(job->regions_written + 1);
    uint16_t count = job->regions_written;
    // Up to 100 regions, each one posts. Above that the step is at least 2, which the remainder
    // test below relies on: 500 regions give a step of 10 and events at 1, 11, 21 and so on. The
    // status of the post is returned, so a caller such as PageWrite stops when it is not kOk.
    if (job->regions_total <= kProgressEverySmall) {
        return ProgressEventPost(kProgressExportRegion, job, nullptr);
    }
    uint16_t step = static_cast<uint16_t>(job->regions_total / kProgressEvents);
    if (step != 0 && count % step == 1) {
        return ProgressEventPost(kProgressExportRegion, job, nullptr);
    }
    return kOk;
}

Status ExportFileCopy(FileSlot from, FileSlot to) {
    uint8_t block[kExportCopyBlock];
    uint32_t position = 0;
    uint32_t size = 0;
    // Copying starts at the current position of the source, not at its beginning, so the caller
    // has to place it first.
    Status st = FileTellGet(from, &position);
    if (st == kOk) {
        st = FileSizeGet(from, &size);
    }
    while (st == kOk && position < size) {
        uint32_t left = size - position;
        uint16_t n = static_cast<uint16_t>(left < kExportCopyBlock ? left : kExportCopyBlock);
        st = FileRead(from, block, n);
        if (st == kOk) {
            st = FileWrite(to, block, n);
        }
        position += n;
    }
    return st;
}

// After a Commit there is no slot or temporary name left, so this only empties the buffer.
ExportOutput::~ExportOutput() {
    Abandon();
}

Status ExportOutput::Create(const char* path) {
    static uint32_t counter = 0;
    struct stat info {};
    if (path == nullptr || path[0] == '\0' ||
        (::stat(path, &info) == 0 && !S_ISREG(info.st_mode))) {
        return kFileIoError;  // a folder or a device is never replaced
    }
    target_ = path;
    size_t slash = target_.rfind('/');
    // The temporary file sits in the target's own folder, so that the rename in Commit stays
    // within one file system. For out/a.txt the folder is out/; a path without a slash uses the
    // current directory.
    std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    Status st = kFileExistsAlready;
    // Only a name that is already taken leads to another try, with the next counter value; any
    // other error ends the loop.
    for (int tries = 0; tries < kTempNameTries && st == kFileExistsAlready; ++tries) {
        char leaf[32];
        std::snprintf(leaf, sizeof(leaf), "~vqexp%06u.tmp", counter++ % 1000000u);
        temp_ = folder + leaf;
        st = FileCreateExclusive(temp_.c_str(), &slot_);
    }
    if (st != kOk) {
        slot_ = 0;
        // Forgetting the name keeps Abandon from deleting a file this object did not create.
        temp_.clear();
    }
    return st;
}

Status ExportOutput::Commit() {
    Status st = ExportBufferFlush(slot_);
    // Closed even when the flush failed, while the earlier error is the one reported. The rename
    // happens only if both succeeded; otherwise the temporary file is removed and the target is
    // left as it was.
    Status closed = FileClose(slot_);
    slot_ = 0;
    st = st != kOk ? st : closed;
    if (st == kOk && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        st = kFileIoError;
    }
    if (st != kOk) {
        std::remove(temp_.c_str());
    }
    temp_.clear();
    return st;
}

void ExportOutput::Abandon() {
    if (slot_ != 0) {
        FileClose(slot_);
        slot_ = 0;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
    // Whatever the writer left in the buffer belonged to this file.
    if (ExportBuffer* b = ExportBufferGet()) {
        b->used = 0;
    }
}

Status ExportWorkFile::Create() {
    Release();
    // Clears the work path first, because the exclusive create below fails if a file is already
    // there.
    if (FileDelete(0, job_->work_path) != kOk) {
        return kExportWorkFileStuck;
    }
    Status st = FileCreateExclusive(job_->work_path, &slot_);
    if (st != kOk) {
        slot_ = 0;
        return st;
    }
    // The job carries a copy of the slot for code that only has the job; Release resets both.
    job_->work_slot = slot_;
    return kOk;
}

void ExportWorkFile::Release() {
    // The work file is deleted only if this object opened it, which also makes repeated calls
    // harmless.
    if (slot_ != 0) {
        FileClose(slot_);
        FileDelete(0, job_->work_path);
        slot_ = 0;
        job_->work_slot = 0;
    }
}

}  // namespace qel
