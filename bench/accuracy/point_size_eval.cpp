// point_size_eval: recognizes rendered pages in process (the calls qelrun -n
// makes) and compares the point size of each recognized word, as the public
// getters give it (the style run of the word's first character,
// QelLineStyleRunNGet and QelStylePtSizeGet), with the size its truth line is
// set in (the size of most of the line's characters in PAGE.json). A line is
// matched to the truth line whose box it shares most with (at least half of
// the smaller box). Figures per resolution and truth size: words, words
// within 1 pt, and the mean signed difference. Pages should be unskewed.
//
//   point_size_eval [--program DIR] PAGE.json...
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "json_reader.h"
#include "line_truth.h"
#include "bench_engine.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using accuracy::Box;

constexpr uint16_t kPicturesOff = 5;

// A file that cannot be opened gives an empty string rather than an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The size is in points. It stays 0 until TruthLines finds a winner, and lines without one are
// never added to its result.
struct SizedLine {
    Box box;
    double size = 0;
};

// Accepts exactly four numbers and cuts fractions off, so 10.9 becomes 10. The box is written
// before the last check, so after a false result it may hold an empty or reversed box, such as one
// with x0 = x1 = 10, and must not be used.
bool ReadBox(const pagerender::JsonValue& v, Box* box) {
    if (v.type != pagerender::JsonValue::Type::kArray || v.array.size() != 4) {
        return false;
    }
    for (const auto& n : v.array) {
        if (n.type != pagerender::JsonValue::Type::kNumber) {
            return false;
        }
    }
    *box = {static_cast<int64_t>(v.array[0].number), static_cast<int64_t>(v.array[1].number),
            static_cast<int64_t>(v.array[2].number), static_cast<int64_t>(v.array[3].number)};
    return box->x1 > box->x0 && box->y1 > box->y0;
}

// The truth's text lines with the size most of their characters are set in,
// and the page's vertical resolution.
std::vector<SizedLine> TruthLines(const std::string& json, int* dpi) {
    std::string error;
    const auto doc = pagerender::ParseJson(json, &error);
    std::vector<SizedLine> lines;
    // On a parse failure *dpi is left untouched, which is why ScorePage sets it to 0 beforehand.
    if (!doc) {
        return lines;
    }
    *dpi = static_cast<int>((*doc)["dpi_y"].number);
    const auto& fonts = (*doc)["fonts"].array;
    for (const auto& zone : (*doc)["zones"].array) {
        if (zone["kind"].string == "picture") {
            continue;
        }
        for (const auto& line : zone["lines"].array) {
            SizedLine l;
            if (!ReadBox(line["box"], &l.box)) {
                continue;
            }
            std::map<double, size_t> chars_per_size;
            for (const auto& word : line["words"].array) {
                // A word refers to its font by index. The range is checked while the value is
                // still a double, before the cast, and a word with a bad index simply has no vote.
                const double f = word["font"].number;
                if (f >= 0 && f < static_cast<double>(fonts.size())) {
                    // The weight is the length of the stored string, so long words count for more:
                    // "Hello" at 12 pt outweighs "Note" at 9 pt by 5 to 4.
                    chars_per_size[fonts[static_cast<size_t>(f)]["size_pt"].number] +=
                        word["text"].string.size();
                }
            }
            size_t most = 0;
            for (const auto& [size, n] : chars_per_size) {
                // The map runs from small to large sizes and only a strictly greater count wins,
                // so a tie goes to the smaller size: 6 characters each at 9 and 12 pt give 9.
                if (n > most) {
                    l.size = size, most = n;
                }
            }
            if (most > 0) {
                lines.push_back(l);
            }
        }
    }
    return lines;
}

// The copies keep the order of lines, so the index returned is also valid in lines; ScorePage
// takes a negative one as no match. Only the boxes are filled in.
int BestLine(const Box& box, const std::vector<SizedLine>& lines) {
    std::vector<accuracy::TruthLine> boxes;
    for (const auto& l : lines) {
        boxes.push_back({l.box, U"", "", ""});
    }
    return accuracy::BestTruthLine(box, boxes);
}

// The sum keeps its sign, recognized minus truth, so errors in opposite directions cancel in the
// mean; the within count shows the spread that the mean hides.
struct Tally {
    int64_t words = 0, within = 0;
    double signed_sum = 0;
};

