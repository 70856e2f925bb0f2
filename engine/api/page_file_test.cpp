// Page record files and documents from the inside: a page with recognized
// regions (styles, runs, suspects, tab stops, a picture) and text regions (a
// region tree) goes through its swap file and through VQF/VQX documents and
// comes back unchanged; damaged swap files answer a code and never crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/doc_status.h"
#include "api/engine_test_env.h"
#include "api/page_file.h"
#include "foundation/file_state.h"
#include "qel.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Checks that page records survive their trip through swap files and documents, by comparing text
// dumps. FilledPage builds a page with a sample of each kind of record, Dump turns a locked page
// into text, the last unlock saves the page and frees its lists, and Relock loads it again for a
// second Dump. A dump therefore has to be taken while the page is locked. Other tests check byte
// positions in the files, or make writes fail and damage files to see which codes come back and
// what is left on disk.
std::string FileText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives no characters, so the result is an empty string and a
    // lost picture shows up as a difference in the dump.
    s << in.rdbuf();
    return s.str();
}

std::string Rect(const int16_t r[4]) {
    std::ostringstream s;
    s << "[" << r[0] << "," << r[1] << "," << r[2] << "," << r[3] << "]";
    return s.str();
}

// Walks the tree depth first. A null children array ends the recursion, and the braces show the
// nesting, so an item that moved to another level changes the text.
void TreeDump(std::ostringstream& s, const FixedArray* items) {
    for (uint16_t i = 0; items != nullptr && i < items->count; ++i) {
        void* address = nullptr;
        FixedArrayAt(items, i, &address);
        const auto* item = static_cast<const RegionTreeItem*>(address);
        s << " item " << item->kind << Rect(item->rect) << "{";
        TreeDump(s, item->children);
        s << "}";
    }
}

void LineDump(std::ostringstream& s, const PageLine* line) {
    const LineText* t = line->text;
    s << "  line " << Rect(line->rect) << " f" << line->flags << " tab" << line->tab_stop << " fmt"
      << line->format << " lw" << t->layout_word << " tf" << t->format << " '"
      << (t->length > 0 ? std::string(t->buffer, t->length) : "") << "'";
    for (uint16_t i = 0; i < LineTextRunCountGet(t); ++i) {
        s << " run" << LineTextRunLengthGet(t, i) << "/" << LineTextRunStyleIndexGet(t, i);
    }
    for (uint16_t i = 0; i < LineTextSuspectCountGet(t); ++i) {
        LineSuspect* x = nullptr;
        LineTextSuspectGet(t, i, &x);
        // The cast makes the value print as a number; a one-byte type would otherwise come out as
        // a character. The same holds for the casts in Dump.
        s << " susp" << x->position << Rect(x->rect) << x->aux << "/" << int(x->confidence);
    }
    s << "\n";
}

// Everything the records keep of a locked page, as text.
std::string Dump(const PageRecord* page) {
    std::ostringstream s;
    // Of the page flags just kPageRecognized is compared, so a difference in the other bits does
    // not fail a test.
    s << "page " << page->width << "x" << page->height << " " << page->x_dpi << "/" << page->y_dpi
      << " flags" << (page->flags & kPageRecognized) << " counts" << page->chars_61 << ","
      << page->chars_81 << "," << page->chars_121 << "," << page->chars_illegible << ","
      << page->chars_total << " bounds" << Rect(page->bounds) << "\n";
    // The list number becomes part of each region's text, and VqxAndVqfKeepEveryRecord searches
    // for it to tell recognized regions from text regions.
    for (uint16_t list : {kAllRegionList, kTextRegionList}) {
        ArrayList* regions = PageRegionList(page, list);
        for (uint16_t i = 0; i < ListCount(regions); ++i) {
            const PageRegion* r = ListItem<PageRegion>(regions, i);
            s << "region" << list << " style" << r->style << Rect(r->rect) << " f2 " << r->flags2;
            for (uint16_t k = 0; k < ListCount(r->styles); ++k) {
                const LineStyle* st = ListItem<LineStyle>(r->styles, k);
                s << " style" << st->font << "/" << st->attributes << "/" << int(st->point_size);
            }
            for (uint16_t k = 0; k < ListCount(r->tab_stops); ++k) {
                const TabStop* t = ListItem<TabStop>(r->tab_stops, k);
                s << " tab" << t->position << "/" << int(t->kind) << "/" << int(t->leader);
            }
            if (r->picture_name != nullptr) {
                // The picture goes in by its bytes and not by its name, because each read of the
                // records makes a picture file with a new name.
                s << " picture '" << FileText(r->picture_name) << "'";
            }
            TreeDump(s, r->tree);
            s << "\n";
            // Lines are counted from 1 here, while the regions, styles and tab stops above are
            // counted from 0.
            for (uint16_t l = 1; l <= RegionLineCount(r); ++l) {
                LineDump(s, RegionLineGet(r, l));
            }
        }
    }
    return s.str();
}

