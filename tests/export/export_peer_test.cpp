// Every export format read back by third-party readers: the renderer's test
// layouts (as recognized pages built from their ground truth) keep every
// word exactly once in reading order; the empty forms open; hand-built pages
// keep bold, italic, underline and point sizes, tab stops and table cells.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/engine_test_env.h"
#include "cp1252.h"
#include "export/export_clock.h"
#include "export/export_page.h"
#include "export_pages.h"
#include "export_readers.h"
#include "isri_measures.h"
#include "layouts.h"
#include "page_render.h"
#include "support/run_program.h"
#include "support/sweep.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

using export_test::ReadResult;
using export_test::Reader;

// Builds pages in the engine's client, exports them in the formats numbered here and compares what
// outside programs read from the files with the words, styles and cells that went in. Export()
// makes the file, ReadAll() returns one text per reader, and WordsOf() turns both sides into word
// lists by the same steps. The layout tests share pages rendered once per process, while
// HandPageTest::Build() must have set up its page before a test exports. Formats 12 and 13, the
// VQF and VQX documents, are not in the list.
constexpr uint16_t kAllFormats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};

const pagerender::FontList& Fonts() {
    // The lambda runs on the first call only; later calls hand out a reference to the same list,
    // which lives until the program ends.
    static std::optional<pagerender::FontList> fonts = [] {
        std::string error;
        auto list = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
        EXPECT_TRUE(list.has_value()) << error;
        return list;
    }();
    return *fonts;
}

// The text without picture references ("[" a path "]"), which are no words
// of the page.
std::string WithoutPictureNames(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find('[', at);
        // With no '[' left, or one that is never closed, close is npos and the rest of the text is
        // kept as it stands.
        size_t close = open == std::string::npos ? open : text.find(']', open);
        if (close == std::string::npos) {
            out += text.substr(at);
            break;
        }
        std::string inside = text.substr(open + 1, close - open - 1);
        out += text.substr(at, open - at);
        // A slash is what marks a path: "[a/b.tif]" is dropped, while "[1]" is put back with its
        // brackets.
        if (inside.find('/') == std::string::npos) {
            out += text.substr(open, close - open + 1);
        }
        at = close + 1;
    }
    return out;
}

// Expected and read text both have to pass through here, or a difference in decoding or word
// splitting would show up as a lost word.
std::vector<std::u32string> WordsOf(const std::string& utf8) {
    return accuracy::Words(pagerender::DecodeUtf8(WithoutPictureNames(utf8)));
}

// Joins at most count words beginning at from; a start past the end gives an empty string, so a
// failure message can ask for words that are not there. With blanks false the words run together,
// which makes "re port" equal to "report" and leaves only the letters to compare.
std::string Join(const std::vector<std::u32string>& words, size_t from, size_t count,
                 bool blanks = true) {
    std::u32string s;
    for (size_t k = from; k < words.size() && k < from + count; ++k) {
        s += words[k];
        if (blanks) {
            s += U' ';
        }
    }
    return pagerender::EncodeUtf8(s);
}

// Requires every reader of the format to be installed (a failure under CI,
// a skip by hand).
#define REQUIRE_READERS(format)                                                          \
    do {                                                                                 \
        const std::string missing_ = export_test::MissingProgram(format);                \
        if (!missing_.empty()) {                                                         \
            if (scrivix::testing::UnderCi()) {                                           \
                FAIL() << "peer program " << missing_ << " is missing";                  \
            }                                                                            \
            GTEST_SKIP() << "peer program " << missing_ << " is not installed";          \
        }                                                                                \
    } while (0)

