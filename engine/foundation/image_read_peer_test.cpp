// Pages written by real programs decode pixel for pixel: a page drawn in code
// is written with libtiff, copied by tiffcp into every compression it offers,
// both byte orders, fill order 2, several strips and pages, black-is-zero
// originals, and a fax resolution; PCX, DCX and BMP files come from
// ImageMagick.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/image_read.h"
#include "foundation/image_test_support.h"
#include "support/run_program.h"

namespace qel {
namespace {

using scrivix::testing::RunProgram;
using testing::ImageTest;
using testing::Page;
using testing::TempDir;

// Compares the page reader with files made by other programs. A page drawn in memory is both the
// source and the expected result: it is written as a plain TIFF or PBM, converted by tiffcp or
// ImageMagick's convert, and read back through ExpectReads. The two compression tests first have
// libtiff decode the converted file, so a bad conversion is told apart from an engine error. Pages
// are compared with 1 as black, whatever the file's own polarity, and all files live in the
// fixture's temporary directory.
void WriteTiff(const std::string& path, const Page& p, float xdpi, float ydpi,
               uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xdpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, ydpi);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The whole page is one strip here; files with several strips come from the -r option of
    // tiffcp.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(p.height));
    std::vector<uint8_t> row(p.stride());
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.stride(); ++x) {
            uint8_t v = p.Row(y)[x];
            // Inverting the bytes for a black-is-zero file keeps the visible page the same: 0xF0
            // is stored as 0x0F, and a reader that honours the tag turns it back.
            row[x] = photometric == PHOTOMETRIC_MINISWHITE ? v : static_cast<uint8_t>(~v);
        }
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(tif);
}

// Pages as libtiff decodes them, 1 black.
std::vector<Page> LibtiffPages(const std::string& path) {
    std::vector<Page> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // A file that cannot be opened gives an empty list, which the callers' check for one page then
    // reports.
    if (tif == nullptr) {
        return pages;
    }
    // TIFFOpen already stands on the first directory, so each page is read before
    // TIFFReadDirectory moves on; that call answers 0 after the last page.
    do {
        uint32_t w = 0, h = 0;
        uint16_t photometric = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        Page p = testing::BlankPage(static_cast<int>(w), static_cast<int>(h));
        for (uint32_t y = 0; y < h; ++y) {
            // The scanline goes straight into the page's memory, which relies on the page's stride
            // being the byte length of a one-bit TIFF row.
            TIFFReadScanline(tif, p.bits.data() + y * p.stride(), y, 0);
            if (photometric != PHOTOMETRIC_MINISWHITE) {
                for (int x = 0; x < p.stride(); ++x) {
                    p.bits[y * p.stride() + x] = static_cast<uint8_t>(~p.bits[y * p.stride() + x]);
                }
            }
            // Clears the spare bits after the last pixel, because the tests compare whole bytes.
            // For a width of 1275 the remainder is 3 and the mask 0xE0 keeps the top three bits of
            // the last byte.
            if (w % 8) {
                p.bits[y * p.stride() + p.stride() - 1] &=
                    static_cast<uint8_t>(0xFF << (8 - w % 8));
            }
        }
        pages.push_back(p);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

void WritePbm(const std::string& path, const Page& p) {
    // P4 rows are packed bits with 1 as black, each row padded to a full byte, so the page's
    // memory can follow the header without conversion.
    std::string head = "P4\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), p.bits.begin(), p.bits.end());
    testing::WriteFile(path, bytes);
}

Page Negative(const Page& p) {
    Page n = p;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.stride(); ++x) {
            n.bits[y * p.stride() + x] = static_cast<uint8_t>(~p.bits[y * p.stride() + x]);
        }
        // Inverting also sets the padding bits, which would then count as black beyond the right
        // edge. A width of 997 leaves 5 pixels in the last byte, and the mask is 0xF8.
        if (p.width % 8) {
            n.bits[y * p.stride() + p.stride() - 1] &=
                static_cast<uint8_t>(0xFF << (8 - p.width % 8));
        }
    }
    return n;
}

// Holds the temporary directory and the two helpers that the tests share. The repeat argument of
// ExpectReads says how many image rows stand for each row of the page: 1 as a rule, 2 for fax
// resolutions.
class PeerReadTest : public ImageTest {
  protected:
    void Run(const std::vector<std::string>& argv) {
        auto r = RunProgram(argv);
        // A fatal assertion leaves only this helper, not the test that called it. The message
        // therefore names the program and its last argument, which is the output file in these
        // calls, so that failures further on can be traced back.
        ASSERT_EQ(r.exit_code, 0) << argv[0] << " " << argv.back() << ": " << r.err;
    }
    // Reads page n of a file and expects it to hold the page.
    void ExpectReads(const std::string& path, uint16_t n, const Page& want, int repeat = 1) {
        ImageRecord* image = nullptr;
        ASSERT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
        ASSERT_EQ(ImageFileReadPage(0, path.c_str(), image, n), kOk) << path << " page " << n;
        // Comparison failures are raised inside a shared helper, so the trace adds which file was
        // being read.
        SCOPED_TRACE(path);
        testing::ExpectImageEquals(image, want, repeat);
        // Dropped bands come back from the file the same.
        ASSERT_EQ(ImagePixelsRelease(image), kOk);
        testing::ExpectImageEquals(image, want, repeat);
        ImageDestroy(image);
    }
    TempDir dir_;
};