// Adds a filled sample page and short cuts between the public calls and the internal records; the
// tests read internal fields through casts of QelPage.
class PageFileTest : public testing::EngineTest {
  protected:
    // A recognized page: two text lines with runs and suspects, an empty line,
    // a picture region, and two text regions, one with a region tree.
    PageRecord* FilledPage() {
        PageRecord* page = InsertLocked();
        PageGeometrySet(page, 2480, 3508, 1, 300, 300);
        PageRegion* region = AddRegion(page, 10, 20);
        // Three runs of 5, 6 and 5 characters make a line of 16. The suspect at position 1 is the
        // "e" of "Hello"; the one at 12 is the "~", since the third run starts at 5 + 6 = 11.
        PageLine* line = AddLine(region, {{"Hello", LineStyle{5, 1, 10, 0}},
                                          {" wide ", LineStyle{0x1206, 0x0302, 12, 0}},
                                          {"w~rld", LineStyle{7, 0, 9, 0}}});
        int16_t r1[4] = {12, 22, 18, 30};
        int16_t r2[4] = {40, 22, 48, 30};
        EXPECT_EQ(LineSuspectAdd(line->text, 1, 121, r1, 7), kOk);
        EXPECT_EQ(LineSuspectAdd(line->text, 12, 255, r2, 0), kOk);
        // These bits are exactly kLineFlagsKept. A bit outside that mask would be missing after
        // the reload and the dumps would differ.
        line->flags = 0x8600;
        line->format = 0x0123;
        LineTabStopSet(line, 1);
        LineTextLayoutWordSet(line->text, 0x4242);
        AddLine(region, {});
        AddLine(region, {{"second line", LineStyle{5, 1, 10, 0}}});
        TabStop* stop = nullptr;
        EXPECT_EQ(TabStopCreate(region->heap, &stop), kOk);
        TabStopSet(stop, 720, 3);
        stop->leader = '.';
        EXPECT_EQ(ArrayListInsert(region->tab_stops, 0, stop), kOk);

        PageRegion* picture = AddRegion(page, 300, 400);
        RegionStyleSet(picture, kRegionStylePicture);
        char name[kImagePathBytes];
        EXPECT_EQ(PictTempNameMake(name), kOk);
        // The seven bytes contain a zero in the middle, so a picture copied as text up to the
        // first zero would be noticed.
        EXPECT_TRUE(qel_test::WriteBytes(name, {'P', 'I', 'C', 0, 1, 2, 3}));
        EXPECT_EQ(RegionPictureNameSet(picture, name), kOk);

        QelRect rect{1, 1, 50, 50};
        QelPage p = reinterpret_cast<QelPage>(page);
        EXPECT_EQ(QelPageTextRgnInsert(p, 0, &rect), 0);
        QelRect rect2{60, 60, 200, 300};
        EXPECT_EQ(QelPageTextRgnInsert(p, 1, &rect2), 0);
        // The region inserted at position 1 above is fetched as number 2: PageRegionGet counts
        // from 1, QelPageTextRgnInsert from 0.
        PageRegion* tree_region = PageRegionGet(page, 2, kTextRegionList);
        RegionStyleSet(tree_region, kRegionStyleTree);
        // The one bit that kRegionFlags2Kept lets through, so it has to come back from the file.
        tree_region->flags2 = 1;
        EXPECT_EQ(
            FixedArrayCreate(tree_region->heap, sizeof(RegionTreeItem), 2, &tree_region->tree),
            kOk);
        RegionTreeItem leaf{};
        leaf.kind = 2;
        leaf.rect[0] = 61;
        leaf.rect[2] = 90;
        RegionTreeItem parent{};
        parent.kind = kRegionStyleTree;
        // The tree is built from the inside out: the children array is created and filled before
        // the parent goes into the tree. The result is a parent with one leaf, followed by a
        // second leaf on the top level.
        EXPECT_EQ(FixedArrayCreate(tree_region->heap, sizeof(RegionTreeItem), 1, &parent.children),
                  kOk);
        EXPECT_EQ(FixedArrayInsert(parent.children, 0, &leaf), kOk);
        EXPECT_EQ(FixedArrayInsert(tree_region->tree, 0, &parent), kOk);
        // Gives the top-level leaf another rectangle than the nested one, so that the two cannot
        // be swapped unnoticed.
        leaf.rect[1] = 99;
        EXPECT_EQ(FixedArrayInsert(tree_region->tree, 1, &leaf), kOk);
        PageSuspectsCount(page);
        int16_t bounds[4] = {10, 20, 400, 440};
        PageBoundsSet(page, bounds);
        return page;
    }
    // Locks page n, counted from 0, through the public call, which loads the records if the last
    // unlock freed them.
    PageRecord* Relock(uint16_t n) {
        QelPage again = nullptr;
        EXPECT_EQ(QelClientPageNLock(client_, n, &again), 0);
        return reinterpret_cast<PageRecord*>(again);
    }
    std::string SwapPath(const PageRecord* page) {
        // The two strings are joined as they are, so temp_dir has to end with a path separator.
        return std::string(EngineStateGet().temp_dir) + page->swap_name;
    }
};

