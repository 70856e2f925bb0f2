/*
 * Checks what the image writers leave on disk. Some tests write a whole file through
 * ImageFileWrite, then follow header, IFD, strips and chain trailer through the raw bytes, or look
 * at what a refusal, a full disk or a failed allocation leaves behind. Others open a file or an
 * image store, write or remove pages in it and compare the open file's fields; there the bytes are
 * read after ImageFileFinish. Injected faults are switched off right after the write they are
 * meant for.
 */
#include "foundation/tiff_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/gif_writer.h"
#include "foundation/image_file_write.h"
#include "foundation/image_store.h"
#include "foundation/mem_state.h"
#include "foundation/writer_test_fixture.h"

namespace qel {
namespace {

using testing::FileBytes;
using testing::U16At;
using testing::U32At;

class TiffWriterTest : public testing::WriterTest {};

// The value field of a tag in the IFD at `ifd`, or 0xFFFFFFFF.
uint32_t TagValue(const std::vector<uint8_t>& b, uint32_t ifd, uint16_t tag,
                  uint32_t* count = nullptr) {
    // An IFD is a 16-bit entry count, then 12-byte entries: tag at 0, type at 2, count at 4, value
    // or offset at 8. An `ifd` past the end reads n and the tags as 0xFFFF, so the search still
    // ends without a match.
    uint16_t n = U16At(b, ifd);
    for (uint16_t i = 0; i < n; ++i) {
        size_t e = ifd + 2 + 12u * i;
        if (U16At(b, e) == tag) {
            if (count != nullptr) {
                *count = U32At(b, e + 4);
            }
            // Read as 32 bits whatever the entry's type, so a 16-bit value compares right only
            // while its two padding bytes are zero.
            return U32At(b, e + 8);
        }
    }
    return 0xFFFFFFFF;
}

// Counts every entry directly in the folder whatever its name, so a temporary file left behind
// shows up too.
size_t FilesIn(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                             std::filesystem::directory_iterator()));
}

// Walks the layout from front to back: header, strip, resolutions, IFD, trailer. One strip offset
// and one byte count fit their entries' own value fields, so no tables are needed.
TEST_F(TiffWriterTest, OneBandPageKeepsItsStripInTheIfd) {
    ImageRecord* image = MakeImage(testpages::TextLike(1728, 200), 200);
    ASSERT_NE(image, nullptr);
    std::string path = dir_.file("one.tif");
    ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, kWriteTiffG4), kOk);
    std::vector<uint8_t> b = FileBytes(path);
    ASSERT_GT(b.size(), 8u);
    EXPECT_EQ(b[0], 'I');
    EXPECT_EQ(U16At(b, 2), 42);
    uint32_t ifd = U32At(b, 4);
    // TIFF wants an IFD on a word boundary, and a compressed strip can end on an odd byte.
    EXPECT_EQ(ifd % 2, 0u);
    ASSERT_EQ(U16At(b, ifd), kTiffWriteEntries);
    // TIFF asks for ascending tag order. The loop indexes this table up to kTiffWriteEntries, so
    // the two must change together.
    const uint16_t tags[] = {254, 256, 257, 258, 259, 262, 266, 273,
                             277, 278, 279, 282, 283, 296, 297};
    for (int i = 0; i < kTiffWriteEntries; ++i) {
        EXPECT_EQ(U16At(b, ifd + 2 + 12 * i), tags[i]);
    }
    uint32_t count = 0;
    EXPECT_EQ(TagValue(b, ifd, 273, &count), 8u);
    EXPECT_EQ(count, 1u);
    uint32_t strip_bytes = TagValue(b, ifd, 279);
    EXPECT_GT(strip_bytes, 100u);
    EXPECT_LE(8 + strip_bytes, TagValue(b, ifd, 282));
    EXPECT_EQ(TagValue(b, ifd, 256), 1728u);
    EXPECT_EQ(TagValue(b, ifd, 259), 4u);
    EXPECT_EQ(TagValue(b, ifd, 296), 2u);
    // A resolution is two 32-bit numbers, too wide for the value field, so the entry holds an
    // offset: 200 / 1 means 200 dpi.
    uint32_t xres = TagValue(b, ifd, 282);
    EXPECT_EQ(U32At(b, xres), 200u);
    EXPECT_EQ(U32At(b, xres + 4), 1u);
    EXPECT_EQ(U32At(b, TagValue(b, ifd, 283)), 200u);
    // Chain trailer: next 0, previous 0, the page's data start 8.
    uint32_t next_field = ifd + 2 + 12 * kTiffWriteEntries;
    // With the fifteen tags above, the trailer starts 2 + 12 * 15 = 182 bytes past the IFD. Only
    // its first word is standard TIFF; the other two are the writer's own.
    EXPECT_EQ(U32At(b, next_field), 0u);
    EXPECT_EQ(U32At(b, next_field + 4), 0u);
    EXPECT_EQ(U32At(b, next_field + 8), 8u);
    EXPECT_EQ(b.size(), next_field + 12);
    EXPECT_EQ(FilesIn(dir_.path()), 1u);
}

