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

// The text as one line of words: the page breaks its lines where the
// renderer fits them, not where the source file does.
std::u32string Flat(const std::string& text) {
    std::u32string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank) {
            out.push_back(static_cast<unsigned char>(c));
        } else if (!out.empty() && out.back() != U' ') {
            out.push_back(U' ');
        }
    }
    while (!out.empty() && out.back() == U' ') {
        out.pop_back();
    }
    return out;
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
    const std::u32string truth = Flat(ReadFile(SCRIVIX_SOURCE_DIR "/data/sample/sample-source.txt"));
    const std::u32string read = Flat(run.out);
    const accuracy::CharCount chars = accuracy::ScoreCharacters(truth, read);
    EXPECT_GE(accuracy::CharacterAccuracy(chars), 0.995)
        << chars.errors << " errors in " << chars.characters << " characters:\n"
        << run.out;
    EXPECT_EQ(accuracy::WordAccuracy(accuracy::ScoreWords(truth, read)), 1.0) << run.out;
}

}  // namespace
