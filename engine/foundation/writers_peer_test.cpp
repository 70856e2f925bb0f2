// What we write, read by other programs: libtiff's tools list and decode our
// TIFFs (single pages and the image store after puts, removals and reuse),
// ImageMagick reads our BMP and GIF files back pixel for pixel.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/gif_writer.h"
#include "foundation/image_file_write.h"
#include "foundation/image_store.h"
#include "foundation/tiff_writer.h"
#include "foundation/writer_test_fixture.h"
#include "support/run_program.h"

namespace qel {
namespace {

using scrivix::testing::RunProgram;

// Runs the outside tools on files in the fixture's temporary folder. The tool paths stay empty
// until REQUIRE_PEERS sets them, so a test must use it before calling the helpers.
class WritersPeerTest : public testing::WriterTest {
  protected:
    // tiffinfo and tiffdump read the file without a complaint; answers the
    // number of pages tiffinfo lists.
    int ListsCleanly(const std::string& path) {
        auto info = RunProgram({tiffinfo_, path});
        EXPECT_EQ(info.exit_code, 0) << info.err;
        // The libtiff tools can print a warning and still exit with 0, so the error stream is
        // checked as well.
        EXPECT_EQ(info.err, "") << path;
        auto dump = RunProgram({tiffdump_, path});
        EXPECT_EQ(dump.exit_code, 0) << dump.err;
        EXPECT_EQ(dump.err, "") << path;
        int pages = 0;
        for (size_t at = info.out.find("TIFF Directory"); at != std::string::npos;
             at = info.out.find("TIFF Directory", at + 1)) {
            ++pages;
        }
        return pages;
    }

    // Page n of a TIFF as libtiff decodes it (tiffcp -c none, then PBM).
    testpages::Page LibtiffPage(const std::string& path, int n) {
        std::string raw = dir_.file("raw" + std::to_string(n) + ".tif");
        // The form `path,n` picks one page, counted from 0. With `-c none` libtiff does the Group
        // 4 decoding, and the pixels can be copied out as they are.
        auto cp = RunProgram({tiffcp_, "-c", "none", path + "," + std::to_string(n), raw});
        EXPECT_EQ(cp.exit_code, 0) << cp.err;
        EXPECT_EQ(cp.err, "");
        // A file ParseRawTiff cannot take gives an empty page; FirstDifferentRow then sees
        // different sizes and answers 0, not -1, so the caller's check fails.
        testpages::Page page = testpages::ParseRawTiff(testing::FileBytes(raw));
        std::filesystem::remove(raw);
        return page;
    }

    std::string tiffinfo_;
    std::string tiffdump_;
    std::string tiffcp_;
    std::string convert_;
};

// Has to expand inside a test body, since it assigns the fixture's members from local names. The
// last line has no semicolon because the call supplies it.
#define REQUIRE_PEERS()                         \
    SCRIVIX_REQUIRE_PEER(tiffinfo, "tiffinfo"); \
    SCRIVIX_REQUIRE_PEER(tiffdump, "tiffdump"); \
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");     \
    SCRIVIX_REQUIRE_PEER(convert, "convert");   \
    tiffinfo_ = tiffinfo;                       \
    tiffdump_ = tiffdump;                       \
    tiffcp_ = tiffcp;                           \
    convert_ = convert

// Comparing with the source page through libtiff's decoder catches a mistake that our own encoder
// and decoder might share. The 8192-pixel page is split into three bands, so it also covers
// several strips.
TEST_F(WritersPeerTest, Group4PagesDecodePixelIdenticalWithLibtiff) {
    REQUIRE_PEERS();
    const testpages::Page pages[] = {testpages::TextLike(2560, 1100), testpages::Dense(8192, 150),
                                     testpages::Noise(1728, 200, 50)};
    for (size_t i = 0; i < std::size(pages); ++i) {
        ImageRecord* image = MakeImage(pages[i], 200);
        std::string path = dir_.file("page" + std::to_string(i) + ".tif");
        ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, kWriteTiffG4), kOk);
        EXPECT_EQ(ListsCleanly(path), 1);
        EXPECT_EQ(testpages::FirstDifferentRow(LibtiffPage(path, 0), pages[i]), -1) << i;
    }
}