// Three offsets and three byte counts do not fit their entries, so each becomes a table of 3 * 4 =
// 12 bytes: counts at offsets + 12, the x resolution at offsets + 24.
TEST_F(TiffWriterTest, ThreeBandPageWritesStripTablesBeforeTheResolutions) {
    ImageRecord* image = MakeImage(testpages::Dense(8192, 150));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->band_count, 3);
    std::string path = dir_.file("three.tif");
    ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, kWriteTiffG4), kOk);
    std::vector<uint8_t> b = FileBytes(path);
    uint32_t ifd = U32At(b, 4);
    uint32_t count = 0;
    uint32_t offsets = TagValue(b, ifd, 273, &count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(TagValue(b, ifd, 279, &count), offsets + 12);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(TagValue(b, ifd, 282), offsets + 24);
    EXPECT_EQ(TagValue(b, ifd, 278), image->rows_per_band);
    EXPECT_EQ(U32At(b, offsets), 8u);
    // Strips follow each other: offset + count = next offset.
    for (int i = 0; i < 2; ++i) {
        // No padding is allowed here, even after a strip of odd length.
        EXPECT_EQ(U32At(b, offsets + 4 * i) + U32At(b, offsets + 12 + 4 * i),
                  U32At(b, offsets + 4 * (i + 1)));
    }
}

// Some codes are refused, others answer kOk although nothing is written, so kOk alone does not
// tell a caller that a file exists.
TEST_F(TiffWriterTest, FormatCodesThatWriteNothingOrRefuse) {
    ImageRecord* image = MakeImage(testpages::TextLike(640, 100));
    ASSERT_NE(image, nullptr);
    struct Case {
        uint16_t code;
        Status want;
    };
    const Case cases[] = {{0, kImageNotBilevel},
                          {1, kImageNotBilevel},
                          {2, kImageNotBilevel},
                          {3, kImageNotBilevel},
                          {5, kImageNotBilevel},
                          {9, kImageNotBilevel},
                          {7, kOk},
                          {10, kOk},
                          {12, kOk},
                          {200, kOk}};
    for (const Case& c : cases) {
        std::string path = dir_.file("code" + std::to_string(c.code));
        EXPECT_EQ(ImageFileWrite(0, path.c_str(), image, c.code), c.want) << c.code;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.code;
    }
    EXPECT_EQ(FilesIn(dir_.path()), 0u);
}

TEST_F(TiffWriterTest, PictureOnAnExistingFileIsRefusedAndTheFileKept) {
    ImageRecord* image = MakeImage(testpages::TextLike(640, 100));
    std::string path = dir_.file("taken.bmp");
    // The unnamed stream is destroyed when the statement ends, so its four bytes are written
    // before ImageFileWrite looks at the path.
    std::ofstream(path) << "keep";
    EXPECT_EQ(ImageFileWrite(0, path.c_str(), image, kWriteBmp), kFileExistsAlready);
    EXPECT_EQ(FileBytes(path).size(), 4u);
}

// The TIFF write gets past an existing 12-byte file and must leave it whole when it fails; the
// other formats start on free paths and must leave nothing there.
TEST_F(TiffWriterTest, DiskFullLeavesNoFileAndKeepsTheEarlierOne) {
    ImageRecord* image = MakeImage(testpages::Dense(2560, 400));
    ASSERT_NE(image, nullptr);
    std::string tiff = dir_.file("page.tif");
    std::ofstream(tiff) << "earlier page";
    for (uint16_t code : {kWriteTiffG4, kWriteBmp, kWriteGif, kWriteRtfPicture}) {
        std::string path = code == kWriteTiffG4 ? tiff : dir_.file("p" + std::to_string(code));
        // The page has to be big enough for every format to run into the fault; its pixels alone
        // take 320 * 400 = 128,000 bytes uncompressed.
        FileFaultDiskFullSet(3000);
        Status st = ImageFileWrite(0, path.c_str(), image, code);
        FileFaultClear();
        if (code == kWriteGif) {
            EXPECT_EQ(st, kGifFailed) << code;
        } else {
            EXPECT_EQ(st, kFileDiskFull) << code;
        }
        if (code == kWriteTiffG4) {
            EXPECT_EQ(FileBytes(tiff).size(), 12u);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << code;
        }
    }
    EXPECT_EQ(FilesIn(dir_.path()), 1u);
}

