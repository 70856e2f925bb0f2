/*
 * Tests the helpers that other tests lean on: starting programs, temporary directories and the
 * choice of sweep points. The first two work on the real system, with programs from PATH and files
 * on disk. The sweep test switches SCRIVIX_FULL_SWEEPS off, on and to "0" in turn, so its steps
 * depend on their order, and it puts the variable back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>

#include "support/run_program.h"
#include "support/sweep.h"
#include "support/temp_dir.h"

namespace scrivix::testing {
namespace {

TEST(RunProgram, PassesEachArgumentIntactAndReportsExitCode) {
    // Spaces, quotes and shell characters reach the program as given.
    ProgramResult r = RunProgram({"printf", "%s|", "a b", "\"q\"", "$(x);*"});
    // printf repeats its format for each argument left, so an argument split at its space would
    // show as "a|b|".
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "a b|\"q\"|$(x);*|");

    EXPECT_EQ(RunProgram({"false"}).exit_code, 1);
    EXPECT_EQ(RunProgram({"no-such-program-scrivix"}).exit_code, -1);
}

TEST(TempDir, IsPrivateAndRemovedWithItsContents) {
    std::filesystem::path where;
    {
        TempDir dir;
        where = dir.path();
        // The stream closes at the end of this statement; the file makes the directory non-empty,
        // so its removal must cover contents.
        std::ofstream(dir.file("a.txt")) << "x";
        auto perms = std::filesystem::status(where).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(std::filesystem::exists(where));
}

TEST(Sweep, SampleSpreadsFromFirstToLastAndFullSweepsVisitEveryPoint) {
    const char* was = std::getenv("SCRIVIX_FULL_SWEEPS");
    // Copied because the changes to the environment below may invalidate the pointer.
    const std::string saved = was != nullptr ? was : "";
    unsetenv("SCRIVIX_FULL_SWEEPS");
    struct Case {
        size_t count, sample;
    };
    for (const Case& c : {Case{0, 5}, Case{1, 5}, Case{5, 5}, Case{6, 5}, Case{7, 2}, Case{100, 7},
                          Case{1000, 24}, Case{3, 0}, Case{10, 1}}) {
        SCOPED_TRACE(std::to_string(c.count) + " points, sample " + std::to_string(c.sample));
        const std::vector<size_t> got = SweepIndexes(c.count, c.sample);
        // A sample below 2 counts as 2 to hold both ends: 3 points with sample 0 give 2, while 1
        // point gives 1.
        const size_t want = std::min(c.count, std::max<size_t>(c.sample, 2));
        ASSERT_EQ(got.size(), want);
        if (c.count == 0) {
            continue;
        }
        EXPECT_EQ(got.front(), 0u);
        EXPECT_EQ(got.back(), c.count - 1);
        // Increasing, and no gap more than one step wider than the even one.
        const size_t even = (c.count - 1) / std::max<size_t>(1, want - 1);
        // For 100 points and sample 7 the even step is 99 / 6 = 16, so gaps up to 17 pass.
        for (size_t i = 1; i < got.size(); ++i) {
            EXPECT_LT(got[i - 1], got[i]);
            EXPECT_LE(got[i] - got[i - 1], even + 1);
        }
        EXPECT_EQ(SweepIndexes(c.count, c.sample), got) << "the same sample every run";
    }
    // The upper end is included even when the step misses it: 76 would overshoot, so 75 closes the
    // list.
    EXPECT_EQ(SweepRange(70, 75, 3), (std::vector<uint32_t>{70, 73, 75}));
    EXPECT_TRUE(SweepRange(5, 4, 3).empty());
    // Shards share the points out whole, each spread over the sweep.
    std::vector<int> all(10);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(SweepShard(all, 0, 3), (std::vector<int>{0, 3, 6, 9}));
    EXPECT_EQ(SweepShard(all, 2, 3), (std::vector<int>{2, 5, 8}));
    EXPECT_EQ(SweepSample(all, 3), (std::vector<int>{0, 5, 9}));

    setenv("SCRIVIX_FULL_SWEEPS", "1", 1);
    EXPECT_TRUE(FullSweeps());
    EXPECT_EQ(SweepIndexes(1000, 24).size(), 1000u);
    EXPECT_EQ(SweepRange(70, 75, 3).size(), 6u);
    setenv("SCRIVIX_FULL_SWEEPS", "0", 1);
    EXPECT_FALSE(FullSweeps());
    // An empty saved value could mean unset or set to nothing; the null check on the old pointer
    // tells them apart.
    if (was != nullptr) {
        setenv("SCRIVIX_FULL_SWEEPS", saved.c_str(), 1);
    } else {
        unsetenv("SCRIVIX_FULL_SWEEPS");
    }
}

}  // namespace
}  // namespace scrivix::testing
