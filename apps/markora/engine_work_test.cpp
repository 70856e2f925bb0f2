// Markora's work through the engine: a page at every zoom level, scan import
// and the folder save, checked against libtiff's and ImageMagick's tools.
#include "folder_save.h"
#include "image_files.h"
#include "markora_test_support.h"
#include "scan_bitmap.h"
#include "scan_import.h"
#include "side_records.h"
#include "tiff_pages.h"
#include "zoom_bits.h"

#include "api/qel_test_env.h"
#include "foundation/file_state.h"
#include "foundation/mem_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

namespace markora {
namespace {

using markora_test::Append;
using markora_test::MarksRecord;
using markora_test::ReadBytes;
using markora_test::ThumbRecord;
using markora_test::WriteBytes;
namespace fs = std::filesystem;

// One bool a pixel, row after row without padding. at() checks no range, so callers compare x with
// the width first; without that, an x past the edge would read a pixel of the next row.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<bool> black;
    bool at(int x, int y) const { return black[static_cast<size_t>(y) * width + x]; }
};

// ImageMagick's decode of one page, through a plain PBM.
Bitmap Decode(const std::string& convert, const std::string& path, int page,
              const std::string& scratch) {
    // Each call overwrites the same scratch file, so the pixels are copied into the Bitmap before
    // it returns.
    const std::string pbm = scratch + "/decoded.pbm";
    // The page in brackets counts from 0. Without compression ImageMagick writes the pixels as
    // text digits, which the stream below can read as numbers.
    const auto r = scrivix::testing::RunProgram(
        {convert, path + "[" + std::to_string(page) + "]", "-compress", "none", "pbm:" + pbm});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto bytes = ReadBytes(pbm);
    std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    std::string magic;
    Bitmap b;
    in >> magic >> b.width >> b.height;
    b.black.resize(static_cast<size_t>(b.width) * b.height);
    for (size_t i = 0; i < b.black.size(); ++i) {
        // A file that ends early leaves v at 0, so the missing pixels count as white; a 1 is black
        // in this format.
        int v = 0;
        in >> v;
        b.black[i] = v == 1;
    }
    return b;
}

class EngineWork : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(client_.Start(folders_.ProgramDir(), folders_.TempDirPath()), 0);
    }
    // Stopping here ends the engine while its folders still exist; folders_ is destroyed only
    // later, with the fixture.
    void TearDown() override { client_.Stop(); }
    qel_test::EngineFolders folders_;
    EngineClient client_;
    scrivix::testing::TempDir work_;
};

TEST_F(EngineWork, LevelFourEqualsImageMagicksDecode) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    const std::string tiff = work_.file("p.tif");
    WriteBytes(tiff, qel_test::BilevelTiff({{200, 90, 300, 300}, {1000, 333, 300, 300}}));
    // Two pages of different size in one file show that Load takes the page asked for and not just
    // the first.
    for (int page = 0; page < 2; ++page) {
        CZoomBits zoom(client_, 1024, 768);
        ASSERT_TRUE(zoom.Load(tiff, page));
        ZoomLevel level;
        ASSERT_TRUE(zoom.SetZoom(3, level, 4));
        EXPECT_EQ(level.ratio_num, 1);
        const Bitmap truth = Decode(convert, tiff, page, work_.path().string());
        ASSERT_EQ(level.height, truth.height);
        // The level may be wider than the page, because its rows are whole bytes; the loop below
        // wants the extra columns white.
        ASSERT_GE(level.width, truth.width);
        const auto& bits = zoom.bits(4);
        for (int y = 0; y < level.height; ++y) {
            for (int x = 0; x < level.width; ++x) {
                // In the zoom bits a cleared bit is black, the reverse of the PBM. For x = 10 the
                // byte is 1 and the mask 0x80 >> 2 = 0x20.
                const bool black = (bits[static_cast<size_t>(y) * (level.width / 8) + x / 8] & (0x80 >> (x % 8))) == 0;
                ASSERT_EQ(black, x < truth.width && truth.at(x, y)) << page << " " << x << "," << y;
            }
        }
        // The zoom steps and their ratios.
        ASSERT_TRUE(zoom.SetZoom(2, level, 0));
        EXPECT_EQ(level.index, 3);
        EXPECT_EQ(level.ratio_den, 2);
        EXPECT_FALSE(zoom.SetZoom(3, level, 3));
        ASSERT_TRUE(zoom.SetZoom(3, level, 0));
        EXPECT_EQ(level.ratio_den, 8);
        EXPECT_FALSE(zoom.SetZoom(2, level, 0));
        int num = 0, den = 0;
        zoom.GetReduction(&num, &den);
        EXPECT_EQ(num, 16);
    }
    // A page that is not there.
    CZoomBits missing(client_, 1024, 768);
    // The file has pages 0 and 1 only.
    EXPECT_FALSE(missing.Load(tiff, 5));
}

