// The recognize job through libqel.so in the caller's order, on rendered
// pages. The build's database is a small fixture that reads no page right,
// so the pages are read in degraded quality, which drops no line as not
// text; what is checked is the text's structure (lines, words, suspects,
// styles against the page's truth), the job's codes, progress and statuses,
// and that the same bytes always read the same, also after an unlock, a VQF
// document round trip, another page or a cancelled job.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/api_engine_fixture.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// A step answers 0 while its job has more to do, so the loops run until another code comes. The
// cap turns a job that does not end into a failed check, as the loops then leave with 0.
constexpr int kStepLimit = 100000;
constexpr uint16_t kPicturesOff = 5;
constexpr char kIllegible = '~';
constexpr uint16_t kMethodDegraded = 3 | 0x80;

// Everything the getters tell of a recognized page.
struct Snapshot {
    std::string text;  // lines, a blank line after each region
    // One entry per region and per line. The defaulted comparison covers them too, so two reads
    // with equal text still differ when a rectangle, a suspect or a style run has moved.
    std::vector<std::string> details;
    bool operator==(const Snapshot&) const = default;
};

// A failed comparison shows the details line by line.
void PrintTo(const Snapshot& s, std::ostream* os) {
    for (const std::string& d : s.details) {
        *os << "\n  " << d;
    }
}

