// CreateThumbnail and LoadThumbnail through the engine: records per page,
// sizes, the client left without pages after every outcome, thumb's own
// engine, the progress window, and every allocation failing in turn.
#include "thumbnail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <fstream>

#include "foundation/mem_block.h"
#include "foundation/mem_state.h"
#include "platform/base/scoped_env.h"
#include "thumb_reduce.h"
#include "thumb_test_support.h"

namespace thumb {
namespace {

using qel_test::TiffPage;
using testing::EngineTest;
using testing::Records;

// At 8 pixels per inch this page gives 2560 * 8 / 300 = 68 by 3300 * 8 / 300 = 88.
constexpr TiffPage kLetter{2560, 3300, 300, 300};
// Would come to about 17 x 12 and is therefore raised to the minimum of 20 x 14.
constexpr TiffPage kSmall{640, 480, 300, 300};

// A fresh worker without parent or window for each call, so no member values carry over from one
// call to the next.
uint16_t Create(const std::string& image, const std::string& side, QelClient client) {
    CThumbnail worker(nullptr, false);
    return worker.Create(image, side, client);
}

// Takes page before size and info, unlike CThumbnail::Load.
std::unique_ptr<QImage> Load(const std::string& side, int32_t page, int32_t* size,
                             ThumbInfo* info) {
    CThumbnail worker(nullptr, false);
    return worker.Load(side, size, info, page);
}

using ThumbnailTest = EngineTest;

TEST_F(ThumbnailTest, ThreePagesGiveThreeRecordsAndPageTwoIsFound) {
    std::string tiff = WriteTiff("three.tif", {kLetter, kSmall, kLetter});
    std::string side = File("three.thb");
    ASSERT_EQ(Create(tiff, side, client_), kThumbOk);
    auto records = Records(side);
    ASSERT_EQ(records.size(), 3u);
    for (uint16_t p = 0; p < 3; ++p) {
        EXPECT_EQ(records[p].kind, 0);
        EXPECT_EQ(records[p].page, p);
    }
    // Records stops quietly at a record that runs past the end, so the size check is what shows
    // that no stray bytes follow the last one.
    EXPECT_EQ(std::filesystem::file_size(side), records[2].offset + 8 + records[2].length);
    // The thumbnail's size comes from the bitmap, while info must still give the size and
    // resolution of the source page.
    const struct {
        int32_t page, w, h;
        ThumbInfo info;
    } want[] = {{0, 68, 88, {2560, 3300, 300, 300}},
                {1, 20, 14, {640, 480, 300, 300}},
                {2, 68, 88, {2560, 3300, 300, 300}}};
    for (const auto& c : want) {
        SCOPED_TRACE(c.page);
        int32_t size[2] = {};
        ThumbInfo info{};
        std::unique_ptr<QImage> image = Load(side, c.page, size, &info);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->format(), QImage::Format_Mono);
        EXPECT_EQ(size[0], c.w);
        EXPECT_EQ(size[1], c.h);
        EXPECT_EQ(image->size(), QSize(c.w, c.h));
        EXPECT_EQ(info.width, c.info.width);
        EXPECT_EQ(info.height, c.info.height);
        EXPECT_EQ(info.x_resolution, c.info.x_resolution);
        EXPECT_EQ(info.y_resolution, c.info.y_resolution);
        // The page's frame (black rows 0-1) is in the first sampled row.
        EXPECT_EQ(image->pixelIndex(c.w / 2, 0), 0);
    }
    // Pages count from 0, so 3 is the first one past the end.
    EXPECT_EQ(Load(side, 3, nullptr, nullptr), nullptr);
    // Marks appended behind the thumbnails end the walk before any page 3.
    {
        std::ofstream out(side, std::ios::binary | std::ios::app);
        // A header of kind 1, page 3 and length 0: the page number matches the one asked for, but
        // the kind is not that of a thumbnail.
        const char marks[] = {1, 0, 3, 0, 0, 0, 0, 0};
        out.write(marks, sizeof marks);
    }
    EXPECT_EQ(Load(side, 3, nullptr, nullptr), nullptr);
    // The thumbnails in front of the marks must stay readable.
    EXPECT_NE(Load(side, 2, nullptr, nullptr), nullptr);
}

// The small page comes first here, so a size of 68 x 88 for page 1 also shows that the document's
// page order is kept.
TEST_F(ThumbnailTest, DocumentPagesAreReducedLikeImagePages) {
    std::string tiff = WriteTiff("two.tif", {kSmall, kLetter});
    std::string vqf = WriteVqf("two.vqf", tiff, 2);
    std::string side = File("two.thb");
    ASSERT_EQ(Create(vqf, side, client_), kThumbOk);
    auto records = Records(side);
    ASSERT_EQ(records.size(), 2u);
    int32_t size[2] = {};
    ASSERT_NE(Load(side, 1, size, nullptr), nullptr);
    EXPECT_EQ(size[0], 68);
    EXPECT_EQ(size[1], 88);
}

// One failing call: image prepares the input in the case's own folder and returns its path, side
// returns the output path, and the last two fields are the expected outcome.
struct Failure {
    const char* name;
    std::function<std::string(EngineTest&, const std::string& dir)> image;
    std::function<std::string(const std::string& dir)> side;
    uint16_t status;
    // Whether a regular file stands at the output path afterwards. /dev/full can be opened but is
    // a device, so that case expects false too.
    bool side_written;
};

// The image cases fail while loading, before the side file is opened; the folder cases fail at the
// open and /dev/full at the first write. All share one client, so a page left by one case would
// disturb the next.
TEST_F(ThumbnailTest, FailuresAnswerAStatusAndLeaveNoPage) {
    auto tiff = [](EngineTest&, const std::string& dir) {
        std::string path = dir + "/ok.tif";
        qel_test::WriteBytes(path, qel_test::BilevelTiff({kSmall, kSmall}));
        return path;
    };
    auto side = [](const std::string& dir) { return dir + "/side.thb"; };
    const std::vector<Failure> cases = {
        {"missing image", [](EngineTest&, const std::string& d) { return d + "/none.tif"; }, side,
         kThumbNoPage, false},
        {"text named .tif",
         [](EngineTest&, const std::string& d) {
             // The temporary stream is closed at the end of the statement, so the text is on disk
             // before the path is returned.
             std::ofstream(d + "/text.tif") << "not an image\n";
             return d + "/text.tif";
         },
         side, kThumbNoPage, false},
        {"folder as image", [](EngineTest&, const std::string& d) { return d; }, side, kThumbNoPage,
         false},
        {"side file in a missing folder", tiff,
         [](const std::string& d) { return d + "/no/such/side.thb"; }, kThumbFileError, false},
        {"side file is a folder", tiff, [](const std::string& d) { return d; }, kThumbFileError,
         false},
        {"disk full while writing", tiff,
         [](const std::string&) { return std::string("/dev/full"); }, kThumbFileError, false},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps files of an earlier one from satisfying or spoiling its
        // checks.
        scrivix::testing::TempDir dir;
        std::string image = c.image(*this, dir.path().string());
        std::string out = c.side(dir.path().string());
        EXPECT_EQ(Create(image, out, client_), c.status);
        EXPECT_EQ(QelClientPageTotalGet(client_), 0);
        EXPECT_EQ(std::filesystem::is_regular_file(out), c.side_written);
    }
}

// Counts the memory requests of one successful run, then repeats the run with the failure point
// moved along by one request each time, going one past the count.
TEST_F(ThumbnailTest, EveryAllocationFailingInTurnGivesAStatusAndLeavesNothing) {
    std::string tiff = WriteTiff("sweep.tif", {kSmall, kSmall});
    std::string side = File("sweep.thb");
    const uint32_t before = qel::MemRequestCountGet();
    ASSERT_EQ(Create(tiff, side, client_), kThumbOk);
    const uint32_t requests = qel::MemRequestCountGet() - before;
    ASSERT_GT(requests, 0u);
    // Taken after a complete run, so memory the engine keeps from its first use belongs to the
    // baseline and is not mistaken for a leak.
    const uint64_t baseline = qel::MemHeldBytes();
    RecordProperty("requests", static_cast<int>(requests));
    int failed = 0;
    for (uint32_t n = 1; n <= requests + 1; ++n) {
        qel::MemFailAfterSet(n);
        uint16_t st = Create(tiff, side, client_);
        // Switched off before the checks, which call the engine themselves.
        qel::MemFailAfterSet(0);
        // kThumbFileError is left out on purpose: running short of memory must not be reported as
        // trouble with the side file.
        EXPECT_TRUE(st == kThumbOk || st == kThumbNoPage || st == kThumbReduceFailed)
            << "request " << n << ": " << std::hex << st;
        failed += st != kThumbOk;
        EXPECT_EQ(QelClientPageTotalGet(client_), 0) << "request " << n;
        EXPECT_EQ(qel::MemHeldBytes(), baseline) << "request " << n;
    }
    // Without this the sweep would also pass if no request had ever been made to fail.
    EXPECT_GT(failed, 0);
}

// The progress window: shown with the caller's window as owner (disabled
// meanwhile), the step texts of the work, and the owner enabled again.
TEST_F(ThumbnailTest, ProgressWindowFollowsThePages) {
    std::string tiff = WriteTiff("progress.tif", {kSmall, kLetter});
    std::string side = File("progress.thb");
    QWidget owner;
    owner.show();
    QStringList steps;
    // Noted at each text change, because the owner's state during the work can no longer be seen
    // once the window is gone.
    std::vector<bool> owner_enabled;
    int shown = 0;
    {
        CThumbnail worker(&owner, true);
        ASSERT_NE(worker.progress(), nullptr);
        // The dialog object exists from the worker's constructor on, so connecting before Create
        // catches the first text as well.
        QObject::connect(worker.progress(), &CProgressDlg::textChanged,
                         [&](int, const QString& text) {
                             steps << text;
                             owner_enabled.push_back(owner.isEnabled());
                             shown += worker.progress()->isVisible();
                         });
        ASSERT_EQ(worker.Create(tiff, side, client_), kThumbOk);
        // Two pages get 70 / 2 = 35 each and bring the bar to 90; the last step sets 100.
        EXPECT_EQ(worker.progress()->stagePos(), 100);
        EXPECT_EQ(worker.progress()->windowTitle(), "Create Thumbnail");
        QDir().mkpath(THUMB_SCREENSHOT_DIR);
        worker.progress()->grab().save(QStringLiteral(THUMB_SCREENSHOT_DIR) + "/progress.png");
    }
    // Two texts for loading, two for each of the two pages and one at the end make seven.
    EXPECT_EQ(
        steps,
        (QStringList{"Begin load Scrivix or Tiff format image...",
                     "Load Scrivix format image success", "Begin create No.1 Page's thumbnail",
                     "Create No.1 Page's thumbnail success", "Begin create No.2 Page's thumbnail",
                     "Create No.2 Page's thumbnail success", "Create image's thumbnail success"}));
    EXPECT_EQ(owner_enabled, std::vector<bool>(steps.size(), false));
    EXPECT_EQ(shown, steps.size());
    // Checked after the block, since the worker's destructor is what takes the window down.
    EXPECT_TRUE(owner.isEnabled());
}

// Damages the height in a good side file, so that the record is still found and only the decoding
// of its bitmap fails.
TEST_F(ThumbnailTest, NegativeBitmapSizeIsReportedOnce) {
    std::string tiff = WriteTiff("neg.tif", {kSmall});
    std::string side = File("neg.thb");
    ASSERT_EQ(Create(tiff, side, client_), kThumbOk);
    std::vector<uint8_t> b = testing::ReadBytes(side);
    // Offset 46 is 8 bytes of record header, 16 of page values and 22 into the BMP, where the
    // height starts. The bytes F2 FF FF FF, lowest first, are -14.
    b[46] = 0xF2;  // height -14
    b[47] = b[48] = b[49] = 0xFF;
    qel_test::WriteBytes(side, b);
    QStringList messages;
    ThumbMessageHandlerSet([&](const QString& text) { messages << text; });
    EXPECT_EQ(Load(side, 0, nullptr, nullptr), nullptr);
    // The handler outlives this test and refers to the local list, so it must be removed before
    // the list goes.
    ThumbMessageHandlerSet({});
    EXPECT_EQ(messages, QStringList{"DIB is too large"});
}

// Without a client thumb starts an engine of its own from velpa.ini's
// program folder, with its temporary files in $TMPDIR, and stops it again.
TEST(ThumbOwnEngine, StartsFromVelpaIniAndStopsAgain) {
    qel_test::EngineFolders folders;
    scrivix::testing::TempDir work;
    platform::testing::ScopedEnv env;
    // The variables point the search for velpa.ini and the temporary files into this test's
    // folders, and are set before any engine is started.
    env.Set("SCRIVIX_WINDIR", work.path().string());
    env.Set("TMPDIR", folders.TempDirPath());
    std::string tiff = work.file("p.tif");
    qel_test::WriteBytes(tiff, qel_test::BilevelTiff({kSmall}));
    std::string side = work.file("p.thb");
    // No velpa.ini: nothing is started.
    EXPECT_EQ(Create(tiff, side, nullptr), kThumbNoPage);
    // The start fails before the side file would be opened.
    EXPECT_FALSE(std::filesystem::exists(side));
    // Written only now, so the same call that failed above succeeds with nothing but the ini file
    // added.
    std::ofstream(work.file("velpa.ini"))
        << "[Scrivix Professional 4.0]\nBase Directory=" << folders.ProgramDir() << "\n";
    ASSERT_EQ(Create(tiff, side, nullptr), kThumbOk);
    EXPECT_EQ(Records(side).size(), 1u);
    // The engine is stopped: a client cannot be made, and the engine starts again.
    QelClient c = nullptr;
    // QelErrInit is the engine's answer when it is not running.
    EXPECT_EQ(QelClientCreate(&c), QelErrInit);
    // The engine must also have removed its temporary files.
    EXPECT_EQ(folders.TempEntries(), 0u);
    ASSERT_EQ(QelInit(folders.ProgramDir().c_str(), folders.TempDirPath().c_str()), 0);
    // An engine already running in the process is not thumb's to start.
    EXPECT_EQ(Create(tiff, side, nullptr), QelErrInit);
    // Success here shows that the refused call left the running engine alone instead of stopping
    // it.
    EXPECT_EQ(QelTerm(), 0);
}

}  // namespace
}  // namespace thumb
