// ocr_bench: OCRs one corpus of rendered pages (PAGE.tif with its truth
// PAGE.txt) with our command-line runner, tesseract and ocrad, in the same run
// on the same pages, and prints per engine the ISRI character and word
// accuracy, pages per second and peak memory, and our ratios to each peer.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_report.h"
#include "cp1252.h"
#include "engine_runner.h"
#include "isri_measures.h"
#include "line_truth.h"
#include "tiff_io.h"

namespace {

namespace fs = std::filesystem;
using accuracy::EngineResult;

// The engine ids double as option names: ParseArgs cuts them out of --ours, --ours2 and their
// label options to use as map keys, so an id and its options must change together.
constexpr const char* kOurs = "ours";
// A second build of ours (before and after a change), run like the first.
constexpr const char* kOurs2 = "ours2";
// Our command-line runner, in text mode: looked for on PATH, then in the
// build tree.
constexpr const char* kOurRunner = "qelrun";

// One program to measure. MakeEngine fills it in, and main may still empty the program when a
// check fails; from then on an empty program is what marks the engine as reported but not run.
// args builds the complete command line, program first.
struct Engine {
    std::string id;       // ours, ours2, tesseract or ocrad
    std::string name;     // the label in the tables and the folder of its outputs
    std::string program;  // resolved path; empty when missing
    std::string missing;  // why it cannot run, when that is not a missing program
    bool wants_pbm = false;
    std::vector<std::string> env;
    std::vector<std::string> extra;  // our runner's options, between --text and the image
    std::vector<std::string> (*args)(const Engine& e, const std::string& image);
};

// The extra options keep their order and stand before the image, so an option and its value given
// as two --ours-arg entries stay together.
std::vector<std::string> OurArgs(const Engine& e, const std::string& image) {
    std::vector<std::string> args = {e.program, "--text"};
    args.insert(args.end(), e.extra.begin(), e.extra.end());
    args.push_back(image);
    return args;
}
// Writes to standard output, so the text can be captured like that of the other engines.
std::vector<std::string> TesseractArgs(const Engine& e, const std::string& image) {
    return {e.program, image, "stdout", "--oem", "1", "-l", "eng"};
}
// UTF-8 output is asked for because RunPage decodes every engine's text as UTF-8.
std::vector<std::string> OcradArgs(const Engine& e, const std::string& image) {
    return {e.program, "-F", "utf8", "-l", image};
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* kUsage =
    "usage: ocr_bench --corpus DIR [--engines ours,tesseract,ocrad] [--ours PROGRAM]\n"
    "                 [--tesseract PROGRAM] [--ocrad PROGRAM] [--keep DIR] [--limit N]\n"
    "                 [--per-page] [--ours-arg ARG]... [--group-by FIELD[,FIELD...]]\n"
    "                 [--table-forms] [--ours-label LABEL]\n"
    "                 [--ours2 PROGRAM [--ours2-arg ARG]... [--ours2-label LABEL]]\n"
    "Each page is DIR/NAME.tif with its ground truth DIR/NAME.txt (as pagerender writes them).\n"
    "Our runner is called as PROGRAM --text [ARG...] IMAGE and prints the text; default:\n"
    "qelrun on PATH or in the build tree; each --ours-arg adds one ARG (e.g. -n, or -p and a\n"
    "program folder holding the vq.db to measure). tesseract runs with --oem 1 on one thread,\n"
    "ocrad on a PBM copy. --group-by adds a table per group of pages: the groups are the\n"
    "named fields (0 = page name) of DIR/corpus.txt, whose lines are 'page | field | ...'.\n"
    "--table-forms measures against the truth written as the engine's character table can\n"
    "write it: curly quotes straight, an en dash as -, an em dash as --, an ellipsis as ...\n"
    "--ours2 runs a second runner of ours (another build) the same way, with its own\n"
    "--ours2-arg list, beside the first: both are compared with the peers and with each other.\n"
    "Labels (default ours, ours2) are letters, digits and . _ + -, at most 20.\n";

// The settings of one run, with the defaults used when an option is absent. Programs and labels
// are keyed by engine id.
struct Options {
    std::string corpus;
    std::vector<std::string> engines = {kOurs, "tesseract", "ocrad"};
    std::map<std::string, std::string> programs;
    std::string keep;
    size_t limit = 0;
    bool per_page = false;
    bool table_forms = false;
    std::vector<std::string> ours_args;
    std::vector<std::string> ours2_args;
    std::map<std::string, std::string> labels;  // engine id -> label
    std::vector<size_t> group_fields;

    // An engine without a label of its own goes by its id.
    std::string Label(const std::string& id) const { return labels.count(id) ? labels.at(id) : id; }
};

// Empty parts are kept, so "a,,b" gives three and an empty string gives one. The result therefore
// has at least one element, which PageGroups relies on when it takes the first field.
std::vector<std::string> SplitList(const std::string& v, char sep) {
    std::vector<std::string> parts;
    size_t s = 0;
    while (s <= v.size()) {
        const size_t c = v.find(sep, s);
        parts.push_back(v.substr(s, c == std::string::npos ? std::string::npos : c - s));
        if (c == std::string::npos) {
            break;
        }
        s = c + 1;
    }
    return parts;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool IsOurs(const std::string& id) {
    return id == kOurs || id == kOurs2;
}

// A label names a table row and a folder of outputs: plain characters only,
// and no two engines share one.
bool LabelsValid(const Options& o) {
    // All known engines are checked, not just those in this run, so --ours-label tesseract is
    // refused even when tesseract is not asked for.
    std::vector<std::string> seen;
    for (const char* id : {kOurs, kOurs2, "tesseract", "ocrad"}) {
        const std::string label = o.Label(id);
        // "pbm" is taken by the folder of converted images in the same place, and the dot names
        // would lead to the work folder itself or its parent.
        if (label.empty() || label.size() > 20 || label == "." || label == ".." || label == "pbm" ||
            std::find(seen.begin(), seen.end(), label) != seen.end()) {
            return false;
        }
        for (char c : label) {
            // The cast is needed because isalnum is undefined for negative char values other than
            // EOF.
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '+' &&
                c != '-') {
                return false;
            }
        }
        seen.push_back(label);
    }
    return true;
}

// Returns false for anything that should print the usage text. A single-valued option given twice
// keeps its last value, while the --ours-arg, --ours2-arg and --group-by lists grow.
bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--per-page") {
            o->per_page = true;
            continue;
        }
        if (a == "--table-forms") {
            o->table_forms = true;
            continue;
        }
        // The options without a value are handled above, so whatever is left needs one more
        // argument.
        if (i + 1 >= argc) {
            return false;
        }
        // Taken as it stands even when it begins with a dash, which is how --ours-arg -n passes -n
        // on.
        const std::string v = argv[++i];
        if (a == "--corpus") {
            o->corpus = v;
        } else if (a == "--engines") {
            o->engines = SplitList(v, ',');
        } else if (a == "--ours-arg") {
            o->ours_args.push_back(v);
        } else if (a == "--ours2-arg") {
            o->ours2_args.push_back(v);
        } else if (a == "--ours-label" || a == "--ours2-label") {
            // Drops the leading two dashes and the trailing "-label", 8 characters together:
            // "--ours2-label" has 13 and leaves the 5 of "ours2".
            o->labels[a.substr(2, a.size() - 8)] = v;
        } else if (a == "--group-by") {
            for (const auto& f : SplitList(v, ',')) {
                char* end = nullptr;
                const unsigned long n = std::strtoul(f.c_str(), &end, 10);
                // The whole field must be a number: "2x" stops at the x and is refused.
                if (f.empty() || end == nullptr || *end != '\0' || n > 64) {
                    return false;
                }
                o->group_fields.push_back(n);
            }
        } else if (a == "--ours" || a == "--ours2" || a == "--tesseract" || a == "--ocrad") {
            o->programs[a.substr(2)] = v;
        } else if (a == "--keep") {
            o->keep = v;
        } else if (a == "--limit") {
            // Text without leading digits gives 0, which means no limit.
            o->limit = static_cast<size_t>(std::strtoul(v.c_str(), nullptr, 10));
        } else {
            return false;
        }
    }
    // A second runner named on its own joins the run beside the first.
    if (o->programs.count(kOurs2) &&
        std::find(o->engines.begin(), o->engines.end(), kOurs2) == o->engines.end()) {
        const auto first = std::find(o->engines.begin(), o->engines.end(), kOurs);
        // With the default list the order becomes ours, ours2, tesseract, ocrad. When ours is not
        // in the list, ours2 goes to the front.
        o->engines.insert(first == o->engines.end() ? o->engines.begin() : first + 1, kOurs2);
    }
    // Labels are checked last, because whether two of them clash is known only after all options
    // are read.
    return !o->corpus.empty() && LabelsValid(*o);
}

