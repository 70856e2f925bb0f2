// The build's database reads heavy print of a training face made by another
// renderer: ImageMagick draws antialiased Liberation Serif and a threshold
// well above the middle grey thickens it, so "th" and "rt" touch. Among all
// the sets the touching pairs find look-alikes (an 'm', the ffi ligature of
// a face that has one) the quick database never offered.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "isri_measures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kText =
    "The committee met at the start of the month to discuss the report. It noted\n"
    "that the first draft left out most of the other items, and that the art of\n"
    "writing a short report is to put the point first. Three members thought the\n"
    "charts were hard to read; the rest agreed that the text itself was clear.\n"
    "In the end the chairman asked that the report be rewritten in time for the\n"
    "next meeting, with the tables printed at the right size and the sections\n"
    "numbered so that the reader can find them without effort. Both parties\n"
    "signed the contract after the meeting with the northern partners.\n";

std::u32string Latin(const std::string& ascii) {
    return std::u32string(ascii.begin(), ascii.end());
}

// How often the word stands in the text, compared without case.
int WordCount(const std::u32string& text, const std::u32string& word) {
    int n = 0;
    for (const std::u32string& w : accuracy::Words(text)) {
        n += w.size() == word.size() &&
             std::equal(w.begin(), w.end(), word.begin(), [](char32_t a, char32_t b) {
                 return accuracy::FoldCase(a) == accuracy::FoldCase(b);
             });
    }
    return n;
}

constexpr const char* kSerif = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf";

// Renders the text at 10 pt, 300 dpi, in the font file, and thresholds it
// at `percent` of white (higher: heavier print).
std::string RenderPage(const scrivix::testing::TempDir& dir, const std::string& convert,
                       const char* font, int percent) {
    const std::string page = dir.file("page.tif");
    const auto run = scrivix::testing::RunProgram(
        {convert,
         "-density",
         "300",
         "-units",
         "PixelsPerInch",
         "-size",
         "2400x",
         "-background",
         "white",
         "-fill",
         "black",
         "-font",
         font,
         "-pointsize",
         "10",
         std::string("caption:") + kText,
         "-bordercolor",
         "white",
         "-border",
         "75",
         "-threshold",
         std::to_string(percent) + "%",
         "-type",
         "bilevel",
         "-compress",
         "Group4",
         page});
    return run.exit_code == 0 ? page : std::string();
}

// The text the build's database reads from the page ImageMagick makes in the
// font at the threshold; empty, with a failure, when either program fails.
std::string ReadHeavyPage(const std::string& convert, const char* font, int percent) {
    scrivix::testing::TempDir dir;
    const std::string page = RenderPage(dir, convert, font, percent);
    if (page.empty()) {
        ADD_FAILURE() << "convert made no page";
        return {};
    }
    const auto run = scrivix::testing::RunProgram(
        {QELRUN_PROGRAM, "-p", SCRIVIX_DATA_DIR, "--text", "-n", page});
    if (run.exit_code != 0) {
        ADD_FAILURE() << "qelrun: " << run.err;
        return {};
    }
    return run.out;
}

TEST(RecognitionDatabase, HeavyPrintOfAnotherRendererReadsItsTouchingLetters) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    if (!std::ifstream(kSerif)) {
        GTEST_SKIP() << "Liberation Serif is not installed";
    }
    const std::string out = ReadHeavyPage(convert, kSerif, 70);
    ASSERT_FALSE(out.empty());
    const std::u32string truth = Latin(kText);
    const std::u32string read = Latin(out);
    // Every "th" of these words touches; the pair read as one letter or a
    // ligature loses them all.
    for (const char* word : {"the", "that", "with", "them", "Both"}) {
        EXPECT_EQ(WordCount(read, Latin(word)), WordCount(truth, Latin(word)))
            << "\"" << word << "\" in:\n"
            << out;
    }
    // And nine words in ten come out right over all ("rt" and "xt" touch too).
    const accuracy::WordCount words = accuracy::ScoreWords(truth, read);
    EXPECT_GE(10 * words.found, 9 * words.words) << out;
}

// Liberation Mono a little heavier than the renderer's middle grey: its
// 'h' and 'p' stand apart from the prototypes of a set trained on the face
// alone, and no font reads them. They are letters between letters, not
// signs: "the" must not come out as "t&e", nor "report" as "re~ort".
TEST(RecognitionDatabase, HeavyMonospacedPrintReadsLettersNoFontRead) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    if (!std::ifstream(kMono)) {
        GTEST_SKIP() << "Liberation Mono is not installed";
    }
    const std::string out = ReadHeavyPage(convert, kMono, 55);
    ASSERT_FALSE(out.empty());
    const std::u32string truth = Latin(kText);
    const std::u32string read = Latin(out);
    EXPECT_EQ(read.find(U'&'), std::u32string::npos) << out;
    for (const char* word : {"the", "that", "chairman", "report", "point", "printed"}) {
        EXPECT_EQ(WordCount(read, Latin(word)), WordCount(truth, Latin(word)))
            << "\"" << word << "\" in:\n"
            << out;
    }
    const accuracy::WordCount words = accuracy::ScoreWords(truth, read);
    EXPECT_GE(20 * words.found, 19 * words.words) << out;
}

}  // namespace
