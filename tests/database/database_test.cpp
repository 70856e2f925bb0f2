// The build's recognition database is the full one, and the sample page a
// new user reads first comes out right.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "isri_measures.h"
#include "support/run_program.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u32string Latin(const std::string& ascii) {
    return std::u32string(ascii.begin(), ascii.end());
}

// Font sets listed in data/font_ids.txt: lines that start with their id.
int ListedSets() {
    std::ifstream in(SCRIVIX_SOURCE_DIR "/data/font_ids.txt");
    int sets = 0;
    for (std::string line; std::getline(in, line);) {
        sets += !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) ? 1 : 0;
    }
    return sets;
}

TEST(RecognitionDatabase, HoldsEveryListedFontSet) {
    const std::string db = ReadFile(SCRIVIX_DATA_DIR "/vq.db");
    ASSERT_GT(db.size(), 256u) << "no database in " SCRIVIX_DATA_DIR;
    // Header bytes 248-249: the set count N; sets 1..N-3 are fonts.
    const int set_count = static_cast<unsigned char>(db[248]) | static_cast<unsigned char>(db[249]) << 8;
    EXPECT_GT(ListedSets(), 100);
    EXPECT_EQ(set_count - 3, ListedSets());
}

TEST(RecognitionDatabase, TheSamplePageReadsRight) {
    const auto run = scrivix::testing::RunProgram(
        {QELRUN_PROGRAM, "-p", SCRIVIX_DATA_DIR, "--text", "-n", SCRIVIX_SOURCE_DIR "/data/sample/sample.tif"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::u32string truth = Latin(ReadFile(SCRIVIX_SOURCE_DIR "/data/sample/sample-source.txt"));
    const std::u32string read = Latin(run.out);
    const accuracy::CharCount chars = accuracy::ScoreCharacters(truth, read);
    EXPECT_GE(accuracy::CharacterAccuracy(chars), 0.995)
        << chars.errors << " errors in " << chars.characters << " characters:\n"
        << run.out;
    EXPECT_EQ(accuracy::WordAccuracy(accuracy::ScoreWords(truth, read)), 1.0) << run.out;
}

}  // namespace
