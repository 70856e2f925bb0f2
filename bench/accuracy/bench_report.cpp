/*
 * Turns per-engine results into one plain-text report with Markdown-style tables. FormatReport
 * writes the main table, then the raw counts behind the accuracies, then one or two ratio tables
 * built by RatioTable. An unavailable engine keeps its row in the tables, with a reason in place
 * of figures, so a gap in a run stays visible. Everything is appended to a string and returned,
 * and the results are only read.
 */
#include "bench_report.h"

#include <algorithm>
#include <cstdio>

namespace accuracy {
namespace {

std::string Fmt(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Pads on the right to width bytes and never cuts, so a longer engine name pushes its row out of
// line but stays whole.
std::string Pad(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A run without measured time gives 0, which the ratio table then shows as "n/a" when it is the
// divisor. For example, 30 pages in 12 seconds give 2.5.
double PagesPerSecond(const EngineResult& e) {
    return e.seconds > 0 ? e.pages / e.seconds : 0;
}

// Ratios of one engine of ours to every engine but those in `skip`.
std::string RatioTable(const std::vector<EngineResult>& engines, const std::string& ours,
                       const std::vector<std::string>& skip) {
    const EngineResult* us = nullptr;
    for (const auto& e : engines) {
        // Takes the first available entry of that name; us stays null when there is none, and
        // every peer row then says so.
        if (e.name == ours && e.available && us == nullptr) {
            us = &e;
        }
    }
    std::string out = "\nratios, " + ours + " / peer (accuracy and speed: above 1 is better for " +
                      ours + "; memory: below 1 is better):\n";
    out += "| peer       | char accuracy | word accuracy | pages/s | peak memory |\n";
    out += "|------------|---------------|---------------|---------|-------------|\n";
    for (const auto& e : engines) {
        if (e.name == ours || std::find(skip.begin(), skip.end(), e.name) != skip.end()) {
            continue;
        }
        if (us == nullptr || !e.available) {
            out += "| " + Pad(e.name, 10) + " | n/a: " +
                   (us == nullptr ? ours + " not available" : e.name + " not available") + " |\n";
            continue;
        }
        // A peer figure of 0 has no meaningful ratio and gives "n/a". Accuracies of 0.99 and 0.90
        // give "1.100".
        auto ratio = [](double a, double b) {
            return b != 0 ? Fmt("%.3f", a / b) : std::string("n/a");
        };
        out +=
            "| " + Pad(e.name, 10) + " | " +
            Pad(ratio(CharacterAccuracy(us->score.chars), CharacterAccuracy(e.score.chars)), 13) +
            " | " + Pad(ratio(WordAccuracy(us->score.words), WordAccuracy(e.score.words)), 13) +
            " | " + Pad(ratio(PagesPerSecond(*us), PagesPerSecond(e)), 7) + " | " +
            Pad(ratio(static_cast<double>(us->peak_kb), static_cast<double>(e.peak_kb)), 11) +
            " |\n";
    }
    return out;
}

}  // namespace

std::string FormatReport(const std::string& corpus, const std::vector<EngineResult>& engines,
                         const std::string& ours, const std::string& ours2) {
    std::string out = "corpus: " + corpus + "\n\n";
    out += "| engine     | pages | char accuracy | word accuracy | pages/s | peak MB | failed |\n";
    out += "|------------|-------|---------------|---------------|---------|---------|--------|\n";
    for (const auto& e : engines) {
        if (!e.available) {
            out += "| " + Pad(e.name, 10) + " | not available: " + e.note + " |\n";
            continue;
        }
        out += "| " + Pad(e.name, 10) + " | " + Pad(std::to_string(e.pages), 5) + " | " +
               Pad(Fmt("%.2f%%", 100 * CharacterAccuracy(e.score.chars)), 13) + " | " +
               Pad(Fmt("%.2f%%", 100 * WordAccuracy(e.score.words)), 13) + " | " +
               Pad(Fmt("%.3f", PagesPerSecond(e)), 7) + " | " +
               Pad(Fmt("%.1f", e.peak_kb / 1024.0), 7) + " | " +
               Pad(std::to_string(e.failures), 6) + " |\n";
    }
    out += "\ncharacters and errors, words and words found:\n";
    for (const auto& e : engines) {
        if (e.available) {
            out += "  " + Pad(e.name, 10) + " n=" + std::to_string(e.score.chars.characters) +
                   " e=" + std::to_string(e.score.chars.errors) +
                   "  words=" + std::to_string(e.score.words.words) +
                   " found=" + std::to_string(e.score.words.found) +
                   (e.note.empty() ? "" : "  (" + e.note + ")") + "\n";
        }
    }
    out += RatioTable(engines, ours, {});
    // The first build goes into skip, so the second build's table lists only the peers.
    if (!ours2.empty()) {
        out += RatioTable(engines, ours2, {ours});
    }
    return out;
}

}  // namespace accuracy
