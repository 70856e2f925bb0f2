// Whole-file reads with a size limit and atomic whole-file replacement: the
// new contents go to a private temporary file beside the target, which is
// flushed and renamed over it, so a failed write never loses the old file.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum class FileStatus {
    kOk,
    kNotFound,    // the file does not exist
    kTooLarge,    // larger than the reader's limit
    kReadError,   // exists but cannot be opened or read
    kWriteError,  // the temporary file could not be made, written or flushed
    kRenameError  // the finished temporary file could not replace the target
};

// Reads the whole file into out (emptied first); files above max_bytes are
// refused with kTooLarge.
FileStatus ReadWholeFile(const std::string& path, size_t max_bytes, std::string& out);

// Replaces path with contents. A symbolic link is followed so that the link
// stays; an existing file's permission bits are kept, a new file gets 0644
// (less the umask). On any failure the old file is untouched.
FileStatus WriteFileAtomically(const std::string& path, const std::string& contents);

}  // namespace platform
