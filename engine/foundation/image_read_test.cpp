// Reading pages from hand-made files: the containers' header rules, the strip
// decoders on small coded rows, page reading and band reloads, and every kind
// of damaged input answering a clear code with the caller's image unchanged.
#include "foundation/image_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/g4_encode.h"
#include "foundation/image_file.h"
#include "foundation/image_test_support.h"
#include "foundation/strip_decode.h"
#include "foundation/t4_decode.h"
#include "foundation/t4_tables.h"
#include "foundation/tiff_reader.h"

namespace qel {
namespace {

using testing::BilevelIfd;
using testing::BuildTiff;
using testing::ImageTest;
using testing::Page;
using testing::TempDir;
using testing::TestIfd;

// Modified Huffman coding of rows, for hand-made strips.
class BitWriter {
  public:
    void Code(const char* bits) {
        for (const char* p = bits; *p; ++p) {
            Bit(*p == '1');
        }
    }
    void Bit(bool one) {
        if (n_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (one) {
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (n_ % 8));
        }
        ++n_;
    }
    void Align() { n_ = (n_ + 7) / 8 * 8; }
    void Run(int color, int run) {
        while (run >= 2560) {
            Code(T4CodeString(color, kT4ExtendedFirst + 12));
            run -= 2560;
        }
        if (run >= 64) {
            int m = run / 64;
            Code(T4CodeString(color, m <= 27 ? kT4MakeupFirst + m - 1 : kT4ExtendedFirst + m - 28));
            run -= m * 64;
        }
        Code(T4CodeString(color, run));
    }
    void Row(const Page& p, int y) {
        int x = 0;
        int color = 0;
        while (x < p.width || (x == 0 && color == 0)) {
            int run = 0;
            while (x + run < p.width && p.Get(x + run, y) == (color == 1)) {
                ++run;
            }
            Run(color, run);
            x += run;
            color ^= 1;
            if (x >= p.width) {
                break;
            }
        }
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t n_ = 0;
};

std::vector<uint8_t> MhStrip(const Page& p) {
    BitWriter w;
    for (int y = 0; y < p.height; ++y) {
        w.Row(p, y);
        w.Align();
    }
    return w.bytes();
}

std::vector<uint8_t> G3Strip(const Page& p, bool eol, int fill_to_byte) {
    BitWriter w;
    for (int y = 0; y < p.height; ++y) {
        if (eol) {
            if (fill_to_byte) {
                while ((w.bytes().size() * 8) % 8 != 4 && false) {
                }
                w.Code("0000");
            }
            w.Code("000000000001");
        }
        w.Row(p, y);
    }
    return w.bytes();
}

class ReadTest : public ImageTest {
  protected:
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "page.tif") {
        std::string path = dir_.file(name);
        testing::WriteFile(path, bytes);
        return path;
    }
    ImageRecord* Fresh() {
        ImageRecord* image = nullptr;
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
        return image;
    }
    Status Read(const std::vector<uint8_t>& bytes, ImageRecord* image, uint16_t page = 0) {
        return ImageFileReadPage(0, Write(bytes).c_str(), image, page);
    }
    TempDir dir_;
};

TEST_F(ReadTest, UncompressedPageInBothByteOrders) {
    Page p = testing::DrawPage(301, 150, 1);
    for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
        ImageRecord* image = Fresh();
        auto file = BuildTiff(order, {BilevelIfd(301, 150, 1, testing::RawStrips(p, 40), 40)});
        ASSERT_EQ(Read(file, image), kOk);
        testing::ExpectImageEquals(image, p);
        EXPECT_EQ(image->x_dpi, 300);
        EXPECT_NE(image->state_flags & kImageFileBacked, 0);
    }
}

// A black-is-zero page holds the negative's bits in every compression and
// reads as the page; a Group 3 page that ends early leaves its last rows white
// either way.
TEST_F(ReadTest, PhotometricOneInvertsEveryCompression) {
    Page p = testing::DrawPage(100, 40, 2);
    Page inverted = p;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.stride(); ++x) {
            inverted.bits[y * p.stride() + x] = static_cast<uint8_t>(~p.bits[y * p.stride() + x]);
        }
        inverted.bits[y * p.stride() + p.stride() - 1] &= 0xF0;  // 100 pixels: 4 of the byte
    }
    std::vector<uint8_t> g4;
    G4EncodeRows(inverted.bits.data(), 40, inverted.stride(), 100, g4);
    struct Case {
        const char* name;
        uint16_t compression;
        std::vector<uint8_t> strip;
    };
    const Case cases[] = {{"none", 1, testing::RawStrips(inverted, 40)[0]},
                          {"modified Huffman", 2, MhStrip(inverted)},
                          {"Group 3", 3, G3Strip(inverted, true, true)},
                          {"Group 4", 4, g4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint16_t photometric : {0, 1}) {
            TestIfd ifd = BilevelIfd(100, 40, c.compression, {c.strip}, 40);
            testing::FindTag(ifd, 262)->values = {photometric};
            ImageRecord* image = Fresh();
            ASSERT_EQ(Read(BuildTiff(ByteOrder::kBig, {ifd}), image), kOk);
            testing::ExpectImageEquals(image, photometric == 1 ? p : inverted);
            // A dropped band decodes again the same.
            ASSERT_EQ(ImagePixelsRelease(image), kOk);
            testing::ExpectImageEquals(image, photometric == 1 ? p : inverted);
            ImageDestroy(image);
        }
    }
    Page first = inverted;
    first.height = 20;
    std::vector<uint8_t> data = G3Strip(first, true, false);
    BitWriter tail;
    for (int i = 0; i < 6; ++i) {
        tail.Code("000000000001");
    }
    data.insert(data.end(), tail.bytes().begin(), tail.bytes().end());
    TestIfd ended = BilevelIfd(100, 40, 3, {data}, 40);
    testing::FindTag(ended, 262)->values = {1};
    Page top = p;
    std::fill(top.bits.begin() + 20 * top.stride(), top.bits.end(), 0);
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle, {ended}), image), kOk);
    testing::ExpectImageEquals(image, top);
    ImageDestroy(image);
}

