// Times the recognition of a page stage by stage, in process, through the
// public calls qelrun makes (image read, deskew, locate, recognize), on
// pagerender's one-column and two-column layouts (300 dpi letter, clean).
// The recognize job is stepped one scheduler task at a time; each step's time
// goes to the stage of the task it runs (the first task in the run queue not
// yet done), so the stages are the job's own: locate, segmentation, line
// pass, word pass, post-processing, results. Beside it, on the same page
// files in the same run: our runner as a whole process (qelrun --text -n),
// tesseract's whole run (--oem 1, one thread) and its layout analysis alone
// (--psm 2, no recognition). Each figure is the median of the repeats.
//
//   stages_bench [--program DIR] [--repeats N] [--pages DIR] [--qelrun PATH]
//                [--tesseract PATH]
// --program: the engine's program folder (vq.db, dict/general.us); default
// the build's data folder. --pages: keep the rendered pages there.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/client_record.h"
#include "api/job_codes.h"
#include "api/job_tasks.h"
#include "engine_runner.h"
#include "foundation/job_scheduler.h"
#include "foundation/task_queue.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kPicturesOff = 5;  // as qelrun -n: every region read as text

// The stage rows, in the order the job runs them.
const char* const kStageNames[] = {"image read", "deskew",         "locate",  "segmentation",
                                   "line pass",  "word pass",      "post-processing",
                                   "results",    "other (unlock)"};
constexpr int kStages = 9;
constexpr int kRead = 0, kDeskew = 1, kLocate = 2, kResults = 7, kOther = 8;

// The row of a recognize-job task by its stage number.
int StageRow(uint16_t stage) {
    switch (stage) {
        case qel::kLocateJobStage:
        case qel::kFirstPassStage:
            return kLocate;
        case qel::kSegmentJobStage:
        case qel::kSegmentStage:
            return 3;
        case qel::kLinePassJobStage:
        case qel::kLinePassStage:
            return 4;
        case qel::kWordPassJobStage:
        case qel::kWordPassStage:
            return 5;
        case qel::kPostProcJobStage:
        case qel::kPostProcStage:
            return 6;
        case qel::kRecognizeFinalStage:
            return kResults;
        default:
            return kOther;
    }
}

