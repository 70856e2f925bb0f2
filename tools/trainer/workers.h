// Parallel work as processes: the kernels keep static state and no program
// of the suite starts a thread, so jobs run in forked children that write
// their results into a private folder; the parent reads them back in job
// order, so the outcome does not depend on the number of processes.
#pragma once

#include <functional>
#include <string>

namespace trainer {

// A private folder, created exclusively, removed with its files on
// destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Runs job(k, error) for k in 0..count-1 in `processes` children, each
// taking the lowest job not yet taken. Answers false with the first failing
// job's message (in job order) when any job fails.
bool RunJobs(int count, int processes, const std::function<bool(int, std::string*)>& job,
             const TempDir& dir, std::string* error);

}  // namespace trainer
