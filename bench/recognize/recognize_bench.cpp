// Times the recognize job page by page on the standard corpus, in process,
// through the public calls qelrun makes (image read, deskew, locate,
// recognize; picture regions off, as qelrun -n), with the word pass split
// into its word steps, its page steps 1 and 2 (samples), 3 (re-segmentation), 4
// and 6 (fonts), 5 (point size), 7 (bold weight) and 8 (noise text and the
// adaptive re-read), and its begin and end. The job is stepped one scheduler task at a time; a
// word-pass step is given to the page step the recognizer's context names before the call
// (page_step: 0 while words are read), so the split needs no engine hook.
// Clean and degraded pages (by the degradation field of corpus.txt) are
// reported apart, each with the sample steps' counts of work (page step 1's
// trials, page step 2's walks, page step 8's retry trials and adaptive word
// trials, the image comparisons of samples) and their bounds. Beside it, on
// the same page files in the same run, page by
// page in turn: our runner as a whole process (qelrun --text -n) and
// tesseract (--oem 1, OMP_THREAD_LIMIT=1), with pages per second and ratios.
//
//   recognize_bench [--corpus DIR] [--program DIR] [--repeats N] [--limit N]
//                   [--per-page] [--qelrun PATH] [--tesseract PATH]
// --corpus: a standard corpus made by pagerender --corpus (default: made in
// a private folder); --program: the engine's program folder (vq.db,
// dict/general.us), default the build's data folder. Each page's figures
// are the medians of the repeats (default 3).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "api/client_record.h"
#include "api/job_codes.h"
#include "api/job_tasks.h"
#include "classifier/page_work_counts.h"
#include "classifier/recognition_context.h"
#include "classifier/recognizer.h"
#include "engine_runner.h"
#include "foundation/job_scheduler.h"
#include "foundation/task_queue.h"
#include "passes/page_step_switches.h"
#include "passes/page_work_bounds.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kPicturesOff = 5;               // as qelrun -n: every region read as text
constexpr uint16_t kRecognizeDegraded = 3 | 0x80;  // as qelrun --degraded
constexpr uint8_t kStepVerify = 1;
constexpr uint8_t kStepRelabel = 2;
constexpr uint8_t kStepResegment = 3;
constexpr uint8_t kStepPointSize = 5;
constexpr uint8_t kStepWeight = 7;
constexpr uint8_t kStepGarbage = 8;

// The rows, in the order the page goes through them.
enum Row {
    kRead,
    kDeskew,
    kLocate,
    kSegment,
    kLinePass,
    kWords,
    kStep1,
    kStep2,
    kStep3,
    kSteps46,
    kStep5,
    kStep7,
    kStep8,
    kWordBeginEnd,
    kPostProc,
    kResults,
    kOther,
    kRows
};
const char* const kRowNames[kRows] = {"image read",
                                      "deskew",
                                      "locate",
                                      "segmentation",
                                      "line pass",
                                      "word pass: words",
                                      "word pass: step 1 (verify)",
                                      "word pass: step 2 (relabel)",
                                      "word pass: step 3 (re-segment)",
                                      "word pass: steps 4, 6 (fonts)",
                                      "word pass: step 5 (size)",
                                      "word pass: step 7 (weight)",
                                      "word pass: step 8 (noise)",
                                      "word pass: begin, end",
                                      "post-processing",
                                      "results",
                                      "other (unlock)"};
constexpr int kWordFirst = kWords, kWordLast = kWordBeginEnd;

// The row of a word-pass step by the page step it is about to run.
int WordStepRow(uint8_t page_step) {
    switch (page_step) {
        case 0:
            return kWords;
        case kStepResegment:
            return kStep3;
        case kStepPointSize:
            return kStep5;
        case kStepWeight:
            return kStep7;
        case kStepGarbage:
            return kStep8;
        case kStepVerify:
            return kStep1;
        case kStepRelabel:
            return kStep2;
        default:
            return kSteps46;
    }
}