TEST_F(PeerReadTest, EveryTiffcpCompressionOrderAndFillOrder) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    Page page = testing::DrawPage(1275, 900, 21);
    std::string base = dir_.file("base.tif");
    WriteTiff(base, page, 300, 300);
    // Seven compressions, two byte orders and two fill orders make 28 files, numbered by n.
    const char* compressions[] = {"none",  "packbits",   "g3:1d", "g3:1d:fill",
                                  "g3:2d", "g3:2d:fill", "g4"};
    int n = 0;
    for (const char* c : compressions) {
        for (const char* order : {"-B", "-L"}) {
            for (const char* fill : {"msb2lsb", "lsb2msb"}) {
                std::string out = dir_.file("v" + std::to_string(n) + ".tif");
                std::vector<std::string> argv = {tiffcp, "-c", c, order, "-f", fill};
                // The fill order is the innermost loop, so odd n always goes with lsb2msb: those
                // files get strips of 38, 40 and so on up to 64 rows, and the msb2lsb files keep
                // the strip size tiffcp picks. With 38 rows, the 900-row page has 24 strips, the
                // last of only 26 rows. Putting another loop inside or changing the number of fill
                // orders would shift this pairing.
                if (n % 2 == 1) {
                    argv.insert(argv.end(), {"-r", std::to_string(37 + n)});
                }
                // tiffcp expects its options first, then the input, and the output last.
                argv.insert(argv.end(), {base, out});
                Run(argv);
                auto decoded = LibtiffPages(out);
                ASSERT_EQ(decoded.size(), 1u);
                ASSERT_EQ(decoded[0].bits, page.bits) << "libtiff disagrees on " << out;
                ExpectReads(out, 0, page);
                ++n;
            }
        }
    }
}

// A P4 file's page, 1 black; an empty page when it is no P4 file.
Page ReadPbm(const std::string& path) {
    std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
    size_t at = 0;
    // Gives the next header word, skipping white space and comments that run from # to the end of
    // the line. It stops on the white space after a word without consuming it, which is why the
    // raster offset needs one more step after the height. At the end of the data it gives an empty
    // string.
    auto token = [&]() {
        std::string t;
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') {
                    ++at;
                }
            } else if (std::isspace(bytes[at])) {
                if (!t.empty()) {
                    break;
                }
                ++at;
            } else {
                t.push_back(static_cast<char>(bytes[at++]));
            }
        }
        return t;
    };
    if (token() != "P4") {
        return {};
    }
    int w = std::atoi(token().c_str());
    int h = std::atoi(token().c_str());
    ++at;  // the one white-space byte before the raster
    Page p = testing::BlankPage(w, h);
    // The raster must have exactly the size that the header promises, so the copy below fills the
    // page and cannot run past it. A missing or non-numeric width or height reads as 0 and is
    // turned away here too.
    if (w <= 0 || h <= 0 || bytes.size() - at != p.bits.size()) {
        return {};
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), p.bits.begin());
    return p;
}

// A black-is-zero original copied by tiffcp into every compression and both
// byte orders keeps PhotometricInterpretation 1; libtiff (through an
// uncompressed copy) and ImageMagick (through a PBM) show each as the original
// page, and so must the engine.
TEST_F(PeerReadTest, BlackIsZeroPagesInEveryCompression) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    Page page = testing::DrawPage(1275, 700, 22);
    std::string base = dir_.file("black.tif");
    WriteTiff(base, page, 300, 300, PHOTOMETRIC_MINISBLACK);
    int n = 0;
    for (const char* c : {"none", "packbits", "g3:1d", "g3:2d", "g4"}) {
        for (const char* order : {"-B", "-L"}) {
            std::string tag = "black" + std::to_string(n++);
            SCOPED_TRACE(std::string(c) + " " + order);
            std::string out = dir_.file(tag + ".tif");
            // Strips of 64 rows split the 700-row page into 11 strips, the last with 60 rows.
            Run({tiffcp, "-c", c, order, "-r", "64", base, out});
            std::string plain = dir_.file(tag + "_plain.tif");
            Run({tiffcp, "-c", "none", out, plain});
            auto decoded = LibtiffPages(plain);
            ASSERT_EQ(decoded.size(), 1u);
            ASSERT_EQ(decoded[0].bits, page.bits) << "libtiff disagrees on " << out;
            std::string pbm = dir_.file(tag + ".pbm");
            Run({convert, out, pbm});
            // An output that is no usable P4 file comes back as an empty page and fails the width
            // check below.
            Page shown = ReadPbm(pbm);
            ASSERT_EQ(shown.width, page.width);
            ASSERT_EQ(shown.bits, page.bits) << "ImageMagick disagrees on " << out;
            TIFF* tif = TIFFOpen(out.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            uint16_t photometric = 0;
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFClose(tif);
            // Makes sure that tiffcp kept the tag; if it had normalized the file to white-is-zero,
            // the read below would pass without testing the inversion.
            ASSERT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
            ExpectReads(out, 0, page);
            ExpectReads(plain, 0, page);
        }
    }
}