TEST_F(ReadTest, ModifiedHuffmanAndGroup3RowsDecode) {
    Page p = testing::DrawPage(2700, 60, 3);  // runs past 2560 on white rows
    for (int y = 50; y < 52; ++y) {
        for (int x = 0; x < 2700; ++x) {
            p.Set(x, y);
        }
    }
    ImageRecord* image = Fresh();
    ASSERT_EQ(
        Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(2700, 60, 2, {MhStrip(p)}, 60)}), image),
        kOk);
    testing::ExpectImageEquals(image, p);
    for (bool eol : {false, true}) {
        ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle,
                                 {BilevelIfd(2700, 60, 3, {G3Strip(p, eol, eol)}, 60)}),
                       image),
                  kOk);
        testing::ExpectImageEquals(image, p);
    }
}

TEST_F(ReadTest, Group3EndOfPageLeavesTheRestWhite) {
    Page p = testing::DrawPage(200, 40, 4);
    Page top = p;
    std::fill(top.bits.begin() + 20 * top.stride(), top.bits.end(), 0);
    Page first = p;
    first.height = 20;
    std::vector<uint8_t> strip = G3Strip(first, true, false);
    BitWriter rtc;
    rtc.bytes() = strip;
    ImageRecord* image = Fresh();
    std::vector<uint8_t> data = strip;
    // Six end-of-line codes after row 19, packed after the coded rows.
    BitWriter tail;
    for (int i = 0; i < 6; ++i) {
        tail.Code("000000000001");
    }
    data.insert(data.end(), tail.bytes().begin(), tail.bytes().end());
    ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(200, 40, 3, {data}, 40)}), image),
              kOk);
    testing::ExpectImageEquals(image, top);
}

TEST_F(ReadTest, FillOrderTwoReadsTheReversedBytes) {
    Page p = testing::DrawPage(120, 50, 5);
    std::vector<uint8_t> strip = MhStrip(p);
    const uint8_t* rev = T4Tables().reverse;
    for (uint8_t& b : strip) {
        b = rev[b];
    }
    TestIfd ifd = BilevelIfd(120, 50, 2, {strip}, 50);
    ifd.tags.insert(ifd.tags.begin() + 5, {266, 3, {2}});
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle, {ifd}), image), kOk);
    testing::ExpectImageEquals(image, p);
}

