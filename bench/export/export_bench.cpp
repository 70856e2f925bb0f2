// Exports a dense 50-page document (two-column prose with headings and
// tables, built from rendered ground truth) in every public format and, in
// the same run, has the Debian programs that write those formats convert the
// same content: LibreOffice (where installed) the text to RTF, Word and HTML,
// AbiWord the text to RTF, ssconvert a CSV of the cells to Excel; each
// peer's time is net of its conversion of an empty file. Prints seconds,
// pages per second and our time over each peer's (below 1: we are faster).
//
//   export_bench [--pages N] [--repeats N] [--keep DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export_pages.h"
#include "page_render.h"
#include "qel.h"

// POSIX leaves this for the program to declare; Run passes it to posix_spawnp so that a peer
// starts with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The code is what QelClientExport takes and also the key that joins a peer to our time, so no two
// entries may share one.
struct Format {
    uint16_t code;
    const char* name;
    const char* extension;
};
// Codes 1, 7, 9 and 15 must stay in the table because the peers look up our time under them; for
// an absent key the map would insert 0 and print a ratio of 0.
constexpr Format kFormats[] = {
    {1, "RTF", "rtf"},         {9, "Word", "doc"},           {15, "HTML", "html"},
    {7, "Excel BIFF2", "xls"}, {4, "Lotus WK1", "wk1"},      {10, "WordPerfect 5.0", "wp5"},
    {11, "WordPerfect 5.1", "wp"}, {5, "Ami Pro", "sam"},   {2, "plain text", "txt"},
    {3, "text, line breaks", "txt"}, {14, "tab-delimited", "txt"}, {8, "column order", "txt"},
    {6, "comma-delimited", "csv"},
};

// Walks PATH folder by folder and asks access whether the program can be executed there. An unset
// PATH counts as empty and gives false; empty entries are skipped.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "" : path;
    size_t at = 0;
    // Equality is let in for a PATH that ends in a colon: with "a:" the second round starts at 2,
    // the string's size, where substr still gives an empty piece and the loop ends.
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

// Seconds of one run of the program (output thrown away); negative on failure.
double Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        // The pointers lead into the strings of args, which outlive the child's start; the cast is
        // there because posix_spawnp wants char* and not const char*.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the program's start-up is counted; main takes it out
    // again with the run on an empty file.
    auto start = Clock::now();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so any nonzero value means that there is no
    // child to wait for.
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    bool ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
}

// Gives the shortest of the runs, the one least disturbed by other load: 0.31, 0.28 and 0.30 give
// 0.28. A single failed run ends the series with -1, and so does a repeat count of 0 or less, as
// best then keeps its starting mark.
double Best(int repeats, const std::function<double()>& once) {
    double best = -1;
    for (int k = 0; k < repeats; ++k) {
        double t = once();
        if (t < 0) {
            return -1;
        }
        best = best < 0 ? t : std::min(best, t);
    }
    return best;
}

struct Peer {
    std::string name;    // what it writes, and with what
    uint16_t ours;       // our format writing the same kind of file
    std::vector<std::string> run;        // the conversion of the content
    std::vector<std::string> run_empty;  // the same conversion of an empty file
};

}  // namespace