TEST_F(PageFileTest, EditedPageSurvivesUnlockAndLock) {
    PageRecord* page = FilledPage();
    // Has to come before the unlock, which frees the lists that Dump walks.
    std::string before = Dump(page);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    ASSERT_NE(page->swap_name[0], '\0');
    EXPECT_TRUE(fs::exists(SwapPath(page)));
    EXPECT_EQ(page->all_regions, nullptr) << "the lists go with the last unlock";
    PageRecord* again = Relock(0);
    EXPECT_EQ(Dump(again), before);
    const char* old_picture = ListItem<PageRegion>(again->all_regions, 1)->picture_name;
    ASSERT_NE(old_picture, nullptr);
    // Kept as a copy, because the next last unlock frees the region that owns the name.
    std::string first_name = old_picture;

    // Edits after the first save reach the file at the next last unlock.
    ASSERT_EQ(QelPageRgnDelete(reinterpret_cast<QelPage>(again), 0), 0);
    QelRect rect{5, 5, 25, 25};
    ASSERT_EQ(QelPageTextRgnModify(reinterpret_cast<QelPage>(again), 0, &rect), 0);
    PageCharCount(again);
    std::string edited = Dump(again);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    PageRecord* third = Relock(0);
    EXPECT_EQ(Dump(third), edited);
    const char* new_picture = ListItem<PageRegion>(third->all_regions, 0)->picture_name;
    ASSERT_NE(new_picture, nullptr);
    EXPECT_NE(first_name, new_picture) << "every read makes a fresh picture file";
}

TEST_F(PageFileTest, PageWithoutResultsGivesTheShortFile) {
    PageRecord* page = InsertLocked();
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    ASSERT_NE(page->swap_name[0], '\0');
    // 74 bytes of prefix and directory plus the 207-byte page header; both region parts are empty
    // and add nothing.
    EXPECT_EQ(fs::file_size(SwapPath(page)), 281u);
    std::string bytes = FileText(SwapPath(page).c_str());
    // The length is given because the literal contains a zero, at which a plain conversion to a
    // string would stop.
    EXPECT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
}

TEST_F(PageFileTest, LineRecordSizeCountsTextRunsAndSuspects) {
    PageRecord* page = InsertLocked();
    PageRegion* region = AddRegion(page, 0, 0);
    PageLine* line = AddLine(region, {{"ab", LineStyle{1, 0, 10, 0}},
                                      {"cd", LineStyle{2, 0, 10, 0}},
                                      {"ef", LineStyle{3, 0, 10, 0}}});
    int16_t r[4] = {0, 0, 1, 1};
    ASSERT_EQ(LineSuspectAdd(line->text, 0, 90, r, 0), kOk);
    ASSERT_EQ(LineSuspectAdd(line->text, 4, 90, r, 0), kOk);
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    std::string bytes = FileText(SwapPath(page).c_str());
    // Page header at 74, all-region table at 281, region record at 285; one
    // style table of 3 entries, no tab stops, then the line-size table.
    size_t sizes = 285 + 40 + 3 * 6;
    ASSERT_GT(bytes.size(), sizes + 2);
    uint16_t size =
        static_cast<uint8_t>(bytes[sizes]) | (static_cast<uint8_t>(bytes[sizes + 1]) << 8);
    // 40 for the fixed line record, 7 for the six characters and one more byte, 3 runs of 4 bytes
    // and 2 suspects of 13, which makes 85.
    EXPECT_EQ(size, 40 + 7 + 12 + 26);
}

