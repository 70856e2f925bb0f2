#include <gtest/gtest.h>

#include <fstream>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace scrivix::testing {
namespace {

TEST(RunProgram, PassesEachArgumentIntactAndReportsExitCode) {
    // Spaces, quotes and shell characters reach the program as given.
    ProgramResult r = RunProgram({"printf", "%s|", "a b", "\"q\"", "$(x);*"});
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
        std::ofstream(dir.file("a.txt")) << "x";
        auto perms = std::filesystem::status(where).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
}  // namespace scrivix::testing