int TaskRow(const qel::JobTask& task) {
    switch (task.stage) {
        case qel::kLocateJobStage:
        case qel::kFirstPassStage:
            return kLocate;
        case qel::kSegmentJobStage:
        case qel::kSegmentStage:
            return kSegment;
        case qel::kLinePassJobStage:
        case qel::kLinePassStage:
            return kLinePass;
        case qel::kWordPassJobStage:
        case qel::kWordPassStage:
            if (task.function == qel::WordPassStepTask) {
                const qel::RecognitionContext* ctx = qel::RecognizerContextGet();
                return ctx != nullptr ? WordStepRow(ctx->page_step) : kWordBeginEnd;
            }
            return kWordBeginEnd;
        case qel::kPostProcJobStage:
        case qel::kPostProcStage:
            return kPostProc;
        case qel::kRecognizeFinalStage:
            return kResults;
        default:
            return kOther;
    }
}

// The row of the task the next scheduler step runs: the first queued task
// not yet done. The queue and the context are only read.
int NextRow(QelClient handle) {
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
            return TaskRow(*task);
        }
    }
    return kOther;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct PageTimes {
    double row[kRows] = {};
    int calls[kRows] = {};
    qel::PageWorkCounts work{};  // the sample steps' counts of the run
    bool ok = true;
};

// One page through the engine, timed row by row.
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
    t.row[kRead] = Seconds(start, Clock::now());
    t.ok = st == 0;
    if (t.ok) {
        start = Clock::now();
        do {
            st = QelPageDeskew(page, client, nullptr);
        } while (st == 0);
        t.row[kDeskew] = Seconds(start, Clock::now());
        t.ok = st == QelDeskewDone;
    }
    if (t.ok) {
        start = Clock::now();
        do {
            st = QelPageLocate(page, client);
        } while (st == 0);
        t.row[kLocate] = Seconds(start, Clock::now());
        t.ok = st == QelLocateDone;
    }
    if (t.ok) {
        // The first call starts the job (counted with locate).
        int row = kLocate;
        do {
            start = Clock::now();
            st = QelPageRecognize(page, client);
            t.row[row] += Seconds(start, Clock::now());
            ++t.calls[row];
            row = NextRow(client);
        } while (st == 0);
        t.ok = st == QelRecognizeDone || st == QelErrPictureClip;
        t.work = qel::PageWorkCountsGet();
    }
    if (!t.ok) {
        std::fprintf(stderr, "recognize_bench: %s: the engine answered 0x%04X\n", image.c_str(),
                     st);
    }
    start = Clock::now();
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    t.row[kOther] += Seconds(start, Clock::now());
    return t;
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Options {
    std::string corpus;
    std::string program = RECOGNIZE_BENCH_DATA_DIR;
    std::string qelrun = RECOGNIZE_BENCH_QELRUN;
    std::string qelrun_steps = RECOGNIZE_BENCH_QELRUN_STEPS;  // the runner with --steps-off
    std::string tesseract = "tesseract";
    int repeats = 3;
    size_t limit = 0;
    bool per_page = false;
    bool degraded = false;  // recognize in degraded quality (ours in process and our runner)
    std::string steps_off;  // page-step parts turned off in process (qelrun_steps --steps-off)
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--per-page") {
            o->per_page = true;
            continue;
        }
        if (a == "--degraded") {
            o->degraded = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string v = argv[++i];
        if (a == "--corpus") {
            o->corpus = v;
        } else if (a == "--program") {
            o->program = v;
        } else if (a == "--qelrun") {
            o->qelrun = v;
        } else if (a == "--tesseract") {
            o->tesseract = v;
        } else if (a == "--repeats") {
            o->repeats = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--limit") {
            o->limit = static_cast<size_t>(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--steps-off") {
            o->steps_off = v;
        } else {
            return false;
        }
    }
    return true;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

struct Page {
    std::string name;
    bool clean = true;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t s = 0;
    for (size_t c; (c = line.find('|', s)) != std::string::npos; s = c + 1) {
        fields.push_back(Trim(line.substr(s, c - s)));
    }
    fields.push_back(Trim(line.substr(s)));
    return fields;
}

// The pages of corpus.txt whose image is there. The degradation is the
// column its heading line ("# page | ... | degradation | ...") names; without
// one, the fifth, as pagerender --corpus writes it (page | family | size |
// columns | degradation ...). Measuring corpora put a set column second.
std::vector<Page> CorpusPages(const std::string& dir) {
    std::vector<Page> pages;
    std::ifstream list(dir + "/corpus.txt");
    std::string line;
    size_t degradation = 4;
    while (std::getline(list, line)) {
        const std::string t = Trim(line);
        if (t.empty()) {
            continue;
        }
        if (t[0] == '#') {
            const auto heading = Fields(t.substr(1));
            const auto at = std::find(heading.begin(), heading.end(), "degradation");
            if (!heading.empty() && heading[0] == "page" && at != heading.end()) {
                degradation = static_cast<size_t>(at - heading.begin());
            }
            continue;
        }
        const auto fields = Fields(line);
        if (fields.size() > degradation && fs::exists(dir + "/" + fields[0] + ".tif")) {
            pages.push_back({fields[0], fields[degradation] == "clean"});
        }
    }
    return pages;
}

std::string MakePrivateFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/recognize.XXXXXX";
    return mkdtemp(templ.data()) != nullptr ? templ : std::string();
}

