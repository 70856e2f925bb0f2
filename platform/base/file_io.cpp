/*
 * Reads regular files under a size limit and replaces files by way of a temporary one. A read
 * opens the file, checks its type and size on the open descriptor, and then copies it in chunks. A
 * write follows links to the real target, fills and flushes a temporary file in the same
 * directory, and renames it as the last step.
 */
#include "platform/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// Closes a descriptor on every path out of a function.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller; the -1 left behind keeps the destructor from closing it
    // again.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    // One write may take only part of the data, so the loop resumes at done. A result of zero
    // counts as failure, since retrying it could spin forever.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a write should replace: the final target of a symbolic link.
std::string ResolveTarget(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    // The hop limit ends a cycle of links. A relative link is resolved against the directory of
    // the link itself, not the working directory.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
        std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec) {
            break;
        }
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

}  // namespace

FileStatus ReadWholeFile(const std::string& path, size_t max_bytes, std::string& out) {
    out.clear();
    // Non-blocking open: a FIFO or device planted under a profile's name must
    // not hang the program; only regular files are read.
    FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileStatus::kNotFound : FileStatus::kReadError;
    }
    struct stat st {};
    // Asking the descriptor rather than the path means the checked file is the one that gets read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return FileStatus::kReadError;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        return FileStatus::kTooLarge;
    }
    std::vector<char> chunk(65536);
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.clear();
            return FileStatus::kReadError;
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read; the limit still holds.
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            out.clear();
            return FileStatus::kTooLarge;
        }
        out.append(chunk.data(), static_cast<size_t>(n));
    }
    return FileStatus::kOk;
}

FileStatus WriteFileAtomically(const std::string& path, const std::string& contents) {
    const std::string target = ResolveTarget(path);
    std::filesystem::path tp(target);
    std::string dir = tp.has_parent_path() ? tp.parent_path().string() : std::string(".");
    // rename cannot cross file systems, so the temporary file sits beside its target: a/x.ini gets
    // a/.x.ini. plus six characters that mkstemp fills in.
    std::string pattern = dir + "/." + tp.filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FdGuard fd(::mkstemp(name.data()));
    if (fd.get() < 0) {
        return FileStatus::kWriteError;
    }
    const std::string temp(name.data());
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once. A mask of 027 turns
        // 0644 into 0640.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    // mkstemp creates the file with owner-only access, hence the fchmod. Flushing before the
    // rename keeps the target name from pointing at unwritten data.
    bool ok =
        ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), contents) && ::fsync(fd.get()) == 0;
    // Closed by hand because close can report a late write error; releasing first avoids a second
    // close by the guard.
    int raw = fd.release();
    ok = (::close(raw) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return FileStatus::kWriteError;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return FileStatus::kRenameError;
    }
    return FileStatus::kOk;
}

}  // namespace platform
