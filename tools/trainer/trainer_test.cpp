/*
 * Checks the trainer stage by stage: reading its text lists, harvesting and training on rendered
 * lines, judging sizes and confusions, running parallel jobs, and splitting or checking a finished
 * database. The small tests feed hand-made input to one function and compare exact values. The
 * harvest and ceiling tests use installed fonts and a word list, so they assert bounds and
 * comparisons between blocks rather than exact readings. The program tests start the real
 * executable in a child process and judge it by exit status, captured stderr and the files it
 * leaves. Files a test writes go into a temporary directory that ends with its scope.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

#include "classifier/glyph_features.h"
#include "classifier/vqdb_fixture.h"
#include "classifier/vqdb_format.h"
#include "classifier/vqdb_writer.h"
#include "confusion_levels.h"
#include "database.h"
#include "evaluate.h"
#include "font_sets.h"
#include "harvest.h"
#include "inputs_manifest.h"
#include "run_vote.h"
#include "section_b.h"
#include "train_font.h"
#include "workers.h"

namespace trainer {
namespace {

namespace fs = std::filesystem;

// Owns one temporary directory for the length of a scope: the constructor creates it and the
// destructor deletes it with everything inside. Paths handed out by Write or path are dead once
// the object goes, and a copy of the object would delete the same directory a second time.
class Scratch {
  public:
    Scratch() {
        // This has to be a writable array, since mkdtemp replaces the six X characters in place.
        char templ[] = "/tmp/trainer-test-XXXXXX";
        path_ = mkdtemp(templ);
    }
    ~Scratch() { fs::remove_all(path_); }
    std::string Write(const std::string& name, const std::string& text) const {
        // Creating the parent first lets a name carry directories, as in "data/fonts.txt", without
        // the caller preparing them.
        fs::create_directories(fs::path(path_ / name).parent_path());
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before the path is returned. An existing file is truncated, which is how
        // tests replace a list between cases.
        std::ofstream(path_ / name) << text;
        return (path_ / name).string();
    }
    fs::path path() const { return path_; }

  private:
    fs::path path_;
};

// The bad cases hold a single line each, so the line number expected in the message is the same
// for all of them. The two "suffix ie" cases differ just in their second number, 1 against 2, and
// mark the boundary between refused and accepted.
TEST(Morphology, BadLinesAreRefusedWithTheirLine) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"prefix un 2\nsuffix ing 3 3 0\ngroup tch\n", true},
        {"prefix un 0\n", false},       // minimum 0
        {"prefix un 3\n", false},       // minimum past the letters
        {"prefix Un 2\n", false},       // not a-z
        {"suffix ing 6 3 0\n", false},  // rule outside 1-5
        {"suffix ing 0 3 0\n", false},
        {"suffix e 2 1 1\n", false},  // would not shorten the word
        {"suffix ie 2 1 1\n", false},
        {"suffix ie 2 2 1\n", true},
        {"group abcd\n", false},  // more than three letters
        {"infix ab\n", false},
        {"prefix abcdefghijkl 3\n", false},  // twelve letters
    };
    Scratch dir;
    for (const auto& [text, ok] : cases) {
        SCOPED_TRACE(text);
        std::string path = dir.Write("morphology.txt", "# lists\n" + text);
        std::array<std::vector<uint8_t>, 3> tables;
        std::string error;
        EXPECT_EQ(MorphologyRead(path, &tables, &error), ok) << error;
        if (!ok) {
            EXPECT_NE(error.find("morphology.txt:2:"), std::string::npos) << error;
        }
    }
}

TEST(Morphology, TablesAreGroupedByLetterInListedOrder) {
    Scratch dir;
    std::string path = dir.Write("m.txt",
                                 "prefix un 2\nprefix anti 4\nprefix auto 4\n"
                                 "suffix ness 3 4 0\nsuffix ing 3 3 0\nsuffix ies 1 3 3\n");
    std::array<std::vector<uint8_t>, 3> t;
    std::string error;
    ASSERT_TRUE(MorphologyRead(path, &t, &error)) << error;
    // The prefix table has a fixed size of 540 bytes in 12-byte entries, however few prefixes are
    // listed. A word starts its entry and is ended by a zero byte, which the string conversions
    // below rely on; byte 11 holds the minimum, 4 for "anti".
    ASSERT_EQ(t[0].size(), 540u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&t[0][0])), "anti");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&t[0][12])), "auto");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&t[0][24])), "un");
    EXPECT_EQ(t[0][11], 4);
    // Suffixes are spelled backwards and grouped by their last letter.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&t[1][0])), "gni");
    // "ness" and "ing" and "ies" go in, and the g group comes out ahead of the s group. Within s,
    // "ness" was listed before "ies", so "ssen" stays ahead of "sei"; plain sorting of the
    // reversed spellings would have swapped them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&t[1][15])), "ssen");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&t[1][30])), "sei");
    // Suffix entries are 15 bytes apart, so "sei" starts at 30. Its rule is stored at byte 11 as
    // the character '1', not the number 1, while bytes 13 and 14 hold the line's other two values
    // as plain numbers.
    EXPECT_EQ(t[1][30 + 11], '1');
    EXPECT_EQ(t[1][30 + 13], 3);
    EXPECT_EQ(t[1][30 + 14], 3);
}

TEST(FontSets, ListsResolveToFilesOrSayWhy) {
    Scratch dir;
    // None of the font files named here is created. Loading both lists must therefore work on
    // names alone, and a missing file comes to light in FaceFileCheck. Family B leaves its last
    // two file columns empty, which is what makes "B Italic" a style that does not exist.
    std::string fonts_txt =
        dir.Write("fonts.txt",
                  "training | serif | A | pkg-a | a.ttf | ab.ttf | ai.ttf | abi.ttf\n"
                  "training | sans  | B | pkg-b | b.ttf | bb.ttf | | \n"
                  "evaluation | sans | C | pkg-c | c.ttf | | | \n");
    std::string error;
    // The third argument is the directory that the relative file names are resolved against, so
    // "bb.ttf" becomes a path inside the scratch directory.
    auto list = pagerender::FontList::Load(fonts_txt, &error, dir.path().string());
    ASSERT_TRUE(list) << error;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1 | serif | A Regular\n2 | serif | A Bold + B Bold\n", true},
        {"1 | serif | A Regular\n3 | serif | A Bold\n", false},  // a gap in the ids
        {"1 | serif | B Italic\n", false},                       // no such style
        {"1 | serif | C Regular\n", false},                      // an evaluation family
        {"1 | serif | A\n", false},                              // no style
        {"1 | serif | A Regular + B Bold\n", false},             // styles differ
        {"1 | script | A Regular\n", false},
    };
    for (const auto& [text, ok] : cases) {
        SCOPED_TRACE(text);
        std::vector<FontSet> sets;
        EXPECT_EQ(FontSetsLoad(dir.Write("ids.txt", text), *list, &sets, &error), ok) << error;
    }
    std::vector<FontSet> sets;
    ASSERT_TRUE(
        FontSetsLoad(dir.Write("ids.txt", "1 | serif | A Regular\n2 | serif | A Bold + B Bold\n"),
                     *list, &sets, &error));
    ASSERT_EQ(sets[1].members.size(), 2u);
    // Both members are bold, so the set's style is the single bit 0x01 that TrainOptions uses for
    // bold. Members of one set must agree on style, as the refused "A Regular + B Bold" case
    // shows.
    EXPECT_EQ(sets[1].style_bits(), 1);
    EXPECT_EQ(sets[1].members[1].path, (dir.path() / "bb.ttf").string());
    // The file is missing: the message names it and its package.
    EXPECT_FALSE(FaceFileCheck(sets[1].members[1], &error));
    EXPECT_NE(error.find("bb.ttf"), std::string::npos);
    EXPECT_NE(error.find("pkg-b"), std::string::npos);
    // One face is expected because the sole evaluation family, C, names a regular file and leaves
    // its other three columns empty.
    EXPECT_EQ(HeldOutFaces(*list, "evaluation").size(), 1u);
}

TEST(FontSets, QuickSetsBorrowFromTheNextSetsOfTheirClassAndStyle) {
    using pagerender::Style;
    // Builds a set with one member and no file path: class and style are enough to match lenders.
    auto set = [](uint16_t id, const char* klass, Style style) {
        FontSet s;
        s.id = id;
        s.klass = klass;
        FaceFile f;
        f.style = style;
        s.members.push_back(f);
        return s;
    };
    const std::vector<FontSet> sets = {
        set(1, "serif", Style::kRegular), set(2, "mono", Style::kRegular),
        set(3, "serif", Style::kBold),    set(4, "serif", Style::kRegular),
        set(5, "serif", Style::kItalic),  set(6, "sans", Style::kRegular),
        set(7, "serif", Style::kRegular), set(8, "serif", Style::kRegular),
        set(9, "mono", Style::kRegular),
    };
    std::vector<uint16_t> ids;
    // The first 3 sets are the quick ones and each may borrow 2 from the sets after them. Set 1
    // takes 4 and 7 and leaves 8, set 2 takes 9, and set 3, the bold one, finds no later match.
    for (const FontSet& s : QuickLenders(sets, 3, 2)) {
        ids.push_back(s.id);
    }
    // Serif regular: B and C (not D, past the limit; not the italic); mono:
    // N; serif bold: none; the sans set is no quick set's.
    EXPECT_EQ(ids, (std::vector<uint16_t>{4, 7, 9}));
}

TEST(JunctionBands, PairIndexesAndTheTable) {
    // Digit pairs fill 62 to 161, ten by ten: '9','9' is 62 + 9 * 10 + 9 = 161. Letter pairs
    // follow, 52 by 52 with capitals before small letters: 'z','z' is 162 + 51 * 52 + 51 = 2865.
    EXPECT_EQ(CharPairIndex('0', '0'), 62);
    EXPECT_EQ(CharPairIndex('9', '9'), 161);
    EXPECT_EQ(CharPairIndex('A', 'A'), 162);
    EXPECT_EQ(CharPairIndex('z', 'z'), 2865);
    EXPECT_EQ(CharPairIndex('z', 's'), 2858);
    // With 127 as the second character the index is for the first one alone, in the slots below
    // 62: 'a' comes after ten digits and 26 capitals, hence 36. The hyphen has no slot of its own
    // and shares 2858 with the pair 'z','s'.
    EXPECT_EQ(CharPairIndex('a', 127), 36);
    EXPECT_EQ(CharPairIndex('-', 127), 2858);
    EXPECT_EQ(CharPairIndex(200, 127), 1);
    std::vector<std::array<uint8_t, 3>> j;
    // Each record is a pair and the band it was seen in. With 99 records in band 0 and one in band
    // 4, bits 0 and 4 are set, giving 0x11.
    for (int i = 0; i < 99; ++i) {
        j.push_back({'r', 'n', 0});
    }
    j.push_back({'r', 'n', 4});  // one in a hundred still counts
    std::vector<uint8_t> t = JunctionBandTable(j);
    // One byte per index, so the size is the highest index, 2865, plus one.
    ASSERT_EQ(t.size(), 2866u);
    EXPECT_EQ(t[CharPairIndex('r', 'n')], 0x11);
    // The entry for 'r' alone gathers the bands of the pairs that start with 'r'. Here "rn" is the
    // one pair seen, so both entries are equal.
    EXPECT_EQ(t[CharPairIndex('r', 127)], 0x11);
    EXPECT_EQ(t[CharPairIndex('x', 'y')], 0x0E);  // never seen: the middle bands
}

TEST(ConfusionLevels, RatesBecomeTwoBitLevels) {
    std::vector<Sample> samples;
    std::vector<uint8_t> readings;
    // Appends to both vectors together, because samples and readings are matched by position and
    // must stay the same length.
    auto add = [&](uint8_t truth, uint8_t read, int n) {
        for (int i = 0; i < n; ++i) {
            Sample s{};
            s.code = truth;
            samples.push_back(s);
            readings.push_back(read);
        }
    };
    add('c', 'c', 97);
    add('e', 'c', 3);  // list 19 (c e): 3 of 100 targets -> level 2
    add('b', 'b', 100);
    add('h', 'b', 100);  // list 22 (b h): half -> level 3
    add('a', 'a', 1000);
    auto levels = ConfusionLevels(samples, readings);
    // Four lists share a byte, the first in the top two bits. List 19 is byte 4 with shift 0, and
    // list 22 is byte 5 with shift 2.
    auto level = [&](int n) {
        return (levels[static_cast<size_t>(n / 4)] >> (6 - 2 * (n % 4))) & 3;
    };
    EXPECT_EQ(level(0), 0);
    EXPECT_EQ(level(19), 2);
    EXPECT_EQ(level(22), 3);
    EXPECT_EQ(level(15), 0);  // a u: no confusion
}

TEST(Lookalikes, CodesAndCoverage) {
    EXPECT_EQ(LookalikeCodeOf("Il"), 193);
    EXPECT_EQ(LookalikeCodeOf("lI1"), 191);
    EXPECT_EQ(LookalikeCodeOf(",'"), 177);
    EXPECT_EQ(LookalikeCodeOf("ab"), 0);
    EXPECT_TRUE(ReadingCovers(193, 'I'));
    EXPECT_FALSE(ReadingCovers(193, '1'));
    EXPECT_TRUE(ReadingCovers('x', 'x'));
}

// Neighbours without a blank column between them are one cell for the
// projection path; such a run is labelled only when it spells a ligature
// within one word and nothing else reaches its columns.
TEST(Harvest, LigatureRunsAreCellsThatSpellALigature) {
    using G = std::pair<std::u32string, std::array<int, 2>>;  // text, columns [x0, x1)
    // Builds a truth line from words of text and column ranges. Every glyph gets rows 10 to 40, so
    // only the columns decide whether neighbours join.
    auto line_of = [](const std::vector<std::vector<G>>& words) {
        pagerender::TruthLine line;
        for (const auto& w : words) {
            pagerender::TruthWord tw;
            for (const auto& [text, cols] : w) {
                pagerender::TruthGlyph g;
                g.text = text;
                g.box = {cols[0], 10, cols[1], 40};
                tw.glyphs.push_back(g);
            }
            line.words.push_back(tw);
        }
        return line;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<G>> words;
        std::vector<std::array<int, 3>> runs;  // x0, x1, code
    };
    // Ranges are half open. Glyphs at [10, 16) and [16, 22) touch and form one run, while [0, 7)
    // and [8, 15) leave column 7 blank and stay separate cells. The expected run spans from the
    // first glyph's left edge to the last one's right edge, and a run of one glyph is not
    // reported.
    const Case cases[] = {
        {"touching ff",
         {{{U"o", {0, 8}}, {U"f", {10, 16}}, {U"f", {16, 22}}, {U"i", {24, 27}}}},
         {{10, 22, 203}}},
        {"overlapping ffl", {{{U"f", {0, 7}}, {U"f", {6, 13}}, {U"l", {12, 15}}}}, {{0, 15, 205}}},
        {"f before an fi glyph", {{{U"f", {0, 7}}, {U"fi", {7, 18}}}}, {{0, 18, 204}}},
        {"a blank column between", {{{U"f", {0, 7}}, {U"f", {8, 15}}}}, {}},
        {"not a ligature", {{{U"f", {0, 7}}, {U"t", {7, 12}}}}, {}},
        {"a third glyph joins", {{{U"f", {0, 7}}, {U"f", {7, 14}}, {U"e", {14, 20}}}}, {}},
        {"across two words", {{{U"f", {0, 7}}}, {{U"f", {7, 14}}}}, {}},
        {"the next word reaches it", {{{U"f", {0, 7}}, {U"f", {7, 14}}}, {{U"a", {14, 20}}}}, {}},
        {"a single ligature glyph", {{{U"fi", {0, 11}}}}, {}},
        {"first of its word", {{{U"f", {0, 7}}, {U"l", {7, 10}}}}, {{0, 10, 202}}},
    };
    for (const Case& c : cases) {
        std::vector<LigatureRun> got = LigatureRuns(line_of(c.words));
        ASSERT_EQ(got.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].box.x0, c.runs[i][0]) << c.what;
            EXPECT_EQ(got[i].box.x1, c.runs[i][1]) << c.what;
            EXPECT_EQ(got[i].box.y0, 10) << c.what;
            EXPECT_EQ(int{got[i].code}, c.runs[i][2]) << c.what;
            // Works because of how the cases are laid out: the runs that start at column 0 open
            // their word, and the one that starts at 10 follows an "o".
            EXPECT_EQ(got[i].first_of_word, got[i].box.x0 == 0) << c.what;
        }
    }
}

// One small harvest: the glyphs of clean 12 pt lines come back labelled,
// sized by the line metrics and read back by a set trained on them.
TEST(Harvest, LabelsMeasuresAndTrains) {
    // Needs the system word list and the Liberation and DejaVu fonts at these paths; where one is
    // absent the test fails instead of being skipped.
    std::vector<std::u32string> words;
    std::string error;
    ASSERT_TRUE(WordsLoad("/usr/share/dict/american-english-small", &words, &error)) << error;
    HarvestJob job;
    job.face = {"Liberation Sans", "fonts-liberation",
                "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                pagerender::Style::kRegular};
    job.pt = 12;
    job.lines = 10;
    job.validation_every = 5;
    std::vector<Sample> samples;
    HarvestStats stats;
    ASSERT_TRUE(Harvest(job, words, &samples, &stats, &error)) << error;
    ASSERT_GT(samples.size(), 300u);
    int validation = 0;
    for (const Sample& s : samples) {
        // 12 pt at 300 dpi is an em of 50 px: capitals and ascenders of
        // about 36, the x-height about 26.
        EXPECT_GE(int{s.high}, 33);
        EXPECT_LE(int{s.high}, 40);
        EXPECT_LT(int{s.low}, int{s.high});
        validation += s.validation;
    }
    EXPECT_GT(validation, 0);
    // The trainer does not separate validation lines itself, so they are removed here before
    // training.
    std::vector<Sample> training;
    for (const Sample& s : samples) {
        if (s.validation == 0) {
            training.push_back(s);
        }
    }
    std::vector<uint8_t> block;
    TrainStats ts;
    TrainOptions to;
    to.calibration_rounds = 1;
    ASSERT_TRUE(TrainPrototypeBlock(training, to, &block, &ts, &error)) << error;
    EXPECT_LE(ts.largest_leaf, 16);
    int right = 0;
    // Reads the training samples back through the finished block. A look-alike code that lists the
    // true character counts as right, since ReadingCovers accepts it.
    for (const Sample& s : training) {
        uint16_t total = 0;
        right += ReadingCovers(ClassifySample(block, s, &total), s.code) ? 1 : 0;
    }
    // A few hundred samples, some codes seen only a few times.
    EXPECT_GT(right * 100, static_cast<int>(training.size()) * 88);
    // Prototype numbers: each capital of the c/C, s/S, ... group after its
    // small letter, whatever the clusters' sizes.
    size_t table = block[qel::kProtoBlockTableAt] | block[qel::kProtoBlockTableAt + 1] << 8;
    // The block stores a 16-bit offset, low byte first, to its prototype table. The table opens
    // with the count of short records, followed by those records and then by long records up to
    // the end of the block.
    size_t shorts = block[table] | block[table + 1] << 8;
    std::vector<uint8_t> codes;
    // Skips the two count bytes and the short records, then steps over the long ones. The first
    // byte of a long record is its character code.
    for (size_t at = table + 2 + shorts * qel::kShortPrototypeBytes; at < block.size();
         at += qel::kLongPrototypeBytes) {
        codes.push_back(block[at]);
    }
    // Also guards the walk above: a wrong record size or start would give a different number of
    // codes.
    ASSERT_EQ(codes.size(), static_cast<size_t>(ts.prototypes));
    for (char capital : std::string("CSUVWXZ")) {
        auto small = static_cast<uint8_t>(capital - 'A' + 'a');
        // The starting values matter when a letter is absent. A capital without prototypes leaves
        // first_capital at the end of the list, so the check passes, and a missing small letter
        // skips the pair altogether.
        size_t last_small = 0, first_capital = codes.size();
        if (std::find(codes.begin(), codes.end(), small) == codes.end()) {
            continue;
        }
        for (size_t i = 0; i < codes.size(); ++i) {
            last_small = codes[i] == small ? i : last_small;
            if (codes[i] == static_cast<uint8_t>(capital)) {
                first_capital = std::min(first_capital, i);
            }
        }
        EXPECT_LT(last_small, first_capital) << capital;
    }

    // Glyphs of another face lent to the leaves: the set still reads its own
    // face, and reads the other face no worse than without them.
    HarvestJob other = job;
    other.face = {"DejaVu Sans", "fonts-dejavu-core",
                  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", pagerender::Style::kRegular};
    // The copied job keeps the size and number of lines; the new seed gives the other face lines
    // of its own.
    other.seed = 7;
    std::vector<Sample> foreign;
    HarvestStats fs_stats;
    ASSERT_TRUE(Harvest(other, words, &foreign, &fs_stats, &error)) << error;
    // Splits the other face by line: the training lines are lent to the trainer and the validation
    // lines stay out of it, so reading them measures faces and text the block was not fitted to.
    std::vector<Sample> lent, unseen;
    for (const Sample& f : foreign) {
        (f.validation == 0 ? lent : unseen).push_back(f);
    }
    std::vector<uint8_t> steered;
    TrainStats ts2;
    // The options hold just a pointer, so lent must outlive the training calls below. The same
    // options object is changed step by step from here on, and each call inherits the earlier
    // settings.
    to.foreign = &lent;
    ASSERT_TRUE(TrainPrototypeBlock(training, to, &steered, &ts2, &error)) << error;
    EXPECT_LE(ts2.largest_leaf, 16);
    auto reads = [](const std::vector<uint8_t>& b, const std::vector<Sample>& of) {
        int n = 0;
        for (const Sample& s : of) {
            uint16_t total = 0;
            n += ReadingCovers(ClassifySample(b, s, &total), s.code) ? 1 : 0;
        }
        return n;
    };
    EXPECT_GT(reads(steered, training) * 100, static_cast<int>(training.size()) * 88);
    EXPECT_GE(reads(steered, unseen), reads(block, unseen));
    // The budget for foreign prototypes is still at its default of 0, so lending glyphs may alter
    // the leaves but must not add records.
    EXPECT_EQ(ts2.foreign_prototypes, 0);

    // Letters of the other face that the set misreads become prototypes of
    // their own, within their budget: fresh lines of that face read better
    // and the set's own face no worse than the bound above.
    std::vector<uint8_t> widened;
    TrainStats ts3;
    to.foreign_shapes = true;
    to.foreign_prototypes = 20;
    ASSERT_TRUE(TrainPrototypeBlock(training, to, &widened, &ts3, &error)) << error;
    EXPECT_GT(ts3.foreign_prototypes, 0);
    EXPECT_LE(ts3.foreign_prototypes, 20);
    // Prototypes made from the other face count towards the same overall limit as the set's own.
    EXPECT_LE(ts3.prototypes, int{to.max_prototypes});
    std::vector<uint8_t> shapes_only;
    TrainStats ts4;
    // foreign_shapes stays on, so this block differs from the widened one in the budget alone. The
    // strict comparison below then credits the gain to the added prototypes and not to the wider
    // tolerances.
    to.foreign_prototypes = 0;
    ASSERT_TRUE(TrainPrototypeBlock(training, to, &shapes_only, &ts4, &error)) << error;
    EXPECT_GT(reads(widened, unseen), reads(shapes_only, unseen));
    EXPECT_GT(reads(widened, training) * 100, static_cast<int>(training.size()) * 88);
}

// The ceilings of one-set reading: on a line whose glyphs come from two
// faces, the set that reads most of it reads one face, while each glyph's
// best-scoring set reads nearly all of them; with one set the three agree.
TEST(Evaluate, CeilingsOfOneSetReadingSeparateLineAndGlyphChoices) {
    std::vector<std::u32string> words;
    std::string error;
    ASSERT_TRUE(WordsLoad("/usr/share/dict/american-english-small", &words, &error)) << error;
    // Harvests one face, trains a block on part of its lines and returns it, passing the
    // validation glyphs out through held_out. Those glyphs are what the mixed line is made of.
    auto face_set = [&](const char* family, const char* path, uint32_t seed,
                        std::vector<Sample>* held_out) {
        HarvestJob job;
        job.face = {family, "fonts-liberation", path, pagerender::Style::kRegular};
        job.pt = 12;
        job.lines = 10;
        job.validation_every = 3;
        job.seed = seed;
        std::vector<Sample> samples, training;
        HarvestStats stats;
        // EXPECT is used because ASSERT returns without a value, which a lambda returning a block
        // cannot do.
        EXPECT_TRUE(Harvest(job, words, &samples, &stats, &error)) << error;
        for (const Sample& s : samples) {
            (s.validation == 0 ? training : *held_out).push_back(s);
        }
        std::vector<uint8_t> block;
        TrainStats ts;
        TrainOptions to;
        to.calibration_rounds = 1;
        EXPECT_TRUE(TrainPrototypeBlock(training, to, &block, &ts, &error)) << error;
        return block;
    };
    std::vector<Sample> sans_glyphs, serif_glyphs;
    std::vector<std::vector<uint8_t>> fonts{
        face_set("Liberation Sans",
                 "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 3,
                 &sans_glyphs),
        face_set("Liberation Serif",
                 "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 5,
                 &serif_glyphs)};
    ASSERT_GT(sans_glyphs.size(), 100u);
    ASSERT_GT(serif_glyphs.size(), 100u);
    // The line alternates 100 glyphs of each face, 200 in all. It points into the two vectors, so
    // they must not be resized while it is in use.
    std::vector<const Sample*> line;
    for (size_t i = 0; i < 100; ++i) {
        line.push_back(&sans_glyphs[i]);
        line.push_back(&serif_glyphs[i]);
    }
    auto count = [](const std::vector<uint8_t>& bits, uint8_t bit) {
        return std::count_if(bits.begin(), bits.end(), [&](uint8_t b) { return (b & bit) != 0; });
    };
    std::vector<uint8_t> both = LineCeilings(line, fonts);
    ASSERT_EQ(both.size(), line.size());
    // A glyph read right by the line's set or by its own best-scoring set was read right by some
    // set, so either of those bits requires kCeilingAnySet.
    for (uint8_t b : both) {
        EXPECT_TRUE((b & (kCeilingLineSet | kCeilingGlyphSet)) == 0 || (b & kCeilingAnySet) != 0);
    }
    long line_set = count(both, kCeilingLineSet), glyph_set = count(both, kCeilingGlyphSet);
    // Ten lines of training leave some codes unseen: most glyphs, not all.
    EXPECT_GE(glyph_set, 140);
    // One set reads mainly its own half of the line, while the per-glyph choice can draw on both.
    // The gap of 40 glyphs out of 200 keeps the two measures clearly apart.
    EXPECT_GE(glyph_set, line_set + 40);
    EXPECT_GE(count(both, kCeilingAnySet), glyph_set);
    std::vector<uint8_t> one = LineCeilings(line, {fonts[0]});
    EXPECT_EQ(count(one, kCeilingLineSet), count(one, kCeilingGlyphSet));
    EXPECT_EQ(count(one, kCeilingLineSet), count(one, kCeilingAnySet));
    std::vector<uint8_t> other = LineCeilings(line, {fonts[1]});
    // The line's set is the one that reads most of the line, so its count equals the better of the
    // two sets measured alone.
    EXPECT_EQ(line_set, std::max(count(one, kCeilingLineSet), count(other, kCeilingLineSet)));
}

// Jobs run once each, whatever the number of processes, and the first
// failing job in job order names the failure.
TEST(SizeCheck, DropsGlyphsSizedLikeAnotherCodeAndKeepsSmallSigns) {
    // Fills in only what the size check needs. The line number doubles as a unique label, so that
    // a sample can still be found after others are removed.
    auto sample = [](uint16_t set, char code, int h, int w, uint32_t line) {
        Sample s{};
        s.set = set;
        s.code = static_cast<uint8_t>(code);
        s.features[qel::kHeightRatioAt] = static_cast<uint8_t>(h);
        s.features[qel::kWidthRatioAt] = static_cast<uint8_t>(w);
        s.line = line;
        return s;
    };
    std::vector<Sample> samples;
    uint32_t line = 0;
    for (int k = 0; k < 20; ++k) {
        samples.push_back(sample(7, 't', 150 + k % 9, 75 + k % 5, line++));
        samples.push_back(sample(7, '.', 26 + k % 5, 28 + k % 3, line++));
        samples.push_back(sample(8, 't', 30 + k % 5, 30, line++));  // another set's own sizes
    }
    struct Case {
        char code;
        int h, w;
        bool kept;
    } cases[] = {
        {'t', 35, 35, false},  // a dot left of a thin 't'
        {'t', 100, 60, true},  // a smaller 't', still a 't'
        {'t', 150, 20, true},  // a stem without its bar: thin pages show it too
        {'t', 150, 60, true}, {'t', 250, 75, true},  // taller, within reach
        {'t', 255, 75, true}, {'.', 14, 16, true},   // a thin period keeps its place
        {'.', 30, 12, true},                         // narrower, within the margin
        {'.', 90, 30, false},                        // noise above a period
        {'.', 28, 90, false},
    };
    for (const Case& c : cases) {
        samples.push_back(sample(7, c.code, c.h, c.w, line++));
    }
    samples.push_back(sample(9, 'x', 10, 10, line++));  // too few of its code to judge
    samples.push_back(sample(9, 'x', 200, 200, line++));
    size_t before = samples.size();
    size_t dropped = DropImplausibleSizes(&samples);
    size_t want_dropped = 0;
    for (const Case& c : cases) {
        want_dropped += c.kept ? 0 : 1;
        uint32_t at = 60 + static_cast<uint32_t>(&c - cases);
        bool present = std::any_of(samples.begin(), samples.end(),
                                   [&](const Sample& s) { return s.line == at; });
        EXPECT_EQ(present, c.kept) << c.code << " " << c.h << "x" << c.w;
    }
    // Equality with the three cases marked false also proves that no baseline sample and neither
    // 'x' of set 9 was removed.
    EXPECT_EQ(dropped, want_dropped);
    EXPECT_EQ(samples.size() + dropped, before);
    for (size_t i = 1; i < samples.size(); ++i) {
        EXPECT_LT(samples[i - 1].line, samples[i].line) << "the order of the rest is kept";
    }
}

TEST(Workers, EveryJobOnceAndTheFirstFailure) {
    // Covers one process, fewer processes than jobs, and nearly one per job, for nine jobs.
    for (int processes : {1, 3, 8}) {
        SCOPED_TRACE(processes);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        std::string error;
        auto write = [&](int k, std::string*) {
            // Jobs may run in other processes, so they report through files and not through
            // captured variables. Appending exposes a repeated job: a second run of job 4 would
            // leave "4\n4\n" and fail the comparison.
            std::ofstream(dir.File("out-" + std::to_string(k)), std::ios::app) << k << "\n";
            return true;
        };
        ASSERT_TRUE(RunJobs(9, processes, write, dir, &error)) << error;
        for (int k = 0; k < 9; ++k) {
            std::ifstream in(dir.File("out-" + std::to_string(k)));
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            EXPECT_EQ(text, std::to_string(k) + "\n");
        }
        auto fail = [](int k, std::string* e) {
            *e = "job " + std::to_string(k);
            // Jobs 4 and 6 both fail, and with several processes 6 may finish first. The error
            // must still be that of job 4, so the message does not depend on timing.
            return k != 4 && k != 6;
        };
        EXPECT_FALSE(RunJobs(9, processes, fail, dir, &error));
        EXPECT_EQ(error, "job 4");
    }
}

// A written database splits back into its parts; a directory that points
// past the file is refused.
TEST(DbParts, ReadsWhatTheWriterWrote) {
    qel::VqdbContents db;
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(qel::VqdbFixtureContents(5, &db, &error)) << error;
    ASSERT_TRUE(qel::VqdbWrite(db, &bytes, &error)) << error;
    DbParts parts;
    ASSERT_TRUE(DbPartsRead(bytes, &parts, &error)) << error;
    EXPECT_EQ(parts.fonts, db.fonts);
    EXPECT_EQ(parts.symbols, db.symbols);
    EXPECT_EQ(parts.shape_key_lists, db.shape_key_lists);
    EXPECT_EQ(parts.shape_key_index, db.shape_key_index);
    for (size_t t = 0; t < qel::kClassTreeCount; ++t) {
        EXPECT_EQ(parts.trees[t], db.class_trees[t]) << t;
    }
    EXPECT_EQ(parts.class_fonts, db.class_fonts);
    // Cuts the database down to its first 100 bytes, to show that a short file is refused and not
    // read past its end.
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 100);
    EXPECT_FALSE(DbPartsRead(head, &parts, &error));
    // The first set's directory entry pointing past the end of the file.
    size_t a = bytes[qel::kVqdbOffsetAAt] | bytes[qel::kVqdbOffsetAAt + 1] << 8 |
               bytes[qel::kVqdbOffsetAAt + 2] << 16;
    // Steps over the class map and one lead entry to reach the first set's entry. The next lines
    // change one byte in a copy, so the refusal can come from nothing else.
    size_t entry = a + qel::kClassFontMapBytes + qel::kVqdbLeadEntryBytes;
    std::vector<uint8_t> bad = bytes;
    bad[entry + 3] = 0x7F;
    EXPECT_FALSE(DbPartsRead(bad, &parts, &error));
    EXPECT_EQ(ClassTreeIndex('0'), 0);
    EXPECT_EQ(ClassTreeIndex('Y'), 52);
    // A character without a class tree gives -1, which must be checked before it is used as an
    // index.
    EXPECT_EQ(ClassTreeIndex('C'), -1);
}

// The trainer program: a font that is not there and a bad morphology line
// end it with a message and no database.
int RunTrainer(const std::vector<std::string>& args, std::string* output) {
    // Runs the trainer to completion and returns its exit status, or -1 when a signal ended it.
    // Its stderr goes to a log file that is read back into output; stdout is not captured.
    Scratch out;
    std::string log = (out.path() / "log").string();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string exe = TRAINER_PROGRAM;
        argv.push_back(exe.data());
        // execv wants writable, null-terminated character pointers, so the arguments are copied.
        // The copy has to stay alive until the call, because argv points into it.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        FILE* f = std::freopen(log.c_str(), "w", stderr);
        (void)f;
        execv(exe.c_str(), argv.data());
        // Reached only when execv fails. _exit skips destructors and exit handlers, so the child
        // neither deletes the parent's scratch directory nor runs the rest of the test program.
        _exit(127);
    }
    int status = 0;
    // The child must have ended before the log is read, or its last messages could be missing.
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TrainerProgram, RefusesMissingFontsAndBadListsWithoutADatabase) {
    Scratch src;
    fs::create_directories(src.path() / "data");
    // The real morphology list is used here so that the missing font is the one thing wrong. The
    // second half reverses this, with the real font lists and a bad morphology line.
    fs::copy_file(SCRIVIX_SOURCE_DIR "/data/morphology.txt", src.path() / "data/morphology.txt");
    src.Write("data/fonts.txt",
              "training | serif | Gone | fonts-gone | /nonexistent/gone.ttf | | |\n");
    src.Write("data/font_ids.txt", "1 | serif | Gone Regular\n");
    std::string db = (src.path() / "vq.db").string();
    std::string out;
    EXPECT_EQ(RunTrainer({"--quick", "--source", src.path().string(), "--out", db}, &out), 1);
    EXPECT_NE(out.find("/nonexistent/gone.ttf"), std::string::npos) << out;
    EXPECT_NE(out.find("fonts-gone"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(db));
    // Checks the temporary name as well: a refused run must not leave a half-made file beside the
    // database.
    EXPECT_FALSE(fs::exists(db + ".tmp"));

    fs::copy_file(SCRIVIX_SOURCE_DIR "/data/fonts.txt", src.path() / "data/fonts.txt",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(SCRIVIX_SOURCE_DIR "/data/font_ids.txt", src.path() / "data/font_ids.txt",
                  fs::copy_options::overwrite_existing);
    src.Write("data/morphology.txt", "prefix un 2\nsuffix s 2 1 1\n");
    EXPECT_EQ(RunTrainer({"--quick", "--source", src.path().string(), "--out", db}, &out), 1);
    EXPECT_NE(out.find("morphology.txt:2:"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(db));
}

// Returns the bytes unchanged, without newline translation. A file that cannot be opened reads as
// an empty string.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A database kept in the source tree is used only while the inputs it lists
// are the ones that would train it now: a change to a source the trainer
// compiles in or to its lists stops it, a change elsewhere in the engine does
// not, and a list that is not the database's own or a database the engine's
// loader refuses never reaches the build.
TEST(TrainerProgram, CheckPassesOnlyACurrentSoundDatabase) {
    // Works on a copy of the source tree, because the cases below edit, add and remove files in
    // it.
    Scratch src;
    for (const char* d : {"engine", "tools/trainer", "tools/pagerender", "data"}) {
        fs::create_directories(src.path() / d);
        fs::copy(fs::path(SCRIVIX_SOURCE_DIR) / d, src.path() / d, fs::copy_options::recursive);
    }
    const std::string root = src.path().string();
    std::string error;
    auto fonts = pagerender::FontList::Load(root + "/data/fonts.txt", &error);
    ASSERT_TRUE(fonts) << error;
    std::vector<FontSet> sets;
    ASSERT_TRUE(FontSetsLoad(root + "/data/font_ids.txt", *fonts, &sets, &error)) << error;
    // Holds pointers into sets, which must not change while the list is in use.
    std::vector<const FontSet*> set_list;
    for (const FontSet& s : sets) {
        set_list.push_back(&s);
    }
    Manifest manifest;
    ASSERT_TRUE(ManifestBuild(root, "full", "/usr/share/dict/american-english-small", set_list,
                              &manifest, &error))
        << error;
    const std::string text = manifest.Text();
    EXPECT_NE(text.find("source\ttools/trainer/main.cpp\t"), std::string::npos);
    EXPECT_NE(text.find("source\tengine/classifier/glyph_features.cpp\t"), std::string::npos);
    EXPECT_NE(text.find("data\tdata/font_ids.txt\t"), std::string::npos);
    EXPECT_NE(text.find("font\t" + sets[0].members[0].path + "\t"), std::string::npos);
    // Test sources do not shape a trained database, so editing one must not make it stale.
    EXPECT_EQ(text.find("_test.cpp"), std::string::npos);
    Manifest parsed;
    // Text and parser have to agree exactly, since the check compares the stored list with one
    // built afresh.
    ASSERT_TRUE(ManifestParse(text, &parsed, &error)) << error;
    EXPECT_EQ(parsed.Text(), text);
    EXPECT_TRUE(ManifestDifferences(parsed, manifest).empty());

    qel::VqdbContents contents;
    ASSERT_TRUE(qel::VqdbFixtureContents(4, &contents, &error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qel::VqdbWrite(contents, &bytes, &error)) << error;
    // Ties the database to its list by writing the manifest's hash into the header. The contents
    // come from a small fixture, as the check looks at that hash, the inputs and whether the
    // engine can load the file, not at how well it reads.
    HeaderHashSet(&bytes, manifest.Hash());
    const fs::path db = src.path() / "data/vq.db";
    std::ofstream(db, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    src.Write("data/vq.db.inputs", text);
    auto check = [&](const std::string& copy_to, std::string* out) {
        return RunTrainer({"--check", db.string(), "--source", root, "--copy-to", copy_to}, out);
    };
    std::string out;
    const std::string copy = (src.path() / "copy.db").string();
    ASSERT_EQ(check(copy, &out), 0) << out;
    EXPECT_EQ(ReadText(copy), ReadText(db));

    // Outside what the trainer compiles in: still current.
    std::ofstream(src.path() / "engine/api/job_recognize.cpp", std::ios::app) << "// later\n";
    // The appended line is not undone, so the remaining checks run with this unrelated change in
    // place.
    EXPECT_EQ(check((src.path() / "copy2.db").string(), &out), 0) << out;

    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* says;
    };
    // Saved before any case runs, so that the loop can restore the files byte for byte.
    const std::string feature_source =
        ReadText(src.path() / "engine/classifier/glyph_features.cpp");
    const std::string ids = ReadText(src.path() / "data/font_ids.txt");
    const std::vector<Case> cases = {
        {"a feature source changed",
         [&] { src.Write("engine/classifier/glyph_features.cpp", feature_source + "// x\n"); },
         "changed source engine/classifier/glyph_features.cpp"},
        {"a new trainer source", [&] { src.Write("tools/trainer/extra.h", "#pragma once\n"); },
         "new source tools/trainer/extra.h"},
        {"the font list changed", [&] { src.Write("data/font_ids.txt", ids + "\n"); },
         "changed data data/font_ids.txt"},
        {"a list that is not the database's own",
         [&] {
             std::string t = text;
             // The 11 characters replaced are "mode", a tab, "-", a tab and "full". No source
             // changes, but the list no longer matches the hash in the database header.
             t.replace(t.find("mode\t-\tfull"), 11, "mode\t-\tquick");
             src.Write("data/vq.db.inputs", t);
         },
         "was not trained from the inputs"},
        {"a database the loader refuses",
         [&] {
             std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 300);
             std::ofstream(db, std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(cut.data()), 300);
         },
         "refused by the engine's loader"},
    };
    for (const Case& c : cases) {
        c.spoil();
        const std::string target = (src.path() / "stale.db").string();
        EXPECT_EQ(check(target, &out), 1) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << "\n" << out;
        // A refused database must not appear at the target, or a build could pick up the stale
        // copy.
        EXPECT_FALSE(fs::exists(target)) << c.name;
        // Put the tree back as it was for the next case.
        src.Write("engine/classifier/glyph_features.cpp", feature_source);
        // Everything is restored after each case, whichever one ran. Removing a file that is not
        // there is harmless, as remove simply returns false.
        fs::remove(src.path() / "tools/trainer/extra.h");
        src.Write("data/font_ids.txt", ids);
        src.Write("data/vq.db.inputs", text);
        std::ofstream(db, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Passing again shows that the refusals came from the spoiled inputs and that the restoration
    // was complete. The target already exists from the first check, so this also covers copying
    // over an earlier file.
    EXPECT_EQ(check(copy, &out), 0) << out;
}

}  // namespace
}  // namespace trainer