// Common ground of the export tests: an engine with a client, a clock held at one value from SetUp
// to TearDown so that exports do not depend on the time of the run, and two folders that keep the
// exported files apart from what the readers make of them.
class ExportPeerTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        ExportClockFix(true, 1700000000);
    }
    void TearDown() override {
        ExportClockFix(false, 0);
        testing::EngineTest::TearDown();
    }
    // Writes the client's current document into out_ and returns the path even when the export
    // failed, since a function with a result can only use EXPECT. Names have to differ within a
    // test wherever an earlier file is still needed.
    std::string Export(uint16_t format, const std::string& name) {
        std::string path = out_.file(name);
        Status st = QelClientExport(client_, format, path.c_str());
        EXPECT_EQ(st, 0) << "format " << format;
        if (const char* keep = std::getenv("EXPORT_PEER_KEEP")) {  // for looking at by hand
            // The folder named by the variable must exist already, because copy_file does not
            // create it and throws instead. Overwriting lets a second run replace the files of the
            // first.
            std::filesystem::copy_file(path, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return path;
    }
    // Each reader's text of the export; a reader that refuses the file fails.
    std::map<std::string, std::string> ReadAll(uint16_t format, const std::string& path) {
        // The map is keyed by reader name. Tidy is run and must accept the file, but its output is
        // a list of warnings and not the page's words, so it gets no entry and callers that loop
        // over the map never compare it.
        std::map<std::string, std::string> texts;
        for (const Reader& r : export_test::ReadersOf(format)) {
            ReadResult res = export_test::ReadWith(r, format, path, work_.path().string());
            // This has to stand before the check of res.ok, where the answer for an empty
            // worksheet would count as a refusal.
            if (r.name == "wks2csv" && std::filesystem::file_size(path) == 10) {
                continue;  // a worksheet of BOF and EOF alone: wks2csv answers 1 for no cells
            }
            EXPECT_TRUE(res.ok) << "format " << format << ", " << r.name << ": " << res.error;
            if (r.name != "tidy") {
                texts[r.name] = res.text;
            } else {
                std::istringstream lines(res.text);
                std::string line;
                while (std::getline(lines, line)) {
                    size_t dash = line.find(" - ");
                    tidy_warnings_.insert(dash == std::string::npos ? line : line.substr(dash + 3));
                }
            }
        }
        return texts;
    }
    scrivix::testing::TempDir out_;
    scrivix::testing::TempDir work_;
    std::set<std::string> tidy_warnings_;  // kinds of warning, without their places
};

// Entries are added in document order, so first_word never falls from one to the next; the search
// by word index relies on that.
struct LayoutPage {
    std::string name;
    size_t first_word;  // in the document's expected words
};

// The renderer's test layouts, each with a seed of its own, rendered once
// for all the tests of the run; an empty list when one could not be, with
// the reason.
struct Layouts {
    // names and pages run in parallel: entry n of one belongs to entry n of the other, so both are
    // filled and cleared together.
    std::vector<std::string> names;
    std::vector<pagerender::RenderedPage> pages;
    std::string error;
};

// Rendering happens inside the initializer of a static, so the first test that asks pays for it
// and the others in the process get the same pages. One layout that fails empties the whole list,
// which makes the caller's assertion fail with the reason instead of letting it go on with part of
// the layouts.
const Layouts& RenderedLayouts() {
    static const Layouts layouts = [] {
        Layouts l;
        uint64_t seed = 1;
        for (const std::string& name : pagerender::LayoutNames()) {
            pagerender::PageOptions options;
            // The seed follows the position in LayoutNames(): the first layout gets 1, the second
            // 2. A name put in the middle therefore changes the seed of every layout after it.
            options.seed = seed++;
            pagerender::RenderedPage page;
            if (!pagerender::RenderLayout(options, name, &Fonts(), &page, &l.error)) {
                l.error = name + ": " + l.error;
                l.names.clear();
                l.pages.clear();
                break;
            }
            l.names.push_back(name);
            l.pages.push_back(std::move(page));
        }
        return l;
    }();
    return layouts;
}

// The formats are shared out among a few tests that run side by side, each
// over the same document of every layout.
constexpr size_t kLayoutShards = 3;

// Both the test body and the name generator call this, so the formats in a test's name are the
// ones it runs. The 13 formats are split by SweepShard over kLayoutShards parts.
std::vector<uint16_t> LayoutShardFormats(size_t shard) {
    return scrivix::testing::SweepShard(
        std::vector<uint16_t>(std::begin(kAllFormats), std::end(kAllFormats)), shard,
        kLayoutShards);
}

// EngineTest already brings the gtest fixture base, so only the parameter interface is added. The
// leading :: picks gtest's own namespace, as plain testing is the one that EngineTest is found in
// here.
class ExportLayoutsTest : public ExportPeerTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ExportLayoutsTest, RenderedLayoutsKeepEveryWordInReadingOrder) {
    const std::vector<uint16_t> formats = LayoutShardFormats(GetParam());
    // Checked before rendering and page building, because the macro leaves the test body when a
    // program is missing. It has to be used in the body itself: inside a helper it would only
    // leave the helper.
    for (uint16_t format : formats) {
        REQUIRE_READERS(format);
    }
    const Layouts& layouts = RenderedLayouts();
    ASSERT_FALSE(layouts.pages.empty()) << layouts.error;
    scrivix::testing::TempDir pictures;
    std::vector<std::u32string> expected;
    std::vector<LayoutPage> pages;
    for (size_t n = 0; n < layouts.pages.size(); ++n) {
        const pagerender::RenderedPage& page = layouts.pages[n];
        std::string error;
        ASSERT_TRUE(
            exportpages::AddRenderedPage(client_, page, Fonts(), pictures.path().string(), &error))
            << layouts.names[n] << ": " << error;
        // Taken before the page's own words are appended, so it is the index of its first word. If
        // the first page has 120 words, the entries hold 0 and 120.
        pages.push_back({layouts.names[n], expected.size()});
        for (auto& w : WordsOf(exportpages::TruthText(page.truth))) {
            expected.push_back(w);
        }
    }
    // Names the layout a word index falls in, for the failure message. The last page that starts
    // at or before the word wins, so a page without words gives way to the next one that starts at
    // the same index, and an index past the end names the last page.
    auto page_of = [&](size_t word) {
        std::string name;
        for (const LayoutPage& p : pages) {
            if (p.first_word <= word) {
                name = p.name;
            }
        }
        return name;
    };
    // The word count takes running text, so the expected words are set out again with a blank
    // after each.
    std::u32string truth;
    for (const auto& w : expected) {
        truth += w + U' ';
    }
    for (uint16_t format : formats) {
        std::string path = Export(format, "layouts" + std::to_string(format));
        for (const auto& [reader, text] : ReadAll(format, path)) {
            std::vector<std::u32string> got = WordsOf(text);
            accuracy::WordCount count =
                accuracy::ScoreWords(truth, pagerender::DecodeUtf8(WithoutPictureNames(text)));
            // Walks both lists while they agree, so k ends at the first difference. Only when k
            // equals both sizes is there no missing, extra or changed word: with "a b c" expected
            // and "a c" read, k stops at 1 and the test fails. The word score alone does not show
            // where the order broke.
            size_t k = 0;
            while (k < got.size() && k < expected.size() && got[k] == expected[k]) {
                ++k;
            }
            if (reader == "unrtf --text") {
                // unrtf now and then breaks its output line inside a word (at
                // an internal boundary, whatever the RTF); its text is
                // compared letter for letter.
                EXPECT_EQ(Join(got, 0, got.size(), false), Join(expected, 0, expected.size(), false))
                    << "format " << format << ", " << reader;
                continue;
            }
            EXPECT_EQ(count.found, count.words) << "format " << format << ", " << reader;
            EXPECT_TRUE(k == got.size() && k == expected.size())
                << "format " << format << ", " << reader << ": " << expected.size()
                << " words expected, " << got.size() << " read; first difference at word " << k
                << " (layout " << page_of(k) << "): expected \"" << Join(expected, k, 8)
                << "\", read \"" << Join(got, k, 8) << "\"";
        }
    }
    // The warnings are printed for the reader of the log and do not fail the test.
    for (const std::string& w : tidy_warnings_) {
        std::cout << "tidy warning kept: " << w << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportLayoutsTest, ::testing::Range<size_t>(0, kLayoutShards),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // gtest wants names that are unique and made of letters, digits and
                             // underscores. A shard with formats 1 and 4 would be called
                             // Formats_1_4.
                             std::string name = "Formats";
                             for (uint16_t format : LayoutShardFormats(info.param)) {
                                 name += "_" + std::to_string(format);
                             }
                             return name;
                         });