// Builds the document once in the engine, times our exports, then the peers. The exports come
// first because the peers' ratios need their times, and the cell file for ssconvert is itself
// written by the engine.
int main(int argc, char** argv) {
    int pages = 50;
    int repeats = 3;
    std::string keep;
    // Options are read as name and value pairs: a last name without a value is ignored, and an
    // unknown name is skipped along with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--pages") pages = std::atoi(argv[i + 1]);
        else if (a == "--repeats") repeats = std::atoi(argv[i + 1]);
        else if (a == "--keep") keep = argv[i + 1];
    }
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder_name[] = "/tmp/export_bench_XXXXXX";
    if (mkdtemp(folder_name) == nullptr) {
        return 1;
    }
    fs::path folder = folder_name;
    fs::create_directories(folder / "engine");
    fs::create_directories(folder / "pictures");
    QelClient client = nullptr;
    if (QelInit(SCRIVIX_DATA_DIR, (folder / "engine").c_str()) != 0 || QelClientCreate(&client) != 0) {
        std::fprintf(stderr, "the engine does not start (data in %s)\n", SCRIVIX_DATA_DIR);
        return 1;
    }
    std::string error;
    auto fonts = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
    if (!fonts) {
        std::fprintf(stderr, "fonts: %s\n", error.c_str());
        return 1;
    }
    std::string text;
    for (int p = 0; p < pages; ++p) {
        pagerender::PageOptions options;
        // Seeds run from 1 up to the page count, so each page has its own and a rerun asks for the
        // same ones.
        options.seed = static_cast<uint64_t>(p + 1);
        options.columns = 2;
        options.size_pt = 10;
        pagerender::PageContent content;
        // Every third page is a table page, starting with the third: 50 pages make 16 table pages
        // and 34 mixed ones.
        content.sample = p % 3 == 2 ? "table" : "mixed";
        pagerender::RenderedPage page;
        if (!pagerender::RenderPage(options, content, &*fonts, &page, &error) ||
            !exportpages::AddRenderedPage(client, page, *fonts, (folder / "pictures").string(),
                                          &error)) {
            std::fprintf(stderr, "page %d: %s\n", p + 1, error.c_str());
            return 1;
        }
        // A form feed ends each page in the text that the word processors are given.
        text += exportpages::TruthText(page.truth) + "\n\f";
    }
    std::map<uint16_t, double> ours;
    std::printf("%d pages, best of %d runs\n\n", pages, repeats);
    std::printf("%-20s %10s %12s\n", "format", "seconds", "pages/s");
    for (const Format& f : kFormats) {
        // The code is part of the name because four formats share the extension txt; codes 2 and 3
        // give out.2.txt and out.3.txt.
        std::string out = (folder / (std::string("out.") + std::to_string(f.code) + "." + f.extension)).string();
        // Only the export call lies between the two clock readings, and each repeat writes to the
        // same path.
        double t = Best(repeats, [&] {
            auto start = Clock::now();
            QelStatus st = QelClientExport(client, f.code, out.c_str());
            double s = std::chrono::duration<double>(Clock::now() - start).count();
            return st == 0 ? s : -1.0;
        });
        ours[f.code] = t;
        if (t < 0) {
            std::printf("%-20s %10s\n", f.name, "failed");
        } else {
            std::printf("%-20s %10.4f %12.1f\n", f.name, t, pages / t);
        }
    }
    // The peers' inputs: the text, and the cells as our comma-delimited export writes them.
    std::string txt = (folder / "doc.txt").string();
    std::string csv = (folder / "cells.csv").string();
    std::string empty_txt = (folder / "empty.txt").string();
    std::string empty_csv = (folder / "empty.csv").string();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a peer opens it.
    std::ofstream(txt, std::ios::binary) << text;
    std::ofstream(empty_txt, std::ios::binary) << "";
    std::ofstream(empty_csv, std::ios::binary) << "";
    QelClientExport(client, 6, csv.c_str());
    std::string peer_out = (folder / "peer").string();
    fs::create_directories(peer_out);
    std::vector<Peer> peers;
    if (OnPath("soffice")) {
        for (auto [kind, code] : std::vector<std::pair<std::string, uint16_t>>{
                 {"rtf", 1}, {"doc", 9}, {"html", 15}}) {
            // A profile inside the scratch folder keeps the runs apart from the user's own
            // LibreOffice settings and from an instance that is already open.
            std::string profile = "-env:UserInstallation=file://" + (folder / "lo").string();
            peers.push_back({"LibreOffice txt to " + kind, code,
                             {"soffice", profile, "--headless", "--convert-to", kind, "--outdir", peer_out, txt},
                             {"soffice", profile, "--headless", "--convert-to", kind, "--outdir", peer_out, empty_txt}});
        }
    } else {
        std::printf("\nLibreOffice (soffice) is not installed: its conversions are left out\n");
    }
    peers.push_back({"AbiWord txt to rtf", 1,
                     {"abiword", "--to=rtf", "--to-name=" + peer_out + "/abi.rtf", txt},
                     {"abiword", "--to=rtf", "--to-name=" + peer_out + "/abi0.rtf", empty_txt}});
    peers.push_back({"ssconvert csv to xls", 7,
                     {"ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", csv, peer_out + "/cells.xls"},
                     {"ssconvert", "--export-type=Gnumeric_Excel:excel_biff8", empty_csv, peer_out + "/empty.xls"}});
    std::printf("\n%-24s %10s %10s %10s %10s\n", "peer", "peer s", "empty s", "net s", "ours/peer");
    for (const Peer& p : peers) {
        if (!OnPath(p.run[0])) {
            std::printf("%-24s not installed\n", p.name.c_str());
            continue;
        }
        double full = Best(repeats, [&] { return Run(p.run); });
        double empty = Best(repeats, [&] { return Run(p.run_empty); });
        if (full < 0 || empty < 0) {
            std::printf("%-24s failed\n", p.name.c_str());
            continue;
        }
        // Taking off the empty run leaves the conversion itself: 1.90 s less 1.50 s is 0.40 s, and
        // our 0.02 s then gives 0.05. The floor keeps the divisor above zero when the empty run
        // was as slow as the full one.
        double net = std::max(full - empty, 1e-6);
        std::printf("%-24s %10.3f %10.3f %10.3f %10.4f\n", p.name.c_str(), full, empty, net,
                    ours[p.ours] / net);
    }
    if (!keep.empty()) {
        fs::create_directories(keep);
        // The iterator does not descend, so the exports and the peers' input files are kept, while
        // the engine, pictures and peer folders are not.
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.is_regular_file()) {
                fs::copy_file(e.path(), fs::path(keep) / e.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
    QelClientDestroy(client);
    QelTerm();
    std::error_code ec;
    // The engine's temporary folder lies in here, so removal waits until QelTerm has run. With an
    // error code given, a file system error while deleting does not throw.
    fs::remove_all(folder, ec);
    return 0;
}