// The tools read the file while the store is still open, so the puts and removals must already
// have left a complete TIFF on disk.
TEST_F(WritersPeerTest, ImageStoreAfterPutsRemovalsAndReuseIsAValidTiff) {
    REQUIRE_PEERS();
    ImageStore* store = nullptr;
    ASSERT_EQ(ImageStoreOpen(0, dir_.file("vq_image.tmp").c_str(), kCompressG4, kImageFileCreateNew,
                             &store),
              kOk);
    const testpages::Page a = testpages::TextLike(2560, 700, 1);
    const testpages::Page b = testpages::Dense(1728, 300);
    const testpages::Page c = testpages::Noise(640, 100, 30);
    const testpages::Page d = testpages::TextLike(1024, 200, 3);
    ImageRecord* ia = MakeImage(a);
    ImageRecord* ib = MakeImage(b);
    ImageRecord* ic = MakeImage(c);
    ImageRecord* id = MakeImage(d);
    ASSERT_EQ(ImageStorePut(ia, kCompressG4, store), kOk);
    ASSERT_EQ(ImageStorePut(ib, kCompressG4, store), kOk);
    const uint32_t c_start = store->write_pos;
    ASSERT_EQ(ImageStorePut(ic, kCompressG4, store), kOk);
    // Remove a middle page and the last one, then reuse the last one's space.
    ASSERT_EQ(ImageStorePageRemove(ib), kOk);
    // Now `c` is the last page, so its space is free again. The gap left by `b` is not reused: `d`
    // is expected at c_start, not earlier.
    ASSERT_EQ(ImageStorePageRemove(ic), kOk);
    ASSERT_EQ(ImageStorePut(id, kCompressG4, store), kOk);
    std::vector<uint8_t> bytes = testing::FileBytes(ImageStorePathGet(store));
    EXPECT_EQ(testing::U32At(bytes, id->ifd_offset + 2 + 12 * kTiffWriteEntries + 8), c_start);
    ASSERT_EQ(ImageStorePut(ic, kCompressG4, store), kOk);

    const std::string path = ImageStorePathGet(store);
    ASSERT_EQ(ListsCleanly(path), 3);
    // A put links its page at the end of the chain, so `c`, put again, comes after `d`.
    const testpages::Page* order[] = {&a, &d, &c};
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(testpages::FirstDifferentRow(LibtiffPage(path, n), *order[n]), -1) << n;
    }
    ASSERT_EQ(ImageStoreClose(store), kOk);
}

// One ImageMagick run reads every picture (it is slow to start).
TEST_F(WritersPeerTest, BmpAndGifReadBackPixelIdenticalInImageMagick) {
    REQUIRE_PEERS();
    struct Case {
        testpages::Page page;
        uint16_t code;
    };
    // A row of 1712 pixels is 214 bytes, which BMP pads to 216, so wrong padding would show. The
    // widths are multiples of 16 as MakeImage requires, and the loop below picks out the noise GIF
    // by its index 2.
    const Case cases[] = {
        {testpages::TextLike(1712, 200), kWriteBmp},
        {testpages::Noise(8192, 24, 40), kWriteBmp},
        // Noise makes the GIF codes reach 12 bits and the table reset.
        {testpages::Noise(512, 256, 50), kWriteGif},
        {testpages::TextLike(1024, 200), kWriteGif},
    };
    std::vector<std::string> argv = {convert_};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ImageRecord* image = MakeImage(cases[i].page);
        std::string path =
            dir_.file("p" + std::to_string(i) + (cases[i].code == kWriteBmp ? ".bmp" : ".gif"));
        ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, cases[i].code), kOk);
        // Proves that this picture really reaches the longest codes and several table resets;
        // without that the comparison in ImageMagick would not cover them. Read before the next
        // GIF is written.
        if (i == 2) {
            EXPECT_EQ(LzwStatsGet().max_code_size, kLzwMaxBits);
            EXPECT_GT(LzwStatsGet().resets, 2u);
        }
        argv.push_back(path);
    }
    // Sends the pictures to standard output one after another in argument order, so read[i]
    // belongs to cases[i].
    argv.push_back("pbm:-");
    auto pbm = RunProgram(argv);
    ASSERT_EQ(pbm.exit_code, 0) << pbm.err;
    std::vector<testpages::Page> read = testpages::ParsePbms(pbm.out);
    // ParsePbms stops at the first bad picture, so the list can be short; the assertion keeps the
    // loop from indexing past it.
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(testpages::FirstDifferentRow(read[i], cases[i].page), -1) << i;
    }
}

}  // namespace
}  // namespace qel