bool Inside(const QelRect& outer, const QelRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string RectText(const QelRect& r) {
    std::ostringstream o;
    o << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    return o.str();
}

class ApiRecognizeTest : public qel_test::EngineTest {
  protected:
    // The base SetUp goes first, as client_ is used right after it. Both settings are made on this
    // client, so a client that a test creates itself does not have them.
    void SetUp() override {
        qel_test::EngineTest::SetUp();
        ASSERT_EQ(QelClientLocatePicturesSet(client_, kPicturesOff), 0);
        ASSERT_EQ(QelClientRecognizeMethodSet(client_, kMethodDegraded), 0);
    }
    // Hides the base's function of the same name to fill in the test's own folder. The default
    // name also fixes where the truth lies: the first test reads it from page.txt.
    std::string Render(const std::vector<std::string>& options, const std::string& name = "page") {
        return qel_test::EngineTest::Render(dir_, options, name);
    }
    std::string TextFile(const std::string& body) {
        std::string path = dir_.file("body.txt");
        EXPECT_TRUE(qel_test::WriteBytes(path, std::vector<uint8_t>(body.begin(), body.end())));
        return path;
    }
    // Steps the job until it answers something other than 0, be it the done code or an error, and
    // returns that answer. With progress given, one value is noted after every step, the last one
    // included.
    QelStatus Recognize(QelPage page, std::vector<uint16_t>* progress = nullptr) {
        QelStatus st = 0;
        for (int i = 0; i < kStepLimit && st == 0; ++i) {
            st = QelPageRecognize(page, client_);
            if (progress != nullptr) {
                progress->push_back(QelPageProgressGet(page));
            }
        }
        return st;
    }
    // The page's results, with the structural checks every recognized page
    // passes: lines inside their regions, suspects inside their lines (every
    // illegible character one), style runs covering each text.
    static Snapshot Read(QelPage page) {
        Snapshot s;
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t x_dpi = 0;
        uint16_t y_dpi = 0;
        QelImageSizeGet(QelPageImageGet(page), &width, &height, &x_dpi, &y_dpi);
        const QelRect whole{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
        for (uint16_t r = 0; r < QelPageRgnTotalGet(page); ++r) {
            QelRegion region = QelPageRgnNGet(page, r);
            QelRect rr{};
            QelRgnRectGet(region, &rr);
            s.details.push_back("region " + RectText(rr));
            for (uint16_t l = 0; l < QelRgnLineTotalGet(region); ++l) {
                QelLine line = QelRgnLineNGet(region, l);
                QelRect lr{};
                QelLineRectGet(line, &lr);
                EXPECT_TRUE(Inside(rr, lr)) << RectText(rr) << " holds " << RectText(lr);
                // The getter is given no capacity, so the buffer must be longer than any line read
                // here. The text is taken by the returned length, not up to a terminator.
                char buffer[1100] = {};
                uint16_t length = QelLineTextGet(line, buffer);
                EXPECT_EQ(length, QelLineTextLenGet(line));
                std::string text(buffer, length);
                s.text += text + "\n";
                std::string d = "line " + RectText(lr) + " " + text;
                uint16_t suspects = QelLineSuspectTotalGet(line);
                // A lower bound, because a character that was read can be a suspect too: "a~b~"
                // needs at least two suspects and may have three.
                EXPECT_GE(suspects, std::count(text.begin(), text.end(), kIllegible)) << text;
                for (uint16_t k = 0; k < suspects; ++k) {
                    QelSuspect suspect = QelLineSuspectNGet(line, k);
                    QelRect sr{};
                    QelSuspectRectGet(suspect, &sr);
                    uint16_t at = QelSuspectPositionGet(suspect);
                    EXPECT_TRUE(Inside(lr, sr)) << RectText(lr) << " holds " << RectText(sr) << " at " << at << " of " << text;
                    EXPECT_TRUE(Inside(whole, sr)) << RectText(sr);
                    EXPECT_LT(at, length);
                    // The failed EXPECT above does not leave the loop, so the range is tested
                    // again before text[at] is read. The check goes one way: nothing is asked of a
                    // suspect on another character.
                    if (at < length && text[at] == kIllegible) {
                        EXPECT_EQ(QelSuspectIsIllegible(suspect), 1);
                    }
                    d += " s" + std::to_string(at) + ":" + RectText(sr);
                }
                // Runs must join without gap or overlap, each starting where the lengths so far
                // end. Runs of 5 and 3 have to start at 0 and 5 and fit a text of 8. The sum is
                // 32-bit, so it does not wrap round at 65536.
                uint32_t covered = 0;
                for (uint16_t k = 0; k < QelLineStyleRunTotalGet(line); ++k) {
                    uint16_t start = 0;
                    uint16_t run = 0;
                    QelStyle style = QelLineStyleRunNGet(line, k, &start, &run);
                    EXPECT_EQ(start, covered);
                    covered += run;
                    // Written as length:font/attributes/size. The first test takes the point size
                    // from behind a run's last slash, so the size has to stay last.
                    d += " r" + std::to_string(run) + ":" + std::to_string(QelStyleFontGet(style)) +
                         "/" + std::to_string(QelStyleAttrGet(style)) + "/" +
                         std::to_string(QelStylePtSizeGet(style));
                }
                EXPECT_EQ(covered, length) << text;
                s.details.push_back(d);
            }
            s.text += "\n";
        }
        return s;
    }
    static std::vector<std::string> TruthLines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        std::string line;
        // Blank lines are left out because the recognized text has blank lines of its own after
        // its regions, and the two need not match. A missing file gives an empty list. A carriage
        // return at a line's end stays, which does not change its word count.
        while (std::getline(in, line)) {
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Splits at white space only, so an illegible mark counts as part of its word and a letter
    // misread as another letter does not change the count.
    static size_t Words(const std::string& text) {
        std::istringstream in(text);
        std::string w;
        size_t n = 0;
        while (in >> w) {
            ++n;
        }
        return n;
    }
    scrivix::testing::TempDir dir_;
};

TEST_F(ApiRecognizeTest, ARenderedPageIsReadIntoItsLinesAndWords) {
    std::string tif = Render({"--text",
                              TextFile("Seven short words stand in one line.\n\n"
                                       "A second paragraph follows here,\n"
                                       "and a third line of it ends this page.\n"),
                              "--size", "12", "--ragged"});
    QelPage page = Load(tif);
    std::vector<uint16_t> progress;
    ASSERT_EQ(Recognize(page, &progress), QelRecognizeDone);
    EXPECT_EQ(QelPageRecognizeStatusGet(page), 3);
    EXPECT_EQ(QelPageLocateStatusGet(page), 1) << "located by the job";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The last value is left out of the order check; it is the one compared with 100 above.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
    Snapshot s = Read(page);
    std::vector<std::string> truth = TruthLines(dir_.file("page.txt"));
    std::istringstream lines(s.text);
    std::vector<std::string> read;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            read.push_back(line);
        }
    }
    // Has to stop the test when the counts differ, since one index walks both lists below.
    ASSERT_EQ(read.size(), truth.size()) << s.text;
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(Words(read[i]), Words(truth[i])) << truth[i] << " read as " << read[i];
    }
    // 12-point text: a point size near 12 for every run.
    for (const std::string& d : s.details) {
        size_t r = d.find(" r");
        while (r != std::string::npos) {
            int size = std::stoi(d.substr(d.rfind('/', d.find(' ', r + 1)) + 1));
            EXPECT_GE(size, 9) << d;
            EXPECT_LE(size, 14) << d;
            r = d.find(" r", r + 1);
        }
    }
}