// Every word of the page's recognized lines matched to a truth line, with
// its size and the truth's; false when the engine failed.
bool ScorePage(QelClient client, const std::string& json_path,
               std::map<std::pair<int, double>, Tally>* tallies) {
    int dpi = 0;
    const auto truth = TruthLines(ReadFile(json_path), &dpi);
    const std::string image = fs::path(json_path).replace_extension(".tif").string();
    uint16_t n = 0;
    QelPage page = nullptr;
    const QelStatus st = benchengine::PageRecognize(client, image, &page, &n);
    // Without a page there is nothing to release, so this is the one early return; later failures
    // go on to the cleanup at the end.
    if (page == nullptr) {
        return false;
    }
    // The picture clip status still counts as a result, and its page is scored like a finished
    // one.
    const bool ok = st == QelRecognizeDone || st == QelErrPictureClip;
    for (uint16_t r = 0; ok && r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
            QelLine line = QelRgnLineNGet(region, l);
            QelRect rect{};
            QelLineRectGet(line, &rect);
            const int t = BestLine({rect.left, rect.top, rect.right, rect.bottom}, truth);
            // Words on an unmatched line enter no tally, so the totals cover matched lines and not
            // all recognized text.
            if (t < 0) {
                continue;
            }
            const double truth_size = truth[static_cast<size_t>(t)].size;
            // The extra byte leaves room for a terminator. The text is then cut to the length the
            // getter returns, capped at the buffer less that byte: for a length of 5 the buffer is
            // 6 and the text at most 5.
            std::string text(static_cast<size_t>(QelLineTextLenGet(line)) + 1, '\0');
            text.resize(std::min<size_t>(QelLineTextGet(line, text.data()), text.size() - 1));
            // A character that no style run covers keeps size 0, so a word starting there on a 10
            // pt line is counted with a difference of -10.
            std::vector<int> size_at(text.size(), 0);
            for (uint16_t k = 0; k < QelLineStyleRunTotalGet(line); ++k) {
                uint16_t start = 0, length = 0;
                QelStyle style = QelLineStyleRunNGet(line, k, &start, &length);
                // A run with start 3 and length 4 fills positions 3 to 6. The last condition stops
                // a run that reaches past the text from writing outside size_at.
                for (size_t c = start;
                     style != nullptr && c < size_t{start} + length && c < size_at.size(); ++c) {
                    size_at[c] = QelStylePtSizeGet(style);
                }
            }
            // This creates the entry even if the line turns out to have no words, so a tally can
            // hold 0 words and main must guard its divisions.
            Tally& tally = (*tallies)[{dpi, truth_size}];
            for (size_t c = 0; c < text.size(); ++c) {
                // Only a space separates words: in "big dog" the sizes at positions 0 and 4 are
                // taken, and changes of size inside a word are ignored.
                const bool starts = text[c] != ' ' && (c == 0 || text[c - 1] == ' ');
                if (!starts) {
                    continue;
                }
                const double diff = size_at[c] - truth_size;
                ++tally.words;
                // The limit is inclusive: 11 against a truth of 10 counts as within, 12 does not.
                tally.within += std::fabs(diff) <= 1.0 ? 1 : 0;
                tally.signed_sum += diff;
            }
        }
    }
    if (!ok) {
        std::fprintf(stderr, "point_size_eval: %s: the engine answered 0x%04X\n", image.c_str(),
                     st);
    }
    // Runs for failed pages too, as long as the engine returned one, so pages do not pile up in
    // the client over a long list. The lock is given up before the page is deleted.
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    return ok;
}

}  // namespace

// Exits with 2 for bad usage, 1 if the engine cannot be set up or a page fails, and 0 otherwise.
int main(int argc, char** argv) {
    std::string program = POINT_SIZE_DATA_DIR;
    std::vector<std::string> pages;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A trailing --program without a value falls through to the usage message, as does a bare
        // ".json", since a page name must be longer than its extension.
        if (a == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a.size() > 5 && a.compare(a.size() - 5, 5, ".json") == 0) {
            pages.push_back(a);
        } else {
            std::fprintf(stderr, "usage: point_size_eval [--program DIR] PAGE.json...\n");
            return 2;
        }
    }
    if (pages.empty()) {
        std::fprintf(stderr, "point_size_eval: no pages\n");
        return 2;
    }
    benchengine::Session engine;
    std::string error;
    // The client is asked for only after Start has succeeded. An empty error string therefore
    // means that Start went well and the picture setting was refused.
    if (!engine.Start(program, "point_size", &error) ||
        QelClientLocatePicturesSet(engine.client(), kPicturesOff) != 0) {
        std::fprintf(stderr, "point_size_eval: %s\n", error.empty() ? "picture setting refused" : error.c_str());
        return 1;
    }
    QelClient client = engine.client();
    // Ordered by resolution and then by truth size, which is also the order of the printed rows.
    std::map<std::pair<int, double>, Tally> tallies;
    int failed = 0;
    for (const auto& p : pages) {
        // A failed page is counted and the rest still run, so the table is printed even when the
        // exit code will be 1.
        failed += ScorePage(client, p, &tallies) ? 0 : 1;
    }
    std::printf("program folder: %s, %zu pages (%d failed)\n\n", program.c_str(), pages.size(),
                failed);
    std::printf("| dpi | truth pt | words  | within 1 pt | share  | mean (ours - truth) |\n");
    std::printf("|-----|----------|--------|-------------|--------|---------------------|\n");
    Tally all;
    for (const auto& [key, t] : tallies) {
        std::printf(
            "| %3d | %8.1f | %6lld | %11lld | %5.1f%% | %19.2f |\n", key.first, key.second,
            static_cast<long long>(t.words), static_cast<long long>(t.within),
            t.words ? 100.0 * static_cast<double>(t.within) / static_cast<double>(t.words) : 0.0,
            t.words ? t.signed_sum / static_cast<double>(t.words) : 0.0);
        // Sums are added up rather than row means, so the last row is weighted by words: 10 words
        // with a sum of +5 and 30 with -15 give -10 / 40 = -0.25.
        all.words += t.words, all.within += t.within, all.signed_sum += t.signed_sum;
    }
    std::printf(
        "| all |          | %6lld | %11lld | %5.1f%% | %19.2f |\n",
        static_cast<long long>(all.words), static_cast<long long>(all.within),
        all.words ? 100.0 * static_cast<double>(all.within) / static_cast<double>(all.words) : 0.0,
        all.words ? all.signed_sum / static_cast<double>(all.words) : 0.0);
    return failed == 0 ? 0 : 1;
}
