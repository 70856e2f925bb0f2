// BMP, GIF and RTF picture writers: layouts, edge rows and size limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/bmp_writer.h"
#include "foundation/gif_writer.h"
#include "foundation/image_file_write.h"
#include "foundation/rtf_picture.h"
#include "foundation/writer_test_fixture.h"

namespace qel {
namespace {

using testing::FileBytes;
using testing::U16At;
using testing::U32At;

// Lets a test call a writer directly on an open slot, with its own rectangle, instead of going
// through ImageFileWrite. The checks inside are EXPECT and not ASSERT because a fatal gtest
// assertion can only be used in a function that returns void.
class PictureWriterTest : public testing::WriterTest {
  protected:
    // Runs a writer on a new file and answers its status.
    template <typename Write>
    Status WriteTo(const std::string& path, Write write) {
        FileSlot slot = 0;
        EXPECT_EQ(FileCreate(0, path.c_str(), &slot), kOk);
        Status st = write(slot);
        // The slot is closed whatever the writer answered, so a test may remove the file after a
        // refusal.
        EXPECT_EQ(FileClose(slot), kOk);
        return st;
    }
};

TEST_F(PictureWriterTest, BmpRowsArePaddedToFourBytesAndStoredBottomUp) {
    testpages::Page page = testpages::TextLike(1712, 60);
    ImageRecord* image = MakeImage(page);
    ASSERT_EQ(image->width, 1712);
    std::string path = dir_.file("a.bmp");
    ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, kWriteBmp), kOk);
    std::vector<uint8_t> b = FileBytes(path);
    // 1712 pixels are 214 bytes, padded to 216. The 62 bytes in front are the 14-byte file header,
    // the 40-byte info header and two 4-byte palette colours.
    ASSERT_EQ(b.size(), 62u + 216u * 60u);
    // The offsets read here are, in order, the file size, the start of the pixels, the width, the
    // height, the bits per pixel and the size of the pixel data.
    EXPECT_EQ(U32At(b, 2), b.size());
    EXPECT_EQ(U32At(b, 10), 62u);
    EXPECT_EQ(U32At(b, 18), 1712u);
    EXPECT_EQ(U32At(b, 22), 60u);
    EXPECT_EQ(U16At(b, 28), 1);
    EXPECT_EQ(U32At(b, 34), 216u * 60u);
    EXPECT_EQ(U32At(b, 54), 0x00FFFFFFu);  // colour 0 white
    EXPECT_EQ(U32At(b, 58), 0u);           // colour 1 black
    for (uint32_t y = 0; y < 60; ++y) {
        // Image row 0 is the last one in the file: y 0 gives 62 + 59 * 216 = 12806, and y 59 gives
        // 62.
        size_t at = 62 + size_t{59 - y} * 216;
        ASSERT_TRUE(std::equal(b.begin() + at, b.begin() + at + 214,
                               page.bits.begin() + size_t{y} * page.row_bytes))
            << y;
        // The two bytes that pad 214 to 216 must be zero.
        EXPECT_EQ(b[at + 214], 0);
        EXPECT_EQ(b[at + 215], 0);
    }
}

TEST_F(PictureWriterTest, BmpRectangleEndingOnTheFirstRowOfABand) {
    testpages::Page page = testpages::Noise(8192, 150, 30);
    ImageRecord* image = MakeImage(page);
    // The case rests on this band height: rows 0 to 61 fill the first band, so the inclusive
    // bottom 62 is the first row of the second band.
    ASSERT_EQ(image->rows_per_band, 62);
    const ImageRect rect{0, 0, 8191, 62};
    std::string path = dir_.file("band.bmp");
    ASSERT_EQ(WriteTo(path, [&](FileSlot s) { return BmpWrite(s, image, rect, 1); }), kOk);
    std::vector<uint8_t> b = FileBytes(path);
    ASSERT_EQ(b.size(), 62u + 1024u * 63u);
    // Rows are stored bottom-up, so the first 1024 bytes after the headers are image row 62, the
    // one row taken from the second band.
    EXPECT_TRUE(
        std::equal(b.begin() + 62, b.begin() + 62 + 1024, page.bits.begin() + 62 * page.row_bytes));
}