// A whole process's wall time; -1 when it failed.
double ProcessSeconds(const std::vector<std::string>& args, const std::string& work) {
    const auto run =
        accuracy::RunMeasured(args, {"OMP_THREAD_LIMIT=1"}, work + "/out.txt", work + "/err.txt");
    return run.started && run.exit_code == 0 ? run.seconds : -1;
}

// One page's medians: the rows in process, and the whole runs.
struct PageResult {
    double row[kRows] = {};
    int calls[kRows] = {};
    qel::PageWorkCounts work{};  // the same in every repeat
    double in_process = 0;
    double qelrun = -1;
    double tesseract = -1;
    bool ok = true;
};

double WordPass(const double* row) {
    double s = 0;
    for (int r = kWordFirst; r <= kWordLast; ++r) {
        s += row[r];
    }
    return s;
}

std::string Ms(double seconds) {
    char buf[32];
    if (seconds < 0) {
        return "failed";
    }
    std::snprintf(buf, sizeof buf, "%.1f", seconds * 1000);
    return buf;
}

std::string Rate(double pages, double seconds) {
    char buf[32];
    if (seconds <= 0) {
        return "n/a";
    }
    std::snprintf(buf, sizeof buf, "%.3f", pages / seconds);
    return buf;
}

std::string Ratio(double a, double b) {
    char buf[32];
    if (a <= 0 || b <= 0) {
        return "n/a";
    }
    std::snprintf(buf, sizeof buf, "%.3f", a / b);
    return buf;
}

// One count of the sample steps with the bound it is held against (0: none).
struct WorkRow {
    const char* name;
    uint64_t count;
    uint64_t bound;
};

std::vector<WorkRow> WorkRows(const qel::PageWorkCounts& c) {
    const qel::PageWorkBounds b = qel::PageWorkBoundsOf(c);
    return {
        {"rounds (R)", c.rounds, 0},
        {"glyphs (N)", c.glyphs, 0},
        {"words", c.words, 0},
        {"samples made", c.samples_made, 0},
        {"sample places", c.places, 0},
        {"sample searches", qel::PageWorkSearchesTotal(c), 0},
        {"sample distances", qel::PageWorkDistancesTotal(c), b.distances},
        {"  in step 1", c.distances[1], 0},
        {"  in step 2", c.distances[2], 0},
        {"  in step 8", c.distances[8], 0},
        {"verify trials (1)", c.verify_trials, b.verify_trials},
        {"relabel walks (2)", c.relabel_walks, b.relabel_walks},
        {"retry trials (8)", c.retry_trials, b.retry_trials},
        {"adaptive re-reads (8)", c.adaptive_rereads, b.adaptive_rereads},
    };
}