TEST_F(ReadTest, ModifiedHuffmanRowPastTheWidthIsBadData) {
    BitWriter w;
    w.Run(0, 50);
    w.Run(1, 60);  // 110 pixels on a 100-pixel row
    w.Align();
    ImageRecord* image = Fresh();
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(100, 40, 2, {w.bytes()}, 40)}), image),
              kImageBadFile);
}

TEST_F(ReadTest, PackBitsRowsAndRunsPastTheRow) {
    Page p = testing::BlankPage(40, 40);
    std::vector<uint8_t> strip;
    for (int y = 0; y < 40; ++y) {
        // -128 is a no-op; 2 literal bytes; a run of 3 bytes 0xF0.
        strip.insert(strip.end(), {0x80, 0x01, static_cast<uint8_t>(y), 0x0F, 0xFE, 0xF0});
        p.bits[y * 5] = static_cast<uint8_t>(y);
        p.bits[y * 5 + 1] = 0x0F;
        p.bits[y * 5 + 2] = p.bits[y * 5 + 3] = p.bits[y * 5 + 4] = 0xF0;
    }
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(40, 40, 32773, {strip}, 40)}), image),
              kOk);
    testing::ExpectImageEquals(image, p);
    std::vector<uint8_t> bad(40 * 2, 0);
    for (int y = 0; y < 40; ++y) {
        bad[y * 2] = 0xFB;  // -5: six bytes for a five-byte row
        bad[y * 2 + 1] = 0xFF;
    }
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(40, 40, 32773, {bad}, 40)}), image),
              kImageBadFile);
    testing::ExpectImageEquals(image, p);
}

TEST_F(ReadTest, SeveralStripsAndMissingRowsPerStrip) {
    Page p = testing::DrawPage(64, 33, 6);
    ImageRecord* image = Fresh();
    ASSERT_EQ(
        Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(64, 33, 1, testing::RawStrips(p, 5), 5)}),
             image),
        kOk);
    testing::ExpectImageEquals(image, p);
    // Without RowsPerStrip: one row per strip when the counts agree.
    TestIfd one_per_row = BilevelIfd(64, 33, 1, testing::RawStrips(p, 1), 1);
    std::erase_if(one_per_row.tags, [](const testing::TestTag& t) { return t.tag == 278; });
    ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle, {one_per_row}), image), kOk);
    testing::ExpectImageEquals(image, p);
    TestIfd two = BilevelIfd(64, 33, 1, testing::RawStrips(p, 17), 17);
    std::erase_if(two.tags, [](const testing::TestTag& t) { return t.tag == 278; });
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {two}), image), kImageBadFile);
}

TEST_F(ReadTest, ResolutionFallbacks) {
    struct Case {
        int width, height;
        uint32_t xnum, ynum, yden;
        uint16_t xdpi, ydpi;
    } cases[] = {
        {2550, 660, 72, 0, 1, 300, 100},
        {2550, 2200, 300, 0, 1, 300, 200},
        {1700, 2200, 200, 200, 0, 200, 200},
        {1700, 2200, 40000, 600, 1, 200, 600},
    };
    for (const Case& c : cases) {
        Page p = testing::BlankPage(c.width, c.height);
        TestIfd ifd = BilevelIfd(c.width, c.height, 1, testing::RawStrips(p, c.height), c.height);
        testing::FindTag(ifd, 282)->values = {c.xnum, 1};
        testing::FindTag(ifd, 283)->values = {c.ynum, c.yden};
        std::string path = Write(BuildTiff(ByteOrder::kLittle, {ifd}));
        ImageFile* file = nullptr;
        ASSERT_EQ(ImageFileOpen(path.c_str(), &file, 0), kOk);
        ASSERT_EQ(ImageFileIfdRead(file), kOk);
        EXPECT_EQ(file->strip->x_dpi, c.xdpi) << c.xnum;
        EXPECT_EQ(file->strip->y_dpi, c.ydpi) << c.ynum;
        ImageFilePageEnd(file);
        ImageFileClose(file);
    }
}

TEST_F(ReadTest, FaxResolutionPageDoublesItsRows) {
    // 1200 file rows of 1728 pixels: four full 300-row image bands per 600 rows.
    Page p = testing::DrawPage(1728, 1200, 7);
    TestIfd ifd = BilevelIfd(1728, 1200, 2, {MhStrip(p)}, 1200, 200);
    testing::FindTag(ifd, 283)->values = {98, 1};
    testing::FindTag(ifd, 282)->values = {204, 1};
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle, {ifd}), image), kOk);
    EXPECT_EQ(image->y_dpi, 196);
    EXPECT_EQ(image->band_count, 8);
    testing::ExpectImageEquals(image, p, 2);
    // Dropped bands reload doubled from the source file.
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    testing::ExpectImageEquals(image, p, 2);
}