TEST_F(PageFileTest, FailedSaveKeepsResultsAndRemovesTheFile) {
    PageRecord* page = FilledPage();
    std::string before = Dump(page);
    FileFaultDiskFullSet(100);
    EXPECT_EQ(QelClientPageNUnlock(client_, 0), kFileDiskFull);
    FileFaultClear();
    // The folder must contain something, otherwise the loop below would pass without having looked
    // at a single name.
    EXPECT_EQ(fs::directory_iterator(EngineStateGet().temp_dir) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator(EngineStateGet().temp_dir)) {
        EXPECT_EQ(entry.path().filename().string().find("t.~~~"), std::string::npos)
            << "no half-written swap file: " << entry.path();
    }
    // The save failed, so this dump can match only if the unlock kept the lists in memory.
    EXPECT_EQ(Dump(Relock(0)), before);
}

// Every single-byte change and every cut of a swap file answers a code or
// loads something; nothing is read outside the file.
TEST_F(PageFileTest, DamagedSwapFilesNeverCrash) {
    PageRecord* page = FilledPage();
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    std::string path = SwapPath(page);
    std::string good = FileText(path.c_str());
    std::vector<std::string> variants;
    // The cuts fall in different parts: 0 and 7 end inside the first 8 bytes, 40 inside the
    // directory, 100 inside the page header, and 281 right after it, where the region data is
    // gone.
    for (size_t cut : {size_t{0}, size_t{7}, size_t{40}, size_t{100}, size_t{281}, good.size() / 2,
                       good.size() - 1}) {
        variants.push_back(good.substr(0, cut));
    }
    // Each variant has one byte inverted, and the step of 3 keeps the number of variants down.
    for (size_t i = 0; i < good.size(); i += 3) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0xFF);
        variants.push_back(bad);
    }
    size_t refused = 0;
    for (const std::string& bytes : variants) {
        std::vector<uint8_t> v(bytes.begin(), bytes.end());
        // The page still names this file, so the next lock reads the damaged bytes.
        ASSERT_TRUE(qel_test::WriteBytes(path, v));
        QelPage p = nullptr;
        QelStatus st = QelClientPageNLock(client_, 0, &p);
        refused += st != 0 ? 1 : 0;
        // Without the changed mark the unlock has no reason to save what was loaded from the
        // damaged file.
        page->flags = static_cast<uint16_t>(page->flags & ~kPageChanged);
        QelClientPageNUnlock(client_, 0);
        while (page->lock_count > 0) {
            QelClientPageNUnlock(client_, 0);
        }
        if (page->heap != 0) {
            // A heap that is still there means the lists stayed in memory. They are freed so that
            // the next lock reads the next variant and not these lists.
            PageListsFree(page);
        }
    }
    // A variant that loads is fine too, since a changed character is still a valid record; the
    // test just asks that some are refused.
    EXPECT_GT(refused, 0u);
}

// Uses the same filled page, but sends it through exported documents, which PageRecordFileOpen
// reads from the document's slot when a page has no swap file.
class DocumentTest : public PageFileTest {
  protected:
    std::string DocPath(const char* name) { return folders_.temp.file(name); }
};

TEST_F(DocumentTest, VqxAndVqfKeepEveryRecord) {
    std::string first = Dump(FilledPage());
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    InsertLocked();
    ASSERT_EQ(QelClientPageNUnlock(client_, 1), 0);
    // Page 1 has no regions. Its dump is taken after a trip through the swap file, unlike that of
    // page 0, which comes straight from memory.
    std::string second = Dump(Relock(1));
    ASSERT_EQ(QelClientPageNUnlock(client_, 1), 0);
    // The order matters: the second pass exports the pages that the first one opened. Format 12
    // keeps the text regions and 13 drops them, so with 13 first the full comparison for 12 would
    // fail.
    for (uint16_t format : {uint16_t{12}, uint16_t{13}}) {
        SCOPED_TRACE(format);
        std::string path = DocPath(format == 12 ? "a.vqf" : "a.vqx");
        ASSERT_EQ(QelClientExport(client_, format, path.c_str()), 0);
        ASSERT_EQ(QelClientFileOpen(client_, path.c_str()), 0);
        // Still 2 after the second open, which shows that opening a document replaces the client's
        // pages and does not add to them.
        ASSERT_EQ(QelClientPageTotalGet(client_), 2);
        std::string read = Dump(Relock(0));
        if (format == 12) {
            EXPECT_EQ(read, first);
        } else {
            EXPECT_NE(read.find("region1 style"), std::string::npos) << "recognized regions";
            EXPECT_EQ(read.find("region0 style"), std::string::npos) << "no text regions";
        }
        ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
        // This page has no text regions to lose, so its dump must be the same for both formats.
        EXPECT_EQ(Dump(Relock(1)), second);
        ASSERT_EQ(QelClientPageNUnlock(client_, 1), 0);
    }
}