// No pages, a page without text regions, a page of pictures only: each
// format's empty form, which its readers open.
TEST_F(ExportPeerTest, EmptyFormsOpenInTheirReaders) {
    for (uint16_t format : kAllFormats) {
        REQUIRE_READERS(format);
    }
    scrivix::testing::TempDir pictures;
    // The variants build on one client and nothing here removes a page: variant 0 exports before
    // any page exists, and the page put in for variant 1 is still there when variant 2 adds its
    // own.
    for (int variant = 0; variant < 3; ++variant) {
        if (variant == 1) {
            ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
            QelPage page = nullptr;
            ASSERT_EQ(QelClientPageNLock(client_, 0, &page), 0);
            // The public page handle is cast to the engine's own record to set a flag directly.
            // This is done between lock and unlock, while the pointer is valid.
            reinterpret_cast<PageRecord*>(page)->flags |= kPageNoRegions;
            ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
        }
        if (variant == 2) {
            pagerender::PageOptions options;
            pagerender::RenderedPage page;
            std::string error;
            ASSERT_TRUE(pagerender::RenderLayout(options, "picture", &Fonts(), &page, &error));
            // Leaves only picture zones in the truth before the page is built from it, so that no
            // text region brings in words. The file names that a format may write for the pictures
            // are taken out later by WordsOf.
            page.truth.zones.erase(
                std::remove_if(page.truth.zones.begin(), page.truth.zones.end(),
                               [](const pagerender::TruthZone& z) {
                                   return z.kind != pagerender::ZoneKind::kPicture;
                               }),
                page.truth.zones.end());
            ASSERT_TRUE(exportpages::AddRenderedPage(client_, page, Fonts(),
                                                     pictures.path().string(), &error));
        }
        for (uint16_t format : kAllFormats) {
            std::string path =
                Export(format, "empty" + std::to_string(variant) + "-" + std::to_string(format));
            for (const auto& [reader, text] : ReadAll(format, path)) {
                EXPECT_TRUE(WordsOf(text).empty()) << format << " " << reader << ": " << text;
            }
        }
    }
}


