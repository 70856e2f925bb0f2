// Helpers shared by the Sondrel tests: files and trees in a temporary home.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/path_util.h"

namespace sondrel::testing {

// A folder holding only "mime", a link to the system's MIME database; tests
// add it to XDG_DATA_DIRS.
std::string MimeOnlyDataDir();

inline void WriteText(const std::string& path, const std::string& text) {
    platform::CreateFolderPath(platform::ParentFolder(path));
    std::ofstream(path, std::ios::binary) << text;
}

inline void WriteProgram(const std::string& path) {
    WriteText(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
}

// Empty files folder/<prefix>0<ext> ... folder/<prefix>(n-1)<ext>.
inline void MakeFiles(const std::string& folder, const std::string& prefix, int n,
                      const std::string& ext) {
    platform::CreateFolderPath(folder);
    for (int i = 0; i < n; ++i) {
        WriteText(folder + "/" + prefix + std::to_string(i) + ext, "");
    }
}

}  // namespace sondrel::testing