TEST_F(ReadTest, DroppedBandsReloadFromTheFileOnlyWhileItMatches) {
    Page p = testing::DrawPage(1728, 900, 8);
    std::string path =
        Write(BuildTiff(ByteOrder::kLittle, {BilevelIfd(1728, 900, 2, {MhStrip(p)}, 900)}));
    ImageRecord* image = Fresh();
    ASSERT_EQ(ImageFileReadPage(0, path.c_str(), image, 0), kOk);
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    EXPECT_EQ(image->bands[0]->slot, 0);
    // Band 1 alone, after band 2 was loaded: its own rows come back.
    ASSERT_EQ(ImageBandLock(image, 2), kOk);
    ASSERT_EQ(ImageBandLock(image, 1), kOk);
    ImageSourceFinish(image);
    EXPECT_EQ(0, std::memcmp(image->bands[1]->data, p.Row(300), 216));
    ImageBandUnlock(image, 1);
    ImageBandUnlock(image, 2);
    testing::ExpectImageEquals(image, p);
    // The file is replaced by a page of another size: the reload refuses it.
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    Page other = testing::DrawPage(800, 900, 9);
    testing::WriteFile(
        path, BuildTiff(ByteOrder::kLittle, {BilevelIfd(800, 900, 2, {MhStrip(other)}, 900)}));
    EXPECT_EQ(ImageBandLock(image, 0), kImageBadFile);
    EXPECT_EQ(image->bands[0]->slot, 0);
    EXPECT_EQ(image->bands[0]->lock_count, 0);
    EXPECT_EQ(image->backing_file, nullptr);
}

TEST_F(ReadTest, PagesOfAMultiPageFile) {
    Page a = testing::DrawPage(64, 40, 10);
    Page b = testing::DrawPage(96, 50, 11);
    auto file = BuildTiff(ByteOrder::kBig, {BilevelIfd(64, 40, 1, testing::RawStrips(a, 40), 40),
                                            BilevelIfd(96, 50, 2, {MhStrip(b)}, 50)});
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(file, image, 1), kOk);
    testing::ExpectImageEquals(image, b);
    EXPECT_EQ(image->page_index, 1);
    ASSERT_EQ(Read(file, image, 0), kOk);
    testing::ExpectImageEquals(image, a);
    EXPECT_EQ(Read(file, image, 2), kQelNoSuchPage);
    testing::ExpectImageEquals(image, a);
}

std::vector<uint8_t> PcxFile(const Page& p, uint16_t line_bytes, uint16_t hdpi, uint16_t vdpi) {
    ByteWriter w(ByteOrder::kLittle);
    w.U8(10);
    w.U8(5);
    w.U8(1);
    w.U8(1);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(p.width - 1));
    w.U16(static_cast<uint16_t>(p.height - 1));
    w.U16(hdpi);
    w.U16(vdpi);
    w.Fill(0, 48);
    w.U8(0);
    w.U8(1);
    w.U16(line_bytes);
    w.Fill(0, 128 - 68);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < line_bytes; ++x) {
            uint8_t v = x < p.stride() ? static_cast<uint8_t>(~p.Row(y)[x]) : 0xFF;
            if (x == p.stride() - 1 && p.width % 8) {
                v = static_cast<uint8_t>(v | (0xFF >> (p.width % 8)));
            }
            if (v >= 0xC0) {
                w.U8(0xC1);
            }
            w.U8(v);
        }
    }
    return w.bytes();
}

