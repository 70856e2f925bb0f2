// Starts a program with an argument list (never through a shell) and collects
// its exit status and output; finds peer programs on PATH.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace scrivix::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when the program could not be started or was killed
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs argv[0] (looked up on PATH) with the given arguments and waits for it;
// in working_dir when one is given (for programs that write files into their
// current folder).
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& working_dir = {});

// Full path of a program on PATH, or nothing.
std::optional<std::string> FindProgram(const std::string& name);

// For peer checks: the path of the program, or a GoogleTest skip when it is
// missing and we are not under CI (CI=true), or a failure under CI.
#define SCRIVIX_REQUIRE_PEER(var, name)                                       \
    std::string var;                                                          \
    do {                                                                      \
        auto found_ = ::scrivix::testing::FindProgram(name);                  \
        if (!found_) {                                                        \
            if (::scrivix::testing::UnderCi()) {                              \
                FAIL() << "peer program " << (name) << " is missing";         \
            }                                                                 \
            GTEST_SKIP() << "peer program " << (name) << " is not installed"; \
        }                                                                     \
        var = *found_;                                                        \
    } while (0)

bool UnderCi();

}  // namespace scrivix::testing
