// Link files (the suite's shortcuts in the docbase and desktop folders) as
// freedesktop Desktop Entry text files: Type=Link with a file:// URL for a
// folder or document, Type=Application with Exec= and Icon= for a program,
// the description in Comment=. Exec lines are built from argument lists with
// desktop-entry quoting and read back into argument lists; nothing here ever
// makes or runs a shell command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LinkType { kLink, kApplication };

struct DesktopLink {
    LinkType type = LinkType::kLink;
    std::string target;                  // absolute path: the URL's path or the program
    std::vector<std::string> arguments;  // Application: Exec arguments after the program
    std::string working_folder;          // Path=, may be empty
    std::string description;             // Comment=, may be empty
    std::string icon;                    // Icon=, may be empty
    std::string name;                    // Name=; made from the description or target when empty
};

enum class LinkStatus {
    kOk,
    kNotFound,     // no such link file
    kUnreadable,   // the file exists but cannot be read (or is too large)
    kMalformed,    // not a Desktop Entry of type Link or Application with a local target
    kInvalid,      // the link to write has an empty or relative target, or a NUL byte
    kWriteFailed,  // the file could not be written; an old file is unchanged
};

// Link files are small; anything larger is refused.
inline constexpr size_t kMaxLinkFileBytes = 64 * 1024;

// The link a program makes for target: a folder or a non-executable file gets
// Type=Link, an executable file Type=Application (icon named after it).
DesktopLink MakeLinkForTarget(const std::string& target, const std::string& description);

// Text of the Desktop Entry, or nothing for an invalid link.
std::optional<std::string> FormatDesktopLink(const DesktopLink& link);
LinkStatus ParseDesktopLink(std::string_view text, DesktopLink& out);

LinkStatus ReadLinkFile(const std::string& path, DesktopLink& out);
// Writes (replacing atomically) the link file.
LinkStatus WriteLinkFile(const std::string& path, const DesktopLink& link);
// Loads the link, changes what is given and saves it to the same file.
LinkStatus UpdateLinkFile(const std::string& path, const std::optional<std::string>& target,
                          const std::optional<std::string>& description);

// Exec= text of an argument list (program first); each argument that needs it
// is double-quoted with ", `, $ and \ escaped, and % doubled.
std::string QuoteExecArguments(const std::vector<std::string>& argv);
// The argument list of an Exec= value (string escapes already removed); field
// codes standing alone (%f, %U, ...) are dropped, %% becomes %. Nothing for an
// unterminated quote or an empty line.
std::optional<std::vector<std::string>> SplitExecArguments(std::string_view exec);

// The string escapes of Desktop Entry values (\s \n \t \r \\).
std::string EscapeDesktopValue(std::string_view value);
std::string UnescapeDesktopValue(std::string_view value);

// "file://" + the percent-encoded absolute path.
std::string FileUrlFromPath(std::string_view path);
// The path of a file:// (or file://localhost/) URL, or nothing for another
// scheme, bad escapes or an encoded NUL.
std::optional<std::string> PathFromFileUrl(std::string_view url);

}  // namespace platform