// The stage of the task the next scheduler step runs: the first queued task
// not yet done. The queue's nodes are only read (its cursor is the
// scheduler's).
int NextStageRow(QelClient handle) {
    qel::ClientRecord* client = qel::JobCheckedClient(handle);
    if (client == nullptr || client->scheduler == nullptr || client->scheduler->run == nullptr) {
        return kOther;
    }
    for (const qel::TaskQueueNode* n = client->scheduler->run->head; n != nullptr; n = n->next) {
        const auto* task = static_cast<const qel::JobTask*>(n->item);
        if (task == nullptr) {
            return kOther;
        }
        if ((task->flags & qel::kTaskDone) == 0) {
            return StageRow(task->stage);
        }
    }
    return kOther;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct PageTimes {
    double stage[kStages] = {};
    int steps[kStages] = {};  // engine calls (job steps) given to each stage
    size_t characters = 0;  // recognized characters, to show the page was read
    bool ok = true;
};

// One page through the engine, timed stage by stage.
PageTimes RecognizeTimed(QelClient client, const std::string& image) {
    PageTimes t;
    const uint16_t n = QelClientPageTotalGet(client);
    QelPage page = nullptr;
    if (QelClientPageInsert(client, n) != 0 || QelClientPageNLock(client, n, &page) != 0) {
        t.ok = false;
        return t;
    }
    auto start = Clock::now();
    QelStatus st = QelImageFileRead(QelPageImageGet(page), image.c_str(), 1, 0);
    auto end = Clock::now();
    t.stage[kRead] = Seconds(start, end);
    if (st != 0) {
        std::fprintf(stderr, "stages_bench: reading %s: 0x%04X\n", image.c_str(), st);
        t.ok = false;
    }
    if (t.ok) {
        start = Clock::now();
        do {
            st = QelPageDeskew(page, client, nullptr);
            ++t.steps[kDeskew];
        } while (st == 0);
        t.stage[kDeskew] = Seconds(start, Clock::now());
        t.ok = st == QelDeskewDone;
    }
    if (t.ok) {
        start = Clock::now();
        do {
            st = QelPageLocate(page, client);
            ++t.steps[kLocate];
        } while (st == 0);
        t.stage[kLocate] = Seconds(start, Clock::now());
        t.ok = st == QelLocateDone;
    }
    if (t.ok) {
        // The first call starts the job (set-up counted with locate, which
        // the job would run first on a page not yet located).
        int row = kLocate;
        do {
            start = Clock::now();
            st = QelPageRecognize(page, client);
            end = Clock::now();
            t.stage[row] += Seconds(start, end);
            ++t.steps[row];
            row = NextStageRow(client);
        } while (st == 0);
        t.ok = st == QelRecognizeDone || st == QelErrPictureClip;
    }
    if (t.ok) {
        for (uint16_t k = 0; k < QelPageRgnTotalGet(page); ++k) {
            QelRegion region = QelPageRgnNGet(page, k);
            for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
                t.characters += QelLineTextLenGet(QelRgnLineNGet(region, l));
            }
        }
    }
    if (!t.ok) {
        std::fprintf(stderr, "stages_bench: %s: the engine answered 0x%04X\n", image.c_str(), st);
    }
    start = Clock::now();
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    t.stage[kOther] += Seconds(start, Clock::now());
    return t;
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A whole process's wall time, median of the repeats; -1 when it failed.
double ProcessSeconds(const std::vector<std::string>& args, const std::string& work, int repeats,
                      int64_t* peak_kb) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto run =
            accuracy::RunMeasured(args, {"OMP_THREAD_LIMIT=1"}, work + "/out.txt", work + "/err.txt");
        if (!run.started || run.exit_code != 0) {
            return -1;
        }
        times.push_back(run.seconds);
        *peak_kb = std::max(*peak_kb, run.peak_kb);
    }
    return Median(times);
}

