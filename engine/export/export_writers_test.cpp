// Every writer over hand-built recognized pages: the empty forms, the same
// bytes twice, words kept, markup escaped, and the caller's file intact after
// a failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/engine_test_env.h"
#include "api/engine_lifecycle.h"
#include "api/export_driver.h"
#include "export/export_clock.h"
#include "export/export_page.h"
#include "foundation/file_state.h"
#include "foundation/mem_block.h"
#include "foundation/mem_state.h"
#include "qel.h"

namespace qel {
namespace {

// The looped tests run over this list, so a format number missing here gets no repeat, disk-full
// or allocation check.
constexpr uint16_t kFormats[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15};

// Binary mode keeps CR LF pairs as written. A file that cannot be opened also reads as "", so an
// empty result does not prove that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExportWritersTest : public testing::EngineTest {
  protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        // A fixed time keeps the clock from making two exports of one page differ; TearDown
        // releases it before the base class cleans up.
        ExportClockFix(true, 1700000000);
    }
    void TearDown() override {
        ExportClockFix(false, 0);
        testing::EngineTest::TearDown();
    }
    // A page of a title, a two-line paragraph broken as infor- / mation and a
    // line that carries markup characters and a quote.
    void RichPage() {
        PageRecord* page = InsertLocked();
        // 2550 x 3300 pixels at 300 per inch make a page of 8.5 x 11 inches.
        PageGeometrySet(page, 2550, 3300, 1, 300, 300);
        int16_t bounds[4] = {300, 300, 2250, 3000};
        PageBoundsSet(page, bounds);
        LineStyle body{1, 0, 12, 0};
        LineStyle bold{1, kAttrBold, 18, 0};
        PageRegion* title = AddRegion(page, 900, 300);
        int16_t tr[4] = {900, 300, 1650, 380};
        RegionRectSet(title, tr);
        PageLine* t = AddLine(title, {{"Annual report", bold}});
        t->format = kLineParagraphEnd;
        PageRegion* text = AddRegion(page, 300, 500);
        int16_t r[4] = {300, 500, 2250, 700};
        RegionRectSet(text, r);
        // This line gets no paragraph-end flag, so ParagraphLast runs on to the next line and the
        // broken word lies inside one paragraph.
        PageLine* a = AddLine(text, {{"The quarterly infor-", body}});
        PageLine* b = AddLine(text, {{"mation was <script> & \"fine\".", body}});
        // The first line reaches 2240 of the region's 2250, while the second stops at 1800, like
        // the short last line of a paragraph.
        int16_t ra[4] = {300, 500, 2240, 550};
        int16_t rb[4] = {300, 560, 1800, 610};
        LineRectSet(a, ra);
        LineRectSet(b, rb);
        b->format = kLineParagraphEnd;
        // PageIsWritable asks for this flag, so a hand-built page must set it itself.
        page->flags |= kPageRecognized;
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    }
    std::string Export(uint16_t format, const std::string& name) {
        std::string path = folders_.temp.file(name);
        // EXPECT is used because ASSERT cannot return from a function with a result; after a
        // failure the file is still read and the caller's checks go on.
        EXPECT_EQ(QelClientExport(client_, format, path.c_str()), 0) << format;
        return ReadAll(path);
    }
};

TEST_F(ExportWritersTest, ClientWithoutTextGivesEachFormatsEmptyForm) {
    ASSERT_EQ(QelClientPageInsert(client_, 0), 0);
    QelPage page = nullptr;
    ASSERT_EQ(QelClientPageNLock(client_, 0, &page), 0);
    // PageHasText is now false for the client's one page, so ExportFirstTextPage answers 0 and
    // ExportDocumentRun takes the Empty() branch.
    reinterpret_cast<PageRecord*>(page)->flags |= kPageNoRegions;
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    EXPECT_EQ(Export(2, "e.txt"), "\r\n");
    EXPECT_EQ(Export(6, "e.csv"), "");
    std::string wk1 = Export(4, "e.wk1");
    // The explicit length is needed because the bytes start with zeros, at which a plain C string
    // would end.
    EXPECT_EQ(wk1, std::string("\x00\x00\x02\x00\x06\x04\x01\x00\x00\x00", 10));
    std::string rtf = Export(1, "e.rtf");
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi \\paperh15840\\paperw12240\\margt1440", 0), 0u) << rtf;
    std::string html = Export(15, "e.html");
    EXPECT_EQ(html.rfind("<Html>", 0), 0u);
    EXPECT_NE(html.find("</Html>\r\n"), std::string::npos);
    std::string xls = Export(7, "e.xls");
    // Stops the test on a short file, where size() - 4 could wrap round and substr would throw.
    ASSERT_GE(xls.size(), 8u);
    EXPECT_EQ(xls.substr(0, 4), std::string("\x09\x00\x04\x00", 4));
    EXPECT_EQ(xls.substr(xls.size() - 4), std::string("\x0A\x00\x00\x00", 4));
}