TEST_F(PeerReadTest, SeveralPagesInOneFile) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    // The three pages differ in size, so reading the wrong one shows at once. The width of 333
    // also leaves a partly filled last byte.
    std::vector<Page> pages = {testing::DrawPage(1000, 500, 23), testing::DrawPage(850, 1100, 24),
                               testing::DrawPage(333, 222, 25)};
    std::vector<std::string> argv = {tiffcp, "-c", "g4"};
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string path = dir_.file("p" + std::to_string(i) + ".tif");
        WriteTiff(path, pages[i], 300, 300);
        argv.push_back(path);
    }
    std::string multi = dir_.file("multi.tif");
    argv.push_back(multi);
    Run(argv);
    for (uint16_t i = 0; i < pages.size(); ++i) {
        // tiffcp appends its inputs in the order given, so page i of the file is pages[i].
        ExpectReads(multi, i, pages[i]);
    }
    ImageRecord* image = nullptr;
    ASSERT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
    // Page numbers start at 0, so 3 is the first one past the end of this file.
    EXPECT_EQ(ImageFileReadPage(0, multi.c_str(), image, 3), kQelNoSuchPage);
}

TEST_F(PeerReadTest, FaxResolutionPagesDoubleTheirRows) {
    SCRIVIX_REQUIRE_PEER(tiffcp, "tiffcp");
    Page page = testing::DrawPage(1728, 1100, 26);
    std::string base = dir_.file("fax.tif");
    // At 204 x 98 dpi the engine takes the page for a fax page: the file's 1100 rows are expected
    // as 2200 image rows, each page row twice.
    WriteTiff(base, page, 204, 98);
    for (const char* c : {"g3:1d", "g3:2d", "g4"}) {
        std::string out = dir_.file(std::string("fax_") + c + ".tif");
        Run({tiffcp, "-c", c, base, out});
        // The reread after the release inside ExpectReads also covers the reload of doubled bands,
        // where image rows have to be halved to find the file rows.
        ExpectReads(out, 0, page, 2);
    }
}

TEST_F(PeerReadTest, ImageMagickPcxDcxAndBmp) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    Page a = testing::DrawPage(1275, 700, 27);
    Page b = testing::DrawPage(997, 400, 28);
    std::string pa = dir_.file("a.pbm");
    std::string pb = dir_.file("b.pbm");
    WritePbm(pa, a);
    WritePbm(pb, b);
    // ImageMagick writes a 1-bit PCX from a palette image; a GIF gives it one.
    // Its writer stores black as 1 bits while the header's palette makes colour
    // 1 white (and its reader ignores that palette), so by the PCX convention
    // its pages are negatives: the engine reads them as exactly that.
    Page na = Negative(a);
    Page nb = Negative(b);
    std::string ga = dir_.file("a.gif");
    std::string gb = dir_.file("b.gif");
    Run({convert, pa, ga});
    Run({convert, pb, gb});
    std::string pcx = dir_.file("a.pcx");
    // The density is given outright so that this file is not taken for a fax page, as the 72 dpi
    // one below is.
    Run({convert, ga, "-units", "PixelsPerInch", "-density", "300", pcx});
    ExpectReads(pcx, 0, na);
    std::string dcx = dir_.file("ab.dcx");
    Run({convert, ga, gb, "-units", "PixelsPerInch", "-density", "300", dcx});
    ExpectReads(dcx, 0, na);
    // The second page has another size than the first, so this read shows that the page number
    // really selects a page within the DCX file.
    ExpectReads(dcx, 1, nb);
    // At 72 dpi the header reads as 200 x 100 dpi: a fax page, rows doubled.
    std::string fax = dir_.file("fax.pcx");
    Run({convert, ga, "-units", "PixelsPerInch", "-density", "72", fax});
    ExpectReads(fax, 0, na, 2);
    ImageRecord* image = nullptr;
    ASSERT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
    EXPECT_EQ(ImageFileReadPage(0, dcx.c_str(), image, 2), kQelNoSuchPage);
    for (const char* kind : {"BMP3:", "BMP:"}) {
        // The fourth character tells the two prefixes apart, 3 in BMP3: and a colon in BMP:, and
        // gives them separate files, a3.bmp and a.bmp. The prefix in front of the path, not the
        // extension, tells convert which BMP variant to write.
        std::string bmp = dir_.file(std::string(kind[3] == '3' ? "a3" : "a") + ".bmp");
        Run({convert, pa, "-type", "bilevel", std::string(kind) + bmp});
        // Unlike the PCX pages, the BMP files are expected to show the page itself and not its
        // negative.
        ExpectReads(bmp, 0, a);
    }
}

}  // namespace
}  // namespace qel
