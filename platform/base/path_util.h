// Path helpers over '/' paths held as byte strings. Containment is decided
// on whole path components, never by looking for one text inside another.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class PathCase { kExact, kIgnoreAscii };

// The path with "." components, repeated and trailing slashes removed and
// ".." resolved lexically ("/a/b/../c/" -> "/a/c"); "/" stays "/".
std::string NormalizePath(std::string_view path);

// True when both name the same path after NormalizePath.
bool PathEquals(std::string_view a, std::string_view b, PathCase c = PathCase::kExact);

// True when path is folder itself or lies anywhere below it, compared on whole
// components after NormalizePath: "/docs/old" lies in "/docs", "/docsx" does not.
bool PathIsSameOrInside(std::string_view path, std::string_view folder,
                        PathCase c = PathCase::kExact);

// The text before the last '/', "/" for a path directly under the root, and
// "" for a name without a folder.
std::string ParentFolder(std::string_view path);
// The text after the last '/' (trailing slashes ignored), or the whole path.
std::string FileNamePart(std::string_view path);
// folder + "/" + name, without doubling a slash.
std::string JoinPath(std::string_view folder, std::string_view name);

// A name a user may give a file or folder in place: not empty, not "." or
// "..", no '/' and no NUL byte. Anything else could leave the folder.
bool IsPlainFileName(std::string_view name);

// Creates every missing folder of an absolute path. Answers 0 when the whole
// path exists as folders afterwards, else the first errno met (ENOTDIR when a
// component is a file, EINVAL for a relative path).
int CreateFolderPath(const std::string& path);

bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
// Exists and is not a folder.
bool IsFile(const std::string& path);

}  // namespace platform