TEST_F(PictureWriterTest, RectanglesOutsideTheImageAreRefused) {
    ImageRecord* image = MakeImage(testpages::TextLike(640, 80));
    // One rectangle for each way to fail: right edge one past the image, bottom edge one past it,
    // a negative left, and left greater than right.
    const ImageRect bad[] = {{0, 0, 640, 79}, {0, 0, 639, 80}, {-1, 0, 10, 10}, {5, 5, 4, 10}};
    for (const ImageRect& r : bad) {
        std::string path = dir_.file("bad");
        EXPECT_EQ(WriteTo(path, [&](FileSlot s) { return BmpWrite(s, image, r, 1); }),
                  kImageBandRange);
        // WriteTo creates the file before the writer refuses, so it is removed before the path is
        // used again.
        std::remove(path.c_str());
        // The GIF writer reports the same bad rectangles with its own code, kGifFailed.
        EXPECT_EQ(WriteTo(path, [&](FileSlot s) { return GifWrite(s, image, r, 1); }), kGifFailed);
        std::remove(path.c_str());
        EXPECT_EQ(WriteTo(path, [&](FileSlot s) { return RtfPictureWrite(s, image, r, 0); }),
                  kImageBandRange);
        std::remove(path.c_str());
    }
}

// Parses the RTF picture: the size words and the rows as pixels.
struct RtfPicture {
    std::string head;
    testpages::Page page;
};

// Each byte is read as two hex digits, and each row must end in a line break. The checks report
// mismatches but do not stop the parse, so a caller still gets a page to compare.
RtfPicture ParseRtf(const std::string& text, uint32_t width, uint32_t height) {
    RtfPicture out;
    size_t rows_at = text.find("\r\n") + 2;
    out.head = text.substr(0, rows_at);
    out.page = testpages::Blank(width, height);
    size_t pos = rows_at;
    // Stored rows have an even number of bytes: 37 would be stored as 38, while 214 stays 214.
    const size_t stored = (out.page.row_bytes + 1) / 2 * 2;
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < stored; ++i) {
            // The bitmap has the opposite polarity to the test page, so the bits are flipped back:
            // FF becomes 0, which is white.
            uint8_t v =
                static_cast<uint8_t>(~std::strtoul(text.substr(pos, 2).c_str(), nullptr, 16));
            if (i < out.page.row_bytes) {
                out.page.bits[y * out.page.row_bytes + i] = v;
            } else {
                // The byte that evens out a row must be white as well, which is FF in the stored
                // polarity.
                EXPECT_EQ(text.substr(pos, 2), "FF");
            }
            pos += 2;
        }
        EXPECT_EQ(text.substr(pos, 2), "\r\n");
        pos += 2;
    }
    // After the last row only the closing of the picture and of the document may remain.
    EXPECT_EQ(text.substr(pos), "} \\par }");
    return out;
}

TEST_F(PictureWriterTest, RtfPictureRowsDecodeBackToThePixels) {
    testpages::Page page = testpages::TextLike(1712, 70);
    ImageRecord* image = MakeImage(page);
    std::string path = dir_.file("a.rtf");
    ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, kWriteRtfPicture), kOk);
    std::vector<uint8_t> b = FileBytes(path);
    RtfPicture pic = ParseRtf(std::string(b.begin(), b.end()), 1712, 70);
    EXPECT_EQ(pic.head,
              "{\\rtf1\\ansi {\\pict\\wbitmap0\\wbmbitspixel1\\wbmplanes1"
              "\\picw1712\\pich70\\wbmwidthbytes214\\picwgoal8216\\pichgoal334\r\n");
    EXPECT_EQ(testpages::FirstDifferentRow(pic.page, page), -1);
}

