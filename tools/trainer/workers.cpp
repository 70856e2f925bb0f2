/*
 * Runs numbered jobs in parallel across forked child processes that share a temporary directory.
 * Children coordinate only through claim files there, and report failures through error files and
 * their exit status, which the parent collects. Since each job runs in a child, changes it makes
 * to ordinary memory never reach the caller.
 */
#include "workers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace trainer {

TempDir::TempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        base = "/tmp";
    }
    std::string templ = (base / "trainer-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy. If it
    // fails, path_ stays empty and the destructor removes nothing.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) {
        path_ = buf.data();
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

bool RunJobs(int count, int processes, const std::function<bool(int, std::string*)>& job,
             const TempDir& dir, std::string* error) {
    if (count <= 0) {
        return true;
    }
    // With 3 jobs, a request for 8 processes becomes 3 and a request for 0 becomes 1.
    processes = std::max(1, std::min(processes, count));
    auto error_file = [&](int k) { return dir.File("job-" + std::to_string(k) + ".error"); };
    auto claim_file = [&](int k) { return dir.File("job-" + std::to_string(k) + ".claim"); };
    // A claim left by an earlier call on the same directory would make every child skip that job.
    for (int k = 0; k < count; ++k) {
        std::remove(claim_file(k).c_str());
    }
    // Output waiting in the parent's buffers would be written again by
    // every child.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int w = 0; w < processes; ++w) {
        pid_t pid = fork();
        if (pid < 0) {
            *error = "cannot start a worker process";
            // Children already started keep using the directory, so they are waited for before the
            // caller can remove it.
            for (pid_t c : children) {
                waitpid(c, nullptr, 0);
            }
            return false;
        }
        if (pid == 0) {
            // Jobs differ much in cost: each child takes the next job nobody
            // has claimed yet (an exclusively created claim file), so the
            // children finish together; results still go by job number.
            int status = 0;
            for (int k = 0; k < count; ++k) {
                int fd = open(claim_file(k).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (fd < 0) {
                    continue;
                }
                close(fd);
                std::string message;
                if (!job(k, &message)) {
                    std::ofstream(error_file(k)) << message;
                    status = 1;
                    break;
                }
            }
            // _exit runs no destructors and flushes no stdio buffers, hence the explicit flush.
            std::fflush(nullptr);
            _exit(status);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t c : children) {
        int status = 0;
        if (waitpid(c, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ok = false;
        }
    }
    if (ok) {
        return true;
    }
    // The lowest-numbered job with a readable error file supplies the message, whichever failed
    // first.
    for (int k = 0; k < count; ++k) {
        std::ifstream in(error_file(k));
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            *error = ss.str();
            return false;
        }
    }
    *error = "a worker process failed";
    return false;
}

}  // namespace trainer