TEST_F(ReadTest, PcxKeepsTheRowBytesOfTheWidth) {
    Page p = testing::DrawPage(1700, 40, 12);
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(PcxFile(p, 214, 300, 300), image), kOk);
    testing::ExpectImageEquals(image, p);
    EXPECT_EQ(image->x_dpi, 300);
    EXPECT_EQ(Read(PcxFile(p, 212, 300, 300), image), kImageBadFile);  // shorter than the width
    EXPECT_EQ(Read(PcxFile(p, 214, 300, 300), image, 1), kQelNoSuchPage);
    std::string path = Write(PcxFile(testing::BlankPage(64, 40), 8, 300, 100));
    ImageFile* file = nullptr;
    ASSERT_EQ(ImageFileOpen(path.c_str(), &file, 0), kOk);
    ASSERT_EQ(ImageFileIfdRead(file), kOk);
    EXPECT_EQ(file->strip->x_dpi, 300);
    EXPECT_EQ(file->strip->y_dpi, 100);
    ImageFileClose(file);
}

std::vector<uint8_t> BmpFile(const Page& p, bool zero_is_black, bool top_down) {
    uint32_t row = (p.width + 31) / 32 * 4;
    ByteWriter w(ByteOrder::kLittle);
    w.Bytes("BM", 2);
    w.U32(62 + row * p.height);
    w.U32(0);
    w.U32(62);
    w.U32(40);
    w.S32(p.width);
    w.S32(top_down ? -p.height : p.height);
    w.U16(1);
    w.U16(1);
    w.U32(0);
    w.U32(row * p.height);
    w.U32(2835);
    w.U32(2835);
    w.U32(2);
    w.U32(0);
    uint8_t black[4] = {0, 0, 0, 0};
    uint8_t white[4] = {255, 255, 255, 0};
    w.Bytes(zero_is_black ? black : white, 4);
    w.Bytes(zero_is_black ? white : black, 4);
    for (int i = 0; i < p.height; ++i) {
        int y = top_down ? i : p.height - 1 - i;
        for (uint32_t x = 0; x < row; ++x) {
            uint8_t v = x < static_cast<uint32_t>(p.stride()) ? p.Row(y)[x] : 0;
            w.U8(zero_is_black ? static_cast<uint8_t>(~v) : v);
        }
    }
    return w.bytes();
}

TEST_F(ReadTest, BmpRowsInEitherOrderAndPalette) {
    Page p = testing::DrawPage(77, 45, 13);
    ImageRecord* image = Fresh();
    for (bool black0 : {false, true}) {
        for (bool top_down : {false, true}) {
            ASSERT_EQ(Read(BmpFile(p, black0, top_down), image), kOk);
            testing::ExpectImageEquals(image, p);
            EXPECT_EQ(image->x_dpi, 300);
        }
    }
    auto truncated = BmpFile(p, true, false);
    truncated.resize(truncated.size() - 10);
    EXPECT_EQ(Read(truncated, image), kImageBadFile);
    testing::ExpectImageEquals(image, p);
}

TEST_F(ReadTest, TooSmallAndTooWidePages) {
    ImageRecord* image = Fresh();
    Page tiny = testing::BlankPage(1, 1);
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(1, 1, 1, {{0}}, 1)}), image),
              kImageTooSmall);
    Page wide = testing::BlankPage(40000, 2);
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle,
                             {BilevelIfd(40000, 2, 1, testing::RawStrips(wide, 2), 2)}),
                   image),
              kQelBadWidth);
    EXPECT_EQ(image->band_count, 0);
}

