// Times the deskew job (QelPageDeskew run to its end, image read excluded) on
// a 300 dpi letter page, clean, turned 5 degrees and turned 15 degrees in two
// columns (steep and dense: the estimate is checked on levelled copies of the
// page), and ImageMagick's
// "convert -deskew 40% +repage" on the same page files in the same run; prints the
// median of each and our time over ImageMagick's (below 1 means faster).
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

#include "qel.h"

extern char** environ;

namespace {

constexpr int kRepeats = 5;
constexpr int kStepLimit = 1000000;

using Clock = std::chrono::steady_clock;

// Runs a program with an argument list; true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds of one deskew job on a freshly read page; negative on failure.
double DeskewOnce(QelClient client, const std::string& path, int16_t* skew) {
    if (QelClientPageInsert(client, 0) != 0) {
        return -1;
    }
    QelPage page = nullptr;
    if (QelClientPageNLock(client, 0, &page) != 0 ||
        QelImageFileRead(QelPageImageGet(page), path.c_str(), 1, 0) != 0) {
        return -1;
    }
    uint16_t result[5] = {};
    auto start = Clock::now();
    QelStatus st = 0;
    for (int i = 0; i < kStepLimit && st == 0; ++i) {
        st = QelPageDeskew(page, client, result);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *skew = static_cast<int16_t>(result[0]);
    QelClientPageNUnlock(client, 0);
    QelClientPageDelete(client, 0);
    return st == QelDeskewDone ? seconds : -1;
}

double PeerOnce(const std::string& path, const std::string& out) {
    auto start = Clock::now();
    bool ok = Run({"convert", path, "-deskew", "40%", "+repage", out});
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/deskew_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = tmpl;
    std::string temp = dir + "/engine";
    std::filesystem::create_directory(temp);
    if (QelInit(DESKEW_BENCH_DATA_DIR, temp.c_str()) != 0) {
        std::fprintf(stderr, "QelInit failed (is the data folder built?)\n");
        return 1;
    }
    QelClient client = nullptr;
    if (QelClientCreate(&client) != 0) {
        return 1;
    }
    std::printf("page                       ours (s)  ImageMagick (s)  ratio  skew\n");
    int failures = 0;
    struct Page {
        const char* angle;
        const char* columns;
    };
    for (const Page& p : {Page{"0", "1"}, Page{"5", "1"}, Page{"15", "2"}}) {
        const char* angle = p.angle;
        std::string prefix = dir + "/page" + angle;
        if (!Run({DESKEW_BENCH_RENDERER, "--sample", "prose", "--skew", angle, "--columns",
                  p.columns, "-o", prefix})) {
            std::fprintf(stderr, "page renderer failed\n");
            return 1;
        }
        std::string path = prefix + ".tif";
        std::vector<double> ours;
        std::vector<double> peer;
        int16_t skew = 0;
        for (int i = 0; i < kRepeats; ++i) {
            ours.push_back(DeskewOnce(client, path, &skew));
            peer.push_back(PeerOnce(path, prefix + "-im.tif"));
        }
        if (*std::min_element(ours.begin(), ours.end()) < 0 ||
            *std::min_element(peer.begin(), peer.end()) < 0) {
            std::fprintf(stderr, "a run failed at %s degrees\n", angle);
            ++failures;
            continue;
        }
        double a = Median(ours);
        double b = Median(peer);
        std::printf("letter 300 dpi %3s deg %s col  %7.3f  %15.3f  %6.4f  %d\n", angle, p.columns, a,
                    b, a / b, skew);
    }
    QelClientDestroy(client);
    QelTerm();
    std::filesystem::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
