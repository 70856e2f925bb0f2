// Runs an OCR program on one page the way the harness measures it: started
// with an argument list (never a shell), standard output into a file, and its
// wall time and peak resident memory (from wait4) taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace accuracy {

struct RunResult {
    bool started = false;
    int exit_code = -1;   // -1 when killed by a signal or not started
    double seconds = 0;   // wall time from start to exit
    int64_t peak_kb = 0;  // the child's maximum resident set size
};

// Runs argv (argv[0] a path) with extra environment entries "NAME=value"
// that replace those of the same name; stdout and stderr go to the files.
RunResult RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& stdout_path, const std::string& stderr_path);

// Full path of a program: name itself when it holds a '/', else searched on PATH.
std::optional<std::string> FindExecutable(const std::string& name);

}  // namespace accuracy
