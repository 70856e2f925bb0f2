/*
 * Decides which directory entries count as images and derives the names of the files that go with
 * them. The path helpers only build strings, while the listing, deleting and name-testing
 * functions look at the disk at the moment of the call. A name reported as free is not reserved,
 * so the caller still has to create the file in a way that copes with it being taken meanwhile.
 */
#include "image_files.h"

#include "platform/base/path_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace markora {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool IsImageFileName(const std::string& name) {
    const std::string lower = Lower(platform::FileNamePart(name));
    return EndsWith(lower, ".vqf") || EndsWith(lower, ".tif") || EndsWith(lower, ".tiff");
}

std::vector<std::string> ListFolderImages(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (IsImageFileName(name) && platform::IsFile(platform::JoinPath(folder, name))) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir gives no fixed order. The sort compares bytes, so B.tif comes before a.tif and
    // a10.tif before a2.tif.
    std::sort(names.begin(), names.end());
    return names;
}

std::string SideFilePath(const std::string& imgtmp, const std::string& image_path) {
    return platform::JoinPath(imgtmp, platform::FileNamePart(image_path) + ".sub");
}

std::string MarkFilePath(const std::string& imgtmp, int page) {
    char name[64];
    std::snprintf(name, sizeof name, "~~mark%d.qmk", page);
    return platform::JoinPath(imgtmp, name);
}

void DeleteImgTmpFiles(const std::string& imgtmp, const std::string& suffix) {
    DIR* dir = ::opendir(imgtmp.c_str());
    if (dir == nullptr) {
        return;
    }
    // Names are collected first and deleted after the scan, so the directory does not change while
    // it is being read.
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Only the file name is lowered, so suffix must be passed in lower case.
        if (EndsWith(Lower(name), suffix)) {
            doomed.push_back(platform::JoinPath(imgtmp, name));
        }
    }
    ::closedir(dir);
    for (const std::string& path : doomed) {
        ::unlink(path.c_str());
    }
}

std::string NewScanName(const std::string& folder) {
    for (int n = 0;; ++n) {
        const std::string name = "NewScan" + std::to_string(n) + ".tif";
        struct stat st {};
        // lstat does not follow links, so a dangling symbolic link also counts as taken.
        if (::lstat(platform::JoinPath(folder, name).c_str(), &st) != 0) {
            return name;
        }
    }
}

bool TestNewFileName(const std::string& folder, const std::string& name) {
    if (!platform::IsPlainFileName(name) || name.size() > 259) {
        return false;
    }
    const std::string path = platform::JoinPath(folder, name);
    if (path.size() > 259 * 4) {
        return false;
    }
    // O_EXCL makes an existing name fail, symbolic links included, so the unlink below removes
    // only the file created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

}  // namespace markora