TEST_F(EngineWork, ScanImportTable) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    // ppm is in pixels a metre: times 0.0254, 11811 gives 300 dpi and 7874 gives 200. The rows
    // with 78740 (2000 dpi) and with 0 both expect 300 in the file. A row with a message expects a
    // refusal, and its dpi is not looked at.
    struct Case {
        const char* name;
        int width, height;
        bool top_down, white_first;
        int32_t ppm;
        int message;
        int dpi;
    } cases[] = {
        {"bottom-up white first", 31, 40, false, true, 11811, 0, 300},
        {"top-down black first", 100, 33, true, false, 7874, 0, 200},
        {"2000 dpi", 64, 20, false, true, 78740, 0, 300},
        {"no resolution", 17, 17, true, true, 0, 0, 300},
        {"8193 wide", 8193, 16, false, true, 11811, 61237, 0},
    };
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    int made = 0;
    for (const Case& c : cases) {
        // Rows are rounded up to whole bytes: a width of 31 takes 4 bytes, and the 32nd bit of
        // each row is random noise outside the picture.
        const int row = (c.width + 7) / 8;
        std::vector<uint8_t> black(static_cast<size_t>(row) * c.height);
        for (auto& b : black) b = static_cast<uint8_t>(rng());
        // The DIB's bit 1 shows colour 1: black when colour 0 is white.
        std::vector<uint8_t> stored = black;
        // With black as colour 0 the same picture needs the opposite bits: a byte 0xF0 in black is
        // stored as 0x0F. The array black stays as it was, for the comparison below.
        if (!c.white_first) {
            for (auto& b : stored) b = static_cast<uint8_t>(~b);
        }
        const auto dib = MakePackedDib(c.width, c.height, c.top_down, c.white_first, c.ppm, c.ppm, stored);
        const auto result = ImportScannedBitmap(client_, dib.data(), dib.size(), work_.path().string());
        EXPECT_EQ(result.message, c.message) << c.name;
        // A refused scan leaves no file to check and does not advance made, so the expected names
        // number the successful imports without a gap.
        if (c.message != 0) {
            continue;
        }
        EXPECT_EQ(result.name, "NewScan" + std::to_string(made) + ".tif") << c.name;
        ++made;
        const std::string path = work_.file(result.name);
        EXPECT_EQ(CountTiffPages(path), 1);
        const Bitmap got = Decode(convert, path, 0, work_.path().string());
        // Both sides are expected rounded up to a multiple of 16: 31 becomes 32, 100 becomes 112,
        // and a height of 33 becomes 48.
        EXPECT_EQ(got.width, (c.width + 15) / 16 * 16) << c.name;
        EXPECT_EQ(got.height, (c.height + 15) / 16 * 16) << c.name;
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                // The range tests come first for two reasons. They keep the index inside black in
                // the added rows, and they make the padding white: at width 31, column 31 must be
                // white even where its random bit is set.
                const bool want = x < c.width && y < c.height &&
                                  (black[static_cast<size_t>(y) * row + x / 8] & (0x80 >> (x % 8)));
                ASSERT_EQ(got.at(x, y), want) << c.name << " " << x << "," << y;
            }
        }
        const auto info = scrivix::testing::RunProgram({"tiffinfo", path});
        EXPECT_NE(info.out.find("Resolution: " + std::to_string(c.dpi)), std::string::npos) << info.out;
    }
    // A truncated block and no block.
    auto dib = MakePackedDib(64, 64, false, true, 11811, 11811, {});
    // A block 10 bytes short and a missing block must be told apart by their message numbers.
    EXPECT_EQ(ImportScannedBitmap(client_, dib.data(), dib.size() - 10, work_.path().string()).message, 61232);
    EXPECT_EQ(ImportScannedBitmap(client_, nullptr, 0, work_.path().string()).message, 61231);
    // The next name fills the gap.
    fs::remove(work_.file("NewScan1.tif"));
    // Four imports succeeded, so NewScan0, 2 and 3 remain; the free number is wanted, not the next
    // higher one, NewScan4.
    EXPECT_EQ(NewScanName(work_.path().string()), "NewScan1.tif");
}

