// Sub-heap allocate/free and handle alloc/lock/unlock/free against malloc and
// free on the same workload (the same sizes in the same order), followed by
// the time ratios "heap/malloc" and "handle/malloc".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/mem_handle.h"
#include "foundation/mem_heap.h"
#include "foundation/mem_state.h"

namespace {

constexpr int kLive = 400;  // within the 500 handles

// Block sizes and a free order, the same for every contender.
struct Workload {
    // Sizes run from 8 to 507 bytes, and free_order holds each index from 0 to kLive - 1 once, so
    // a pass frees exactly the blocks it allocated.
    std::vector<uint32_t> sizes;
    std::vector<int> free_order;
};

const Workload& Load() {
    // Built at the first call and shared after that. The fixed seed and the single instance give
    // each benchmark the same sizes and order.
    static const Workload w = [] {
        Workload out;
        std::mt19937 rng(42);
        for (int i = 0; i < kLive; ++i) {
            out.sizes.push_back(8 + rng() % 500);
            out.free_order.push_back(i);
        }
        // Shuffled so that blocks are not given back in the order they were made, nor in the
        // reverse of it, either of which could flatter an allocator.
        std::shuffle(out.free_order.begin(), out.free_order.end(), rng);
        return out;
    }();
    return w;
}

// Brings the memory layer to a fresh state: the state first, then the heap table, then the handle
// table. Stop undoes it in reverse, so each benchmark that uses the layer must call both, outside
// its timed loop.
void Start() {
    qel::MemStateReset();
    qel::MemHeapTableInit();
    qel::MemHandleTableInit();
}

void Stop() {
    qel::MemHandleTableFree();
    qel::MemHeapTableFree();
    qel::MemStateReset();
}

void BM_HeapAllocFree(benchmark::State& state) {
    Start();
    const Workload& w = Load();
    qel::MemHeapId heap = 0;
    // Created once, before the timed loop, so the cost of making the heap is not in the figure.
    qel::MemHeapCreate(0, 65000, 65000, &heap);
    std::vector<void*> p(kLive);
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) {
            qel::MemHeapAlloc(heap, w.sizes[i], &p[i]);
            // Touches the block, as the malloc and handle versions do too, so each contender pays
            // for the first write.
            static_cast<char*>(p[i])[0] = 1;
        }
        for (int i : w.free_order) {
            // The size goes back along with the pointer, so both must come from the same index i.
            qel::MemHeapFree(heap, p[i], w.sizes[i]);
        }
    }
    benchmark::DoNotOptimize(p.data());
    state.SetItemsProcessed(state.iterations() * kLive);
    Stop();
}

// The baseline of both ratios: the same loops with malloc and free, and no Start or Stop because
// it uses none of the tables.
void BM_MallocFree(benchmark::State& state) {
    const Workload& w = Load();
    std::vector<void*> p(kLive);
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) {
            p[i] = std::malloc(w.sizes[i]);
            static_cast<char*>(p[i])[0] = 1;
        }
        for (int i : w.free_order) {
            std::free(p[i]);
        }
    }
    benchmark::DoNotOptimize(p.data());
    state.SetItemsProcessed(state.iterations() * kLive);
}

// A handle gives its address only through a lock, so one block costs four calls here against two
// for malloc.
void BM_HandleAllocLockFree(benchmark::State& state) {
    Start();
    const Workload& w = Load();
    std::vector<qel::MemHandleId> h(kLive);
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) {
            qel::MemHandleAlloc(0, 0, w.sizes[i], &h[i]);
            void* p = nullptr;
            qel::MemHandleLock(h[i], 0, &p);
            static_cast<char*>(p)[0] = 1;
            qel::MemHandleUnlock(h[i]);
        }
        for (int i : w.free_order) {
            qel::MemHandleFree(h[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLive);
    Stop();
}

void BM_HandleLockUnlock(benchmark::State& state) {
    Start();
    const Workload& w = Load();
    std::vector<qel::MemHandleId> h(kLive);
    // Allocated before the timed loop, so just the lock and unlock are measured. The handles are
    // not freed one by one; Stop frees their table.
    for (int i = 0; i < kLive; ++i) {
        qel::MemHandleAlloc(0, 0, w.sizes[i], &h[i]);
    }
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) {
            void* p = nullptr;
            qel::MemHandleLock(h[i], 0, &p);
            benchmark::DoNotOptimize(p);
            qel::MemHandleUnlock(h[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLive);
    Stop();
}

BENCHMARK(BM_HeapAllocFree);
BENCHMARK(BM_MallocFree);
BENCHMARK(BM_HandleAllocLockFree);
BENCHMARK(BM_HandleLockUnlock);

// Prints the usual table and remembers each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Keyed by name for PrintRatio; a later run of the same name replaces the earlier one.
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        // The base class prints the table; without this call the times would be kept but not
        // shown.
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* label, const std::string& a, const std::string& b) const {
        auto x = times_.find(a);
        auto y = times_.find(b);
        // Prints nothing if a filter left out one of the two, or if the divisor is 0. Times of
        // 3000 and 2000 print 1.50.
        if (x != times_.end() && y != times_.end() && y->second > 0) {
            std::printf("%s: %.2f\n", label, x->second / y->second);
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, since that is what fills the reporter's times.
    reporter.PrintRatio("heap/malloc ratio", "BM_HeapAllocFree", "BM_MallocFree");
    reporter.PrintRatio("handle/malloc ratio", "BM_HandleAllocLockFree", "BM_MallocFree");
    benchmark::Shutdown();
    return 0;
}