// Moves the failure point on by one each round until the write succeeds. The bound of 200 ends the
// loop if it never does, and the kOk check then fails.
TEST_F(TiffWriterTest, EveryFailedAllocationLeavesNoFile) {
    testpages::Page page = testpages::TextLike(1024, 300);
    ImageRecord* image = MakeImage(page);
    std::string path = dir_.file("mem.tif");
    Status st = kMemOutOfMemory;
    uint32_t n = 1;
    for (; st != kOk && n < 200; ++n) {
        MemFailAfterSet(n);
        st = ImageFileWrite(0, path.c_str(), image, kWriteTiffG4);
        MemFailAfterSet(0);
        if (st != kOk) {
            EXPECT_EQ(st, kMemOutOfMemory) << n;
            EXPECT_EQ(FilesIn(dir_.path()), 0u) << n;
        }
    }
    EXPECT_EQ(st, kOk);
    // The loop adds one more after the successful round: success at n = 1 would leave n = 2, so a
    // larger n proves that at least one round failed.
    EXPECT_GT(n, 2u);
    EXPECT_EQ(FilesIn(dir_.path()), 1u);
}

// The pixels go into the store and are then released, so each write has to load them from there
// and hand the image back with the same store, the same IFD and no pixels.
TEST_F(TiffWriterTest, WritingKeepsTheImageBackingAndGivesBackLoadedPixels) {
    ImageStore* store = nullptr;
    ASSERT_EQ(ImageStoreOpen(0, dir_.file("vq_image.tmp").c_str(), kCompressG4, kImageFileCreateNew,
                             &store),
              kOk);
    testpages::Page page = testpages::Dense(1024, 200);
    ImageRecord* image = MakeImage(page);
    ASSERT_EQ(ImageStorePut(image, kCompressG4, store), kOk);
    const uint32_t ifd = image->ifd_offset;
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    for (uint16_t code : {kWriteTiffG4, kWriteBmp}) {
        std::string path = dir_.file("out" + std::to_string(code));
        ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, code), kOk);
        EXPECT_EQ(image->backing_file, store);
        EXPECT_EQ(image->ifd_offset, ifd);
        EXPECT_NE(image->backing_flags & kBackingOpenFile, 0);
        // The image held no pixels before the write and holds none after it.
        EXPECT_EQ(image->state_flags & kImageHoldsPixels, 0);
    }
    // Locking the bands needs the pixels once more, which shows that the backing still works. The
    // store may be closed only after this.
    EXPECT_EQ(testpages::FirstDifferentRow(PageOf(image), page), -1);
    ASSERT_EQ(ImageStoreClose(store), kOk);
}