// Two images with side files for the save tests. All five pages differ in size and all five
// thumbnails in their second number (10 to 12 for a.tif, 20 and 21 for b.tif), so a page or record
// that ends up in the wrong place shows.
class FolderSave : public EngineWork {
  protected:
    void SetUp() override {
        // The base SetUp starts the client that the saves use; overriding it without this call
        // would leave the engine unstarted.
        EngineWork::SetUp();
        imgtmp_ = work_.file("ImgTmp");
        fs::create_directory(imgtmp_);
        a_ = work_.file("a.tif");
        b_ = work_.file("b.tif");
        WriteBytes(a_, qel_test::BilevelTiff({{64, 40, 300, 300}, {96, 48, 300, 300}, {128, 64, 300, 300}}));
        WriteBytes(b_, qel_test::BilevelTiff({{160, 80, 300, 300}, {48, 32, 300, 300}}));
        std::vector<uint8_t> a_side, b_side;
        for (int p = 0; p < 3; ++p) Append(a_side, ThumbRecord(p, 10 + p));
        Append(a_side, MarksRecord(2, "marks of a page 3"));
        for (int p = 0; p < 2; ++p) Append(b_side, ThumbRecord(p, 20 + p));
        Append(b_side, MarksRecord(0, "marks of b page 1"));
        WriteBytes(SideFilePath(imgtmp_, a_), a_side);
        WriteBytes(SideFilePath(imgtmp_, b_), b_side);
    }
    // Page 3 of a.tif moved to the front of b.tif.
    std::vector<ImageRewrite> MovePlan() {
        // Each entry names a target image, its side file and the source of every new page, counted
        // from 0. Both images are source and target at once: b.tif takes page 2 of a.tif, which
        // the second entry drops, so that page has to come from a.tif as it was before the save.
        const std::string as = SideFilePath(imgtmp_, a_), bs = SideFilePath(imgtmp_, b_);
        return {{b_, bs, {{a_, as, 2}, {b_, bs, 0}, {b_, bs, 1}}},
                {a_, as, {{a_, as, 0}, {a_, as, 1}}}};
    }
    std::string imgtmp_, a_, b_;
};

