// Times deskew plus locate on a one-column and a three-column 300 dpi letter
// page (pagerender's test layouts, turned 1 degree) through our runner,
// "qelrun --regions", and tesseract's layout analysis on the same page files
// in the same run: "--psm 2" (page segmentation with no recognition; the
// command line then writes no output file) and, for scale, "--psm 1 hocr"
// (segmentation with recognition). Each program runs as a whole process, so
// both sides include starting up and reading the page. Prints the median of
// each and our time over tesseract's layout-only time (below 1 means faster).
// When qelrun does not know --regions yet, our side is skipped with a note.
// Usage: locate_bench [QELRUN] (default: this build's qelrun).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRepeats = 3;

using Clock = std::chrono::steady_clock;

// Runs a program with an argument list, its output dropped, one OpenMP
// thread (tesseract would otherwise take every core); the seconds it took,
// or -1 when it did not exit with 0.
double TimedRun(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    std::string threads = "OMP_THREAD_LIMIT=1";
    env.push_back(threads.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of kRepeats runs, or -1 when any failed.
double MedianRun(const std::vector<std::string>& args) {
    std::vector<double> times;
    for (int i = 0; i < kRepeats; ++i) {
        times.push_back(TimedRun(args));
    }
    return *std::min_element(times.begin(), times.end()) < 0 ? -1 : Median(times);
}

}  // namespace

int main(int argc, char** argv) {
    // Another build's runner may be named on the command line.
    const std::string qelrun = argc > 1 ? argv[1] : LOCATE_BENCH_QELRUN;
    char tmpl[] = "/tmp/locate_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    std::printf("page           ours (s)  tesseract layout (s)  ratio  tesseract with OCR (s)\n");
    int failures = 0;
    for (const char* layout : {"one-column", "three-column"}) {
        const std::string prefix = dir + "/" + layout;
        if (TimedRun({LOCATE_BENCH_RENDERER, "--layout", layout, "--skew", "1", "-o", prefix}) <
            0) {
            std::fprintf(stderr, "page renderer failed\n");
            return 1;
        }
        const std::string page = prefix + ".tif";
        const double ours = MedianRun({qelrun, "--regions", "-o", prefix + ".vqf", page});
        const double layout_only = MedianRun({"tesseract", page, prefix + "-t2", "--psm", "2"});
        const double with_ocr =
            MedianRun({"tesseract", page, prefix + "-t1", "--psm", "1", "hocr"});
        if (layout_only < 0 || with_ocr < 0) {
            std::fprintf(stderr, "tesseract failed on %s\n", layout);
            ++failures;
            continue;
        }
        if (ours < 0) {
            std::printf("%-13s  %8s  %20.3f  %5s  %22.3f\n", layout, "-", layout_only, "-",
                        with_ocr);
            continue;
        }
        std::printf("%-13s  %8.3f  %20.3f  %5.2f  %22.3f\n", layout, ours, layout_only,
                    ours / layout_only, with_ocr);
    }
    if (TimedRun({qelrun, "--regions", "-o", dir + "/probe.vqf", dir + "/one-column.tif"}) < 0) {
        std::printf("note: qelrun does not run --regions yet; our side was skipped\n");
    }
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
