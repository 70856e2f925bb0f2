// Starts a program with an argument list (posix_spawn, never a shell) and
// collects its standard output; and a private temporary folder (mkdtemp,
// mode 0700) removed with its contents when it goes out of scope.
#pragma once

#include <string>
#include <vector>

namespace layouteval {

struct ProcessResult {
    int exit_code = -1;  // -1 when the program could not be started or was killed
    std::string out;
};

// argv[0] is looked up on PATH when it holds no slash. Standard input is
// empty, standard error is dropped; extra_env ("NAME=value") is added to the
// environment.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env = {});

class PrivateDir {
  public:
    PrivateDir();  // path() is empty when no folder could be made
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace layouteval
