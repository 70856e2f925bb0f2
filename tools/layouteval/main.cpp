// layouteval: scores layout analyses (our engine through qelrun --regions,
// and tesseract --psm 1) against pagerender ground truth; see README.md.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "evaluate.h"
#include "regions_reader.h"
#include "report.h"
#include "runners.h"
#include "truth_reader.h"

namespace {

constexpr const char* kUsage =
    "usage: layouteval [--engine QELRUN] [--tesseract] [--tesseract-program PATH]\n"
    "                  [--regions FILE] TRUTH.json...\n"
    "Scores the zones found on each page against the ground truth (pagerender's\n"
    "PAGE.json; the image named in it lies beside it).\n"
    "  --engine QELRUN           run our engine: QELRUN --regions -o TMP.vqf IMAGE\n"
    "  --regions FILE            our engine's --regions listing, page N for the Nth truth\n"
    "  --tesseract               run tesseract IMAGE BASE --psm 1 hocr (its carea blocks)\n"
    "  --tesseract-program PATH  the tesseract program (default: tesseract on PATH)\n";

// False only when the file cannot be opened; *out and the caller's error text are then left as
// they were.
bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// When both engine and regions_file are given, main uses the listing and does not run the engine.
struct Options {
    std::string engine;
    std::string regions_file;
    std::string tesseract;  // empty: not run
    std::vector<std::string> truths;
};

// An option that needs a value but comes last fails its has_value test, falls through to the '-'
// branch and is refused like an unknown option. At least one truth file is required.
bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--engine" && has_value) {
            o->engine = argv[++i];
        } else if (a == "--regions" && has_value) {
            o->regions_file = argv[++i];
        } else if (a == "--tesseract") {
            // Keeps a path already set by --tesseract-program, so the two options may come in
            // either order.
            o->tesseract = o->tesseract.empty() ? "tesseract" : o->tesseract;
        } else if (a == "--tesseract-program" && has_value) {
            o->tesseract = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            o->truths.push_back(a);
        }
    }
    return !o->truths.empty();
}

}  // namespace

// Exits with 2 for wrong usage, 1 when the listing or any page fails, and 0 otherwise. A page that
// fails does not stop the ones after it.
int main(int argc, char** argv) {
    using namespace layouteval;
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string error;
    std::vector<PageRegions> listed;
    if (!o.regions_file.empty()) {
        std::string text;
        auto pages = ReadFile(o.regions_file, &text) ? ReadRegions(text, &error) : std::nullopt;
        if (!pages) {
            std::fprintf(stderr, "layouteval: %s: %s\n", o.regions_file.c_str(),
                         error.empty() ? "cannot read" : error.c_str());
            return 1;
        }
        listed = std::move(*pages);
    }
    int failures = 0;
    std::vector<PageRow> rows;
    for (size_t i = 0; i < o.truths.size(); ++i) {
        const std::string& path = o.truths[i];
        std::string json;
        auto truth = ReadFile(path, &json) ? ReadTruth(json, &error) : std::nullopt;
        if (!truth) {
            std::fprintf(stderr, "layouteval: %s: %s\n", path.c_str(),
                         error.empty() ? "cannot read" : error.c_str());
            ++failures;
            continue;
        }
        const std::filesystem::path p(path);
        // The image name in the truth is taken relative to the truth's own folder, not the working
        // directory.
        const std::string image = (p.parent_path() / truth->image).string();
        PageRow row;
        row.page = p.stem().string();
        // Scoring against no zones still counts the truth's text zones, so the row has that number
        // even if every analysis fails.
        row.truth_text = Evaluate(truth->zones, {}).truth_text;
        // Reads error by reference when called, after the argument has been evaluated, so it
        // prints the message that EngineZones or TesseractZones has just set.
        auto score = [&](const std::optional<std::vector<FoundZone>>& found, const char* who) {
            if (!found) {
                std::fprintf(stderr, "layouteval: %s: %s: %s\n", path.c_str(), who, error.c_str());
                ++failures;
                return std::optional<Score>();
            }
            return std::optional<Score>(Evaluate(truth->zones, *found));
        };
        if (!o.regions_file.empty()) {
            // Set beforehand because the search below reports nothing itself. Pages go by place on
            // the command line, counted from 1: the third truth takes page 3 even if the second
            // could not be read.
            error = "no page " + std::to_string(i + 1) + " in the regions listing";
            std::optional<std::vector<FoundZone>> found;
            // There is no early exit, so a later entry with the same number replaces an earlier
            // one.
            for (const PageRegions& page : listed) {
                if (page.page == static_cast<int32_t>(i + 1)) {
                    found = page.zones;
                }
            }
            row.ours = score(found, "ours");
        } else if (!o.engine.empty()) {
            row.ours = score(EngineZones(o.engine, image, &error), "ours");
        }
        if (!o.tesseract.empty()) {
            row.tesseract = score(TesseractZones(o.tesseract, image, &error), "tesseract");
        }
        // A page whose analysis failed still gets its row, with that score left unset; one whose
        // truth was unreadable gets none.
        rows.push_back(std::move(row));
    }
    std::printf("%s", FormatTable(rows).c_str());
    return failures == 0 ? 0 : 1;
}