// A hand-built page of what the renderer does not set: runs of bold, italic,
// underline, another face and size and a superscript; list items; a
// double-spaced paragraph; overlapping regions; a table of ten columns; a
// dotted leader to a right stop; a drop capital.
class HandPageTest : public ExportPeerTest {
  protected:
    // Adds a line made of styled runs, with its box in page pixels and its format flags. tab is
    // the zero-based index of one of the region's tab stops, and -1 leaves the line without one.
    // Build() therefore makes a region's stops before the lines that refer to them.
    PageLine* L(PageRegion* region, std::initializer_list<std::pair<const char*, LineStyle>> runs,
                uint16_t format, int16_t l, int16_t t, int16_t r, int16_t b, int tab = -1) {
        PageLine* line = AddLine(region, runs);
        int16_t rect[4] = {l, t, r, b};
        LineRectSet(line, rect);
        line->format = format;
        if (tab >= 0) {
            LineTabStopSet(line, static_cast<uint16_t>(tab));
        }
        return line;
    }
    // Adds a region to the page in the order of the calls, which is also the order in which
    // kHandWords lists the text.
    PageRegion* R(PageRecord* page, int16_t l, int16_t t, int16_t r, int16_t b) {
        PageRegion* region = AddRegion(page, l, t);
        int16_t rect[4] = {l, t, r, b};
        RegionRectSet(region, rect);
        return region;
    }
    // Appends a stop at x, so the order of calls decides the index that L() takes as tab. Kind 1
    // is the right stop of the leader row; a leader of 0 means no fill character. The stop is
    // created on the region's own heap, the region being what holds it.
    void Stop(PageRegion* region, uint16_t x, uint8_t kind, uint8_t leader) {
        TabStop* stop = nullptr;
        ASSERT_EQ(TabStopCreate(region->heap, &stop), kOk);
        TabStopSet(stop, x, kind);
        stop->leader = leader;
        ASSERT_EQ(ArrayListInsert(region->tab_stops, ListCount(region->tab_stops), stop), kOk);
    }
    // Puts the hand-made page in the client as page 0 and unlocks it, ready for export. It must
    // run once per test and before any Export(). It also fills cells_, which the table test
    // compares against.
    void Build() {
        PageRecord* page = InsertLocked();
        // At 300 dpi, 2550 by 3300 pixels is a page of 8.5 by 11 inches. All boxes below are in
        // these pixels and lie inside the bounds that follow.
        PageGeometrySet(page, 2550, 3300, 1, 300, 300);
        int16_t bounds[4] = {300, 300, 2250, 2200};
        PageBoundsSet(page, bounds);
        // The first field picks the face, the second holds the attribute bits and the third is the
        // size in points. The runs below change one or two of these against this body style.
        const LineStyle s12{1, 0, 12, 0};
        PageRegion* title = R(page, 800, 300, 1750, 380);
        L(title, {{"Quarterly Report", LineStyle{1, kAttrBold, 18, 0}}}, kLineParagraphEnd, 800,
          300, 1750, 380);
        PageRegion* runs = R(page, 300, 450, 2250, 560);
        // Format 0 leaves the paragraph open, so the next line continues it. This line ends in
        // "text" and the next starts with "in", with no blank in either at the break: a writer
        // that joins the lines has to supply one, or a reader sees "textin".
        L(runs,
          {{"Plain words then ", s12}, {"bold", LineStyle{1, kAttrBold, 12, 0}}, {" and ", s12},
           {"italic", LineStyle{1, kAttrItalic, 12, 0}}, {" and ", s12},
           {"underlined", LineStyle{1, kAttrUnderline, 12, 0}}, {" text", s12}},
          0, 300, 450, 2240, 500);
        L(runs,
          {{"in ", s12}, {"sans", LineStyle{2, 0, 10, 0}}, {" with x", s12},
           {"2", LineStyle{1, kAttrSuper, 12, 0}}, {" squared.", s12}},
          kLineParagraphEnd, 300, 510, 1200, 560);
        PageRegion* list = R(page, 300, 600, 2250, 700);
        // The marker and the item's text are two lines on one row, at 300 to 340 and from 380 on.
        // kLineRowContinues ties the marker to the text that follows it.
        L(list, {{"1.", s12}}, kLineListItem | kLineRowContinues, 300, 600, 340, 640);
        L(list, {{"First item of the list", s12}}, kLineParagraphEnd, 380, 600, 1200, 640);
        L(list, {{"2.", s12}}, kLineListItem | kLineRowContinues, 300, 660, 340, 700);
        L(list, {{"Second item", s12}}, kLineParagraphEnd, 380, 660, 900, 700);
        PageRegion* dbl = R(page, 300, 800, 2250, 1100);
        L(dbl, {{"Double spaced lines keep", s12}}, 0, 300, 800, 2200, 840);
        L(dbl, {{"their words in order", s12}}, 0, 300, 900, 2200, 940);
        L(dbl, {{"to the end.", s12}}, kLineParagraphEnd, 300, 1000, 900, 1040);
        PageRegion* left = R(page, 300, 1150, 1400, 1300);
        L(left, {{"Left region text", s12}}, kLineParagraphEnd, 300, 1150, 1400, 1190);
        // Shares a corner of 200 by 50 pixels with the region before it (x 1200 to 1400, y 1250 to
        // 1300). The text lines themselves do not meet, since the first ends at 1190 and the
        // second starts at 1250, so the reading order stays plain.
        PageRegion* over = R(page, 1200, 1250, 2250, 1400);
        L(over, {{"Overlapping region text", s12}}, kLineParagraphEnd, 1200, 1250, 2250, 1290);
        PageRegion* table = R(page, 300, 1500, 2250, 1700);
        // Nine stops for ten columns: column 0 starts at the region's left edge and needs none.
        // The stops stand at 490, 680 and so on up to 2010, the left edges of columns 1 to 9.
        for (int k = 1; k < 10; ++k) {
            Stop(table, static_cast<uint16_t>(300 + 190 * k), 0, 0);
        }
        const char* names[3] = {"Paper", "Toner", "Pens"};
        for (int row = 0; row < 4; ++row) {
            auto t = static_cast<int16_t>(1500 + row * 50);
            for (int c = 0; c < 10; ++c) {
                // Row 0 is the heading, "Item" and Q1 to Q9. Below it, column 0 has a name and the
                // others a number telling its own place: row 2, column 3 holds 203, so a cell that
                // moved is recognized by its value.
                std::string text = row == 0 ? (c == 0 ? "Item" : "Q" + std::to_string(c))
                                   : c == 0 ? names[row - 1]
                                            : std::to_string(row * 100 + c);
                cells_.push_back(text);
                // The first cell opens the row, each cell but the last says that the row goes on,
                // and the last ends the paragraph. Each cell but the first is reached by a tab,
                // and column c uses stop c - 1 because column 0 has no stop.
                uint16_t format = kLineTableRow | (c == 0 ? kLineRowStart : 0) |
                                  (c < 9 ? kLineRowContinues : kLineParagraphEnd) |
                                  (c > 0 ? kLineHasTab : 0);
                auto l = static_cast<int16_t>(300 + 190 * c);
                L(table, {{text.c_str(), s12}}, format, l, t, static_cast<int16_t>(l + 150),
                  static_cast<int16_t>(t + 40), c > 0 ? c - 1 : -1);
            }
        }
        PageRegion* leaders = R(page, 300, 1800, 2250, 1850);
        // The stop stands at the right edge of the region, where the box of the "12" ends too, so
        // the number is set flush right against it.
        Stop(leaders, 2250, 1, '.');
        L(leaders, {{"Chapter one ..........", s12}},
          kLineTableRow | kLineRowStart | kLineRowContinues | kLineDotLeader, 300, 1800, 1000, 1840);
        L(leaders, {{"12", s12}}, kLineTableRow | kLineHasTab | kLineParagraphEnd, 2200, 1800, 2250,
          1840, 0);
        PageRegion* cap = R(page, 300, 1950, 2250, 2100);
        // The capital is 36 points high against 12 for the text, and its box (1950 to 2040) covers
        // the height of both text lines. kLineNoGap says that no blank stands between "T" and
        // "his".
        L(cap, {{"T", LineStyle{1, 0, 36, 0}}}, kLineNoGap | kLineRowContinues, 300, 1950, 360, 2040);
        L(cap, {{"his paragraph opens with a large capital", s12}}, 0, 380, 1950, 2240, 1990);
        L(cap, {{"and goes on below it.", s12}}, kLineParagraphEnd, 300, 2000, 1000, 2040);
        page->flags |= kPageRecognized;
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    }
    std::vector<std::string> cells_;  // the table's cells, row by row
};