// A page counts only when image and truth are both there. A folder that cannot be opened gives an
// empty list, which main reports as having no pages.
std::vector<std::string> CorpusPages(const std::string& dir) {
    std::vector<std::string> pages;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const fs::path p = entry.path();
        // Works on a copy of the path, because replace_extension changes the path it is called on.
        if (p.extension() == ".tif" && fs::exists(fs::path(p).replace_extension(".txt"))) {
            pages.push_back(p.stem().string());
        }
    }
    // Directory order is unspecified; sorting makes --limit choose the same pages on every run and
    // fixes the order of the reports.
    std::sort(pages.begin(), pages.end());
    return pages;
}

// asked is the program given on the command line, empty when the default was looked for.
std::string MissingNote(const std::string& id, const std::string& asked) {
    if (IsOurs(id)) {
        return "our command-line runner (" + (asked.empty() ? std::string(kOurRunner) : asked) +
               ") was not found";
    }
    return (asked.empty() ? id : asked) + " is not installed";
}

// Ties an engine id to its way of being called and looks up its program. The caller must have
// refused unknown ids, since args is set only for the known ones.
Engine MakeEngine(const std::string& name, const Options& o) {
    Engine e;
    e.id = name;
    e.name = o.Label(name);
    const auto asked = o.programs.count(name) ? o.programs.at(name) : std::string();
    std::optional<std::string> found;
    if (IsOurs(name)) {
        e.args = OurArgs;
        e.extra = name == kOurs ? o.ours_args : o.ours2_args;
        found = accuracy::FindExecutable(asked.empty() ? kOurRunner : asked);
        // The build tree is tried only when no program was named; a named one that is missing must
        // not be replaced silently by another build.
        if (!found && asked.empty()) {
            found = accuracy::FindExecutable(OCR_BENCH_BUILD_DIR "/tools/qelrun/qelrun");
        }
    } else if (name == "tesseract") {
        e.args = TesseractArgs;
        // Holds OpenMP to one thread, so the times are those of a single-threaded run.
        e.env = {"OMP_THREAD_LIMIT=1"};
        found = accuracy::FindExecutable(asked.empty() ? name : asked);
    } else if (name == "ocrad") {
        e.args = OcradArgs;
        e.wants_pbm = true;
        found = accuracy::FindExecutable(asked.empty() ? name : asked);
    }
    e.program = found.value_or("");
    return e;
}

