// Private profile files (velpa.ini, proofer.ini, a program's own profile):
// reads answer a default when the file, section or key is missing, and keep
// the caller's buffer size as a limit; writes change one key or section and
// keep the rest of the file, replacing it atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_io.h"
#include "platform/base/ini_document.h"

namespace platform {

// Profile files larger than this are refused (read as errors, never rewritten).
inline constexpr size_t kMaxProfileBytes = 4u << 20;

struct ProfileString {
    std::string value;                    // at most buffer_size - 1 bytes
    bool found = false;                   // the key was present (else value is the default)
    bool truncated = false;               // the value (or the default) did not fit the buffer
    FileStatus status = FileStatus::kOk;  // kNotFound for a missing file
};

// Reads key of section into a buffer of buffer_size bytes (one of them for the
// terminating NUL, so at most buffer_size - 1 value bytes). A buffer_size of 0
// answers an empty, truncated value.
ProfileString ReadProfileString(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                size_t buffer_size);

// The key's leading decimal number (optional sign); a key without digits reads
// as 0, a missing key as default_value; values beyond int32 are clamped.
int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                       int32_t default_value);

// Section names, or key names of one section, in file order.
std::vector<std::string> ReadProfileSectionNames(const std::string& path);
std::vector<std::string> ReadProfileKeyNames(const std::string& path, std::string_view section);

enum class ProfileWriteStatus {
    kOk,
    kBadName,      // section, key or value cannot be stored in a profile line
    kUnreadable,   // the existing file could not be read; it was left alone
    kWriteFailed,  // the new file could not be written; the old one is unchanged
};

// Sets the key (value given), removes the key (no value), and creates the file
// when it does not exist.
ProfileWriteStatus WriteProfileString(const std::string& path, std::string_view section,
                                      std::string_view key, std::optional<std::string_view> value);
// Removes a whole section.
ProfileWriteStatus RemoveProfileSection(const std::string& path, std::string_view section);

}  // namespace platform