// The words of Build() in the order its regions are added. Figures are left out: Q1 to Q9 stand as
// a bare Q, and the list numbers, the amounts, the raised 2 and the 12 do not appear. The text
// therefore matches only as long as accuracy::Words gives no digits. New text in Build() has to be
// added here at the same place.
const char* const kHandWords =
    "Quarterly Report Plain words then bold and italic and underlined text in sans with x "
    "squared First item of the list Second item Double spaced lines keep their words in order "
    "to the end Left region text Overlapping region text Item Q Q Q Q Q Q Q Q Q Paper Toner Pens "
    "Chapter one This paragraph opens with a large capital and goes on below it";

TEST_F(HandPageTest, EveryFormatKeepsEveryWord) {
    for (uint16_t format : kAllFormats) {
        REQUIRE_READERS(format);
    }
    Build();
    for (uint16_t format : kAllFormats) {
        // The text forms join a drop capital to its word; the other writers
        // set it apart (RTF in a frame of its own, the rest as a word of the
        // row), so their readers see "T his".
        bool joined = format == 2 || format == 3 || format == 6 || format == 8 || format == 14;
        std::string words = kHandWords;
        if (!joined) {
            // Only the four letters of "This" are replaced; searching for two words makes sure
            // that the right place is found.
            words.replace(words.find("This paragraph"), 4, "T his");
        }
        std::vector<std::u32string> expected = WordsOf(words);
        std::string path = Export(format, "hand" + std::to_string(format));
        for (const auto& [reader, text] : ReadAll(format, path)) {
            std::vector<std::u32string> got = WordsOf(text);
            EXPECT_EQ(Join(got, 0, got.size()), Join(expected, 0, expected.size()))
                << "format " << format << ", " << reader;
        }
    }
}