// tesseract without its English model fails on every page; say so instead.
bool TesseractHasEnglish(const std::string& program, const std::string& work) {
    const std::string out = work + "/tesseract-langs.txt";
    const auto run = accuracy::RunMeasured({program, "--list-langs"}, {}, out, out + ".err");
    // Both streams are searched, so it does not matter which of them the list is printed to.
    const std::string langs = ReadFile(out) + ReadFile(out + ".err");
    // The line break in front ties the match to the start of a line, so a name with "eng" further
    // in does not count.
    return run.exit_code == 0 && langs.find("\neng") != std::string::npos;
}

// One engine's result on one page, kept for the per-group tables.
struct PageResult {
    accuracy::CharCount chars;
    accuracy::WordCount words;
    double seconds = 0;
    int64_t peak_kb = 0;
    bool failed = false;
};

// The note records the program with its extra options, so a report shows which build and settings
// gave the figures. The folder carries the label, which is one reason labels must differ.
EngineResult StartResult(const Engine& e, const std::string& work) {
    EngineResult r;
    r.name = e.name;
    r.available = true;
    r.note = e.program;
    for (const auto& arg : e.extra) {
        r.note += " " + arg;
    }
    fs::create_directories(work + "/" + e.name);
    return r;
}

// One engine on one page, added to its result.
void RunPage(const Engine& e, const Options& o, const std::string& page, const std::string& work,
             EngineResult* r, std::string* per_page, std::vector<PageResult>* page_results) {
    // Text and error output go to the engine's own folder under the page's name, where --keep
    // leaves them for inspection.
    const std::string out_dir = work + "/" + e.name;
    const std::string image =
        e.wants_pbm ? work + "/pbm/" + page + ".pbm" : o.corpus + "/" + page + ".tif";
    const std::string out = out_dir + "/" + page + ".txt";
    const auto run =
        accuracy::RunMeasured(e.args(e, image), e.env, out, out_dir + "/" + page + ".err");
    std::string text = ReadFile(out);
    // A failed page stays in the score with empty text, whatever was written before the failure.
    // For a truth of "abc" that means 4 errors in 4 characters, so an engine cannot gain by
    // failing on hard pages.
    if (!run.started || run.exit_code != 0) {
        ++r->failures;
        text.clear();
    }
    std::u32string truth = pagerender::DecodeUtf8(ReadFile(o.corpus + "/" + page + ".txt"));
    // Only the truth is rewritten; the engine's output is scored as it came.
    if (o.table_forms) {
        truth = accuracy::TableForms(truth);
    }
    const std::u32string ocr = pagerender::DecodeUtf8(text);
    const auto chars = accuracy::ScoreCharacters(truth, ocr);
    const auto words = accuracy::ScoreWords(truth, ocr);
    r->score.Add(chars, words);
    // One entry per page, failed or not, so that the position here equals the page's position in
    // the list. GroupReports depends on that.
    page_results->push_back(
        {chars, words, run.seconds, run.peak_kb, !run.started || run.exit_code != 0});
    char line[320];
    std::snprintf(line, sizeof line,
                  "  %-12s %-10s char %7.2f%% (n=%lld e=%lld)  word %7.2f%% (w=%lld f=%lld)  "
                  "%.2f s%s\n",
                  page.c_str(), e.name.c_str(), 100 * accuracy::CharacterAccuracy(chars),
                  static_cast<long long>(chars.characters), static_cast<long long>(chars.errors),
                  100 * accuracy::WordAccuracy(words), static_cast<long long>(words.words),
                  static_cast<long long>(words.found), run.seconds,
                  run.exit_code == 0 ? "" : "  FAILED");
    *per_page += line;
    r->seconds += run.seconds;
    // Times add up over the pages, but the memory figure is the highest single page, since each
    // page is a process of its own.
    r->peak_kb = std::max(r->peak_kb, run.peak_kb);
    ++r->pages;
}

