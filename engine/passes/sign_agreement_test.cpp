// The page's copies of a sign as evidence for its poor readings: lines of
// hand-drawn glyphs, some copies of a sign's image read as something else.
#include "passes/sign_agreement.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "postproc/postproc_test_env.h"

namespace qel::testing {
namespace {

using Art = std::vector<std::string>;

// Each string is a row from the top, '#' being ink. ImageIsWave gets the tilde's column middles as
// 5 3 1 1 1 3 5 6 6 5 3 3: a crest at 1 between 5 and 6, a trough at 6 between 1 and 3, each at
// least 3 away. The dash's middles stay between 2 and 4, so no difference reaches 3.
const std::map<char, Art> kArt = {
    {'1', {"..#.", ".##.", "..#.", "..#.", "..#.", "..#.", "..#.", ".###"}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", "..#..", ".....", "..#.."}},
    {'=', {"######", "......", "......", "######"}},
    {'+', {"..#..", "..#..", "#####", "..#..", "..#.."}},
    {'a', {".###.", "....#", ".####", "#...#", ".####"}},
    {'.', {"##", "##"}},
    {'(', {"..#", ".#.", "#..", "#..", "#..", ".#.", "..#"}},
    // A tilde and a dash of one size: the tilde's middle rises, falls and
    // rises again, the dash's edges only wobble by a pixel.
    {'~', {"..###.......", ".#####....##", "##...##..###", "#.....####.."}},
    {'-', {".#####.####.", "############", "############", "###.#######."}},
    // Another print of the tilde, too many pixels off to be a copy.
    {'w', {"..####......", ".######...##", "##....##.###", "#......###.."}},
};

// The row the glyphs' feet rest on. The pass compares only drops from the line's baseline, so the
// value just has to leave room above it for the tallest drawing and its lift.
constexpr int kBaseline = 100;

// One word of the line. `image` and `read` are walked with one index, so `read` must be at least
// as long as `image`: {"1?", "17"} draws a question mark that was read as a 7.
struct Word {
    std::string image;  // the characters whose images are drawn
    std::string read;   // the readings they are given
    // False sets kWordSuspect, so even a word of letters may be changed; true leaves the flags at
    // 0 and WordSettled then protects a word of letters only.
    bool verified = false;
    int lower = 0;  // pixels the word's glyphs stand below the others
    // Lower is better. With all words at 90 no reading is 20 better than another, so by default
    // the counts of places decide.
    uint8_t score = 90;
};

// Draws the words on one line, each glyph's bottom on the baseline (signs
// with no foot, as '=' and '+', stand a little above it), runs the pass and
// gives back the readings, a blank between words.
std::string ReadLine(const std::vector<Word>& words) {
    TestPage page;
    RELine* line = page.Line(page.Block());
    int x = 8;
    for (const Word& word : words) {
        WordRecord* w = page.Word(line);
        for (size_t i = 0; i < word.image.size(); ++i) {
            const Art& art = kArt.at(word.image[i]);
            const int lift = word.image[i] == '=' || word.image[i] == '+' ? 2 : 0;
            // The eight rows of '?' start at row 92, the four of '=' with its lift at 94; `lower`
            // moves a glyph down and so adds to its drop.
            const int top = kBaseline - static_cast<int>(art.size()) - lift + word.lower;
            page.Glyph(w, static_cast<uint8_t>(word.read[i]), x, top, art, word.score);
            x += static_cast<int>(art[0].size()) + 2;
        }
        // LineBaseline adds this offset back to the top of the word's box, so it is taken after
        // the glyphs are drawn.
        w->baseline_offset = static_cast<uint8_t>(kBaseline + word.lower - w->rect.top);
        w->flags = word.verified ? 0 : kWordSuspect;
        x += 10;
    }
    SignAgreementPass(&page.page);
    std::string out;
    for (const WordRecord* w = line->first_word; w != nullptr; w = w->next) {
        out += out.empty() ? "" : " ";
        for (const GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
            out += static_cast<char>(GlyphCode(g));
        }
    }
    return out;
}

class SignAgreementTest : public PostProcTest {};

// Each row has a word of two glyphs, such as "11" or "1?", because LineBaseline skips lone glyphs:
// without one no drop would be known and no reading could change.
TEST_F(SignAgreementTest, CopiesOfASignTakeTheReadingOfMostOfThem) {
    struct Case {
        const char* name;
        std::vector<Word> words;
        const char* expected;
    };
    // By count, three '?' against one '7' pass as 2 * 1 <= 3, against two they fail as 4 > 3. By
    // score, '=' with the median 20 passes against 'a' at 110 and 'c' at 120, while 100 against
    // 110 misses the margin of 20. The lowered '?' has a drop 6 larger than the sign's, over the
    // slack of 2.
    const Case cases[] = {
        {"a digit read for the sign after a digit",
         {{"1?", "1?"}, {"?", "?"}, {"?", "?"}, {"1?", "17"}},
         "1? ? ? 1?"},
        {"a lone sign read as a letter between numbers",
         {{"11", "11"}, {"=", "="}, {"11", "11"}, {"=", "="}, {"=", "="}, {"11", "11"}, {"=", "c"}},
         "11 = 11 = = 11 ="},
        {"two places of the sign are too few", {{"1?", "1?"}, {"?", "?"}, {"1?", "17"}}, "1? ? 17"},
        {"the other reading at more than half the sign's places",
         {{"1?", "1?"}, {"?", "?"}, {"?", "?"}, {"1?", "17"}, {"1?", "17"}},
         "1? ? ? 17 17"},
        {"a word of letters that verified keeps its letters",
         {{"11", "11"}, {"+", "+"}, {"+", "+"}, {"+", "+"}, {"a+", "at", true}},
         "11 + + + at"},
        {"a word of letters that failed takes the sign",
         {{"11", "11"}, {"+", "+"}, {"+", "+"}, {"+", "+"}, {"a+", "at"}},
         "11 + + + a+"},
        {"a copy standing lower on the line keeps its reading",
         {{"1?", "1?"}, {"?", "?"}, {"?", "?"}, {"11", "11"}, {"?", "7", false, 6}},
         "1? ? ? 11 7"},
        {"a sign read well at fewer places than a letter guessed",
         {{"11", "11"},
          {"=", "=", false, 0, 20},
          {"=", "=", false, 0, 20},
          {"=", "=", false, 0, 30},
          {"=", "c", false, 0, 120},
          {"=", "c", false, 0, 120},
          {"=", "a", false, 0, 110},
          {"=", "c", false, 0, 120}},
         "11 = = = = = = ="},
        {"a sign read only a little better than the letter at more places",
         {{"11", "11"},
          {"=", "=", false, 0, 100},
          {"=", "=", false, 0, 100},
          {"=", "=", false, 0, 100},
          {"=", "c", false, 0, 110},
          {"=", "c", false, 0, 110},
          {"=", "c", false, 0, 110},
          {"=", "c", false, 0, 110}},
         "11 = = = c c c c"},
        {"a letter between two letters of a failed word stays a letter, not a bracket",
         {{"11", "11"}, {"(", "("}, {"(", "("}, {"(", "("}, {"(", "("}, {"a(a", "aca"}, {"(a", "ca"}},
         "11 ( ( ( ( aca (a"},
        {"a sign that joins words may stand between two letters",
         {{"11", "11"}, {"+", "+"}, {"+", "+"}, {"+", "+"}, {"a+a", "ata"}},
         "11 + + + a+a"},
        {"a dot is named by its place, not its image",
         {{"1.", "1."}, {"1.", "1."}, {"1.", "1."}, {"1.", "1,"}},
         "1. 1. 1. 1,"},
    };
    for (const Case& c : cases) {
        // A failed row does not end the loop, so the trace is what tells which row it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadLine(c.words), c.expected);
    }
}

TEST_F(SignAgreementTest, AWaveReadAsADashAtSomePlacesIsATilde) {
    struct Case {
        const char* name;
        std::vector<Word> words;
        const char* expected;
    };
    // On a wave the dashes, dots and quotes are struck from the counts, so three '~' beside three
    // '-' have no rival, while two '~' stay under the three places needed. A rival 'n' is not
    // struck, and 3 against 3 fails. The 'w' print is changed by the pass's second loop, which
    // needs a tilde already found on the page to compare size and drop with.
    const Case cases[] = {
        {"a wave read as a tilde and as a dash",
         {{"11", "11"}, {"~", "~"}, {"~", "-"}, {"~", "~"}, {"~", "-"}, {"~", "~"}, {"~", "-"}},
         "11 ~ ~ ~ ~ ~ ~"},
        {"a wave read as a tilde at two places only",
         {{"11", "11"}, {"~", "~"}, {"~", "-"}, {"~", "~"}, {"~", "-"}, {"~", "-"}},
         "11 ~ - ~ - -"},
        {"a flat bar keeps its dash readings",
         {{"11", "11"}, {"-", "~"}, {"-", "-"}, {"-", "~"}, {"-", "-"}, {"-", "~"}, {"-", "-"}},
         "11 ~ - ~ - ~ -"},
        {"a wave read as a dot or a quote at other places",
         {{"11", "11"}, {"~", "~"}, {"~", "'"}, {"~", "~"}, {"~", "."}, {"~", "~"}, {"~", "'"}},
         "11 ~ ~ ~ ~ ~ ~"},
        {"another print of the page's tilde read as a dash",
         {{"11", "11"}, {"~", "~"}, {"~", "~"}, {"~", "~"}, {"w", "-"}, {"-", "-"}},
         "11 ~ ~ ~ ~ -"},
        {"a wave read as a dash on a page without a tilde",
         {{"11", "11"}, {"w", "-"}, {"w", "-"}, {"w", "-"}},
         "11 - - -"},
        {"a wave read as a letter at as many places",
         {{"11", "11"}, {"~", "~"}, {"~", "n"}, {"~", "~"}, {"~", "n"}, {"~", "~"}, {"~", "n"}},
         "11 ~ n ~ n ~ n"},

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadLine(c.words), c.expected);
    }
}

// A null page returns before the walk; a line without words has no baseline and gives no groups,
// so the count stays 0.
TEST_F(SignAgreementTest, NothingToDoOnAnEmptyPage) {
    EXPECT_EQ(SignAgreementPass(nullptr), 0);
    TestPage page;
    page.Line(page.Block());
    EXPECT_EQ(SignAgreementPass(&page.page), 0);
}

}  // namespace
}  // namespace qel::testing