// A word that the reader did not return comes out of the map as this default, plain and of size 0,
// so a check that asks for bold fails on it.
struct WordLook {
    bool bold = false, italic = false, underline = false;
    double size = 0;
};

// "word<TAB>b i u<TAB>size" lines of readers.py's runs mode: the first look
// of each word.
std::map<std::string, WordLook> Looks(const std::string& runs) {
    std::map<std::string, WordLook> looks;
    std::istringstream lines(runs);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string word, b, i, u, size;
        // The word is read up to the tab, and the flags and the size then by >>, which skips the
        // tabs between them. An empty line gives no word and is passed over; a missing size leaves
        // the string empty and counts as 0.
        if (!std::getline(f, word, '\t')) {
            continue;
        }
        f >> b >> i >> u;
        f >> size;
        // Punctuation at the end is cut so that a word is found by its letters: "squared." is
        // stored as "squared".
        while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back()))) {
            word.pop_back();
        }
        // Words such as "and" occur several times on the page; keeping the first look ties the
        // checks to the paragraph of mixed runs near its top.
        if (looks.count(word) == 0) {
            looks[word] = WordLook{b == "1", i == "1", u == "1", size.empty() ? 0 : std::stod(size)};
        }
    }
    return looks;
}

TEST_F(HandPageTest, BoldItalicUnderlineAndSizesAsReadersShowThem) {
    for (const char* p : {"unrtf", "wpd2html", "python3"}) {
        SCRIVIX_REQUIRE_PEER(found, p);
    }
    Build();
    struct Case {
        uint16_t format;
        std::string via;  // "" our file; else the program that makes HTML of it
        std::string kind;  // readers.py format of the text read
        bool sizes;
    };
    // WordPerfect 5 readers take point sizes from the prefix's font packet,
    // which this format does not write: only attributes are compared there.
    const Case cases[] = {{1, "unrtf", "html", true},   {15, "", "html", true},
                          {10, "wpd2html", "html", false}, {11, "wpd2html", "html", false},
                          {5, "", "ami", true}};
    for (const Case& c : cases) {
        std::string path = Export(c.format, "look" + std::to_string(c.format));
        // readers.py gets the export itself unless a converter is named, in which case it gets the
        // HTML the converter printed.
        std::string html = path;
        if (!c.via.empty()) {
            auto r = c.via == "unrtf" ? scrivix::testing::RunProgram({"unrtf", "--html", path})
                                      : scrivix::testing::RunProgram({"wpd2html", path});
            ASSERT_EQ(r.exit_code, 0) << c.via;
            html = work_.file("look.html");
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before readers.py opens it.
            std::ofstream(html, std::ios::binary) << r.out;
        }
        ReadResult runs = export_test::ReadersPy(c.kind, "runs", html);
        ASSERT_TRUE(runs.ok) << runs.error;
        auto looks = Looks(runs.text);
        std::string where = "format " + std::to_string(c.format);
        // Each styled word is also checked for attributes it must not have, and its plain
        // neighbours are checked below: "then" stands right before the bold run and the first
        // "and" right after it. An attribute switched on too early or off too late shows there.
        EXPECT_TRUE(looks["bold"].bold && !looks["bold"].italic && !looks["bold"].underline) << where;
        EXPECT_TRUE(looks["italic"].italic && !looks["italic"].bold) << where;
        EXPECT_TRUE(looks["underlined"].underline && !looks["underlined"].bold) << where;
        EXPECT_TRUE(!looks["Plain"].bold && !looks["Plain"].italic && !looks["Plain"].underline)
            << where;
        EXPECT_TRUE(!looks["then"].bold && !looks["and"].underline) << where;
        EXPECT_TRUE(looks["Quarterly"].bold) << where;
        if (c.sizes) {
            // The title is set in 18 points and the body in 12. Here only the order of the two is
            // asked for, while format 5 must give back the exact sizes of Build().
            EXPECT_GT(looks["Quarterly"].size, looks["Plain"].size) << where;
        }
        if (c.format == 5) {
            EXPECT_EQ(looks["Quarterly"].size, 18) << where;
            EXPECT_EQ(looks["sans"].size, 10) << where;
            EXPECT_EQ(looks["Plain"].size, 12) << where;
        }
    }
}