// Each page's group: the chosen fields of its line in DIR/corpus.txt, joined by
// " / "; a page the list does not name is in the group "(unlisted)".
std::vector<std::string> PageGroups(const Options& o, const std::vector<std::string>& pages) {
    // Rows are found by their first field, the page name; when a page is listed twice, the later
    // line counts. Without a corpus.txt there are no rows and every page is unlisted.
    std::map<std::string, std::vector<std::string>> rows;
    std::ifstream list(o.corpus + "/corpus.txt");
    std::string line;
    while (std::getline(list, line)) {
        if (Trim(line).empty() || Trim(line)[0] == '#') {
            continue;
        }
        std::vector<std::string> fields = SplitList(line, '|');
        for (auto& f : fields) {
            f = Trim(f);
        }
        rows[fields[0]] = fields;
    }
    std::vector<std::string> groups;
    for (const auto& page : pages) {
        const auto row = rows.find(page);
        std::string group;
        for (size_t f : o.group_fields) {
            if (!group.empty()) {
                group += " / ";
            }
            // Decided field by field: for the line "p1 | news | 300", fields 1,2 give "news /
            // 300", while 1,5 give "news / (unlisted)".
            group += row == rows.end() || f >= row->second.size() ? std::string("(unlisted)")
                                                                  : row->second[f];
        }
        groups.push_back(group);
    }
    return groups;
}