std::string Share(uint64_t count, uint64_t bound) {
    char buf[32];
    if (bound == 0) {
        return "n/a";
    }
    std::snprintf(buf, sizeof buf, "%.2f%%",
                  100.0 * static_cast<double>(count) / static_cast<double>(bound));
    return buf;
}

// The sample steps' counts of a set: the mean and the most of a page, and
// the largest share of its bound a page used.
void PrintWorkSet(const std::vector<Page>& pages, const std::vector<PageResult>& results,
                  bool clean) {
    std::vector<double> sum;
    std::vector<uint64_t> most;
    std::vector<double> share;
    std::vector<const char*> names;
    std::vector<bool> bounded;
    int count = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (pages[p].clean != clean) {
            continue;
        }
        const auto rows = WorkRows(results[p].work);
        if (names.empty()) {
            sum.assign(rows.size(), 0);
            most.assign(rows.size(), 0);
            share.assign(rows.size(), 0);
            bounded.assign(rows.size(), false);
            for (const WorkRow& r : rows) {
                names.push_back(r.name);
            }
        }
        ++count;
        for (size_t i = 0; i < rows.size(); ++i) {
            sum[i] += static_cast<double>(rows[i].count);
            most[i] = std::max(most[i], rows[i].count);
            if (rows[i].bound != 0) {
                bounded[i] = true;
                share[i] = std::max(share[i], static_cast<double>(rows[i].count) /
                                                  static_cast<double>(rows[i].bound));
            }
        }
    }
    if (count == 0) {
        return;
    }
    std::printf("\n| sample steps' work, per page     |     mean |     most | most of bound |\n");
    std::printf("|----------------------------------|----------|----------|---------------|\n");
    for (size_t i = 0; i < names.size(); ++i) {
        char bound[32] = "";
        if (bounded[i]) {
            std::snprintf(bound, sizeof bound, "%.2f%%", 100 * share[i]);
        }
        std::printf("| %-32s | %8.0f | %8llu | %13s |\n", names[i], sum[i] / count,
                    static_cast<unsigned long long>(most[i]), bound);
    }
}

