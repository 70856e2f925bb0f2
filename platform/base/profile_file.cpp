/*
 * Reads and edits profile files by loading the whole file into an IniDocument on every call;
 * nothing is cached between calls. The readers query that document and fall back to defaults or
 * empty lists. The writers pass an edit to Modify, which loads, applies the edit in memory, and
 * writes the file back only when the edit reports a change.
 */
#include "platform/base/profile_file.h"

#include <limits>

namespace platform {
namespace {

// Loads the document; a missing file is an empty document.
FileStatus Load(const std::string& path, IniDocument& doc) {
    std::string text;
    FileStatus status = ReadWholeFile(path, kMaxProfileBytes, text);
    // On any failure an empty document is parsed, so readers can query it as usual; the returned
    // status is what still tells a missing file from an unreadable one.
    doc =
        IniDocument::Parse(status == FileStatus::kOk ? std::string_view(text) : std::string_view());
    return status;
}

enum class EditResult { kBad, kChanged, kUnchanged };

// Applies edit to the file; an edit that changes nothing writes nothing.
template <typename Edit>
ProfileWriteStatus Modify(const std::string& path, Edit edit) {
    IniDocument doc;
    FileStatus status = Load(path, doc);
    // A missing file may be created, but any other read failure must stop here: doc is empty then,
    // and writing it would replace the user's content.
    if (status != FileStatus::kOk && status != FileStatus::kNotFound) {
        return ProfileWriteStatus::kUnreadable;
    }
    // The edit touches only the copy in memory, so a bad name leaves the file as it was.
    EditResult result = edit(doc);
    if (result == EditResult::kBad) {
        return ProfileWriteStatus::kBadName;
    }
    if (result == EditResult::kUnchanged) {
        return ProfileWriteStatus::kOk;
    }
    return WriteFileAtomically(path, doc.Serialize()) == FileStatus::kOk
               ? ProfileWriteStatus::kOk
               : ProfileWriteStatus::kWriteFailed;
}

}  // namespace

ProfileString ReadProfileString(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view default_value,
                                size_t buffer_size) {
    ProfileString out;
    IniDocument doc;
    out.status = Load(path, doc);
    std::optional<std::string> value = doc.Get(section, key);
    out.found = value.has_value();
    out.value = out.found ? std::move(*value) : std::string(default_value);
    // One byte is kept for the NUL: a buffer of 260 leaves room for 259. Size 0 is handled apart
    // because size_t would wrap around.
    size_t room = buffer_size == 0 ? 0 : buffer_size - 1;
    // A buffer of 0 counts as truncated even when the value is empty; a buffer of 1 does so only
    // for a non-empty value.
    if (out.value.size() > room || buffer_size == 0) {
        out.value.resize(room);
        out.truncated = true;
    }
    return out;
}

int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                       int32_t default_value) {
    IniDocument doc;
    // The status is ignored, so an unreadable file gives default_value just like a missing key.
    Load(path, doc);
    std::optional<std::string> value = doc.Get(section, key);
    if (!value) {
        return default_value;
    }
    size_t i = 0;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == '-' || (*value)[i] == '+')) {
        negative = (*value)[i] == '-';
        ++i;
    }
    int64_t n = 0;
    // The cap is 2147483648, one above the int32 maximum, so that its negative is exactly the
    // int32 minimum. Holding n at the cap after each digit keeps the next n * 10 far inside int64,
    // however many digits follow.
    const int64_t cap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
        n = n * 10 + ((*value)[i] - '0');
        if (n > cap) {
            n = cap;
        }
    }
    n = negative ? -n : n;
    // Only a positive number can still be one too large: "99999999999" stops at 2147483648 and
    // ends as 2147483647.
    if (n > std::numeric_limits<int32_t>::max()) {
        n = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(n);
}

std::vector<std::string> ReadProfileSectionNames(const std::string& path) {
    IniDocument doc;
    Load(path, doc);
    return doc.SectionNames();
}

std::vector<std::string> ReadProfileKeyNames(const std::string& path, std::string_view section) {
    IniDocument doc;
    Load(path, doc);
    return doc.KeyNames(section);
}

ProfileWriteStatus WriteProfileString(const std::string& path, std::string_view section,
                                      std::string_view key, std::optional<std::string_view> value) {
    return Modify(path, [&](IniDocument& doc) {
        if (!value) {
            return doc.RemoveKey(section, key) ? EditResult::kChanged : EditResult::kUnchanged;
        }
        // Any successful Set is reported as a change, whatever value was there before, so the file
        // is written again.
        return doc.Set(section, key, *value) == IniEditStatus::kOk ? EditResult::kChanged
                                                                   : EditResult::kBad;
    });
}

ProfileWriteStatus RemoveProfileSection(const std::string& path, std::string_view section) {
    return Modify(path, [&](IniDocument& doc) {
        return doc.RemoveSection(section) ? EditResult::kChanged : EditResult::kUnchanged;
    });
}

}  // namespace platform