TEST_F(DocumentTest, EmptyClientWritesNothing) {
    std::string path = DocPath("none.vqf");
    // Format 12 is valid, so the code answered is the one for a client without pages.
    EXPECT_EQ(QelClientExport(client_, 12, path.c_str()), kDocNoPages);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(DocumentTest, FailedWriteKeepsThePreviousFile) {
    FilledPage();
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    std::string path = DocPath("keep.vqx");
    // Puts a file at the target path first; the failed export has to leave its three bytes as they
    // are.
    ASSERT_TRUE(qel_test::WriteBytes(path, {'o', 'l', 'd'}));
    FileFaultDiskFullSet(200);
    EXPECT_EQ(QelClientExport(client_, 13, path.c_str()), kFileDiskFull);
    FileFaultClear();
    EXPECT_EQ(FileText(path.c_str()), "old");
    for (const auto& entry : fs::directory_iterator(folders_.temp.path())) {
        EXPECT_EQ(entry.path().filename().string().find("~vqdoc"), std::string::npos)
            << "no partial document left: " << entry.path();
    }
}

TEST_F(DocumentTest, HeaderLayoutWithAndWithoutPreferences) {
    FilledPage();
    Client()->flags |= kClientDefer;
    ASSERT_EQ(QelClientPageNUnlock(client_, 0), 0);
    std::string path = DocPath("layout.vqx");
    ASSERT_EQ(QelClientExport(client_, 13, path.c_str()), 0);
    std::string bytes = FileText(path.c_str());
    // Stops the test on a short file, because substr throws when its start lies past the end of
    // the string.
    ASSERT_GT(bytes.size(), 330u);
    // The position is stored low byte first: 0x42 + 0x01 * 256 = 66 + 256 = 322.
    EXPECT_EQ(bytes.substr(0, 8), std::string("II*\0\x42\x01\0\0", 8)) << "first IFD at 322";
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\0\x01\0", 4));
    // The text has 33 characters and a closing zero, so it ends at 12 + 34 = 46, where the Defer
    // mark starts.
    EXPECT_EQ(bytes.substr(12, 34), std::string("Veltrane Scrivix for Windows v2.0\0", 34));
    EXPECT_EQ(bytes.substr(46, 6), std::string("Defer\0", 6));
    EXPECT_EQ(bytes.substr(58, 8), std::string("USRPRE\0\0", 8));
    // Cleared first, so that a kClientDefer bit found after the open must have come from the file.
    Client()->flags = 0;
    ASSERT_EQ(QelClientFileOpen(client_, path.c_str()), 0);
    EXPECT_NE(Client()->flags & kClientDefer, 0) << "the Defer mark is read back";
}

TEST_F(DocumentTest, OpenReportsMissingFilesAndForeignFiles) {
    EXPECT_EQ(QelClientFileOpen(client_, DocPath("missing.vqf").c_str()), kFileNotFound);
    std::string tiff = DocPath("plain.tif");
    // A well-formed TIFF image without page records, so the refusal is about the content and not
    // about a broken file.
    ASSERT_TRUE(qel_test::WriteBytes(tiff, qel_test::BilevelTiff({{64, 40, 300, 300}})));
    EXPECT_EQ(QelClientFileOpen(client_, tiff.c_str()), QelErrNotDocument);
    EXPECT_EQ(QelClientPageTotalGet(client_), 0);
    std::string too_long(300, 'a');
    // Asks for some failure and not for a certain code.
    EXPECT_NE(QelClientFileOpen(client_, too_long.c_str()), 0);
    // The client has no pages at this point, yet the answer is QelErrBadFormat and not
    // kDocNoPages, so the format is checked first. Both 0 and 16 lie outside the accepted formats.
    EXPECT_EQ(QelClientExport(client_, 0, tiff.c_str()), QelErrBadFormat);
    EXPECT_EQ(QelClientExport(client_, 16, tiff.c_str()), QelErrBadFormat);
}

}  // namespace
}  // namespace qel