// The second runner's label when it runs, for its own ratios to the peers.
std::string SecondLabel(const Options& o) {
    // An empty label stands for a run without a second runner.
    return std::find(o.engines.begin(), o.engines.end(), kOurs2) != o.engines.end()
               ? o.Label(kOurs2)
               : std::string();
}

// The table of every group, in order of first appearance.
std::string GroupReports(const Options& o, const std::vector<std::string>& groups,
                         const std::vector<EngineResult>& results,
                         const std::vector<std::vector<PageResult>>& page_results) {
    // Kept as a list rather than a set, because a set would sort the groups by name.
    std::vector<std::string> order;
    for (const auto& g : groups) {
        if (std::find(order.begin(), order.end(), g) == order.end()) {
            order.push_back(g);
        }
    }
    std::string out;
    for (const auto& g : order) {
        std::vector<EngineResult> subset;
        for (size_t e = 0; e < results.size(); ++e) {
            // Starts from a copy to keep the name, note and availability, then clears every total
            // so that only this group's pages are added back in.
            EngineResult r = results[e];
            if (r.available) {
                r.pages = 0, r.failures = 0, r.score = {}, r.seconds = 0, r.peak_kb = 0;
                // Page p has the same index in groups and in the engine's results.
                for (size_t p = 0; p < groups.size() && p < page_results[e].size(); ++p) {
                    if (groups[p] != g) {
                        continue;
                    }
                    const PageResult& pr = page_results[e][p];
                    r.score.Add(pr.chars, pr.words);
                    r.seconds += pr.seconds;
                    r.peak_kb = std::max(r.peak_kb, pr.peak_kb);
                    r.failures += pr.failed ? 1 : 0;
                    ++r.pages;
                }
            }
            // Engines that did not run are passed on as well, so each group's table has the same
            // rows as the main one.
            subset.push_back(r);
        }
        out += "\ngroup " + accuracy::FormatReport(g, subset, o.Label(kOurs), SecondLabel(o));
    }
    return out;
}