// Damaged files: each answers its code and leaves the image it was read into
// as it was.
TEST_F(ReadTest, DamagedTiffsAnswerACodeAndLeaveTheImage) {
    Page p = testing::DrawPage(64, 40, 14);
    ImageRecord* image = Fresh();
    ASSERT_EQ(
        Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(64, 40, 1, testing::RawStrips(p, 40), 40)}),
             image),
        kOk);
    auto base = [&p]() { return BilevelIfd(64, 40, 1, testing::RawStrips(p, 40), 40); };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Status want;
    };
    std::vector<Case> cases;
    {
        TestIfd t = base();
        testing::FindTag(t, 278)->values = {0};
        cases.push_back({"rows per strip 0", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        TestIfd t = base();
        testing::FindTag(t, 273)->values = {100000};
        cases.push_back({"strip past the end", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        TestIfd t = base();
        testing::FindTag(t, 279)->values = {0xFFFFFFF0u};
        cases.push_back({"count past the end", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        TestIfd t = base();
        testing::FindTag(t, 257)->values = {65536 + 40};
        cases.push_back(
            {"height above 16 bits", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        TestIfd t = base();
        testing::FindTag(t, 256)->values = {65536 + 64};
        cases.push_back({"width above 16 bits", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        TestIfd t = base();
        testing::FindTag(t, 258)->values = {8};
        cases.push_back({"8 bits", BuildTiff(ByteOrder::kLittle, {t}), kImageNotBilevel});
    }
    {
        TestIfd t = base();
        testing::FindTag(t, 259)->values = {5};
        cases.push_back({"LZW", BuildTiff(ByteOrder::kLittle, {t}), kImageBadCompression});
    }
    {
        TestIfd t = base();
        testing::FindTag(t, 279)->count_override = 2;
        cases.push_back({"count mismatch", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        TestIfd t = base();
        std::erase_if(t.tags, [](const testing::TestTag& x) { return x.tag == 273; });
        cases.push_back({"no strips", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        auto f = BuildTiff(ByteOrder::kLittle, {base()});
        f.resize(f.size() - 20);
        cases.push_back({"truncated IFD", f, kImageBadFile});
    }
    {
        auto f = BuildTiff(ByteOrder::kLittle, {base()});
        f[4] = 0xF0;
        f[5] = 0xFF;
        cases.push_back({"IFD past the end", f, kImageBadFile});
    }
    {
        TestIfd t = BilevelIfd(64, 40, 2, {{0x00, 0x00, 0x00}}, 40);
        cases.push_back({"invalid codes", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    {
        TestIfd t = BilevelIfd(64, 40, 4, {{0x00, 0x00, 0x00}}, 40);
        cases.push_back({"bad G4", BuildTiff(ByteOrder::kLittle, {t}), kImageBadFile});
    }
    cases.push_back(
        {"not an image", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, kImageBadFile});
    cases.push_back({"short", {'I', 'I'}, kImageBadFile});
    cases.push_back({"first IFD 0", {'I', 'I', 42, 0, 0, 0, 0, 0}, kImageNoFirstIfd});
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.file, image), c.want) << c.name;
        testing::ExpectImageEquals(image, p);
    }
}

TEST_F(ReadTest, IfdLoopsEndTheWalk) {
    Page p = testing::DrawPage(64, 40, 15);
    auto ifd = BilevelIfd(64, 40, 1, testing::RawStrips(p, 40), 40);
    auto once = BuildTiff(ByteOrder::kLittle, {ifd});
    uint32_t first = once[4] | (once[5] << 8) | (once[6] << 16) | (once[7] << 24);
    auto loop = BuildTiff(ByteOrder::kLittle, {ifd, ifd}, first);
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(loop, image, 1), kOk);
    EXPECT_EQ(Read(loop, image, 2), kImageBadFile);
    EXPECT_EQ(Read(loop, image, 500), kImageBadFile);
}

TEST_F(ReadTest, StripsThatEndEarlyLeaveWhiteRows) {
    Page p = testing::DrawPage(64, 40, 16);
    Page top = p;
    std::fill(top.bits.begin() + 20 * top.stride(), top.bits.end(), 0);
    auto strips = testing::RawStrips(p, 10);
    strips.resize(2);
    TestIfd t = BilevelIfd(64, 40, 1, strips, 10);
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(BuildTiff(ByteOrder::kLittle, {t}), image), kOk);
    testing::ExpectImageEquals(image, top);
}

TEST_F(ReadTest, UnsortedTagsLoseTheTagsAfterALargerOne) {
    Page p = testing::DrawPage(64, 40, 17);
    TestIfd t = BilevelIfd(64, 40, 1, testing::RawStrips(p, 40), 40);
    std::swap(t.tags[4], t.tags[6]);  // 277 before 273: StripOffsets is not found
    ImageRecord* image = Fresh();
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {t}), image), kImageBadFile);
}

TEST_F(ReadTest, RunsThatDoNotAdvanceCannotOverflowTheChangeList) {
    // Horizontal mode with two zero-length runs, again and again, on one row.
    BitWriter w;
    for (int i = 0; i < 200; ++i) {
        w.Code("001");
        w.Run(0, 0);
        w.Run(1, 0);
    }
    ImageRecord* image = Fresh();
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(32, 32, 4, {w.bytes()}, 32)}), image),
              kImageBadFile);
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(32, 32, 3, {w.bytes()}, 32)}), image),
              kImageBadFile);
}

