// Times segmentation and locate plus segmentation in process against
// tesseract's layout analysis (library, one thread) on the same rendered
// pages, and scores lines, words and glyphs of both against the truth.
#include <leptonica/allheaders.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tesseract/capi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/analysis_entry.h"
#include "analysis/layout_context.h"
#include "analysis/layout_phases.h"
#include "analysis/locate_phases.h"
#include "analysis/segment_driver.h"
#include "analysis/truth_json_test_support.h"
#include "foundation/file_state.h"
#include "foundation/image.h"
#include "foundation/image_lock.h"
#include "foundation/image_read.h"
#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"
#include "foundation/t4_tables.h"

// Handed to posix_spawn so that the renderer runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// An odd count gives Median a true middle value. Both engines are run this many times per page.
constexpr int kRepeats = 3;

// Half-open: ScoreLevel reads x1 and y1 as the first column and row outside the box.
struct Box {
    int x0, y0, x1, y1;
};

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Sorts its own copy, so the caller's order is kept. The input must not be empty. An even count
// gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the renderer as a child process and waits for it. The result is true only if it exited by
// itself with status 0; a failed spawn or a death by signal gives false.
bool Render(const std::string& dir, const std::string& name, const std::vector<std::string>& opts) {
    std::vector<std::string> args = {SEGMENT_BENCH_RENDERER};
    args.insert(args.end(), opts.begin(), opts.end());
    args.push_back("-o");
    args.push_back(dir + "/" + name);
    // These pointers reach into the strings of args, so args must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // The argument vector has to end in a null pointer, as for exec.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Truth elements of one level (lines, words or glyphs) and their ink.
struct TruthLevel {
    std::vector<Box> boxes;
};

struct TruthPage {
    int width = 0;
    int height = 0;
    TruthLevel lines, words, glyphs;
};

TruthPage TruthLoad(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string text;
    if (f != nullptr) {
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
            text.append(buf, n);
        }
        std::fclose(f);
    }
    qel::testing::JsonValue root = qel::testing::JsonParser(text).Parse();
    TruthPage t;
    t.width = static_cast<int>(root["width"].number);
    t.height = static_cast<int>(root["height"].number);
    auto box = [](const qel::testing::JsonValue& v) {
        qel::testing::TruthBox b = qel::testing::BoxOf(v);
        return Box{b.x0, b.y0, b.x1, b.y1};
    };
    for (const auto& z : root["zones"].items) {
        // Picture zones add nothing to the truth at any of the three levels.
        if (z["kind"].text == "picture") {
            continue;
        }
        for (const auto& l : z["lines"].items) {
            t.lines.boxes.push_back(box(l["box"]));
            for (const auto& w : l["words"].items) {
                t.words.boxes.push_back(box(w["box"]));
                for (const auto& g : w["glyphs"].items) {
                    // A glyph may carry something other than an array as its box. It is then left
                    // out of the glyph truth, while its word and line still count.
                    if (g["box"].kind == qel::testing::JsonValue::kArray) {
                        t.glyphs.boxes.push_back(box(g["box"]));
                    }
                }
            }
        }
    }
    return t;
}