TEST_F(ExportWritersTest, RichPageKeepsEveryWordAndExportsTheSameBytesTwice) {
    RichPage();
    for (uint16_t format : kFormats) {
        std::string once = Export(format, "a" + std::to_string(format));
        // The two exports go to different names, so an output that carried its own file name would
        // show up as a difference.
        std::string twice = Export(format, "b" + std::to_string(format));
        EXPECT_EQ(once, twice) << format;
        EXPECT_FALSE(once.empty()) << format;
        if (format == 4 || format == 7 || format == 10 || format == 11) {
            continue;  // binary cells, hard hyphens
        }
        for (const char* word : {"Annual", "report", "quarterly", "fine"}) {
            EXPECT_NE(once.find(word), std::string::npos) << format << " lacks " << word;
        }
    }
}

TEST_F(ExportWritersTest, PlainTextJoinsTheBrokenWordAndLineBreaksKeepIt) {
    RichPage();
    std::string plain = Export(2, "p.txt");
    EXPECT_NE(plain.find("information"), std::string::npos) << plain;
    std::string lines = Export(3, "l.txt");
    EXPECT_NE(lines.find("infor-\r\n"), std::string::npos) << lines;
}

TEST_F(ExportWritersTest, MarkupAndQuotesAreEscaped) {
    RichPage();
    std::string html = Export(15, "m.html");
    // Missing the raw tag would also hold if the text were lost, so the next check looks for the
    // escaped form.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt; &amp; &quot;fine&quot;"), std::string::npos) << html;
    std::string csv = Export(6, "m.csv");
    // CSV doubles a quote inside a quoted field.
    EXPECT_NE(csv.find("\"\"fine\"\""), std::string::npos) << csv;
    std::string rtf = Export(1, "m.rtf");
    // In RTF \- is an optional hyphen, which shows only when the word breaks there.
    EXPECT_NE(rtf.find("infor\\-"), std::string::npos) << "the dictionary knows information: " << rtf;
}

// A disk that fills at every point of the output: the export fails, the
// caller's old file stays as it was, and nothing else is left beside it.
TEST_F(ExportWritersTest, DiskFullKeepsTheOldFile) {
    RichPage();
    for (uint16_t format : kFormats) {
        std::string path = folders_.temp.file("old" + std::to_string(format));
        // Gives the full output size that bounds the loop below; the file is then replaced by the
        // user's text.
        std::string good = Export(format, "old" + std::to_string(format));
        { std::ofstream(path, std::ios::binary) << "users file"; }
        // For 700 bytes the step is 101, giving 7 limits from 0 to 606. The limit stays below the
        // full size, so each export must run out of space, and the added 1 keeps the step above 0
        // for tiny files.
        for (uint64_t left = 0; left < good.size(); left += 1 + good.size() / 7) {
            FileFaultDiskFullSet(left);
            Status st = QelClientExport(client_, format, path.c_str());
            // Cleared before the checks, so that the fault cannot reach later file work.
            FileFaultClear();
            EXPECT_EQ(st, QelErrExportFailed) << format << " " << left;
            EXPECT_EQ(ReadAll(path), "users file") << format;
        }
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(folders_.temp.path())) {
            // Counts leftover files whose names start with ~vqexp.
            files += e.path().filename().string().rfind("~vqexp", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(files, 0u) << format;
        EXPECT_FALSE(std::filesystem::exists(std::string(TempDirGet()) + "~vqtmp00.tmp"));
    }
}


// Every allocation of a rich export failed in turn: the export answers 0 or
// 0xF00E, gives back every byte, leaves the caller's file as it was, and
// whenever it succeeds (the 8192-byte buffer stands in when the 16384-byte
// one cannot be had) writes the same bytes.
TEST_F(ExportWritersTest, AllocationFailuresEndCleanly) {
    RichPage();
    // The memory reserve may be held at one reading and not at another, so it is taken out to keep
    // it from looking like a leak.
    auto held = [] { return MemHeldBytes() - (MemReserveHeld() ? kMemReserveBytes : 0); };
    for (uint16_t format : kFormats) {
        std::string good = Export(format, "good" + std::to_string(format));
        std::string path = folders_.temp.file("mem" + std::to_string(format));
        // Taken after one good export, so memory that a first export leaves held for later ones is
        // already counted.
        uint64_t baseline = held();
        uint32_t before = MemRequestCountGet();
        ASSERT_EQ(QelClientExport(client_, format, path.c_str()), 0);
        // The number of requests in a successful export sets how many failure points the loop
        // tries.
        uint32_t requests = MemRequestCountGet() - before;
        ASSERT_GT(requests, 1u) << format;
        int successes = 0;
        for (uint32_t n = 1; n <= requests; ++n) {
            { std::ofstream(path, std::ios::binary) << "users file"; }
            // Fails request n of this export; setting 0 straight afterwards turns the failure off
            // before the results are read.
            MemFailAfterSet(n);
            QelStatus st = QelClientExport(client_, format, path.c_str());
            MemFailAfterSet(0);
            ASSERT_TRUE(st == 0 || st == QelErrExportFailed) << format << " request " << n;
            EXPECT_EQ(held(), baseline) << format << " request " << n;
            // Either outcome is accepted, but never a mixture: success must give the full good
            // bytes, failure the untouched old file.
            if (st == 0) {
                ++successes;
                EXPECT_EQ(ReadAll(path), good) << format << " request " << n;
            } else {
                EXPECT_EQ(ReadAll(path), "users file") << format << " request " << n;
            }
        }
        EXPECT_GE(successes, 1) << format << ": the small buffer serves when the large one fails";
    }
}
}  // namespace
}  // namespace qel