TEST_F(ApiRecognizeTest, ALocatedPageIsNotLocatedAgainAndItsProgressIsNotBlended) {
    QelPage page = Load(Render({"--layout", "two-column", "--seed", "3"}));
    QelStatus st = 0;
    for (int i = 0; i < kStepLimit && st == 0; ++i) {
        st = QelPageLocate(page, client_);
    }
    ASSERT_EQ(st, QelLocateDone);
    // Counted before the method changes and compared after recognition: a second location with the
    // new method could give other regions.
    uint16_t regions = QelPageTextRgnTotalGet(page);
    ASSERT_EQ(QelClientLocateMethodSet(client_, 2), 0);
    std::vector<uint16_t> progress;
    ASSERT_EQ(Recognize(page, &progress), QelRecognizeDone);
    EXPECT_EQ(QelPageLocateStatusGet(page), 2) << "the status follows the client's method";
    EXPECT_EQ(QelPageTextRgnTotalGet(page), regions);
    // Without the blend the first step after segmentation shows 10 or more.
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), 10) != progress.end() ||
                std::find(progress.begin(), progress.end(), 11) != progress.end());
    EXPECT_EQ(progress.back(), 100);
}

TEST_F(ApiRecognizeTest, RefusalsAnswerTheirCodes) {
    QelPage page = Load(Render({"--layout", "one-column", "--seed", "1"}));
    EXPECT_EQ(QelPageRecognize(page, nullptr), QelErrBadClient);
    EXPECT_EQ(QelPageRecognize(nullptr, client_), QelErrBadPage);
    EXPECT_EQ(QelPageRecognizeCancel(page, nullptr), QelErrBadClient);
    EXPECT_EQ(QelPageRecognizeCancel(nullptr, client_), QelErrBadPage);
    // A locate job runs: recognition cannot be cancelled.
    ASSERT_EQ(QelPageLocate(page, client_), 0);
    EXPECT_EQ(QelPageRecognizeCancel(page, client_), QelErrLocating);
    QelStatus st = 0;
    // The locate job is run to its end, so that the refusals below meet no running job.
    for (int i = 0; i < kStepLimit && st == 0; ++i) {
        st = QelPageLocate(page, client_);
    }
    ASSERT_EQ(st, QelLocateDone);
    // An unlocked page, a page without pixels.
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    // The handle from before the unlock is used, so the code checked is the one for a page that is
    // no longer locked.
    EXPECT_EQ(QelPageRecognize(page, client_), QelErrPageNotLocked);
    ASSERT_EQ(QelClientPageInsert(client_, 1), 0);
    QelPage empty = nullptr;
    ASSERT_EQ(QelClientPageNLock(client_, 1, &empty), 0);
    EXPECT_EQ(QelPageRecognize(empty, client_), QelErrNoPixels);
    EXPECT_EQ(QelPageLocateStatusGet(empty), 0) << "nothing changed";
    EXPECT_EQ(QelPageRecognizeStatusGet(empty), 1);
    // The refused start left no job: the next page is recognized.
    ASSERT_EQ(QelClientPageNLock(client_, 0, &page), 0);
    EXPECT_EQ(Recognize(page), QelRecognizeDone);
}