TEST_F(TiffWriterTest, ChainLinksPagesAndGivesBackTheSpaceOfTheLastOne) {
    ImageFile* file = nullptr;
    std::string path = dir_.file("chain.tif");
    ASSERT_EQ(ImageFileCreate(path.c_str(), kCompressG4, kImageFileCreateNew, &file), kOk);
    ImageRecord* a = MakeImage(testpages::TextLike(640, 80));
    ImageRecord* b = MakeImage(testpages::Dense(640, 80));
    uint32_t ifd_a = 0;
    uint32_t ifd_b = 0;
    ASSERT_EQ(ImageStorePageWrite(a, kCompressG4, file, &ifd_a), kOk);
    // Removing the second page has to bring the write position back to this value.
    const uint32_t b_start = file->write_pos;
    ASSERT_EQ(ImageStorePageWrite(b, kCompressG4, file, &ifd_b), kOk);
    uint32_t prev = 0;
    ASSERT_EQ(TiffPrevIfdGet(file, ifd_b, &prev), kOk);
    EXPECT_EQ(prev, ifd_a);
    EXPECT_EQ(file->first_ifd, ifd_a);
    EXPECT_EQ(file->last_ifd, ifd_b);

    // Removing the page written last gives its space to the next page.
    ASSERT_EQ(TiffIfdUnlink(file, ifd_b), kOk);
    EXPECT_EQ(file->write_pos, b_start);
    EXPECT_EQ(file->last_ifd, ifd_a);
    uint32_t ifd_c = 0;
    ASSERT_EQ(ImageStorePageWrite(b, kCompressG4, file, &ifd_c), kOk);
    // The same image written at the same position takes the same room, so its IFD lands on the old
    // offset.
    EXPECT_EQ(ifd_c, ifd_b);

    // Removing the first of two pages makes the second the first.
    ASSERT_EQ(TiffIfdUnlink(file, ifd_a), kOk);
    EXPECT_EQ(file->first_ifd, ifd_c);
    ASSERT_EQ(TiffPrevIfdGet(file, ifd_c, &prev), kOk);
    EXPECT_EQ(prev, 0u);
    // A page taken out before is not taken out again (the chain stays).
    EXPECT_EQ(TiffIfdUnlink(file, ifd_a), kImageBadFile);
    EXPECT_EQ(file->first_ifd, ifd_c);
    ASSERT_EQ(ImageFileFinish(file), kOk);
    std::vector<uint8_t> bytes = FileBytes(path);
    EXPECT_EQ(U32At(bytes, 4), ifd_c);
    EXPECT_EQ(U32At(bytes, ifd_c + 2 + 12 * kTiffWriteEntries), 0u);
}

// Zero offsets stand for an empty chain. The file stays usable: the next page starts right after
// the header and becomes the first again.
TEST_F(TiffWriterTest, RemovingTheOnlyPageEmptiesTheFile) {
    ImageFile* file = nullptr;
    std::string path = dir_.file("only.tif");
    ASSERT_EQ(ImageFileCreate(path.c_str(), kCompressG4, kImageFileCreateNew, &file), kOk);
    ImageRecord* a = MakeImage(testpages::TextLike(640, 80));
    uint32_t ifd = 0;
    ASSERT_EQ(ImageStorePageWrite(a, kCompressG4, file, &ifd), kOk);
    ASSERT_EQ(TiffIfdUnlink(file, ifd), kOk);
    EXPECT_EQ(file->first_ifd, 0u);
    EXPECT_EQ(file->last_ifd, 0u);
    EXPECT_EQ(file->write_pos, kTiffHeaderBytes);
    ASSERT_EQ(ImageStorePageWrite(a, kCompressG4, file, &ifd), kOk);
    ASSERT_EQ(ImageFileFinish(file), kOk);
    EXPECT_EQ(U32At(FileBytes(path), 4), ifd);
}

// Appending also changes the old last page: its next field, already on disk, receives the new IFD,
// while the new page's previous field points back to it.
TEST_F(TiffWriterTest, AppendModeAddsPagesAfterTheLastOne) {
    ImageRecord* a = MakeImage(testpages::TextLike(640, 80));
    std::string path = dir_.file("append.tif");
    ASSERT_EQ(ImageFileWrite(0, path.c_str(), a, kWriteTiffG4), kOk);
    ImageFile* file = nullptr;
    ASSERT_EQ(ImageFileCreate(path.c_str(), kCompressG4, kImageFileOpenAppend, &file), kOk);
    EXPECT_EQ(file->page_count, 1);
    const uint32_t first = file->first_ifd;
    uint32_t ifd = 0;
    ASSERT_EQ(ImageStorePageWrite(a, kCompressG4, file, &ifd), kOk);
    ASSERT_EQ(ImageFileFinish(file), kOk);
    std::vector<uint8_t> bytes = FileBytes(path);
    EXPECT_EQ(U32At(bytes, first + 2 + 12 * kTiffWriteEntries), ifd);
    EXPECT_EQ(U32At(bytes, ifd + 2 + 12 * kTiffWriteEntries + 4), first);

    EXPECT_EQ(ImageFileCreate(dir_.file("missing").c_str(), 4, kImageFileOpenAppend, &file),
              kFileBadMode);
    std::string text = dir_.file("text");
    std::ofstream(text) << "not an image at all";
    EXPECT_EQ(ImageFileCreate(text.c_str(), 4, kImageFileOpenAppend, &file), kImageBadFile);
    // This file exists, so the code comes from the mode value, not from a missing file as above.
    EXPECT_EQ(ImageFileCreate(text.c_str(), 4, 1, &file), kFileBadMode);
}

}  // namespace
}  // namespace qel