// Table cells in their row and column, numbers as numbers; the leader row's
// number after a tab.
TEST_F(HandPageTest, TableCellsKeepTheirRowsAndColumns) {
    for (uint16_t format : {4, 6, 7}) {
        REQUIRE_READERS(format);
    }
    Build();
    auto check = [&](const std::string& where, const std::string& cells, bool typed) {
        // Maps row and column to the cell's kind and value. The table does not start at the
        // sheet's first row, since other text precedes it, so places are counted from the cell
        // that says "Item".
        std::map<std::pair<int, int>, std::pair<std::string, std::string>> at;
        int item_row = -1;
        int item_col = -1;
        std::istringstream lines(cells);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::string r, c, kind, value;
            std::getline(f, r, '\t');
            std::getline(f, c, '\t');
            std::getline(f, kind, '\t');
            // The value is the rest of the line, read without a delimiter so that blanks inside it
            // are kept.
            std::getline(f, value);
            at[{std::stoi(r), std::stoi(c)}] = {kind, value};
            if (value == "Item") {
                item_row = std::stoi(r);
                item_col = std::stoi(c);
            }
        }
        ASSERT_GE(item_row, 0) << where;
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 10; ++col) {
                const std::string& want = cells_[static_cast<size_t>(row * 10 + col)];
                // With "Item" at row 14, column 0, the entry for row 2, column 3 is cells_[23],
                // "203", and has to stand at row 16, column 3.
                auto found = at.find({item_row + row, item_col + col});
                ASSERT_NE(found, at.end()) << where << " lacks " << want;
                bool number = row > 0 && col > 0;
                if (typed && number) {
                    // A typed sheet must store the amounts as numbers and not as digits in a text
                    // cell. They are compared by value, so "101" and "101.0" are the same;
                    // headings and names are compared as text.
                    EXPECT_EQ(found->second.first, "number") << where << " " << want;
                    EXPECT_EQ(std::stod(found->second.second), std::stod(want)) << where;
                } else {
                    EXPECT_EQ(found->second.second, want) << where;
                }
            }
        }
    };
    ReadResult csv = export_test::ReadersPy("csv", "cells", Export(6, "cells.csv"));
    ASSERT_TRUE(csv.ok) << csv.error;
    check("comma-delimited", csv.text, false);
    ReadResult xls = export_test::ReadersPy("xls", "cells", Export(7, "cells.xls"));
    ASSERT_TRUE(xls.ok) << xls.error;
    check("excel", xls.text, true);
    // The worksheet is first turned into comma-separated text by ssconvert and then read like the
    // CSV export. That text carries no cell types, so only the values are compared.
    std::string wk1csv = work_.file("wk1.csv");
    auto conv = scrivix::testing::RunProgram(
        {"ssconvert", "--export-type=Gnumeric_stf:stf_csv", Export(4, "cells.wk1"), wk1csv});
    ASSERT_EQ(conv.exit_code, 0) << conv.err;
    ReadResult wk1 = export_test::ReadersPy("csv", "cells", wk1csv);
    ASSERT_TRUE(wk1.ok) << wk1.error;
    check("lotus", wk1.text, false);
}

