/*
 * Wraps a POSIX descriptor for regular files and moves whole blocks at explicit offsets, so the
 * descriptor's own file position plays no part. Append and CopyFileRange end up in WriteAt, which
 * asks the write hook before it touches the file. A descriptor of -1 means closed, and a
 * moved-from object is left in that state.
 */
#include "raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace markora {
namespace {

uint32_t g_write_fail_after = 0;

bool HookFails() {
    if (g_write_fail_after == 0) {
        return false;
    }
    // With n = 3 two writes pass and the third reaches 0 and fails. That 0 also switches the hook
    // off, so one setting gives one failure.
    if (--g_write_fail_after == 0) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

}  // namespace

void SetRawWriteFailAfter(uint32_t n) { g_write_fail_after = n; }

RawFile::~RawFile() { Close(); }

RawFile::RawFile(RawFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool RawFile::Open(const std::string& path, Mode mode) {
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::kRead: flags |= O_RDONLY; break;
        case Mode::kReadWrite: flags |= O_RDWR; break;
        case Mode::kCreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    }
    fd_ = ::open(path.c_str(), flags, 0600);
    if (fd_ < 0) {
        return false;
    }
    struct stat st {};
    // Opening can succeed on a directory or device, where exact reads by offset and size do not
    // apply, so only regular files are kept.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    return true;
}

void RawFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool RawFile::CloseChecked() {
    if (fd_ < 0) {
        return true;
    }
    const int rc = ::close(fd_);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit another file.
    fd_ = -1;
    return rc == 0;
}

uint64_t RawFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

bool RawFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means end of file, so a range reaching past the end fails, possibly with the buffer
        // partly filled.
        if (got <= 0) {
            return false;
        }
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool RawFile::WriteAt(uint64_t offset, const void* buffer, size_t length) {
    // Asked once per call, so the retries of a partial write count as one write, and a hooked
    // failure leaves the file untouched.
    if (HookFails()) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t put = ::pwrite(fd_, in, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        in += put;
        offset += static_cast<uint64_t>(put);
        length -= static_cast<size_t>(put);
    }
    return true;
}

bool RawFile::Append(const void* buffer, size_t length, uint64_t* where) {
    // The offset is reported before writing, so *where is set even when the write fails.
    const uint64_t end = Size();
    if (where) {
        *where = end;
    }
    return WriteAt(end, buffer, length);
}

bool RawFile::Truncate(uint64_t length) {
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool RawFile::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

// 2,500 bytes go as 1,024, 1,024 and 452, which the hook counts as three writes. After a failure
// the pieces already appended stay in the destination.
bool CopyFileRange(const RawFile& source, RawFile& destination, uint64_t offset, uint64_t length) {
    uint8_t piece[1024];
    while (length > 0) {
        const size_t n = length < sizeof piece ? static_cast<size_t>(length) : sizeof piece;
        if (!source.ReadAt(offset, piece, n) || !destination.Append(piece, n)) {
            return false;
        }
        offset += n;
        length -= n;
    }
    return true;
}

}  // namespace markora
