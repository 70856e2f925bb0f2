// What the word pass's page work changes, against the truth: for page step 1
// (sample verification), page step 2 (sample relabelling), the retry of
// unknown characters and adaptive re-recognition (both in page step 8), how
// many truth glyphs each turned from wrong to right, from right to wrong, and
// from one wrong reading to another.
//
// Each page (PAGE.tif with pagerender's PAGE.json) is recognized in process,
// one scheduler task at a time; the word pass runs each page step in a call
// of its own, so the page's glyphs are read before and after the calls of
// steps 1, 2 and 8. Steps 1 and 2 are measured so. The retry and the
// adaptive pass share step 8 with the noise-text removal, so the page is
// recognized three times: with both off, with the retry alone, and with both;
// the engine is deterministic, so the page stands the same before step 8 in
// all three (checked: a reading that differs there is not compared), and the
// retry's changes are the difference of the first two after step 8, the
// adaptive pass's that of the last two. A job that reads the page again from
// a reweighed image runs the word pass more than once: each run counts.
//
// A result glyph belongs to the truth glyph whose box holds its centre; a
// truth glyph's reading is the codes of its result glyphs in word order (a
// reject counts as wrong; a look-alike class code such as l/I/1 is right for
// any of its members; ligature glyphs compare with their letters).
//
//   page_step_changes [--program DIR] [--normal] [--per-page] [--examples N]
//                     [--control] PAGE[.tif]...
// --program: the engine's program folder (vq.db, dict/general.us), default
// the build's data folder; --normal: recognize in normal quality (default
// degraded, where the retry runs); --examples N: print up to N changes of
// each step that turn a glyph wrong, and N that leave it wrong, with their words;
// --control: the retry's run is recognized with the retry off as well, so its
// row counts what differs between two runs of the same settings (the tool's
// own noise: it must be all zero, and the adaptive row then holds the retry's
// changes).
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/glyph_code_tables.h"
#include "api/client_record.h"
#include "api/job_codes.h"
#include "api/job_tasks.h"
#include "bench_engine.h"
#include "classifier/page_records.h"
#include "classifier/recognition_context.h"
#include "classifier/recognizer.h"
#include "cp1252.h"
#include "foundation/job_scheduler.h"
#include "foundation/task_queue.h"
#include "json_reader.h"
#include "passes/page_step_switches.h"
#include "qel.h"

namespace fs = std::filesystem;

// From classifier/char_tables.h, whose code constants clash with those of
// analysis/glyph_code_tables.h in one translation unit.
namespace qel {
std::array<uint8_t, 4> LookalikeMembers(uint8_t code);
}

