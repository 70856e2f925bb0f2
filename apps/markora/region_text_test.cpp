// The recognize rectangle's engine work: the rectangle in image pixels, the
// region text of a VQF document written through the engine's page store,
// and the recognize loop over a job's steps.
#include "region_text.h"

#include "api/engine_test_env.h"
#include "platform/base/codepage.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace markora {
namespace {

// Each row gives a page rectangle, a factor and the expected image rectangle; the image is 1600 x
// 2000 in all of them. The first one traced: 10, 20, 110, 70 times 4 is 40, 80, 440, 280, which
// lies inside the image and stays unclipped.
TEST(RegionInImage, ScaledClippedAndAligned) {
    struct Case {
        const char* what;
        int32_t l, t, r, b, factor;
        bool bytes;
        std::optional<QelRect> expected;
    };
    // Times 16 this is 2^34, which a 32-bit product would wrap to 0, and kBig + 10 would wrap to
    // 160. The wrapped rectangle would look like a valid one at the top of the page, so the case
    // expects nothing instead.
    constexpr int32_t kBig = 1 << 30;
    // In the barcode row 13 and 57 double to 26 and 114 and are rounded down to 24 and 112, while
    // top and bottom keep their 40 and 140. In the "narrower than a byte" row 9 and 15 both round
    // down to 8, so no width is left. The row drawn backwards expects the same result as the first
    // one, so the corners have to be put in order.
    const Case cases[] = {
        {"25 %", 10, 20, 110, 70, 4, false, QelRect{40, 80, 440, 280}},
        {"barcode at 50 %", 13, 20, 57, 70, 2, true, QelRect{24, 40, 112, 140}},
        {"begun left of and above the page", -30, -10, 50, 40, 2, false, QelRect{0, 0, 100, 80}},
        {"past the right and bottom edges", 700, 900, 900, 1100, 2, false, QelRect{1400, 1800, 1600, 2000}},
        {"drawn backwards", 110, 70, 10, 20, 4, false, QelRect{40, 80, 440, 280}},
        {"scaled past 16 bits", 10, 10, 20000, 20000, 16, false, QelRect{160, 160, 1600, 2000}},
        {"scaled past 32 bits", 0, kBig, 100, kBig + 10, 16, false, std::nullopt},
        {"wholly right of the page", 2000, 10, 2100, 50, 1, false, std::nullopt},
        {"no width", 50, 10, 50, 60, 1, false, std::nullopt},
        {"narrower than a byte after rounding", 9, 10, 15, 60, 1, true, std::nullopt},
        {"no factor", 10, 10, 50, 50, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = RegionInImage(c.l, c.t, c.r, c.b, c.factor, 1600, 2000, c.bytes);
        // This has to be an ASSERT: the comparisons below dereference c.expected, which is empty
        // for the rejected rectangles.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->left, c.expected->left) << c.what;
        EXPECT_EQ(got->top, c.expected->top) << c.what;
        EXPECT_EQ(got->right, c.expected->right) << c.what;
        EXPECT_EQ(got->bottom, c.expected->bottom) << c.what;
    }
}

// client_ comes from the base fixture and is used by the tests directly; one of them even destroys
// and creates it again. Files go into work_, so that each test has its own directory.
class RegionText : public qel::testing::EngineTest {
  protected:
    // Page 0 of the client: a 1600 x 2000 image, locked.
    qel::PageRecord* NewPage() {
        qel::PageRecord* page = InsertLocked();
        EXPECT_EQ(QelImageSizeSet(QelPageImageGet(Handle(page)), 1600, 2000, 300, 300), 0);
        return page;
    }
    // A page handle is the address of its PageRecord, which lets the tests cast in both directions
    // and read lock_count straight from the record.
    static QelPage Handle(qel::PageRecord* page) { return reinterpret_cast<QelPage>(page); }
    std::vector<QelRect> TextRegions(QelPage page) {
        // The list is sized from the engine's count first; a region that cannot be read fails the
        // test but keeps its place as a zero rectangle, so the indices still match the engine's.
        std::vector<QelRect> rects(QelPageTextRgnTotalGet(page));
        for (uint16_t i = 0; i < rects.size(); ++i) EXPECT_EQ(QelPageTextRgnNGet(page, i, &rects[i]), 0);
        return rects;
    }
    scrivix::testing::TempDir work_;
};

TEST_F(RegionText, LinesOfTheFirstRegionOfAStoredDocument) {
    // One style is shared by every run, so the runs of a line differ in their text alone.
    const qel::LineStyle style{1, 0, 10, 0};
    {
        qel::PageRecord* page = NewPage();
        qel::PageRegion* first = AddRegion(page, 100, 100);
        // A line is built from runs whose own trailing spaces separate the words: "Invoice " and
        // "No. 4711" must come back as "Invoice No. 4711" with nothing added between them.
        AddLine(first, {{"Invoice ", style}, {"No. 4711", style}});
        AddLine(first, {{"Total: 12.50", style}});
        // 0xE9 is the Windows-1252 e with acute accent. The expected strings hold the same byte,
        // so a conversion to UTF-8 on the way would fail the test.
        AddLine(first, {{"Caf\xE9 ", style}, {"Ol\xE9", style}});
        // A second region on the same page shows that reading stops after the first one; its text
        // must not turn up in the results.
        AddLine(AddRegion(page, 100, 600), {{"another region", style}});
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
        NewPage();  // a second page with nothing recognized
        // The second page gets a region without lines, which serves the empty case further down
        // once this page has been moved to the front.
        AddRegion(reinterpret_cast<qel::PageRecord*>(QelClientPageNGet(client_, 1)), 0, 0);
        ASSERT_EQ(QelClientPageNUnlock(client_, 1), 0);
    }
    const std::string vqf = work_.file("doc.vqf");
    ASSERT_EQ(QelClientExport(client_, 12, vqf.c_str()), 0);
    // The client that built the pages is destroyed and a new one opens the file, so the text read
    // below has to come from the stored document and not from records still in memory.
    ASSERT_EQ(QelClientDestroy(client_), 0);
    ASSERT_EQ(QelClientCreate(&client_), 0);
    ASSERT_EQ(QelClientFileOpen(client_, vqf.c_str()), 0);

    EXPECT_EQ(RegionTextOfPage(client_, true), "Invoice No. 4711 Total: 12.50 Caf\xE9 Ol\xE9");
    EXPECT_EQ(RegionTextOfPage(client_, false), "Invoice No. 4711\r\nTotal: 12.50\r\nCaf\xE9 Ol\xE9");
    // The page is left as locked as it was found.
    EXPECT_EQ(reinterpret_cast<qel::PageRecord*>(QelClientPageNGet(client_, 0))->lock_count, 0);

    // A first region without lines, and a client without pages, give "".
    ASSERT_EQ(QelClientPageReorder(client_, 1, 0), 0);
    // The reorder has put the second page at position 0. It has a region but no lines, so the
    // result is empty rather than the text of the old first page.
    EXPECT_EQ(RegionTextOfPage(client_, true), "");
    ASSERT_EQ(QelClientDestroy(client_), 0);
    ASSERT_EQ(QelClientCreate(&client_), 0);
    // The new client has no page 0 at all, and the null client in the next check has to be
    // tolerated in the same way.
    EXPECT_EQ(RegionTextOfPage(client_, false), "");
    EXPECT_EQ(RegionTextOfPage(nullptr, false), "");
}

TEST_F(RegionText, RecognizeLoopRunsTheStepsOnTheMarkedRectangleOnly) {
    qel::PageRecord* page = NewPage();
    // Two regions are inserted beforehand, so that a call which merely added the rectangle would
    // show three regions in the first step instead of one.
    QelRect old{10, 10, 200, 200};
    ASSERT_EQ(QelPageTextRgnInsert(Handle(page), 0, &old), 0);
    ASSERT_EQ(QelPageTextRgnInsert(Handle(page), 1, &old), 0);
    // The lock count before the calls is the reference: success, error and refusal all have to
    // bring the page back to it.
    const uint16_t locks = page->lock_count;

    struct Case {
        const char* what;
        std::vector<QelStatus> answers;  // what the job's steps answer, in turn
        bool expected;
    };
    const Case cases[] = {
        {"finished after three steps", {0, 0, 0, QelRecognizeDone}, true},
        {"finished at once", {QelRecognizeDone}, true},
        {"an error ends the job", {0, QelErrBadRecognizeMethod}, false},
    };
    for (const Case& c : cases) {
        size_t steps = 0;
        std::vector<QelRect> regions_seen;
        // This stands in for the engine's job. It captures by reference, so steps and regions_seen
        // can be checked after the call, and it sees the page as it is while recognition runs.
        RecognizeStep step = [&](QelPage p, QelClient client) {
            EXPECT_EQ(p, Handle(page));
            EXPECT_EQ(client, client_);
            // The method has to be set on the client before the first step, since a job reads its
            // settings from there.
            EXPECT_EQ(QelClientRecognizeMethodGet(client), kRegionRecognizeMethod);
            // The regions are taken at the first step, before anything the job does could change
            // them.
            if (steps == 0) regions_seen = TextRegions(p);
            // The index stops at the last answer. A loop that runs on after the end of the job
            // therefore gets the same answer again and fails the step count below, instead of
            // reading past the vector.
            return c.answers[std::min(steps++, c.answers.size() - 1)];
        };
        EXPECT_EQ(RecognizeRegionOnPage(client_, 10, 20, 110, 70, 4, step), c.expected) << c.what;
        // The loop must stop at the first answer other than 0: four steps for the first case, one
        // for the second, two for the error.
        EXPECT_EQ(steps, c.answers.size()) << c.what;
        ASSERT_EQ(regions_seen.size(), 1u) << c.what;
        EXPECT_EQ(regions_seen[0].left, 40);
        EXPECT_EQ(regions_seen[0].top, 80);
        EXPECT_EQ(regions_seen[0].right, 440);
        EXPECT_EQ(regions_seen[0].bottom, 280);
        EXPECT_EQ(page->lock_count, locks) << c.what;
    }
    // A rectangle outside the image runs no step; nor does a missing job.
    size_t steps = 0;
    RecognizeStep count = [&](QelPage, QelClient) {
        ++steps;
        return QelRecognizeDone;
    };
    // 5000 is beyond both 1600 and 2000, so clipping leaves no pixel and the call has to give up
    // before the job starts.
    EXPECT_FALSE(RecognizeRegionOnPage(client_, 5000, 5000, 6000, 6000, 1, count));
    EXPECT_EQ(steps, 0u);
    EXPECT_FALSE(RecognizeRegionOnPage(client_, 10, 20, 110, 70, 4, nullptr));
    // One region is left after both refused calls, as the last successful call had left it.
    EXPECT_EQ(TextRegions(Handle(page)).size(), 1u);
    EXPECT_EQ(page->lock_count, locks);
}

// --- With the engine's recognize job, on rendered pages ---

struct TruthZone {
    // In image pixels, as the truth file gives it; the test halves it to get a rectangle drawn at
    // 50 %.
    QelRect box{};
    std::vector<std::string> lines;  // Windows-1252, as the engine gives them
};

// The text zones of a page the renderer wrote, from its ground truth.
std::vector<TruthZone> TextZones(const std::string& json) {
    // The script flattens the JSON into lines that are easy to split: "Z x0 y0 x1 y1" opens a zone
    // and each "L ..." after it is one text line, its words joined by a space. The exit code is
    // not looked at here; a failed run prints no zones, which the caller's check for at least
    // three catches.
    const auto r = scrivix::testing::RunProgram(
        {"python3", "-c",
         "import json,sys\n"
         "d=json.load(open(sys.argv[1]))\n"
         "for z in d['zones']:\n"
         "  if z['kind']!='text': continue\n"
         "  print('Z',*z['box'])\n"
         "  for l in z['lines']: print('L',' '.join(w['text'] for w in l['words']))\n",
         json});
    std::vector<TruthZone> zones;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match at the start of the string alone, which makes it a
        // prefix test.
        if (line.rfind("Z ", 0) == 0) {
            std::istringstream b(line.substr(2));
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            b >> x0 >> y0 >> x1 >> y1;
            zones.push_back({QelRect{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                                     static_cast<int16_t>(y1)},
                             {}});
        } else if (line.rfind("L ", 0) == 0 && !zones.empty()) {
            // The script prints UTF-8, so the line is converted here to compare byte for byte with
            // the engine's text. The check for an open zone above keeps back() off an empty
            // vector.
            zones.back().lines.push_back(platform::Utf8ToCp1252(line.substr(2)).bytes);
        }
    }
    return zones;
}

// Character accuracy (n - edits) / n of text against truth.
double CharacterAccuracy(const std::string& text, const std::string& truth) {
    // Edit distance with two rows: when truth character i is handled, row[j] holds the edits
    // between the first i - 1 truth characters and the first j of text.
    std::vector<size_t> row(text.size() + 1), next(text.size() + 1);
    for (size_t j = 0; j <= text.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= truth.size(); ++i) {
        next[0] = i;
        for (size_t j = 1; j <= text.size(); ++j) {
            // The three choices are a truth character missing from text, an extra character in
            // text, and a match or substitution, which costs 0 or 1.
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (truth[i - 1] == text[j - 1] ? 0 : 1)});
        }
        std::swap(row, next);
    }
    const double n = static_cast<double>(truth.size());
    // After the last swap the result is in row. 3 edits against 20 truth characters give 0.85;
    // more edits than characters are held at 0, and an empty truth gives 0 instead of a division
    // by zero.
    return n == 0 ? 0 : std::max(0.0, (n - static_cast<double>(row[text.size()])) / n);
}

