// A private temporary folder (mode 0700, made by mkdtemp) that is removed with
// everything in it when the object goes out of scope.
#pragma once

#include <filesystem>
#include <string>

namespace scrivix::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of a file inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace scrivix::testing
