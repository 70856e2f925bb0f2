// Sweeps over many points (allocation numbers, steps of a job, rows of a
// table of cases): a test run visits a spread sample of each sweep, always
// its first and its last point; SCRIVIX_FULL_SWEEPS=1 visits every point of
// every sweep. A sweep may also be cut into shards, each a test of its own,
// so that CTest runs them side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scrivix::testing {

// True when SCRIVIX_FULL_SWEEPS=1 asks for every point of every sweep.
bool FullSweeps();

// The indexes of `count` points that a sweep visits, in increasing order:
// every one when full sweeps are asked for or when there are no more than
// `sample`, else `sample` of them spread evenly from the first to the last.
std::vector<size_t> SweepIndexes(size_t count, size_t sample);

// The points of `all` that a sweep visits (see SweepIndexes).
template <typename T>
std::vector<T> SweepSample(const std::vector<T>& all, size_t sample) {
    std::vector<T> out;
    for (size_t i : SweepIndexes(all.size(), sample)) {
        out.push_back(all[i]);
    }
    return out;
}

// The numbers first to last (both included) that a sweep visits.
std::vector<uint32_t> SweepRange(uint32_t first, uint32_t last, size_t sample);

// Shard `shard` of `shards`: every shards-th point from the shard-th, so
// that each shard spreads over the whole sweep and together they visit
// every point once.
template <typename T>
std::vector<T> SweepShard(const std::vector<T>& points, size_t shard, size_t shards) {
    std::vector<T> out;
    for (size_t i = shard; i < points.size(); i += shards) {
        out.push_back(points[i]);
    }
    return out;
}

}  // namespace scrivix::testing