// Converts all pages before anything is timed, so the conversion does not count against the engine
// that needs it. The first failure ends it with false, and main then runs no engine at all.
bool MakePbms(const Options& o, const std::vector<std::string>& pages, const std::string& work) {
    fs::create_directories(work + "/pbm");
    for (const auto& page : pages) {
        pagerender::Bitmap image;
        std::string error;
        if (!pagerender::ReadTiff(o.corpus + "/" + page + ".tif", &image, &error) ||
            !pagerender::WritePbm(work + "/pbm/" + page + ".pbm", image, &error)) {
            std::fprintf(stderr, "ocr_bench: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// Exits with 2 when the arguments, the corpus or the work folder prevent a start, with 1 when no
// engine ran, and with 0 otherwise, even if some pages failed.
int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    auto pages = CorpusPages(o.corpus);
    // Cuts the sorted list, so the limit keeps the first pages by name.
    if (o.limit > 0 && pages.size() > o.limit) {
        pages.resize(o.limit);
    }
    if (pages.empty()) {
        std::fprintf(stderr, "ocr_bench: no pages (NAME.tif with NAME.txt) in %s\n",
                     o.corpus.c_str());
        return 2;
    }
    std::string work = o.keep;
    if (work.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/ocr_bench.XXXXXX";
        // mkdtemp replaces the X characters in the buffer with the name it chose, so it needs
        // writable memory, and templ holds the real path only afterwards.
        if (mkdtemp(templ.data()) == nullptr) {
            std::fprintf(stderr, "ocr_bench: cannot make a private folder\n");
            return 2;
        }
        work = templ;
    }
    std::error_code made;
    fs::create_directories(work, made);
    std::vector<Engine> engines;
    for (const auto& name : o.engines) {
        // Refused before MakeEngine, which would leave an unknown engine without a function to
        // build its arguments.
        if (!IsOurs(name) && name != "tesseract" && name != "ocrad") {
            std::fprintf(stderr, "ocr_bench: unknown engine %s\n", name.c_str());
            return 2;
        }
        engines.push_back(MakeEngine(name, o));
    }
    // Done here and not in MakeEngine because the check writes its output to the work folder.
    // Clearing the program sends the engine down the same path as one that was not found.
    for (auto& e : engines) {
        if (e.id == "tesseract" && !e.program.empty() && !TesseractHasEnglish(e.program, work)) {
            e.missing = "tesseract has no English model (tesseract-ocr-eng is not installed)";
            e.program.clear();
        }
    }
    // The conversion is skipped when the only engine that wants PBM files was not found.
    const bool need_pbm = std::any_of(engines.begin(), engines.end(), [](const Engine& e) {
        return e.wants_pbm && !e.program.empty();
    });
    std::vector<EngineResult> results;
    // These lists and results all share the index of engines; the page loop below uses one k for
    // all of them.
    std::vector<std::vector<PageResult>> page_results(engines.size());
    std::vector<std::string> per_engine(engines.size());
    int ran = 0;
    if (!need_pbm || MakePbms(o, pages, work)) {
        for (const auto& e : engines) {
            if (e.program.empty()) {
                EngineResult missing;
                missing.name = e.name;
                missing.note =
                    !e.missing.empty()
                        ? e.missing
                        : MissingNote(e.id, o.programs.count(e.id) ? o.programs.at(e.id) : "");
                std::fprintf(stderr, "ocr_bench: %s not available: %s\n", e.name.c_str(),
                             missing.note.c_str());
                // A missing engine takes its place in results too, otherwise the later engines
                // would be credited with the wrong rows.
                results.push_back(missing);
                continue;
            }
            // Folders and empty totals are set up for every engine before the first page runs,
            // because the page loop writes to results by index.
            results.push_back(StartResult(e, work));
            ++ran;
        }
        // Page by page, every engine in turn: a change of the machine's load
        // during the run falls on all engines alike, so their speed ratios
        // (two builds of ours above all) stay comparable.
        for (const auto& page : pages) {
            for (size_t k = 0; k < engines.size(); ++k) {
                if (!engines[k].program.empty()) {
                    RunPage(engines[k], o, page, work, &results[k], &per_engine[k],
                            &page_results[k]);
                }
            }
        }
    }
    std::string per_page;
    // The run went page by page, but the lines were gathered per engine, so the listing shows all
    // pages of one engine before the next.
    for (const auto& lines : per_engine) {
        per_page += lines;
    }
    std::printf("%s",
                accuracy::FormatReport(o.corpus + " (" + std::to_string(pages.size()) + " pages)",
                                       results, o.Label(kOurs), SecondLabel(o))
                    .c_str());
    if (!o.group_fields.empty()) {
        std::printf("%s", GroupReports(o, PageGroups(o, pages), results, page_results).c_str());
    }
    if (o.per_page) {
        std::printf("\nper page:\n%s", per_page.c_str());
    }
    // Only the folder made by this run is deleted; one named with --keep stays with all its
    // outputs. The error code keeps a failed removal from throwing after the report is printed.
    if (o.keep.empty()) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return ran > 0 ? 0 : 1;
}