TEST_F(ReadTest, TruncatedCodedStripsAreBadData) {
    Page p = testing::DrawPage(300, 200, 18);
    std::vector<uint8_t> strip = MhStrip(p);
    strip.resize(strip.size() / 2);
    ImageRecord* image = Fresh();
    EXPECT_EQ(Read(BuildTiff(ByteOrder::kLittle, {BilevelIfd(300, 200, 2, {strip}, 200)}), image),
              kImageBadFile);
    EXPECT_EQ(image->band_count, 0);
}

TEST_F(ReadTest, DamagedDcxTables) {
    Page p = testing::DrawPage(64, 40, 19);
    std::vector<uint8_t> pcx = PcxFile(p, 8, 300, 300);
    ByteWriter w(ByteOrder::kLittle);
    w.U32(kDcxMagic);
    w.U32(4 + 1024 * 4);
    w.U32(0xFFFFFF00u);  // a second page far past the end
    w.Fill(0, 1022 * 4);
    w.Bytes(pcx.data(), pcx.size());
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(w.bytes(), image, 0), kOk);
    testing::ExpectImageEquals(image, p);
    EXPECT_EQ(Read(w.bytes(), image, 1), kImageBadFile);
    EXPECT_EQ(Read(w.bytes(), image, 2), kQelNoSuchPage);
    testing::ExpectImageEquals(image, p);
}

TEST_F(ReadTest, PcxPaletteWithLightColourZeroIsNotInverted) {
    Page p = testing::DrawPage(64, 40, 20);
    std::vector<uint8_t> file = PcxFile(p, 8, 300, 300);
    // The same bits read with colour 0 white, colour 1 black: a negative.
    file[16] = file[17] = file[18] = 0xFF;
    file[19] = file[20] = file[21] = 0x00;
    ImageRecord* image = Fresh();
    ASSERT_EQ(Read(file, image), kOk);
    ImageRect all = {0, 0, 64, 40};
    ASSERT_EQ(ImageRectLock(image, &all), kOk);
    uint8_t* row = nullptr;
    uint16_t f = 0, e = 0;
    ASSERT_EQ(ImageRowGet(image, 0, 7, &row, &f, &e), kOk);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(row[x], static_cast<uint8_t>(~p.Row(7)[x]));
    }
    ImageRectUnlock(image, &all);
}

TEST_F(ReadTest, ImageBackedByAnOpenFileReloadsFromItsIfd) {
    Page a = testing::DrawPage(64, 40, 21);
    Page b = testing::DrawPage(640, 700, 22);
    std::string path =
        Write(BuildTiff(ByteOrder::kBig, {BilevelIfd(64, 40, 2, {MhStrip(a)}, 40),
                                          BilevelIfd(640, 700, 2, {MhStrip(b)}, 700)}));
    ImageRecord* image = Fresh();
    ASSERT_EQ(ImageFileReadPage(0, path.c_str(), image, 1), kOk);
    ImageFile* file = nullptr;
    ASSERT_EQ(ImageFileOpen(path.c_str(), &file, 0), kOk);
    image->backing_file = file;
    image->backing_flags |= kBackingOpenFile;
    ASSERT_EQ(ImagePixelsRelease(image), kOk);
    testing::ExpectImageEquals(image, b);
    EXPECT_EQ(image->backing_file, file);  // an open backing file stays open
    EXPECT_EQ(image->backing_flags & kBackingSourceOpen, 0);
    image->backing_file = nullptr;
    image->backing_flags &= static_cast<uint16_t>(~kBackingOpenFile);
    ImageFileClose(file);
}

TEST(ByteSwapTest, EntriesSwapByType) {
    EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
    EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
    // SHORT count 2, LONG count 1, ASCII count 3 (left alone).
    uint8_t e[36] = {0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00, 0x06,
                     0x01, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02,
                     0x01, 0x0E, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 'a',  'b',  0x00, 0x00};
    TiffEntriesSwap(e, 3);
    const uint8_t want[36] = {0x00, 0x01, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05,
                              0x00, 0x06, 0x00, 0x01, 0x01, 0x04, 0x00, 0x01, 0x00,
                              0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x0E, 0x01, 0x02,
                              0x00, 0x03, 0x00, 0x00, 0x00, 'a',  'b',  0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(e, want, sizeof(want)));
}

}  // namespace
}  // namespace qel
