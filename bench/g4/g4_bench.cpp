// Times Group 4 coding and decoding of a 300 dpi letter page (text-like) and
// a dense page, ours against libtiff's on the same page in the same run, and
// prints our CPU time over libtiff's (below 1 means faster); with
// --benchmark_repetitions=N the fastest repetition of each counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <cstring>
#include <utility>

#include "foundation/g4_encode.h"
#include "foundation/t4_decode.h"
#include "foundation/t4_tables.h"
#include "foundation/writer_test_pages.h"
#include "libtiff_memory.h"

namespace {

using qel::testpages::Page;

// Letter paper is 8.5 by 11 inches, which at 300 dpi makes 2550 by 3300 pixels.
constexpr uint32_t kLetterWidth = 2550;
constexpr uint32_t kLetterHeight = 3300;

// Both pages are built on the first call and kept for the whole run, so ours and libtiff get the
// very same bits. The benchmarks call this before their loops, which keeps the building out of the
// times.
const Page& PageFor(int which) {
    static const Page text = qel::testpages::TextLike(kLetterWidth, kLetterHeight);
    static const Page dense = qel::testpages::Dense(kLetterWidth, kLetterHeight);
    return which == 0 ? text : dense;
}

void BM_EncodeOurs(benchmark::State& state) {
    const Page& page = PageFor(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        qel::G4EncodeRows(page.bits.data(), page.height, page.row_bytes, page.width, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_EncodeLibtiff(benchmark::State& state) {
    const Page& page = PageFor(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out = g4bench::LibtiffEncode(page.bits.data(), page.width, page.height);
        benchmark::DoNotOptimize(out.data());
    }
    // This size covers the whole TIFF file with its header and directory, whereas our encoder's
    // count is of the coded rows alone.
    state.counters["bytes"] = static_cast<double>(out.size());
}

// Our Group 4 row decoder over the whole page held in memory, as libtiff
// decodes its strip from memory.
bool DecodeOurs(const std::vector<uint8_t>& strip, const Page& page, std::vector<uint8_t>& rows,
                std::vector<uint16_t>& ref, std::vector<uint16_t>& coding) {
    // Clearing keeps the bits of the previous iteration out of this one, and it is part of the
    // measured time.
    std::memset(rows.data(), 0, rows.size());
    const int32_t width = static_cast<int32_t>(page.width);
    // Group 4 codes the first row against an imaginary all-white line. Such a line has no colour
    // change, so each entry holds the page width, 2550 here.
    ref.assign(ref.size(), static_cast<uint16_t>(width));
    qel::BitCursor c{strip.data(), strip.data() + strip.size(), 7};
    uint16_t* r = ref.data();
    uint16_t* k = coding.data();
    for (uint32_t y = 0; y < page.height; ++y) {
        qel::ChangeList out{k, static_cast<uint32_t>(coding.size()), 0};
        if (qel::T4Row2DDecode(rows.data() + size_t{y} * page.row_bytes, width, c, r, &out) != 0) {
            return false;
        }
        // The row just decoded is the reference for the next one. Swapping the pointers saves a
        // copy; the two vectors stay where they are.
        std::swap(r, k);
    }
    return true;
}

void BM_DecodeOurs(benchmark::State& state) {
    const Page& page = PageFor(static_cast<int>(state.range(0)));
    // The decoder's tables are set up ahead of the loop, so their cost is not measured.
    qel::T4TablesInit();
    std::vector<uint8_t> strip;
    qel::G4EncodeRows(page.bits.data(), page.height, page.row_bytes, page.width, strip);
    std::vector<uint8_t> rows(page.bits.size());
    // A row cannot change colour more often than it has pixels; the lists have four entries beyond
    // that, 2554 for this page.
    std::vector<uint16_t> ref(page.width + 4);
    std::vector<uint16_t> coding(page.width + 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeOurs(strip, page, rows, ref, coding));
    }
    // The check runs once, on the rows left by the last iteration. It also catches a decoder that
    // gave up halfway, whose return value is not looked at in the loop.
    if (rows != page.bits) {
        state.SkipWithError("our decoder decoded a different page");
    }
}

void BM_DecodeLibtiff(benchmark::State& state) {
    const Page& page = PageFor(static_cast<int>(state.range(0)));
    std::vector<uint8_t> tiff = g4bench::LibtiffEncode(page.bits.data(), page.width, page.height);
    std::vector<uint8_t> rows(page.bits.size());
    for (auto _ : state) {
        // The call opens and closes the TIFF each time, so that work counts as part of libtiff's
        // decoding.
        benchmark::DoNotOptimize(g4bench::LibtiffDecode(tiff, rows));
    }
    if (rows != page.bits) {
        state.SkipWithError("libtiff decoded a different page");
    }
}

// The argument picks the page in PageFor and ends up in the run's name as /0 or /1, which
// PrintRatios relies on to find the pairs.
BENCHMARK(BM_EncodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibtiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibtiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps every run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The fastest repetition's CPU time: the least disturbed by other load.
        for (const Run& r : runs) {
            // Summary rows such as mean and median also arrive here when repetitions are on; only
            // real measurements may enter the minimum.
            if (r.run_type != Run::RT_Iteration) {
                continue;
            }
            const std::string name = r.run_name.str();
            const double t = r.GetAdjustedCPUTime();
            auto it = times_.find(name);
            // Repetitions share one name, so the map keeps the smallest: 14.2 and then 13.8 leaves
            // 13.8.
            times_[name] = it == times_.end() ? t : std::min(it->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Rebuilds the run names, for example BM_EncodeOurs/0 and BM_EncodeLibtiff/0, so renaming a
    // benchmark function means changing the strings here. A pair with one side filtered out on the
    // command line prints nothing.
    void PrintRatios() const {
        const char* pages[] = {"letter text-like", "dense"};
        for (int p = 0; p < 2; ++p) {
            for (const char* op : {"Encode", "Decode"}) {
                std::string arg = "/" + std::to_string(p);
                auto ours = times_.find(std::string("BM_") + op + "Ours" + arg);
                auto theirs = times_.find(std::string("BM_") + op + "Libtiff" + arg);
                if (ours != times_.end() && theirs != times_.end()) {
                    std::printf("%s %s: ours / libtiff = %.2f\n", op, pages[p],
                                ours->second / theirs->second);
                }
            }
        }
    }

  private:
    // Times are in each benchmark's own unit; all are registered in milliseconds, so the unit
    // cancels out in the ratio.
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