TEST_F(FolderSave, MovedPageAndItsRecordsFollowTheNewOrder) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo");
    std::vector<Bitmap> a_pages, b_pages;
    // The pages are decoded before the save, which replaces both files.
    for (int p = 0; p < 3; ++p) a_pages.push_back(Decode(convert, a_, p, work_.path().string()));
    for (int p = 0; p < 2; ++p) b_pages.push_back(Decode(convert, b_, p, work_.path().string()));
    // The third argument of the save lists files to delete; this one takes no part in the plan.
    const std::string gone = work_.file("gone.tif");
    WriteBytes(gone, qel_test::BilevelTiff({{32, 16, 300, 300}}));
    const SaveOutcome out = SaveFolderChanges(client_, MovePlan(), {gone});
    ASSERT_TRUE(out.ok) << out.failed_path;
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(CountTiffPages(b_), 3);
    EXPECT_EQ(CountTiffPages(a_), 2);
    // The pointers stay valid because neither vector changes after this.
    const std::vector<const Bitmap*> b_want = {&a_pages[2], &b_pages[0], &b_pages[1]};
    for (int p = 0; p < 3; ++p) {
        const Bitmap got = Decode(convert, b_, p, work_.path().string());
        ASSERT_EQ(got.height, b_want[p]->height);
        for (int y = 0; y < got.height; ++y) {
            for (int x = 0; x < got.width; ++x) {
                // Only the heights are compared directly. A result wider than its source passes if
                // the extra columns are white.
                ASSERT_EQ(got.at(x, y), x < b_want[p]->width && b_want[p]->at(x, y)) << p;
            }
        }
    }
    const auto info = scrivix::testing::RunProgram({tiffinfo, b_});
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos);
    // The tags: b's page 0 carries a's third thumbnail and marks, renumbered.
    const std::string copied = work_.file("copied.sub");
    ASSERT_EQ(CopyTiffSideData(b_, copied), kSideOk);
    std::vector<uint8_t> want;
    auto renumber = [](std::vector<uint8_t> r, int page) {
        // Only the two bytes at offset 2, the page number, are changed. The rest must be what the
        // record held under its old number, which shows that the save copies a record whole
        // instead of making a new one.
        PutU16(r.data() + 2, static_cast<uint16_t>(page));
        return r;
    };
    // Expected order: all thumbnails by new page, then the marks by new page. The marks of page 2
    // of a.tif thus become those of page 0, and those of b.tif move from page 0 to 1.
    Append(want, renumber(ThumbRecord(2, 12), 0));
    Append(want, renumber(ThumbRecord(0, 20), 1));
    Append(want, renumber(ThumbRecord(1, 21), 2));
    Append(want, MarksRecord(0, "marks of a page 3"));
    Append(want, MarksRecord(1, "marks of b page 1"));
    EXPECT_EQ(ReadBytes(copied), want);
    EXPECT_EQ(ReadBytes(SideFilePath(imgtmp_, b_)), want);
    // No temporary file stays behind.
    for (const auto& e : fs::directory_iterator(work_.path())) {
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
        EXPECT_EQ(e.path().filename().string().find(".markora-save"), std::string::npos);
    }
}