// The leader row: a right stop with a dotted leader in the format's own terms,
// and the readers' text of the row a tab between entry and number.
TEST_F(HandPageTest, LeaderRowsKeepTheirRightStop) {
    for (const char* p : {"abiword", "wpd2text", "python3"}) {
        SCRIVIX_REQUIRE_PEER(found, p);
    }
    Build();
    // The whole file as bytes, since the stop's definition is looked for in the format's own codes
    // and not in what a reader shows.
    auto raw = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string rtf = Export(1, "leader.rtf");
    // In RTF the leader and the alignment come before the \tx that gives the position and
    // completes the stop, so the three are looked for in this order.
    EXPECT_NE(raw(rtf).find("\\tldot\\tqr\\tx"), std::string::npos);
    std::string sam = Export(5, "leader.sam");
    // 32771 is 32768 + 3, the 3 being the right stop that the message names.
    EXPECT_NE(raw(sam).find("<:R1,1,32771,"), std::string::npos) << "right stop (3) with a dot leader";
    std::string wp = Export(11, "leader.wp");
    for (const auto& [format, path] : std::vector<std::pair<uint16_t, std::string>>{
             {1, rtf}, {11, wp}, {5, sam}}) {
        for (const auto& [reader, text] : ReadAll(format, path)) {
            if (reader == "unrtf --text") {
                continue;  // unrtf's text form turns a tab into blanks
            }
            // Build() gives the entry ten typed dots, yet none are expected here: the stop's
            // leader stands for them, and the text has to go from the entry straight to the tab.
            EXPECT_NE(text.find("Chapter one \t12"), std::string::npos)
                << "format " << format << ", " << reader;
        }
    }
}

// Pictures embedded in a WordPerfect document (picture export method 100):
// the graphics packet holds WPG files that libwpg's reader draws.
TEST_F(ExportPeerTest, EmbeddedWordPerfectPicturesAreWpgFiles) {
    SCRIVIX_REQUIRE_PEER(wpg2svg, "wpg2svg");
    SCRIVIX_REQUIRE_PEER(wpd2text, "wpd2text");
    // Set on the client before the exports, which then carry the pictures inside the file.
    ASSERT_EQ(QelClientPictExportMethodSet(client_, 100), 0);
    scrivix::testing::TempDir pictures;
    pagerender::PageOptions options;
    pagerender::RenderedPage page;
    std::string error;
    ASSERT_TRUE(pagerender::RenderLayout(options, "picture", &Fonts(), &page, &error)) << error;
    ASSERT_TRUE(exportpages::AddRenderedPage(client_, page, Fonts(), pictures.path().string(), &error))
        << error;
    for (uint16_t format : {10, 11}) {
        std::string path = Export(format, "embedded" + std::to_string(format));
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string wp = bytes.str();
        // The file's numbers have their low byte first. The cast to uint8_t comes before the
        // widening, because char may be signed and a byte from 0x80 up would otherwise spread its
        // sign over the higher bits.
        auto u16 = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<uint8_t>(wp[at]) |
                                         static_cast<uint8_t>(wp[at + 1]) << 8);
        };
        // Two 16-bit halves, low one first: the bytes 42 00 00 00 (hex) give 66. u16 returns an
        // unsigned 32-bit value, so shifting the high half by 16 does not overflow.
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        // The slot holds the packet type at byte 26, its length at 28 and its offset at 32.
        ASSERT_EQ(u16(26), 8u) << "slot 1: the graphics packet";
        uint32_t length = u32(28);
        uint32_t offset = u32(32);
        ASSERT_EQ(offset, 66u);
        ASSERT_EQ(u32(4), 66 + length) << "the document area follows the packet";
        uint32_t count = u16(offset);
        ASSERT_GE(count, 1u);
        // The packet opens with a 16-bit count and one 32-bit size per picture, and the picture
        // data follow in the same order. With one picture they start at 66 + 2 + 4 = 72, with two
        // at 76.
        size_t data = offset + 2 + 4 * count;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t size = u32(offset + 2 + 4 * k);
            std::string wpg = work_.file("picture" + std::to_string(k) + ".wpg");
            std::ofstream(wpg, std::ios::binary) << wp.substr(data, size);
            // Nothing separates the pictures, so the next one starts where this one ends.
            data += size;
            auto r = scrivix::testing::RunProgram({wpg2svg, wpg});
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.out.find("<svg"), std::string::npos);
            EXPECT_NE(r.out.find("image"), std::string::npos) << "the bitmap is drawn";
        }
        auto text = scrivix::testing::RunProgram({wpd2text, path});
        EXPECT_EQ(text.exit_code, 0) << text.err;
        // The embedded bytes must not turn up as text: the words read are those of the page alone,
        // in the same order.
        EXPECT_EQ(WordsOf(text.out), WordsOf(exportpages::TruthText(page.truth)))
            << "format " << format;
    }
}
}  // namespace
}  // namespace qel