TEST_F(PictureWriterTest, RtfPictureSizeLimitAndTwips) {
    // The image is 4512 pixels wide, so both rectangles lie inside it and the refusal can only
    // come from the size limit. Right edge 4498 means 4499 pixels, which fit; 4499 means 4500,
    // which do not.
    ImageRecord* wide = MakeImage(testpages::Blank(4512, 40), 100);
    std::string path = dir_.file("w.rtf");
    const ImageRect fits{0, 0, 4498, 39};
    const ImageRect too_wide{0, 0, 4499, 39};
    EXPECT_EQ(WriteTo(path, [&](FileSlot s) { return RtfPictureWrite(s, wide, fits, 0); }), kOk);
    std::remove(path.c_str());
    EXPECT_EQ(WriteTo(path, [&](FileSlot s) { return RtfPictureWrite(s, wide, too_wide, 0); }),
              kImagePictureTooLarge);
    std::remove(path.c_str());

    // 300 pixels at 300 to the inch are one inch, or 1440 twips. They need 37.5 bytes, stored as
    // 38.
    ImageRecord* inch = MakeImage(testpages::Blank(304, 40), 300);
    const ImageRect one_inch{0, 0, 299, 39};
    ASSERT_EQ(WriteTo(path, [&](FileSlot s) { return RtfPictureWrite(s, inch, one_inch, 0); }),
              kOk);
    std::vector<uint8_t> b = FileBytes(path);
    std::string text(b.begin(), b.end());
    EXPECT_NE(text.find("\\picw300\\pich40\\wbmwidthbytes38\\picwgoal1440\\pichgoal191\r\n"),
              std::string::npos);
    // An all-white row is all "FF" in the bitmap.
    EXPECT_NE(text.find("\r\nFFFFFFFF"), std::string::npos);
}

TEST_F(PictureWriterTest, GifCodeStreamOfAnAllWhiteRow) {
    const uint8_t palette[6] = {0xFF, 0xFF, 0xFF, 0, 0, 0};
    const uint8_t row[2] = {0, 0};
    std::string path = dir_.file("w.gif");
    ASSERT_EQ(WriteTo(path,
                      [&](FileSlot s) {
                          // The calls have to run in this order, header, begin, rows, end, and the
                          // first failure skips the rest and becomes the writer's status.
                          Status st = GifHeaderWrite(s, 8, 1, palette, 1);
                          if (st == kOk) {
                              st = LzwBegin(s, 2);
                          }
                          if (st == kOk) {
                              st = LzwEncodeRow(s, row, 1);
                          }
                          return st == kOk ? LzwEnd(s) : st;
                      }),
              kOk);
    // The codes stand for 1, 2, 3 and 2 white pixels, 8 in all. Packed from the lowest bit up,
    // they give 84 6F 05. Around them stand the minimum code size 2, the block length 3, the empty
    // closing block and the trailer 3B.
    std::vector<uint8_t> b = FileBytes(path);
    // Codes clear 4, 0, 6, 7 in 3 bits, then 6 and the end code 5 in 4 bits.
    const std::vector<uint8_t> want_tail = {0x02, 0x03, 0x84, 0x6F, 0x05, 0x00, 0x3B};
    // The 13 bytes are the signature and screen descriptor, 6 are the two palette colours and 10
    // are the image descriptor.
    ASSERT_EQ(b.size(), 13u + 6u + 10u + want_tail.size());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
    // The top bit announces a global palette, and size bits of 0 mean two colours. The next byte
    // is the background colour index.
    EXPECT_EQ(b[10], 0x80);
    EXPECT_EQ(b[11], 1);
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 7, b.end()), want_tail);
    EXPECT_EQ(LzwStatsGet().max_code_size, 4);
}

TEST_F(PictureWriterTest, GifOfANoisyPageReachesTwelveBitsAndResetsTheTable) {
    ImageRecord* image = MakeImage(testpages::Noise(1024, 256, 50));
    // 262144 pixels of noise give far more strings than a 4096-code table can hold, so the encoder
    // has to start it over several times. The statistics are read straight after the write they
    // describe.
    std::string path = dir_.file("n.gif");
    ASSERT_EQ(ImageFileWrite(0, path.c_str(), image, kWriteGif), kOk);
    EXPECT_EQ(LzwStatsGet().max_code_size, kLzwMaxBits);
    EXPECT_GT(LzwStatsGet().resets, 2u);
    std::vector<uint8_t> b = FileBytes(path);
    EXPECT_EQ(b.back(), ';');
}

}  // namespace
}  // namespace qel