TEST_F(ApiRecognizeTest, BlankAllBlackAndOneGlyphPagesEndRecognized) {
    // Suspects inside their lines: Read checks every one.
    struct Case {
        const char* name;
        bool (*pixel)(const qel_test::TiffPage&, uint32_t, uint32_t);
        bool text;
    };
    const Case cases[] = {
        {"blank", [](const qel_test::TiffPage&, uint32_t, uint32_t) { return false; }, false},
        {"all black", [](const qel_test::TiffPage&, uint32_t, uint32_t) { return true; }, false},
        // A line whose only word is one unread glyph is noise to
        // post-processing: the page ends recognized without text.
        {"one glyph",
         [](const qel_test::TiffPage&, uint32_t x, uint32_t y) {
             return x >= 400 && x < 416 && y >= 300 && y < 340;
         },
         false},
        // Words in the page's first rows: their line still holds them.
        {"words at the top",
         [](const qel_test::TiffPage&, uint32_t x, uint32_t y) {
             // Bars of 10 pixels with 8 between them touch the top edge. The period of 126 has
             // room for seven bars and leaves out the last two, so a word has five bars and 44
             // blank pixels follow it. From x 200 to 899 this gives six words, the last cut to
             // four bars.
             return x >= 200 && x < 900 && y < 30 && (x - 200) % 18 < 10 && (x - 200) % 126 < 90;
         },
         true},
    };
    // Numbers the files and is also the page's index in the client at the unlock, so it goes up
    // once for each page loaded.
    uint16_t n = 0;
    for (const Case& c : cases) {
        std::string path = dir_.file(std::string("page") + std::to_string(n) + ".tif");
        ASSERT_TRUE(
            qel_test::WriteBytes(path, qel_test::BilevelTiffOf({{1200, 1600, 300, 300}}, c.pixel)));
        QelPage page = Load(path);
        ASSERT_EQ(Recognize(page), QelRecognizeDone) << c.name;
        Snapshot s = Read(page);
        // The text cannot be tested with empty(), because Read adds a newline after each region,
        // even one without lines. So a character other than space and newline is looked for.
        EXPECT_EQ(s.text.find_first_not_of(" \n") != std::string::npos, c.text)
            << c.name << ": " << s.text;
        EXPECT_EQ(QelPageRecognizeStatusGet(page), 3) << c.name;
        ASSERT_EQ(QelClientPageNUnlock(client_, n), 0);
        ++n;
    }
}

TEST_F(ApiRecognizeTest, TheTextSurvivesUnlockAndAVqfDocument) {
    QelPage page = Load(Render({"--layout", "two-column", "--seed", "7"}));
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    Snapshot read = Read(page);
    // Two empty texts would compare equal, and the checks below would show nothing.
    ASSERT_FALSE(read.text.empty());
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    ASSERT_EQ(QelClientPageNLock(client_, 0, &page), 0);
    EXPECT_EQ(Read(page), read) << "after unlock and lock";
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    std::string vqf = dir_.file("doc.vqf");
    ASSERT_EQ(QelClientExport(client_, 12, vqf.c_str()), 0);
    ASSERT_EQ(QelClientDestroy(client_), 0);
    // Cleared at once, so the fixture holds no destroyed handle should the create below fail.
    client_ = nullptr;
    // The new client lacks the settings of SetUp. That does not matter here, since its page is
    // only read, not recognized.
    ASSERT_EQ(QelClientCreate(&client_), 0);
    ASSERT_EQ(QelClientFileOpen(client_, vqf.c_str()), 0);
    ASSERT_EQ(QelClientPageTotalGet(client_), 1);
    ASSERT_EQ(QelClientPageNLock(client_, 0, &page), 0);
    EXPECT_EQ(Read(page), read) << "from the document";
    EXPECT_EQ(QelPageRecognizeStatusGet(page), 3);
}

TEST_F(ApiRecognizeTest, TheSameBytesReadTheSameAfterAnotherPageAndACancelledJob) {
    std::string first = Render({"--layout", "headings", "--seed", "2"}, "first");
    std::string other = Render({"--layout", "ruled-table", "--seed", "4"}, "other");
    QelPage page = Load(first);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    Snapshot read = Read(page);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Read(page), read) << "twice";
    QelPage second = Load(other);
    ASSERT_EQ(Recognize(second), QelRecognizeDone);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Read(page), read) << "after another page";
    // The job has to be unfinished when it is cancelled. Each step must answer 0, so a page that
    // ends within sixty steps fails here and does not go on to a cancel without a job.
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(QelPageRecognize(second, client_), 0);
    }
    ASSERT_EQ(QelPageRecognizeCancel(second, client_), 0);
    // This page was recognized before; after the cancel it shows the value that the refusals test
    // expects of a page not yet recognized.
    EXPECT_EQ(QelPageRecognizeStatusGet(second), 1);
    ASSERT_EQ(Recognize(page), QelRecognizeDone);
    EXPECT_EQ(Read(page), read) << "after a cancelled job";
    // A page read into a fresh page of the client reads the same too.
    QelPage again = Load(first);
    ASSERT_EQ(Recognize(again), QelRecognizeDone);
    EXPECT_EQ(Read(again), read) << "as a new page";
}

}  // namespace
