// font_suspect_eval: recognizes rendered pages in process (the calls qelrun
// makes, picture regions off) and scores against each page's ground truth
// (PAGE.json beside PAGE.tif):
// - font identification: the share of the recognition page's lines (matched
//   to a truth line by their boxes) whose font id, the font set the engine
//   identified for the line, stands for the truth's family and style; also
//   for the family alone (any style). The recognized regions' style runs
//   give only the font's class (serif, sans, mono), so the lines are read
//   from the recognition page, which QelPageInfoExportInit keeps;
// - suspects: the share of misread characters (substituted or inserted in a
//   minimum-edit alignment of the line with the truth line) that the engine
//   marked as suspects, the share of suspects that were read right, and the
//   share of the characters read right that are suspects. The
//   truth is compared in the forms the engine's character table can write
//   (straight quotes for curly ones, "--" for an em dash, "..." for an
//   ellipsis): writing those is no misreading.
// Figures per truth family and in total. Pages should be unskewed (boxes are
// compared as they stand).
//
//   font_suspect_eval [--program DIR] [--font-ids FILE] PAGE.json...
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cp1252.h"
#include "line_truth.h"
#include "bench_engine.h"
#include "qel.h"

namespace {

using accuracy::Box;

constexpr uint16_t kPicturesOff = 5;

struct Tally {
    int lines = 0, matched = 0, font_lines = 0, font_right = 0, family_right = 0;
    int64_t characters = 0, misread = 0, misread_suspect = 0, suspects = 0, suspects_right = 0;
    void Add(const Tally& t) {
        lines += t.lines, matched += t.matched, font_lines += t.font_lines;
        font_right += t.font_right;
        family_right += t.family_right, characters += t.characters, misread += t.misread;
        misread_suspect += t.misread_suspect, suspects += t.suspects;
        suspects_right += t.suspects_right;
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool StandsFor(const std::vector<std::string>& faces, const std::string& face) {
    return std::find(faces.begin(), faces.end(), face) != faces.end();
}

bool FamilyOf(const std::vector<std::string>& faces, const std::string& family) {
    for (const auto& f : faces) {
        if (f.rfind(family + " ", 0) == 0) {
            return true;
        }
    }
    return false;
}

// One page's lines scored, added per truth family into *per_family.
bool ScorePage(QelClient client, const std::string& json_path, const std::string& dump_path,
               const std::string& keep_dir,
               const std::map<int, std::vector<std::string>>& ids,
               std::map<std::string, Tally>* per_family) {
    std::string error;
    const auto truth = accuracy::ReadTruthLines(ReadFile(json_path), &error);
    if (!truth) {
        std::fprintf(stderr, "font_suspect_eval: %s: %s\n", json_path.c_str(), error.c_str());
        return false;
    }
    const std::string image = json_path.substr(0, json_path.size() - 5) + ".tif";
    uint16_t n = 0;
    QelPage page = nullptr;
    const QelStatus st = benchengine::PageRecognize(client, image, &page, &n);
    if (page == nullptr) {
        return false;
    }
    const bool ok = st == QelRecognizeDone || st == QelErrPictureClip;
    if (!ok) {
        std::fprintf(stderr, "font_suspect_eval: %s: the engine answered 0x%04X\n", image.c_str(),
                     st);
    }
    std::vector<bool> truth_seen(truth->size(), false);
    for (uint16_t r = 0; ok && r < QelPageRgnTotalGet(page); ++r) {
        QelRegion region = QelPageRgnNGet(page, r);
        for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
            QelLine line = QelRgnLineNGet(region, l);
            QelRect rect{};
            QelLineRectGet(line, &rect);
            const int t = accuracy::BestTruthLine({rect.left, rect.top, rect.right, rect.bottom},
                                                  *truth);
            if (t < 0) {
                continue;  // nothing of the truth there (noise read as a line)
            }
            const accuracy::TruthLine& tl = (*truth)[static_cast<size_t>(t)];
            Tally& tally = (*per_family)[tl.family];
            if (!truth_seen[static_cast<size_t>(t)]) {
                truth_seen[static_cast<size_t>(t)] = true;
                ++tally.matched;
            }
            std::string bytes(static_cast<size_t>(QelLineTextLenGet(line)) + 1, '\0');
            const uint16_t length = QelLineTextGet(line, bytes.data());
            bytes.resize(std::min<size_t>(length, bytes.size() - 1));
            const std::u32string text = pagerender::DecodeCp1252(bytes);
            const std::vector<bool> right =
                accuracy::CorrectCharacters(text, accuracy::TableForms(tl.text));
            std::vector<bool> suspect(text.size(), false);
            for (uint16_t k = 0; k < QelLineSuspectTotalGet(line); ++k) {
                const uint16_t at = QelSuspectPositionGet(QelLineSuspectNGet(line, k));
                if (at < suspect.size()) {
                    suspect[at] = true;
                }
            }
            for (size_t c = 0; c < text.size(); ++c) {
                if (text[c] == U' ') {
                    continue;  // blanks are never suspects
                }
                ++tally.characters;
                tally.misread += right[c] ? 0 : 1;
                tally.misread_suspect += !right[c] && suspect[c] ? 1 : 0;
                tally.suspects += suspect[c] ? 1 : 0;
                tally.suspects_right += right[c] && suspect[c] ? 1 : 0;
            }
            ++tally.lines;
        }
    }
    // The fonts the engine identified, line by line.
    const QelREPage repage = ok ? UIPageREPageGet(page) : nullptr;
    for (const REBlock* b = repage != nullptr ? repage->first_block : nullptr; b != nullptr;
         b = b->next) {
        for (const RELine* line = b->first_line; line != nullptr; line = line->next) {
            const int t = accuracy::BestTruthLine(
                {line->rect.left, line->rect.top, line->rect.right, line->rect.bottom}, *truth);
            if (t < 0) {
                continue;
            }
            const accuracy::TruthLine& tl = (*truth)[static_cast<size_t>(t)];
            Tally& tally = (*per_family)[tl.family];
            ++tally.font_lines;
            const auto faces = ids.find(line->font_id);
            if (faces != ids.end()) {
                tally.font_right += StandsFor(faces->second, accuracy::FaceName(tl.family, tl.style));
                tally.family_right += FamilyOf(faces->second, tl.family);
            }
        }
    }
    // Written away, which frees the kept recognition page. The export
    // removes whatever is at its path first, so it gets a file of our own.
    QelPageInfoExport(page, dump_path.c_str());
    if (keep_dir.empty()) {
        std::remove(dump_path.c_str());
    } else {
        const size_t slash = json_path.find_last_of('/');
        const std::string name = json_path.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string kept = keep_dir + "/" + name.substr(0, name.size() - 5) + ".repage.txt";
        if (std::rename(dump_path.c_str(), kept.c_str()) != 0) {
            std::fprintf(stderr, "font_suspect_eval: cannot keep the dump as %s\n", kept.c_str());
            std::remove(dump_path.c_str());
        }
    }
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    return ok;
}

std::string Pct(int64_t a, int64_t b) {
    if (b == 0) {
        return "n/a";
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * static_cast<double>(a) / static_cast<double>(b));
    return buf;
}

void PrintRow(const std::string& name, const Tally& t) {
    std::printf("| %-22s | %5d | %10s | %12s | %5d | %7lld | %7lld | %14s | %8lld | %14s | %12s |\n",
                name.c_str(), t.font_lines, Pct(t.font_right, t.font_lines).c_str(),
                Pct(t.family_right, t.font_lines).c_str(), t.lines, static_cast<long long>(t.characters),
                static_cast<long long>(t.misread), Pct(t.misread_suspect, t.misread).c_str(),
                static_cast<long long>(t.suspects), Pct(t.suspects_right, t.suspects).c_str(),
                Pct(t.suspects_right, t.characters - t.misread).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = FONT_SUSPECT_DATA_DIR;
    std::string font_ids = FONT_SUSPECT_FONT_IDS;
    std::vector<std::string> pages;
    std::string keep_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--program" || a == "--font-ids") && i + 1 < argc) {
            (a == "--program" ? program : font_ids) = argv[++i];
        } else if (a == "--keep-dumps" && i + 1 < argc) {
            keep_dir = argv[++i];
        } else if (a.size() > 5 && a.compare(a.size() - 5, 5, ".json") == 0) {
            pages.push_back(a);
        } else {
            std::fprintf(stderr,
                         "usage: font_suspect_eval [--program DIR] [--font-ids FILE] [--keep-dumps DIR] "
                         "PAGE.json...\n");
            return 2;
        }
    }
    if (pages.empty()) {
        std::fprintf(stderr, "font_suspect_eval: no pages\n");
        return 2;
    }
    const auto ids = accuracy::ReadFontIds(ReadFile(font_ids));
    if (ids.empty()) {
        std::fprintf(stderr, "font_suspect_eval: no font ids in %s\n", font_ids.c_str());
        return 2;
    }
    benchengine::Session engine;
    std::string error;
    if (!engine.Start(program, "font_suspect", &error) ||
        QelClientLocatePicturesSet(engine.client(), kPicturesOff) != 0) {
        std::fprintf(stderr, "font_suspect_eval: %s\n",
                     error.empty() ? "picture setting refused" : error.c_str());
        return 1;
    }
    QelPageInfoExportInit();
    QelClient client = engine.client();
    const std::string work = engine.folder();
    std::map<std::string, Tally> per_family;
    int failed = 0;
    for (const auto& p : pages) {
        failed += ScorePage(client, p, work + "/repage.txt", keep_dir, ids, &per_family) ? 0 : 1;
    }
    std::printf("program folder: %s, %zu pages (%d failed)\n\n", program.c_str(), pages.size(),
                failed);
    std::printf("| truth family           | lines | font right | family right | lines | chars   "
                "| misread | misread suspect | suspects | suspects right | right suspect |\n");
    std::printf("|------------------------|-------|------------|--------------|-------|---------"
                "|---------|----------------|----------|----------------|---------------|\n");
    Tally total;
    for (const auto& [family, t] : per_family) {
        PrintRow(family.empty() ? "(no font)" : family, t);
        total.Add(t);
    }
    PrintRow("all", total);
    return failed == 0 ? 0 : 1;
}