// The table of one set of pages: mean milliseconds per page by row, the share
// of the page, and pages per second against tesseract.
void PrintSet(const char* title, const std::vector<Page>& pages,
              const std::vector<PageResult>& results, bool clean, bool tesseract_found) {
    double rows[kRows] = {}, total = 0, qelrun = 0, tess = 0;
    int calls[kRows] = {};
    int count = 0, qelrun_failed = 0, tess_failed = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (pages[p].clean != clean) {
            continue;
        }
        ++count;
        for (int r = 0; r < kRows; ++r) {
            rows[r] += results[p].row[r];
            calls[r] += results[p].calls[r];
        }
        total += results[p].in_process;
        if (results[p].qelrun < 0) {
            ++qelrun_failed;
        } else {
            qelrun += results[p].qelrun;
        }
        if (results[p].tesseract < 0) {
            ++tess_failed;
        } else {
            tess += results[p].tesseract;
        }
    }
    std::printf("\n%s: %d pages\n\n", title, count);
    if (count == 0) {
        return;
    }
    std::printf("| row (ours, in process)          | ms/page | share  | steps |\n");
    std::printf("|---------------------------------|---------|--------|-------|\n");
    for (int r = 0; r < kRows; ++r) {
        std::printf("| %-31s | %7s | %5.1f%% | %5d |\n", kRowNames[r], Ms(rows[r] / count).c_str(),
                    total > 0 ? 100 * rows[r] / total : 0, calls[r]);
        if (r == kWordLast) {
            std::printf("| %-31s | %7s | %5.1f%% |       |\n", "word pass, all",
                        Ms(WordPass(rows) / count).c_str(),
                        total > 0 ? 100 * WordPass(rows) / total : 0);
        }
    }
    std::printf("| %-31s | %7s | 100.0%% |       |\n", "page, in process",
                Ms(total / count).c_str());
    const int qelrun_pages = count - qelrun_failed, tess_pages = count - tess_failed;
    std::printf("\n| pages/s                          | %-9s |\n", "");
    std::printf("|----------------------------------|-----------|\n");
    std::printf("| ours, in process (read..results) | %9s |\n", Rate(count, total).c_str());
    std::printf("| ours, qelrun --text -n process   | %9s |%s\n",
                Rate(qelrun_pages, qelrun).c_str(),
                qelrun_failed ? (" " + std::to_string(qelrun_failed) + " failed").c_str() : "");
    if (tesseract_found) {
        std::printf("| tesseract --oem 1, one thread    | %9s |%s\n",
                    Rate(tess_pages, tess).c_str(),
                    tess_failed ? (" " + std::to_string(tess_failed) + " failed").c_str() : "");
        const double ours_rate = qelrun > 0 ? qelrun_pages / qelrun : 0;
        const double tess_rate = tess > 0 ? tess_pages / tess : 0;
        std::printf("| ratio qelrun / tesseract         | %9s |\n",
                    Ratio(ours_rate, tess_rate).c_str());
        std::printf("| ratio in process / tesseract     | %9s |\n",
                    Ratio(total > 0 ? count / total : 0, tess_rate).c_str());
    } else {
        std::printf("| tesseract                        | not found |\n");
    }
    PrintWorkSet(pages, results, clean);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: recognize_bench [--corpus DIR] [--program DIR] [--repeats N]\n"
                     "                       [--limit N] [--per-page] [--qelrun PATH]\n"
                     "                       [--tesseract PATH] [--degraded] [--steps-off LIST]\n");
        return 2;
    }
    const std::string work = MakePrivateFolder();
    if (work.empty()) {
        std::fprintf(stderr, "recognize_bench: cannot make a private folder\n");
        return 1;
    }
    if (o.corpus.empty()) {
        o.corpus = work + "/corpus";
        fs::create_directories(o.corpus);
        const auto r = accuracy::RunMeasured({RECOGNIZE_BENCH_RENDERER, "--corpus", o.corpus}, {},
                                             work + "/render.txt", work + "/render.err");
        if (r.exit_code != 0) {
            std::fprintf(stderr, "recognize_bench: pagerender --corpus failed\n");
            return 1;
        }
    }
    auto pages = CorpusPages(o.corpus);
    if (o.limit > 0 && pages.size() > o.limit) {
        pages.resize(o.limit);
    }
    if (pages.empty()) {
        std::fprintf(stderr, "recognize_bench: no pages listed in %s/corpus.txt\n",
                     o.corpus.c_str());
        return 2;
    }

    QelStatus st = QelInit(o.program.c_str(), work.c_str());
    QelClient client = nullptr;
    if (st != 0 || QelClientCreate(&client) != 0 ||
        QelClientLocatePicturesSet(client, kPicturesOff) != 0 ||
        (o.degraded && QelClientRecognizeMethodSet(client, kRecognizeDegraded) != 0)) {
        std::fprintf(stderr, "recognize_bench: starting the engine (program folder %s): 0x%04X\n",
                     o.program.c_str(), st);
        return 1;
    }
    if (!o.steps_off.empty()) {
        qel::PageStepSwitches switches = qel::PageStepSwitchesGet();
        if (!qel::PageStepSwitchesOff(o.steps_off.c_str(), &switches)) {
            std::fprintf(stderr, "recognize_bench: unknown page step in %s\n", o.steps_off.c_str());
            return 2;
        }
        qel::PageStepSwitchesSet(switches);
    }
    // With parts of the page steps off, the runner is the build of qelrun
    // that reads the same switch, so both timings leave out the same work.
    const std::string& program = o.steps_off.empty() ? o.qelrun : o.qelrun_steps;
    std::vector<std::string> runner = {program, "--text", "-n", "-p", o.program};
    if (o.degraded) {
        runner.push_back("--degraded");
    }
    if (!o.steps_off.empty()) {
        runner.insert(runner.end(), {"--steps-off", o.steps_off});
    }
    const auto tesseract = accuracy::FindExecutable(o.tesseract);
    std::vector<PageResult> results(pages.size());
    bool all_ok = true;
    // Page by page, every run of ours and of the peers in turn, so a change in
    // the machine's load falls on all of them alike.
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string image = o.corpus + "/" + pages[p].name + ".tif";
        std::vector<std::vector<double>> rows(kRows);
        std::vector<double> whole, qelrun, tess;
        PageResult& r = results[p];
        for (int rep = 0; rep < o.repeats; ++rep) {
            const PageTimes t = RecognizeTimed(client, image);
            r.ok = r.ok && t.ok;
            double sum = 0;
            for (int k = 0; k < kRows; ++k) {
                rows[k].push_back(t.row[k]);
                sum += t.row[k];
                r.calls[k] = t.calls[k];
            }
            r.work = t.work;
            whole.push_back(sum);
            std::vector<std::string> run = runner;
            run.push_back(image);
            qelrun.push_back(ProcessSeconds(run, work));
            if (tesseract) {
                tess.push_back(
                    ProcessSeconds({*tesseract, image, "stdout", "--oem", "1", "-l", "eng"}, work));
            }
        }
        for (int k = 0; k < kRows; ++k) {
            r.row[k] = Median(rows[k]);
        }
        r.in_process = Median(whole);
        r.qelrun = *std::min_element(qelrun.begin(), qelrun.end()) < 0 ? -1 : Median(qelrun);
        r.tesseract =
            tess.empty() || *std::min_element(tess.begin(), tess.end()) < 0 ? -1 : Median(tess);
        all_ok = all_ok && r.ok;
    }
    QelClientDestroy(client);
    QelTerm();

    std::printf("corpus: %s (%zu pages)\nprogram folder: %s\n", o.corpus.c_str(), pages.size(),
                o.program.c_str());
    std::printf(
        "medians of %d runs per page; in-process rows are the recognize job's scheduler\n"
        "steps by the task they run; word-pass page steps by the context's page_step\n",
        o.repeats);
    PrintSet("clean pages", pages, results, true, tesseract.has_value());
    PrintSet("degraded pages", pages, results, false, tesseract.has_value());
    if (o.per_page) {
        std::printf(
            "\nper page, ms: in process | word pass | step 5 | step 7 | step 8 | qelrun | "
            "tesseract\n");
        for (size_t p = 0; p < pages.size(); ++p) {
            const PageResult& r = results[p];
            std::printf("  %-10s %-8s %8s %8s %8s %8s %8s %8s %8s%s\n", pages[p].name.c_str(),
                        pages[p].clean ? "clean" : "degraded", Ms(r.in_process).c_str(),
                        Ms(WordPass(r.row)).c_str(), Ms(r.row[kStep5]).c_str(),
                        Ms(r.row[kStep7]).c_str(), Ms(r.row[kStep8]).c_str(), Ms(r.qelrun).c_str(),
                        tesseract ? Ms(r.tesseract).c_str() : "n/a", r.ok ? "" : "  FAILED");
        }
        std::printf(
            "\nper page, the sample steps: ms of steps 1, 2, 8; then each count "
            "(bound)\n");
        for (size_t p = 0; p < pages.size(); ++p) {
            const PageResult& r = results[p];
            std::printf("  %-10s step 1 %s ms, step 2 %s ms, step 8 %s ms\n", pages[p].name.c_str(),
                        Ms(r.row[kStep1]).c_str(), Ms(r.row[kStep2]).c_str(),
                        Ms(r.row[kStep8]).c_str());
            std::string line;
            for (const WorkRow& w : WorkRows(r.work)) {
                line += std::string("    ") + w.name + " " + std::to_string(w.count);
                if (w.bound != 0) {
                    line += " (" + std::to_string(w.bound) + ", " + Share(w.count, w.bound) + ")";
                }
                line += "\n";
            }
            std::printf("%s", line.c_str());
        }
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return all_ok ? 0 : 1;
}
