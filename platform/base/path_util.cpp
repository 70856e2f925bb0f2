/*
 * Lexical path handling rests on one splitter, Components, which drops empty and "." parts and
 * folds ".." without touching the disk. Normalizing joins its parts again, equality compares two
 * normalized strings, and containment and folder creation walk the parts in order. Parent, file
 * name and join work on the raw text instead, so a ".." in their input is not resolved. The
 * existence checks ask the file system through stat, which follows symbolic links.
 */
#include "platform/base/path_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "platform/base/ini_document.h"

namespace platform {
namespace {

// The returned views point into path's own storage, so the text behind path must outlive them.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    // With "<=" a trailing slash leads to one last pass at pos == size, which yields an empty part
    // and ends the loop.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        size_t end = slash == std::string_view::npos ? path.size() : slash;
        std::string_view part = path.substr(pos, end - pos);
        if (part == "..") {
            // A ".." cancels the real component before it. With none left it is dropped in an
            // absolute path but kept in a relative one: "a/../.." pushes "a", pops it, then keeps
            // "..".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (path.empty() || path.front() != '/') {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        pos = slash + 1;
    }
    return parts;
}

bool ComponentEquals(std::string_view a, std::string_view b, PathCase c) {
    return c == PathCase::kExact ? a == b : EqualsIgnoreAsciiCase(a, b);
}

}  // namespace

std::string NormalizePath(std::string_view path) {
    bool absolute = !path.empty() && path.front() == '/';
    std::string out = absolute ? "/" : "";
    for (std::string_view part : Components(path)) {
        if (!out.empty() && out.back() != '/') {
            out += '/';
        }
        out += part;
    }
    // A relative path that cancels out, such as "a/..", becomes "."; an empty input stays empty.
    return out.empty() && !path.empty() ? "." : out;
}

bool PathEquals(std::string_view a, std::string_view b, PathCase c) {
    std::string na = NormalizePath(a);
    std::string nb = NormalizePath(b);
    return c == PathCase::kExact ? na == nb : EqualsIgnoreAsciiCase(na, nb);
}

bool PathIsSameOrInside(std::string_view path, std::string_view folder, PathCase c) {
    if (path.empty() || folder.empty()) {
        return false;
    }
    bool abs_path = path.front() == '/';
    bool abs_folder = folder.front() == '/';
    if (abs_path != abs_folder) {
        return false;
    }
    auto p = Components(path);
    auto f = Components(folder);
    // The root splits into zero components, so it passes here and skips the loop, and every
    // absolute path counts as inside "/".
    if (f.size() > p.size()) {
        return false;
    }
    for (size_t i = 0; i < f.size(); ++i) {
        if (!ComponentEquals(p[i], f[i], c)) {
            return false;
        }
    }
    return true;
}

std::string ParentFolder(std::string_view path) {
    // Stops at one character so that "/" itself survives.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string FileNamePart(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') {
        out += '/';
    }
    // Leading slashes go only when there is a folder to join to; with an empty folder, "/b" stays
    // absolute.
    while (!name.empty() && name.front() == '/' && !out.empty()) {
        name.remove_prefix(1);
    }
    out += name;
    return out;
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

int CreateFolderPath(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return EINVAL;
    }
    std::string built;
    for (std::string_view part : Components(path)) {
        built += '/';
        built += part;
        // EEXIST is no failure here, since the upper folders normally exist already.
        if (::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        // EEXIST is also what mkdir reports for a plain file, so this check tells the two apart
        // before going deeper.
        if (!IsFolder(built)) {
            return ENOTDIR;
        }
    }
    return 0;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    // Anything that is not a folder counts, devices and pipes included; a dangling link does not,
    // because stat fails on it.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace platform