// Ink pixels of the page (1 black), from the engine's image.
std::vector<uint8_t> PageInk(qel::ImageRecord* image) {
    // One byte per pixel in row order, preset to white, so a row that cannot be fetched below
    // simply counts as having no ink.
    std::vector<uint8_t> ink(static_cast<size_t>(image->width) * image->height, 0);
    qel::ImageRect all{0, 0, static_cast<int16_t>(image->width), static_cast<int16_t>(image->height)};
    qel::ImageRectLock(image, &all);
    for (int y = 0; y < image->height; ++y) {
        uint8_t* row = nullptr;
        uint16_t a = 0;
        uint16_t b = 0;
        if (qel::ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &a, &b) != qel::kOk) {
            continue;
        }
        for (int x = 0; x < image->width; ++x) {
            // Rows are packed eight pixels to a byte with the leftmost in the top bit: x = 10
            // reads bit 5 of byte 1.
            ink[static_cast<size_t>(y) * image->width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    qel::ImageRectUnlock(image, &all);
    return ink;
}

// Found truth elements: one detected box holds >= 95 % of the element's ink
// and < 5 % of every other element's ink.
int ScoreLevel(const TruthLevel& truth, const std::vector<Box>& found, const std::vector<uint8_t>& ink,
               int width, int height) {
    size_t n = truth.boxes.size();
    // Gives each ink pixel to at most one truth element, with -1 for none. Where boxes overlap the
    // earlier element keeps the pixel, so no ink is counted twice.
    std::vector<int> owner(static_cast<size_t>(width) * height, -1);
    std::vector<long> total(n, 0);
    for (size_t t = 0; t < n; ++t) {
        const Box& b = truth.boxes[t];
        // Boxes are clipped to the page here and below, since they may reach past its edge and the
        // indexes would leave the arrays.
        for (int y = std::max(b.y0, 0); y < std::min(b.y1, height); ++y) {
            for (int x = std::max(b.x0, 0); x < std::min(b.x1, width); ++x) {
                size_t i = static_cast<size_t>(y) * width + x;
                if (ink[i] != 0 && owner[i] < 0) {
                    owner[i] = static_cast<int>(t);
                    ++total[t];
                }
            }
        }
    }
    std::vector<char> ok(n, 0);
    std::vector<long> count(n, 0);
    for (const Box& f : found) {
        std::fill(count.begin(), count.end(), 0);
        // Lists each element with ink in this box once, added when its count leaves 0. The checks
        // below then run over these few and not over all n.
        std::vector<int> touched;
        for (int y = std::max(f.y0, 0); y < std::min(f.y1, height); ++y) {
            for (int x = std::max(f.x0, 0); x < std::min(f.x1, width); ++x) {
                int o = owner[static_cast<size_t>(y) * width + x];
                if (o >= 0) {
                    if (count[static_cast<size_t>(o)]++ == 0) {
                        touched.push_back(o);
                    }
                }
            }
        }
        for (int t : touched) {
            auto ti = static_cast<size_t>(t);
            // Integer form of the 95 % rule. Of 20 ink pixels, 19 pass (1900 against 1900) and 18
            // fail (1800 against 1900).
            if (count[ti] * 100 < total[ti] * 95) {
                continue;
            }
            bool clean = true;
            for (int u : touched) {
                auto ui = static_cast<size_t>(u);
                // For an element of 20 pixels or fewer a single pixel in the box already reaches 5
                // %; one of 21 pixels may lose one (100 against 105).
                if (u != t && count[ui] * 100 >= total[ui] * 5) {
                    clean = false;
                }
            }
            if (clean) {
                // A flag and not a counter, so an element matched by several boxes scores once. A
                // box around two whole elements scores neither, as each spoils the other.
                ok[ti] = 1;
            }
        }
    }
    int right = 0;
    for (size_t t = 0; t < n; ++t) {
        right += total[t] > 0 && ok[t] != 0 ? 1 : 0;
    }
    return right;
}

struct Found {
    std::vector<Box> lines, words, glyphs;
};

// Brings the engine up from a clean state before each page. The state is reset before the tables
// are built, and the image heap comes last, so that EngineStop can undo it in reverse.
void EngineStart() {
    qel::MemStateReset();
    qel::MemHeapTableInit();
    qel::MemHandleTableInit();
    qel::T4TablesInit();
    qel::ImageHeapInit();
}

void EngineStop() {
    // Takes the head until the list is empty, so it relies on ImageDestroy unlinking the image.
    // This must precede ImageHeapTerm, and it makes the page's image pointer invalid.
    while (qel::ImageListHead() != nullptr) {
        qel::ImageDestroy(qel::ImageListHead());
    }
    qel::ImageHeapTerm();
    qel::FileStateReset();
    qel::MemHandleTableFree();
    qel::MemHeapTableFree();
    qel::MemStateReset();
}

// One run of ours: locate, then segment; the times and, on the last run,
// what was found.
bool OursRun(qel::ImageRecord* image, double* locate_ms, double* seg_ms, Found* found) {
    auto t0 = Clock::now();
    qel::LayoutContext* first = nullptr;
    qel::Status st = qel::LayoutBegin(image, &first);
    if (st == qel::kOk) {
        st = qel::LayoutScanBegin(first);
    }
    // Drives the scan one step at a time until the status is no longer kOk. If LayoutBegin or
    // LayoutScanBegin failed, no step is taken.
    while (st == qel::kOk) {
        st = qel::LayoutScanStep(first);
    }
    int16_t skew = 0;
    // Read while the scan context is still alive; the value is needed again at PageSegmentEnd,
    // long after that context is freed.
    qel::SkewEstimate(first, 0, &skew);
    void* located = nullptr;
    st = qel::AnalysisLocate(image, first, qel::kAnalysisLayoutColumns, &located);
    qel::LayoutContextFree(first);
    // One reading ends the locate time and starts the segmentation time, so the two add up to the
    // whole run without a gap.
    auto t1 = Clock::now();
    // On this path the times are not written and the caller keeps the values it set beforehand.
    if (st != qel::kOk) {
        qel::AnalysisLayoutFree(located);
        return false;
    }
    auto* layout = static_cast<qel::LayoutContext*>(located);
    qel::LayoutRecognizePrepare(layout);
    qel::PageSegmentContext* c = nullptr;
    st = qel::PageSegmentBegin(layout, image, 0, &c);
    // kOk means that more steps are needed. The normal end is kSegDone, and any other status is a
    // failure.
    while (st == qel::kOk) {
        st = qel::PageSegmentStep(c);
    }
    REPage* page = nullptr;
    // The context is closed in exactly one way: PageSegmentEnd turns a finished one into a page,
    // PageSegmentAbandon drops an unfinished one.
    if (st == qel::kSegDone) {
        st = qel::PageSegmentEnd(c, &page, skew);
    } else {
        qel::PageSegmentAbandon(c);
    }
    // Taken before the boxes are copied, so collecting them for the score does not count as
    // segmentation time.
    auto t2 = Clock::now();
    *locate_ms = Ms(t0, t1);
    *seg_ms = Ms(t1, t2);
    // The caller passes found on its last repeat only. The boxes are copied by value, so they
    // outlive the page destroyed below.
    if (page != nullptr && found != nullptr) {
        *found = Found{};
        for (REBlock* b = page->first_block; b != nullptr; b = b->next) {
            for (RELine* l = b->first_line; l != nullptr; l = l->next) {
                found->lines.push_back({l->rect.left, l->rect.top, l->rect.right, l->rect.bottom});
                for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                    found->words.push_back({w->rect.left, w->rect.top, w->rect.right, w->rect.bottom});
                    for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                        found->glyphs.push_back(
                            {g->rect.left, g->rect.top, g->rect.right, g->rect.bottom});
                    }
                }
            }
        }
    }
    qel::REPageDestroy(page);
    qel::AnalysisLayoutFree(located);
    return st == qel::kOk;
}