namespace {

constexpr uint16_t kPicturesOff = 5;
constexpr uint16_t kMethodDegraded = 3 | 0x80;
constexpr uint16_t kMethodNormal = 3;
constexpr uint8_t kStepVerify = 1;
constexpr uint8_t kStepRelabel = 2;
constexpr uint8_t kStepGarbage = 8;
constexpr int kBucketRows = 64;

struct TruthGlyph {
    int x0, y0, x1, y1;
    std::string text;  // Windows-1252
    int word;          // index into Truth::words
};

struct Truth {
    std::vector<TruthGlyph> glyphs;
    std::vector<std::string> words;        // UTF-8
    std::map<int, std::vector<int>> rows;  // y / kBucketRows -> glyphs reaching it
};

bool ReadFile(const std::string& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

bool BoxOf(const pagerender::JsonValue& v, int* b) {
    if (v.type != pagerender::JsonValue::Type::kArray || v.array.size() != 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (v.array[i].type != pagerender::JsonValue::Type::kNumber) {
            return false;
        }
        b[i] = static_cast<int>(v.array[i].number);
    }
    return b[2] > b[0] && b[3] > b[1];
}

bool TruthRead(const std::string& json_path, Truth* t, std::string* error) {
    std::string json;
    if (!ReadFile(json_path, &json)) {
        *error = "cannot read " + json_path;
        return false;
    }
    const auto doc = pagerender::ParseJson(json, error);
    if (!doc) {
        return false;
    }
    for (const auto& zone : (*doc)["zones"].array) {
        for (const auto& line : zone["lines"].array) {
            for (const auto& word : line["words"].array) {
                const int w = static_cast<int>(t->words.size());
                t->words.push_back(word["text"].string);
                for (const auto& glyph : word["glyphs"].array) {
                    int b[4];
                    if (!BoxOf(glyph["box"], b)) {
                        continue;
                    }
                    std::string text;
                    for (char32_t c : pagerender::DecodeUtf8(glyph["text"].string)) {
                        const int byte = pagerender::UnicodeToCp1252(c);
                        text += static_cast<char>(byte < 0 ? '?' : byte);
                    }
                    const int g = static_cast<int>(t->glyphs.size());
                    t->glyphs.push_back({b[0], b[1], b[2], b[3], text, w});
                    for (int r = b[1] / kBucketRows; r <= (b[3] - 1) / kBucketRows; ++r) {
                        t->rows[r].push_back(g);
                    }
                }
            }
        }
    }
    if (t->glyphs.empty()) {
        *error = json_path + " holds no glyph boxes";
        return false;
    }
    return true;
}

// The codes the page's glyphs read as, per truth glyph.
using Reading = std::vector<std::vector<uint8_t>>;

int TruthGlyphAt(const Truth& t, int x, int y) {
    const auto row = t.rows.find(y / kBucketRows);
    if (row == t.rows.end()) {
        return -1;
    }
    for (int g : row->second) {
        const TruthGlyph& b = t.glyphs[static_cast<size_t>(g)];
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) {
            return g;
        }
    }
    return -1;
}

Reading PageReading(const REPage* page, const Truth& t) {
    Reading r(t.glyphs.size());
    if (page == nullptr) {
        return r;
    }
    for (const REBlock* b = page->first_block; b != nullptr; b = b->next) {
        for (const RELine* l = b->first_line; l != nullptr; l = l->next) {
            for (const WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                int guard = 0;
                for (const GlyphRecord* g = w->first_glyph; g != nullptr && guard < 4096;
                     g = g->next, ++guard) {
                    const int x = (g->rect.left + g->rect.right) / 2;
                    const int y = (g->rect.top + g->rect.bottom) / 2;
                    const int k = TruthGlyphAt(t, x, y);
                    if (k >= 0) {
                        r[static_cast<size_t>(k)].push_back(qel::GlyphReadingCode(page, g));
                    }
                }
            }
        }
    }
    return r;
}

bool CodeMatches(uint8_t code, uint8_t truth) {
    if (code == qel::kCodeReject) {
        return false;
    }
    for (uint8_t m : qel::LookalikeMembers(code)) {
        if (m != ' ' && qel::GlyphCodeToAnsi(m) == truth) {
            return true;
        }
    }
    return false;
}

bool Right(const std::vector<uint8_t>& codes, const std::string& truth) {
    if (codes.size() != truth.size()) {
        return false;
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        if (!CodeMatches(codes[i], static_cast<uint8_t>(truth[i]))) {
            return false;
        }
    }
    return true;
}

std::string Printable(const std::vector<uint8_t>& codes) {
    std::u32string s;
    for (uint8_t c : codes) {
        const uint8_t a = qel::GlyphCodeToAnsi(c);
        if (c == qel::kCodeReject || a == qel::kCodeReject) {
            s += U'~';
        } else if (c >= 176 && qel::LookalikeMembers(c)[1] != ' ') {
            s += U'{';
            for (uint8_t m : qel::LookalikeMembers(c)) {
                if (m != ' ') {
                    s += pagerender::Cp1252ToUnicode(qel::GlyphCodeToAnsi(m));
                }
            }
            s += U'}';
        } else {
            s += pagerender::Cp1252ToUnicode(a);
        }
    }
    return pagerender::EncodeUtf8(s);
}

// One run of the word pass: the readings around its page steps.
struct PassReadings {
    Reading before1, after1, after2, before8, after8;
    bool adaptive = false;
};

struct PageRun {
    std::vector<PassReadings> passes;
    bool ok = true;
};

const qel::JobTask* NextTask(QelClient handle) {
    qel::ClientRecord* client = qel::JobCheckedClient(handle);
    if (client == nullptr || client->scheduler == nullptr || client->scheduler->run == nullptr) {
        return nullptr;
    }
    for (const qel::TaskQueueNode* n = client->scheduler->run->head; n != nullptr; n = n->next) {
        const auto* task = static_cast<const qel::JobTask*>(n->item);
        if (task == nullptr) {
            return nullptr;
        }
        if ((task->flags & qel::kTaskDone) == 0) {
            return task;
        }
    }
    return nullptr;
}

// The page step the next call runs, or 0 when it runs none.
uint8_t NextPageStep(QelClient client) {
    const qel::JobTask* task = NextTask(client);
    if (task == nullptr || task->function != qel::WordPassStepTask) {
        return 0;
    }
    const qel::RecognitionContext* ctx = qel::RecognizerContextGet();
    return ctx != nullptr ? ctx->page_step : 0;
}

const REPage* ContextPage() {
    const qel::RecognitionContext* ctx = qel::RecognizerContextGet();
    return ctx != nullptr ? static_cast<const REPage*>(ctx->page) : nullptr;
}

PageRun RecognizeRecorded(QelClient client, const std::string& image, const Truth& truth) {
    PageRun run;
    uint16_t n = 0;
    QelPage page = nullptr;
    QelStatus st = benchengine::PageLocate(client, image, &page, &n);
    if (page == nullptr) {
        run.ok = false;
        return run;
    }
    if (st == 0) {
        do {
            const uint8_t step = NextPageStep(client);
            if (step == kStepVerify) {
                run.passes.emplace_back();
                run.passes.back().before1 = PageReading(ContextPage(), truth);
            } else if (step == kStepGarbage && !run.passes.empty()) {
                run.passes.back().before8 = PageReading(ContextPage(), truth);
            }
            st = QelPageRecognize(page, client);
            if (!run.passes.empty() &&
                (step == kStepVerify || step == kStepRelabel || step == kStepGarbage)) {
                PassReadings& p = run.passes.back();
                const Reading now = PageReading(ContextPage(), truth);
                if (step == kStepVerify) {
                    p.after1 = now;
                } else if (step == kStepRelabel) {
                    p.after2 = now;
                } else {
                    p.after8 = now;
                    const qel::RecognitionContext* ctx = qel::RecognizerContextGet();
                    p.adaptive = ctx != nullptr && ctx->adaptive != 0;
                }
            }
        } while (st == 0);
        st = st == QelRecognizeDone || st == QelErrPictureClip ? 0 : st;
    }
    if (st != 0) {
        std::fprintf(stderr, "page_step_changes: %s: the engine answered 0x%04X\n", image.c_str(),
                     st);
        run.ok = false;
    }
    QelClientPageNUnlock(client, n);
    QelClientPageDelete(client, n);
    return run;
}

struct Tally {
    long right_gained = 0;   // wrong -> right
    long right_lost = 0;     // right -> wrong
    long wrong_changed = 0;  // wrong -> another wrong
    long passes = 0;         // word-pass runs compared
    long skipped = 0;        // runs not compared (the page differed before)
    void Add(const Tally& o) {
        right_gained += o.right_gained;
        right_lost += o.right_lost;
        wrong_changed += o.wrong_changed;
        passes += o.passes;
        skipped += o.skipped;
    }
};

enum StepRow { kRowVerify, kRowRelabel, kRowRetry, kRowAdaptive, kRowCount };
const char* const kRowNames[kRowCount] = {"1 verify", "2 relabel", "8 retry", "8 adaptive"};

struct Example {
    std::string page, word, before, after;
    bool lost;
};

// The reading of a truth word (its glyphs' readings joined).
std::string WordReading(const Truth& t, const Reading& r, int word) {
    std::vector<uint8_t> codes;
    for (size_t g = 0; g < t.glyphs.size(); ++g) {
        if (t.glyphs[g].word == word) {
            codes.insert(codes.end(), r[g].begin(), r[g].end());
        }
    }
    return Printable(codes);
}

void Compare(const Truth& t, const Reading& a, const Reading& b, const std::string& page,
             Tally* tally, std::vector<Example>* examples, size_t max_examples) {
    if (a.size() != t.glyphs.size() || b.size() != t.glyphs.size()) {
        ++tally->skipped;
        return;
    }
    ++tally->passes;
    int last_word = -1;
    for (size_t g = 0; g < t.glyphs.size(); ++g) {
        if (a[g] == b[g]) {
            continue;
        }
        const bool was = Right(a[g], t.glyphs[g].text);
        const bool is = Right(b[g], t.glyphs[g].text);
        if (was == is && was) {
            continue;
        }
        if (!was && is) {
            ++tally->right_gained;
            continue;
        }
        was ? ++tally->right_lost : ++tally->wrong_changed;
        const int w = t.glyphs[g].word;
        const size_t kind = static_cast<size_t>(std::count_if(
            examples->begin(), examples->end(), [&](const Example& e) { return e.lost == was; }));
        if (kind < max_examples && w != last_word) {
            examples->push_back({page, t.words[static_cast<size_t>(w)], WordReading(t, a, w),
                                 WordReading(t, b, w), was});
            last_word = w;
        }
    }
}

struct PageFigures {
    std::string name;
    size_t glyphs = 0;
    long right_end = 0;
    Tally rows[kRowCount];
    int adaptive_passes = 0;
    int passes = 0;
    bool ok = true;
};

void PrintRow(const char* name, const Tally& t) {
    const double ratio = t.right_lost > 0 ? static_cast<double>(t.right_gained) / t.right_lost : 0;
    char r[16];
    if (t.right_lost > 0) {
        std::snprintf(r, sizeof r, "%.1f", ratio);
    } else {
        std::snprintf(r, sizeof r, "%s", t.right_gained > 0 ? "inf" : "-");
    }
    std::printf(
        "| %-10s | %6ld | %6ld | %6ld | %5s |%s\n", name, t.right_gained, t.right_lost,
        t.wrong_changed, r,
        t.skipped > 0 ? (" " + std::to_string(t.skipped) + " runs not compared").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = PAGE_STEP_CHANGES_DATA_DIR;
    bool degraded = true;
    bool per_page = false;
    bool control = false;
    size_t max_examples = 0;
    std::vector<std::string> pages;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (a == "--examples" && i + 1 < argc) {
            max_examples = static_cast<size_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--normal") {
            degraded = false;
        } else if (a == "--per-page") {
            per_page = true;
        } else if (a == "--control") {
            control = true;
        } else if (!a.empty() && a[0] != '-') {
            std::string p = a;
            if (p.size() > 4 && p.compare(p.size() - 4, 4, ".tif") == 0) {
                p.resize(p.size() - 4);
            }
            pages.push_back(p);
        } else {
            pages.clear();
            break;
        }
    }
    if (pages.empty()) {
        std::fprintf(stderr,
                     "usage: page_step_changes [--program DIR] [--normal] [--per-page]\n"
                     "                         [--examples N] [--control] PAGE[.tif]...\n");
        return 2;
    }
    benchengine::Session engine;
    std::string start_error;
    if (!engine.Start(program, "page_step_changes", &start_error) ||
        QelClientLocatePicturesSet(engine.client(), kPicturesOff) != 0 ||
        QelClientRecognizeMethodSet(engine.client(), degraded ? kMethodDegraded : kMethodNormal) !=
            0) {
        std::fprintf(stderr, "page_step_changes: starting the engine (program folder %s): %s\n",
                     program.c_str(),
                     start_error.empty() ? "a setting was refused" : start_error.c_str());
        return 1;
    }
    QelClient client = engine.client();
    const qel::PageStepSwitches on = qel::PageStepSwitchesGet();
    qel::PageStepSwitches neither = on;
    neither.unknown_retry = false;
    neither.adaptive_recognize = false;
    qel::PageStepSwitches retry_only = on;
    retry_only.adaptive_recognize = false;
    if (control) {
        retry_only.unknown_retry = false;
    }

    std::vector<PageFigures> figures;
    std::vector<Example> examples[kRowCount];
    for (const std::string& p : pages) {
        PageFigures f;
        f.name = fs::path(p).filename().string();
        Truth truth;
        std::string error;
        if (!TruthRead(p + ".json", &truth, &error)) {
            std::fprintf(stderr, "page_step_changes: %s\n", error.c_str());
            f.ok = false;
            figures.push_back(f);
            continue;
        }
        f.glyphs = truth.glyphs.size();
        const std::string image = p + ".tif";
        qel::PageStepSwitchesSet(neither);
        const PageRun r0 = RecognizeRecorded(client, image, truth);
        qel::PageStepSwitchesSet(retry_only);
        const PageRun r1 = RecognizeRecorded(client, image, truth);
        qel::PageStepSwitchesSet(on);
        const PageRun r2 = RecognizeRecorded(client, image, truth);
        f.ok = r0.ok && r1.ok && r2.ok;
        f.passes = static_cast<int>(r2.passes.size());
        for (size_t k = 0; k < r2.passes.size(); ++k) {
            const PassReadings& a = r2.passes[k];
            f.adaptive_passes += a.adaptive ? 1 : 0;
            Compare(truth, a.before1, a.after1, f.name, &f.rows[kRowVerify], &examples[kRowVerify],
                    max_examples);
            Compare(truth, a.after1, a.after2, f.name, &f.rows[kRowRelabel], &examples[kRowRelabel],
                    max_examples);
            const bool same01 = k < r0.passes.size() && k < r1.passes.size() &&
                                r0.passes[k].before8 == r1.passes[k].before8;
            const bool same12 = k < r1.passes.size() && r1.passes[k].before8 == a.before8;
            if (same01) {
                Compare(truth, r0.passes[k].after8, r1.passes[k].after8, f.name, &f.rows[kRowRetry],
                        &examples[kRowRetry], max_examples);
            } else {
                ++f.rows[kRowRetry].skipped;
            }
            if (same12) {
                Compare(truth, r1.passes[k].after8, a.after8, f.name, &f.rows[kRowAdaptive],
                        &examples[kRowAdaptive], max_examples);
            } else {
                ++f.rows[kRowAdaptive].skipped;
            }
        }
        if (!r2.passes.empty()) {
            const Reading& end = r2.passes.back().after8;
            for (size_t g = 0; g < end.size(); ++g) {
                f.right_end += Right(end[g], truth.glyphs[g].text) ? 1 : 0;
            }
        }
        figures.push_back(f);
    }

    std::printf(
        "Truth glyphs changed by each part of the page work (%s quality):\n"
        "wrong->right / right->wrong / wrong->wrong\n\n",
        degraded ? "degraded" : "normal");
    if (per_page) {
        std::printf(
            "| page | glyphs | right after step 8 | runs | adaptive | 1 verify | "
            "2 relabel | 8 retry | 8 adaptive |\n|---|---|---|---|---|---|---|---|---|\n");
        for (const PageFigures& f : figures) {
            if (!f.ok) {
                std::printf("| %s | failed | | | | | | | |\n", f.name.c_str());
                continue;
            }
            std::printf("| %s | %zu | %ld | %d | %d |", f.name.c_str(), f.glyphs, f.right_end,
                        f.passes, f.adaptive_passes);
            for (const Tally& t : f.rows) {
                std::printf(" %ld/%ld/%ld |", t.right_gained, t.right_lost, t.wrong_changed);
            }
            std::printf("\n");
        }
        std::printf("\n");
    }
    Tally total[kRowCount];
    size_t glyphs = 0;
    long right_end = 0;
    int adaptive_pages = 0, failed = 0;
    for (const PageFigures& f : figures) {
        if (!f.ok) {
            ++failed;
            continue;
        }
        glyphs += f.glyphs;
        right_end += f.right_end;
        adaptive_pages += f.adaptive_passes > 0 ? 1 : 0;
        for (int r = 0; r < kRowCount; ++r) {
            total[r].Add(f.rows[r]);
        }
    }
    std::printf(
        "%zu pages (%d failed), %zu truth glyphs, %ld right after step 8, %d pages "
        "adaptive\n\n",
        figures.size(), failed, glyphs, right_end, adaptive_pages);
    std::printf("| step       | w->r   | r->w   | w->w   | w->r/r->w |\n");
    std::printf("|------------|--------|--------|--------|-------|\n");
    for (int r = 0; r < kRowCount; ++r) {
        PrintRow(kRowNames[r], total[r]);
    }
    for (int r = 0; r < kRowCount; ++r) {
        if (examples[r].empty()) {
            continue;
        }
        std::printf("\n%s: changes that leave a glyph wrong (page: truth word: before -> after)\n",
                    kRowNames[r]);
        std::stable_sort(examples[r].begin(), examples[r].end(),
                         [](const Example& a, const Example& b) { return a.lost > b.lost; });
        for (const Example& e : examples[r]) {
            std::printf("  %s %s: %s: %s -> %s\n", e.lost ? "r->w" : "w->w", e.page.c_str(),
                        e.word.c_str(), e.before.c_str(), e.after.c_str());
        }
    }
    return failed > 0 ? 1 : 0;
}
