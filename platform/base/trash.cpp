/*
 * Moves an item to the home trash in two steps: it first claims a free name by creating the info
 * file, then moves the item to that name under files. The info file comes first so that its
 * exclusive creation settles which of several programs gets a name, and it is removed again when
 * the move fails. A rename does the move where possible, with a copy and a removal across file
 * systems.
 */
#include "platform/base/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/base/desktop_link.h"
#include "platform/base/path_util.h"
#include "platform/base/suite_folders.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The info file's Path= value: the absolute path, percent-encoded like a URL
// path (the file:// prefix left out).
std::string EncodedPath(const std::string& absolute) {
    return FileUrlFromPath(absolute).substr(7);
}

std::string DeletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

// Creates Trash/info/<name>.trashinfo exclusively, trying name, name.2,
// name.3, ...; answers the name taken, or empty.
std::string ReserveInfo(const std::string& trash, const std::string& base,
                        const std::string& text) {
    for (int n = 1; n < 10000; ++n) {
        std::string name = n == 1 ? base : base + "." + std::to_string(n);
        // An item can lie in files without an info file; taking its name would let the rename in
        // MoveItem replace it.
        if (PathExists(trash + "/files/" + name)) {
            continue;
        }
        std::string info = trash + "/info/" + name + ".trashinfo";
        int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {};
        }
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // The file is closed even after a short write, and a failing close also counts as a failed
        // write.
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(info.c_str());
            return {};
        }
        return name;
    }
    return {};
}

bool MoveItem(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    // EXDEV means that source and trash are on different file systems, the one failure that a copy
    // gets round.
    if (errno != EXDEV) {
        return false;
    }
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // A half-made copy must not stay in the trash.
        fs::remove_all(to, ec);
        return false;
    }
    fs::remove_all(from, ec);
    return !ec;
}

}  // namespace

std::string HomeTrashFolder() {
    return DataHome() + "/Trash";
}

TrashStatus MoveToTrash(const std::string& path, std::string* trashed_name) {
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone can still be trashed.
    if (::lstat(path.c_str(), &st) != 0) {
        return TrashStatus::kNotFound;
    }
    std::error_code ec;
    std::string absolute = NormalizePath(fs::absolute(path, ec).string());
    if (ec) {
        return TrashStatus::kNotFound;
    }
    const std::string trash = HomeTrashFolder();
    if (CreateFolderPath(DataHome()) != 0) {
        return TrashStatus::kNoTrash;
    }
    // The empty entry makes Trash itself first, since mkdir makes one level only.
    for (const char* sub : {"", "/files", "/info"}) {
        std::string dir = trash + sub;
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            return TrashStatus::kNoTrash;
        }
    }
    // EEXIST is also what a plain file of that name gives, so both places are checked to be
    // folders.
    if (!IsFolder(trash + "/files") || !IsFolder(trash + "/info")) {
        return TrashStatus::kNoTrash;
    }
    std::string text =
        "[Trash Info]\nPath=" + EncodedPath(absolute) + "\nDeletionDate=" + DeletionDate() + "\n";
    std::string base = FileNamePart(absolute);
    if (base.empty() || base == "/") {
        return TrashStatus::kMoveFailed;
    }
    std::string name = ReserveInfo(trash, base, text);
    if (name.empty()) {
        return TrashStatus::kInfoFailed;
    }
    if (!MoveItem(absolute, trash + "/files/" + name)) {
        std::string info = trash + "/info/" + name + ".trashinfo";
        ::unlink(info.c_str());
        return TrashStatus::kMoveFailed;
    }
    if (trashed_name != nullptr) {
        *trashed_name = name;
    }
    return TrashStatus::kOk;
}

}  // namespace platform