// Begin rewinds the iterator, so one iterator can serve all three levels in turn. It then stands
// on the first element already, hence the loop that reads before it advances.
void TessLevel(TessPageIterator* it, TessPageIteratorLevel level, std::vector<Box>* out) {
    TessPageIteratorBegin(it);
    do {
        int l = 0, t = 0, r = 0, b = 0;
        // A zero return means that there is no box at this position; the element is skipped and
        // the walk goes on.
        if (TessPageIteratorBoundingBox(it, level, &l, &t, &r, &b) != 0) {
            out->push_back({l, t, r, b});
        }
    } while (TessPageIteratorNext(it, level) != 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before any tesseract call, because the OpenMP runtime reads its environment once at
    // startup. It holds tesseract to one thread.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string() + "/segment_bench";
    std::filesystem::create_directories(dir);
    std::vector<std::string> names;
    for (const char* layout : {"one-column", "two-column", "three-column"}) {
        for (const char* seed : {"1", "2", "3"}) {
            std::string name = std::string(layout) + "-" + seed;
            // Pages from an earlier run are reused if their .tif is there. After a change to the
            // renderer the directory must be emptied, or the old pages are measured.
            if (!std::filesystem::exists(dir + "/" + name + ".tif") &&
                !Render(dir, name, {"--layout", layout, "--seed", seed})) {
                std::fprintf(stderr, "rendering %s failed\n", name.c_str());
                return 1;
            }
            names.push_back(name);
        }
    }
    // One instance serves all pages, so loading the language data is not part of any measured
    // time.
    TessBaseAPI* tess = TessBaseAPICreate();
    if (TessBaseAPIInit3(tess, nullptr, "eng") != 0) {
        std::fprintf(stderr, "tesseract: no eng data\n");
        return 1;
    }
    std::vector<double> seg, loc_seg, tess_layout, tess_full;
    int truth_l = 0, truth_w = 0, truth_g = 0;
    int ours_l = 0, ours_w = 0, ours_g = 0;
    int tl = 0, tw = 0, tg = 0;
    for (const std::string& name : names) {
        std::string tif = dir + "/" + name + ".tif";
        TruthPage truth = TruthLoad(dir + "/" + name + ".json");
        EngineStart();
        qel::ImageRecord* image = nullptr;
        qel::ImageCreate(0, 0, 0, 0, &image);
        if (qel::ImageFileReadPage(0, tif.c_str(), image, 0) != qel::kOk) {
            std::fprintf(stderr, "reading %s failed\n", tif.c_str());
            return 1;
        }
        // Taken before the first run and kept in a plain vector, so it survives EngineStop and
        // both engines are scored against the same pixels.
        std::vector<uint8_t> ink = PageInk(image);
        std::vector<double> a, b;
        Found ours;
        for (int r = 0; r < kRepeats; ++r) {
            double lm = 0, sm = 0;
            OursRun(image, &lm, &sm, r == kRepeats - 1 ? &ours : nullptr);
            a.push_back(sm);
            // The sum is stored per run, so its median belongs to one real run and need not equal
            // the two separate medians added together.
            b.push_back(lm + sm);
        }
        seg.push_back(Median(a));
        loc_seg.push_back(Median(b));
        // Copied out because EngineStop destroys the image, while the scoring of both engines
        // still needs the size.
        int w = image->width;
        int h = image->height;
        EngineStop();
        ours_l += ScoreLevel(truth.lines, ours.lines, ink, w, h);
        ours_w += ScoreLevel(truth.words, ours.words, ink, w, h);
        ours_g += ScoreLevel(truth.glyphs, ours.glyphs, ink, w, h);
        truth_l += static_cast<int>(truth.lines.boxes.size());
        truth_w += static_cast<int>(truth.words.boxes.size());
        truth_g += static_cast<int>(truth.glyphs.boxes.size());

        Pix* pix = pixRead(tif.c_str());
        std::vector<double> c, d;
        Found theirs;
        for (int r = 0; r < kRepeats; ++r) {
            // Set again in each repeat, as the second half of the loop body leaves the mode at
            // PSM_AUTO_OSD.
            TessBaseAPISetPageSegMode(tess, tesseract::PSM_AUTO);
            TessBaseAPISetImage2(tess, pix);
            auto t0 = Clock::now();
            TessPageIterator* it = TessBaseAPIAnalyseLayout(tess);
            Found f;
            // A null iterator means that no layout was found; the boxes stay empty and the page
            // scores 0. Otherwise the iterator belongs to the caller and must be deleted.
            if (it != nullptr) {
                TessLevel(it, tesseract::RIL_TEXTLINE, &f.lines);
                TessLevel(it, tesseract::RIL_WORD, &f.words);
                TessLevel(it, tesseract::RIL_SYMBOL, &f.glyphs);
                TessPageIteratorDelete(it);
            }
            // Read after the three walks, so the layout time includes reading out the boxes.
            auto t1 = Clock::now();
            c.push_back(Ms(t0, t1));
            theirs = f;
            // The full run with orientation detection and recognition, printed as psm 1. The image
            // is set again so that it does not build on the layout just found, and outside the
            // clock.
            TessBaseAPISetPageSegMode(tess, tesseract::PSM_AUTO_OSD);
            TessBaseAPISetImage2(tess, pix);
            auto t2 = Clock::now();
            TessBaseAPIRecognize(tess, nullptr);
            auto t3 = Clock::now();
            d.push_back(Ms(t2, t3));
            // Drops the results and the image but keeps the language data, so the next repeat
            // starts afresh without a reload.
            TessBaseAPIClear(tess);
        }
        pixDestroy(&pix);
        tess_layout.push_back(Median(c));
        tess_full.push_back(Median(d));
        tl += ScoreLevel(truth.lines, theirs.lines, ink, w, h);
        tw += ScoreLevel(truth.words, theirs.words, ink, w, h);
        tg += ScoreLevel(truth.glyphs, theirs.glyphs, ink, w, h);
        std::printf("%-16s seg %7.1f ms  locate+seg %7.1f ms  tesseract layout %7.1f ms  psm1 %8.1f ms\n",
                    name.c_str(), seg.back(), loc_seg.back(), tess_layout.back(), tess_full.back());
    }
    TessBaseAPIEnd(tess);
    TessBaseAPIDelete(tess);
    // Needs a non-empty vector, which holds here: each of the nine pages adds one median to each
    // list.
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) {
            s += x;
        }
        return s / static_cast<double>(v.size());
    };
    // The ratio divides the two means and is not a mean of per-page ratios, so slow pages weigh
    // more. 30 ms against 60 ms prints 0.50, and below 1 ours is faster.
    std::printf("\n%zu pages, mean per page: segmentation %.1f ms, locate+segmentation %.1f ms, "
                "tesseract layout %.1f ms (ratio ours/theirs %.2f), tesseract psm 1 %.1f ms\n",
                names.size(), mean(seg), mean(loc_seg), mean(tess_layout),
                mean(loc_seg) / mean(tess_layout), mean(tess_full));
    std::printf("\n%-8s %8s %14s %14s\n", "level", "truth", "ours", "tesseract");
    // Both percentages are taken of the truth count, so they tell how much was found: 45 of 60
    // prints 75.0%. Surplus boxes that match nothing do not lower them.
    auto row = [](const char* level, int truth, int ours, int theirs) {
        std::printf("%-8s %8d %7d %5.1f%% %7d %5.1f%%\n", level, truth, ours, 100.0 * ours / truth, theirs,
                    100.0 * theirs / truth);
    };
    row("lines", truth_l, ours_l, tl);
    row("words", truth_w, ours_w, tw);
    row("glyphs", truth_g, ours_g, tg);
    return 0;
}
