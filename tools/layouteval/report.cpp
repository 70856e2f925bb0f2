/*
 * Builds the table as text: a fixed heading, a row per page, and a totals row summed along the
 * way. An absent score stays absent through the sums, which keeps "not run" apart from a score of
 * zero.
 */
#include "report.h"

#include <cstdio>

namespace layouteval {
namespace {

// The member pointer picks the count, so one function serves all four columns.
std::string Cell(const std::optional<Score>& s, int Score::*field) {
    return s ? std::to_string((*s).*field) : "-";
}

std::string Row(const std::string& page, int truth, const std::optional<Score>& ours,
                const std::optional<Score>& tess) {
    char buf[256];
    // The widths must agree with the heading in FormatTable. They are minimums: a page name over
    // 16 characters pushes the rest of its row to the right.
    std::snprintf(buf, sizeof buf, "%-16s %5d | %7s %6s %5s %4s | %7s %6s %5s %4s\n", page.c_str(),
                  truth, Cell(ours, &Score::matched).c_str(), Cell(ours, &Score::merged).c_str(),
                  Cell(ours, &Score::order_errors).c_str(),
                  Cell(ours, &Score::text_in_picture).c_str(), Cell(tess, &Score::matched).c_str(),
                  Cell(tess, &Score::merged).c_str(), Cell(tess, &Score::order_errors).c_str(),
                  Cell(tess, &Score::text_in_picture).c_str());
    return buf;
}

// The total comes into being with the first score present, so a column with no scores at all ends
// in "-" and not 0.
void Add(std::optional<Score>& total, const std::optional<Score>& s) {
    if (!s) {
        return;
    }
    if (!total) {
        total = Score{};
    }
    total->matched += s->matched;
    total->merged += s->merged;
    total->order_errors += s->order_errors;
    total->text_in_picture += s->text_in_picture;
}

}  // namespace

std::string FormatTable(const std::vector<PageRow>& rows) {
    std::string out =
        "                       |             ours             |           tesseract\n"
        "page             truth | matched merged order inpic | matched merged order inpic\n";
    int truth = 0;
    std::optional<Score> ours, tess;
    for (const PageRow& r : rows) {
        out += Row(r.page, r.truth_text, r.ours, r.tesseract);
        truth += r.truth_text;
        Add(ours, r.ours);
        Add(tess, r.tesseract);
    }
    return out + Row("total", truth, ours, tess);
}

}  // namespace layouteval