TEST_F(FolderSave, AFailingSaveChangesNothing) {
    const auto a_before = ReadBytes(a_), b_before = ReadBytes(b_);
    const auto as_before = ReadBytes(SideFilePath(imgtmp_, a_));
    // A page that cannot be read.
    auto plan = MovePlan();
    // a.tif has three pages, so index 9 cannot be read. It stands in the second entry, which means
    // b.tif, planned first, must be left alone too when a later entry fails.
    plan[1].pages.push_back({a_, SideFilePath(imgtmp_, a_), 9});
    EXPECT_FALSE(SaveFolderChanges(client_, plan, {}).ok);
    EXPECT_EQ(ReadBytes(a_), a_before);
    EXPECT_EQ(ReadBytes(b_), b_before);
    // Every write of the save made to fail in turn.
    for (uint32_t n = 1; n < 200; n += 7) {
        SetRawWriteFailAfter(n);
        const SaveOutcome out = SaveFolderChanges(client_, MovePlan(), {});
        // The fault is lifted before the files are compared and before the next round.
        SetRawWriteFailAfter(0);
        if (out.ok) {
            break;
        }
        EXPECT_EQ(ReadBytes(a_), a_before) << n;
        EXPECT_EQ(ReadBytes(b_), b_before) << n;
        EXPECT_EQ(ReadBytes(SideFilePath(imgtmp_, a_)), as_before) << n;
    }
    for (const auto& e : fs::directory_iterator(work_.path())) {
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// What a save may touch, as bytes: both images and both side files.
struct Snapshot {
    // Take fills this in a fixed order: a.tif, b.tif, the side file of a.tif, that of b.tif. The
    // code that restores the files uses these indexes.
    std::vector<std::vector<uint8_t>> files;
    bool operator==(const Snapshot&) const = default;
};

class FolderSaveFaults : public FolderSave {
  protected:
    Snapshot Take() {
        return {{ReadBytes(a_), ReadBytes(b_), ReadBytes(SideFilePath(imgtmp_, a_)),
                 ReadBytes(SideFilePath(imgtmp_, b_))}};
    }
    void ExpectNoTemporaries() {
        for (const auto& e : fs::directory_iterator(work_.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
            EXPECT_EQ(name.find(".markora-save"), std::string::npos) << name;
        }
        // The iterator does not go into subfolders, so ImgTmp, inside the work folder, needs a
        // pass of its own.
        for (const auto& e : fs::directory_iterator(imgtmp_)) {
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
        }
    }
    // The state a successful save leaves, made on a copy of the fixture.
    Snapshot SavedState(uint32_t* engine_requests) {
        // The save runs on the fixture's own files, and all four are written back afterwards, so
        // the caller starts from the unsaved state. The difference of the two counts is the number
        // of engine requests one save makes.
        const Snapshot before = Take();
        const uint32_t start = qel::MemRequestCountGet();
        EXPECT_TRUE(SaveFolderChanges(client_, MovePlan(), {}).ok);
        *engine_requests = qel::MemRequestCountGet() - start;
        const Snapshot after = Take();
        WriteBytes(a_, before.files[0]);
        WriteBytes(b_, before.files[1]);
        WriteBytes(SideFilePath(imgtmp_, a_), before.files[2]);
        WriteBytes(SideFilePath(imgtmp_, b_), before.files[3]);
        return after;
    }
};

// Every engine allocation of a save failing in turn: the save reports it and
// every image and side file stays as it was, or the save went through whole;
// the engine holds no more memory than before and its client stays usable.
TEST_F(FolderSaveFaults, EngineAllocationFailingInTurn) {
    uint32_t requests = 0;
    const Snapshot saved = SavedState(&requests);
    ASSERT_GT(requests, 0u);
    RecordProperty("engine_requests", static_cast<int>(requests));
    const Snapshot before = Take();
    const uint64_t held = qel::MemHeldBytes();
    // About sixty points spread over the whole save, the first ones all.
    const uint32_t stride = std::max<uint32_t>(1, requests / 60);
    int failures = 0;
    for (uint32_t n = 1; n <= requests; n += n < 40 ? 1 : stride) {
        qel::MemFailAfterSet(n);
        const SaveOutcome out = SaveFolderChanges(client_, MovePlan(), {});
        qel::MemFailAfterSet(0);
        const Snapshot now = Take();
        // A save may get over a failed request and still succeed, but then its result must equal
        // an undisturbed one. The files are put back so that the next round starts from the same
        // state.
        if (out.ok) {
            EXPECT_EQ(now, saved) << "request " << n;
            WriteBytes(a_, before.files[0]);
            WriteBytes(b_, before.files[1]);
            WriteBytes(SideFilePath(imgtmp_, a_), before.files[2]);
            WriteBytes(SideFilePath(imgtmp_, b_), before.files[3]);
            continue;
        }
        ++failures;
        EXPECT_FALSE(out.failed_path.empty());
        EXPECT_EQ(now, before) << "request " << n << " " << out.failed_path;
        // At most, not exactly, the earlier amount: a failed save can leave no client, and then
        // less is held.
        EXPECT_LE(qel::MemHeldBytes(), held) << "request " << n;
        // A client the save could not make again comes back at the next need.
        ASSERT_NE(client_.Ready(), nullptr) << "request " << n;
        EXPECT_EQ(QelClientPageTotalGet(client_.get()), 0) << "request " << n;
    }
    // If the fault never struck, every round would pass as a success and the test would prove
    // nothing.
    EXPECT_GT(failures, 0);
    ExpectNoTemporaries();
    // The client still saves.
    ASSERT_TRUE(SaveFolderChanges(client_, MovePlan(), {}).ok);
    EXPECT_EQ(Take(), saved);
}

// A disk that fills up part way through the engine's document or through
// the side records and tags: nothing changes on disk.
TEST_F(FolderSaveFaults, FullDiskAtEveryStage) {
    uint32_t requests = 0;
    const Snapshot saved = SavedState(&requests);
    const Snapshot before = Take();
    // Index 1 is b.tif. The largest room tried is one byte less than its saved size, so no round
    // is expected to succeed.
    const size_t document = saved.files[1].size();
    for (uint64_t left : {uint64_t{0}, uint64_t{1}, uint64_t{100}, uint64_t{document / 3},
                          uint64_t{document - 1}}) {
        qel::FileFaultDiskFullSet(left);
        const SaveOutcome out = SaveFolderChanges(client_, MovePlan(), {});
        qel::FileFaultClear();
        EXPECT_FALSE(out.ok) << left;
        EXPECT_EQ(Take(), before) << left;
    }
    for (uint32_t n : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
        SetRawWriteFailAfter(n);
        const SaveOutcome out = SaveFolderChanges(client_, MovePlan(), {});
        SetRawWriteFailAfter(0);
        // After a success the files stay saved, which does no harm because the loop ends here and
        // only the check for temporaries follows.
        if (out.ok) {
            EXPECT_EQ(Take(), saved) << n;
            break;
        }
        EXPECT_EQ(Take(), before) << n;
    }
    ExpectNoTemporaries();
}

TEST_F(FolderSave, MarkFilesGoIntoTheSideFileAndBack) {
    // Pages 0 and 2 get mark files and page 1 gets none, so a page without marks is covered too.
    WriteBytes(MarkFilePath(imgtmp_, 0), {1, 2, 3});
    WriteBytes(MarkFilePath(imgtmp_, 2), {4, 5});
    const std::string side = SideFilePath(imgtmp_, a_);
    ASSERT_TRUE(StoreMarkFiles(side, imgtmp_, 3));
    const auto records = ReadAllSideRecords(side);
    ASSERT_TRUE(records);
    // Three thumbnails and two marks. The side file already held marks for page 2; they must be
    // replaced by the new ones, as adding them would give six records.
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ((*records)[3].header.kind, kMarksRecord);
    EXPECT_EQ((*records)[3].header.page, 0);
    EXPECT_EQ((*records)[4].data, (std::vector<uint8_t>{4, 5}));
    // With the mark files gone, the bytes read back below can only come from the side file.
    DeleteImgTmpFiles(imgtmp_, ".qmk");
    EXPECT_FALSE(fs::exists(MarkFilePath(imgtmp_, 0)));
    ASSERT_TRUE(ExtractMarkFiles(side, imgtmp_));
    EXPECT_EQ(ReadBytes(MarkFilePath(imgtmp_, 2)), (std::vector<uint8_t>{4, 5}));
    // The marks reach the image's tags through a copy.
    ASSERT_TRUE(MergeSideFileSafely(a_, side));
    ASSERT_EQ(CopyTiffSideData(a_, work_.file("back.sub")), kSideOk);
    EXPECT_EQ(ReadBytes(work_.file("back.sub")), ReadBytes(side));
}

TEST(ImageFiles, NamesAndNewFileTest) {
    scrivix::testing::TempDir dir;
    EXPECT_TRUE(IsImageFileName("A.TIFF"));
    EXPECT_TRUE(IsImageFileName("x.Vqf"));
    EXPECT_FALSE(IsImageFileName("a.tif.txt"));
    // Same folder and stem, different extension: the two images must not share a side file.
    EXPECT_NE(SideFilePath("/t", "/f/a.tif"), SideFilePath("/t", "/f/a.vqf"));
    WriteBytes(dir.file("exists.tif"), {1});
    EXPECT_TRUE(TestNewFileName(dir.path().string(), "page7.tif"));
    // Trying a name must leave no file behind, and below, a file that already exists must keep its
    // content.
    EXPECT_FALSE(fs::exists(dir.file("page7.tif")));
    EXPECT_FALSE(TestNewFileName(dir.path().string(), "exists.tif"));
    EXPECT_EQ(ReadBytes(dir.file("exists.tif")), (std::vector<uint8_t>{1}));
    EXPECT_FALSE(TestNewFileName(dir.path().string(), "../escape.tif"));
    EXPECT_FALSE(TestNewFileName(dir.path().string(), ""));
    // 300 characters exceed the 255 bytes that common Linux file systems allow for a name.
    EXPECT_FALSE(TestNewFileName(dir.path().string(), std::string(300, 'a')));
}

}  // namespace
}  // namespace markora
