/*
 * Builds a fixed list of page recipes from a table and renders them to disk beside an index.
 * StandardCorpus turns table rows into named, seeded pages; WriteStandardCorpus renders and writes
 * them in that order, adds a line to corpus.txt after each success and stops at the first failure.
 * A failed run can therefore leave finished pages and a partial list in the folder.
 */
#include "corpus.h"

#include <fstream>

namespace pagerender {

std::vector<CorpusPage> StandardCorpus() {
    struct Row {
        const char* family;
        double size;
        int columns;
        const char* degradation;
        const char* sample;
        double skew;
    };
    // Names and seeds come from a row's position, so inserting or moving a row renames and reseeds
    // the pages after it. Adding at the end leaves the existing pages as they are.
    static constexpr Row kRows[] = {
        {"Noto Serif", 11, 1, "clean", "prose", 0},    {"Noto Serif", 10, 2, "thin", "mixed", 0},
        {"Caladea", 12, 1, "clean", "letter", 0},      {"Caladea", 10, 2, "heavy", "prose", 0.4},
        {"P052", 11, 1, "noisy", "prose", 0},          {"P052", 12, 2, "clean", "mixed", 0},
        {"Noto Sans", 10, 1, "broken", "mixed", 0},    {"Noto Sans", 11, 2, "clean", "prose", 0},
        {"Carlito", 12, 1, "touching", "prose", 0},    {"Carlito", 11, 2, "clean", "table", 0},
        {"Go", 11, 1, "clean", "punctuation", 0},      {"Go", 10, 2, "noisy", "letter", -0.3},
        {"Go Mono", 10, 1, "clean", "table", 0},       {"Go Mono", 12, 1, "thin", "letter", 0},
        {"Noto Serif", 12, 1, "heavy", "letter", 0.8}, {"Caladea", 11, 2, "broken", "mixed", 0},
    };
    std::vector<CorpusPage> pages;
    int n = 0;
    for (const Row& r : kRows) {
        CorpusPage p;
        ++n;
        // Padding to two digits keeps the files in page order when sorted by name: row 3 is
        // page-03, row 16 is page-16.
        p.name = std::string("page-") + (n < 10 ? "0" : "") + std::to_string(n);
        p.options.family = r.family;
        p.options.size_pt = r.size;
        p.options.columns = r.columns;
        p.options.skew_degrees = r.skew;
        // Seeds run from 1001 for the first row, so no two pages share one.
        p.options.seed = static_cast<uint64_t>(1000 + n);
        // The preset's name is kept beside the settings it stands for because corpus.txt prints
        // the name.
        p.degradation = r.degradation;
        DegradationPreset(r.degradation, &p.options.degradation);
        p.content.sample = r.sample;
        pages.push_back(p);
    }
    return pages;
}

bool WriteStandardCorpus(const std::string& dir, const FontList& fonts, std::string* error) {
    std::ofstream list(dir + "/corpus.txt", std::ios::trunc);
    list << "# page | family | size | columns | degradation | skew | seed | sample\n";
    for (const CorpusPage& p : StandardCorpus()) {
        RenderedPage page;
        // The second call runs only if rendering succeeded; the reason from whichever step failed
        // then gets the page's name in front.
        if (!RenderPage(p.options, p.content, &fonts, &page, error) ||
            !WritePage(page, dir + "/" + p.name, error)) {
            *error = p.name + ": " + *error;
            return false;
        }
        const PageOptions& o = p.options;
        list << p.name << " | " << o.family << " | " << o.size_pt << " | " << o.columns << " | "
             << p.degradation << " | " << o.skew_degrees << " | " << o.seed << " | "
             << p.content.sample << "\n";
    }
    // Closing flushes what is still buffered, and a stream's failure state sticks, so the one test
    // after it covers the opening, the lines and the flush.
    list.close();
    if (!list) {
        *error = "cannot write " + dir + "/corpus.txt";
        return false;
    }
    return true;
}

}  // namespace pagerender