struct Options {
    std::string program = STAGES_BENCH_DATA_DIR;
    std::string pages;
    std::string qelrun = STAGES_BENCH_QELRUN;
    std::string tesseract = "tesseract";
    int repeats = 3;
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--program") {
            o->program = v;
        } else if (a == "--pages") {
            o->pages = v;
        } else if (a == "--qelrun") {
            o->qelrun = v;
        } else if (a == "--tesseract") {
            o->tesseract = v;
        } else if (a == "--repeats") {
            o->repeats = std::max(1, std::atoi(v.c_str()));
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

std::string Ms(double seconds) {
    char buf[32];
    if (seconds < 0) {
        return "failed";
    }
    std::snprintf(buf, sizeof buf, "%.1f", seconds * 1000);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: stages_bench [--program DIR] [--repeats N] [--pages DIR]\n"
                     "                    [--qelrun PATH] [--tesseract PATH]\n");
        return 2;
    }
    std::string work = o.pages;
    if (work.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/stages.XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            std::fprintf(stderr, "stages_bench: cannot make a private folder\n");
            return 1;
        }
        work = templ;
    }
    fs::create_directories(work);
    const std::vector<std::string> layouts = {"one-column", "two-column"};
    for (const auto& layout : layouts) {
        const auto r = accuracy::RunMeasured(
            {STAGES_BENCH_RENDERER, "--layout", layout, "--seed", "1", "-o", work + "/" + layout},
            {}, work + "/render.txt", work + "/render.err");
        if (r.exit_code != 0) {
            std::fprintf(stderr, "stages_bench: pagerender failed for %s\n", layout.c_str());
            return 1;
        }
    }

    auto start = Clock::now();
    QelStatus st = QelInit(o.program.c_str(), work.c_str());
    const double init_seconds = Seconds(start, Clock::now());
    QelClient client = nullptr;
    if (st != 0 || QelClientCreate(&client) != 0 ||
        QelClientLocatePicturesSet(client, kPicturesOff) != 0) {
        std::fprintf(stderr, "stages_bench: starting the engine (program folder %s): 0x%04X\n",
                     o.program.c_str(), st);
        return 1;
    }
    std::printf("program folder: %s\nengine start (QelInit, database loaded): %.1f ms\n",
                o.program.c_str(), init_seconds * 1000);
    std::printf("median of %d runs per page, milliseconds\n\n", o.repeats);

    std::map<std::string, std::vector<std::vector<double>>> stage_runs;  // layout -> stage -> runs
    std::map<std::string, size_t> characters;
    std::map<std::string, std::vector<int>> steps;
    bool all_ok = true;
    for (const auto& layout : layouts) {
        auto& runs = stage_runs[layout];
        runs.assign(kStages, {});
        for (int r = 0; r < o.repeats; ++r) {
            const PageTimes t = RecognizeTimed(client, work + "/" + layout + ".tif");
            all_ok = all_ok && t.ok;
            for (int s = 0; s < kStages; ++s) {
                runs[s].push_back(t.stage[s]);
            }
            characters[layout] = t.characters;
            steps[layout].assign(t.steps, t.steps + kStages);
        }
    }
    QelClientDestroy(client);
    QelTerm();

    // Peers and our whole process, on the same files.
    const auto found = accuracy::FindExecutable(o.tesseract);
    struct Whole {
        std::string name;
        std::map<std::string, double> seconds;
        int64_t peak_kb = 0;
    };
    std::vector<Whole> wholes = {{"ours: qelrun --text -n (whole process)", {}, 0},
                                 {"tesseract --oem 1 (whole process)", {}, 0},
                                 {"tesseract --psm 2 (layout only)", {}, 0}};
    for (const auto& layout : layouts) {
        const std::string image = work + "/" + layout + ".tif";
        wholes[0].seconds[layout] = ProcessSeconds(
            {o.qelrun, "--text", "-n", "-p", o.program, image}, work, o.repeats, &wholes[0].peak_kb);
        if (found) {
            wholes[1].seconds[layout] =
                ProcessSeconds({*found, image, "stdout", "--oem", "1", "-l", "eng"}, work,
                               o.repeats, &wholes[1].peak_kb);
            wholes[2].seconds[layout] =
                ProcessSeconds({*found, image, work + "/layout", "--psm", "2", "-l", "eng"}, work,
                               o.repeats, &wholes[2].peak_kb);
        }
    }

    std::printf("| stage (ours, in process)   | one-column | two-column | steps (1-col, 2-col) |\n");
    std::printf("|----------------------------|------------|------------|----------------------|\n");
    std::map<std::string, double> total;
    for (int s = 0; s < kStages; ++s) {
        std::printf("| %-26s |", kStageNames[s]);
        for (const auto& layout : layouts) {
            const double m = Median(stage_runs[layout][s]);
            total[layout] += m;
            std::printf(" %10s |", Ms(m).c_str());
        }
        std::printf(" %9d, %-10d |\n", steps[layouts[0]][static_cast<size_t>(s)],
                    steps[layouts[1]][static_cast<size_t>(s)]);
    }
    std::printf("| %-26s |", "sum of the stage medians");
    for (const auto& layout : layouts) {
        std::printf(" %10s |", Ms(total[layout]).c_str());
    }
    std::printf("\n| %-26s |", "characters recognized");
    for (const auto& layout : layouts) {
        std::printf(" %10zu |", characters[layout]);
    }
    std::printf("\n\n| whole runs, same pages                  | one-column | two-column | peak MB |\n");
    std::printf("|-----------------------------------------|------------|------------|---------|\n");
    for (const auto& w : wholes) {
        if (w.seconds.empty()) {
            std::printf("| %-39s | not available: %s not found |\n", w.name.c_str(),
                        o.tesseract.c_str());
            continue;
        }
        std::printf("| %-39s |", w.name.c_str());
        for (const auto& layout : layouts) {
            std::printf(" %10s |", Ms(w.seconds.at(layout)).c_str());
        }
        std::printf(" %7.1f |\n", w.peak_kb / 1024.0);
    }
    if (o.pages.empty()) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return all_ok ? 0 : 1;
}