std::string Join(const std::vector<std::string>& lines, const char* separator) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? separator : "") + lines[i];
    return out;
}

TEST_F(RegionText, ParagraphsOfARenderedPageAgainstTheTruthAndTesseract) {
    SCRIVIX_REQUIRE_PEER(tesseract, "tesseract");
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    SCRIVIX_REQUIRE_PEER(python, "python3");
    const std::string page_path = work_.file("page");
    // The output path has no extension: the renderer leaves page.tif and the truth in page.json
    // under it.
    const auto rendered = scrivix::testing::RunProgram(
        {SCRIVIX_BINARY_DIR "/tools/pagerender/pagerender", "--layout", "one-column", "--seed", "3", "--font",
         "Liberation Serif", "--size", "12", "-o", page_path});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    const std::vector<TruthZone> zones = TextZones(page_path + ".json");
    ASSERT_GE(zones.size(), 3u);

    // The page as the Mark view holds it: page 0, locked once.
    qel::PageRecord* page = InsertLocked();
    ASSERT_EQ(QelImageFileRead(QelPageImageGet(Handle(page)), (page_path + ".tif").c_str(), 1, 0), 0);
    const uint16_t locks = page->lock_count;
    for (size_t z = 0; z < 3; ++z) {
        SCOPED_TRACE("paragraph " + std::to_string(z + 1));
        const TruthZone& zone = zones[z];
        // The rectangle as drawn at 50 %: the paragraph with a margin.
        const int32_t l = (zone.box.left - 12) / 2, t = (zone.box.top - 12) / 2;
        // A box from 100 to 900 gives l = 44 and r = 456, which the factor 2 turns back into 88
        // and 912, the box with its margin of 12.
        const int32_t r = (zone.box.right + 12) / 2, b = (zone.box.bottom + 12) / 2;
        ASSERT_TRUE(RecognizeRegionOnPage(client_, l, t, r, b, 2, QelPageRecognize));
        EXPECT_EQ(page->lock_count, locks);
        const std::string clip = RegionTextOfPage(client_, false);
        const std::string mark = RegionTextOfPage(client_, true);
        // The lines as the truth has them, each form with its own separator.
        std::vector<std::string> got;
        // The last piece is stored before the loop ends, even if it is empty, so n separators give
        // n + 1 lines.
        for (size_t at = 0;;) {
            const size_t end = clip.find("\r\n", at);
            got.push_back(clip.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 2;
        }
        EXPECT_EQ(got.size(), zone.lines.size()) << clip;
        EXPECT_EQ(mark, Join(got, " "));
        // Both texts are joined with CR LF, so a line broken in the wrong place costs accuracy as
        // well.
        const double ours = CharacterAccuracy(clip, Join(zone.lines, "\r\n"));

        // tesseract on the same crop.
        const std::string crop = work_.file("crop" + std::to_string(z) + ".tif");
        std::ostringstream geometry;
        // Width x height + left + top, in image pixels as the recognition uses them: l = 44 and r
        // = 456 give 824 wide from 88.
        geometry << (r - l) * 2 << "x" << (b - t) * 2 << "+" << l * 2 << "+" << t * 2;
        ASSERT_EQ(scrivix::testing::RunProgram(
                      {convert, page_path + ".tif", "-crop", geometry.str(), "+repage", crop})
                      .exit_code,
                  0);
        auto peer = scrivix::testing::RunProgram({tesseract, crop, "stdout", "--psm", "6"});
        std::string peer_text = platform::Utf8ToCp1252(peer.out).bytes;
        std::vector<std::string> peer_lines;
        std::istringstream pin(peer_text);
        for (std::string line; std::getline(pin, line);) {
            // Blank lines are dropped, since the truth has none to compare them with.
            if (!line.empty()) peer_lines.push_back(line);
        }
        const double theirs = CharacterAccuracy(Join(peer_lines, "\r\n"), Join(zone.lines, "\r\n"));
        std::printf("paragraph %zu: %zu lines, character accuracy ours %.3f, tesseract %.3f\n", z + 1,
                    zone.lines.size(), ours, theirs);
        // The bar for tesseract shows that the crop itself is legible, so a low result on our side
        // alone points at the engine.
        EXPECT_GE(ours, 0.85) << clip;
        EXPECT_GE(theirs, 0.85) << peer_text;
    }
    // A second recognition replaces the first: one region, the new rectangle.
    ASSERT_TRUE(RecognizeRegionOnPage(client_, zones[0].box.left / 2 - 6, zones[0].box.top / 2 - 6,
                                      zones[0].box.right / 2 + 6, zones[0].box.bottom / 2 + 6, 2, QelPageRecognize));
    EXPECT_EQ(QelPageTextRgnTotalGet(Handle(page)), 1);
    const std::string again = RegionTextOfPage(client_, false);
    // The separators stand between lines, hence the 1 added to the count of line feeds.
    EXPECT_EQ(static_cast<size_t>(std::count(again.begin(), again.end(), '\n')) + 1, zones[0].lines.size()) << again;
}

}  // namespace
}  // namespace markora
