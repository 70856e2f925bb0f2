/*
 * Moves a packed one-bit page between memory and disk. WriteTiff and ReadTiff pass libtiff one row
 * at a time, and both silence its process-wide message handlers first, so a failure reaches the
 * caller as false plus a text in *error. A set bit is ink in memory: writing tags the file to
 * match, and reading flips files of the opposite sense. WritePbm does without the library and
 * dumps the packed rows as they are.
 */
#include "tiff_io.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace pagerender {
namespace {

// Closes the handle on every return path, early failures included.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// libtiff would print warnings and errors on stderr; the callers report ours.
void Quiet(const char*, const char*, va_list) {}

uint16_t CompressionTag(Compression c) {
    switch (c) {
        case Compression::kGroup4:
            return COMPRESSION_CCITTFAX4;
        case Compression::kGroup3:
            return COMPRESSION_CCITTFAX3;
        case Compression::kPackBits:
            return COMPRESSION_PACKBITS;
        case Compression::kLzw:
            return COMPRESSION_LZW;
        case Compression::kNone:
            return COMPRESSION_NONE;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return COMPRESSION_CCITTFAX4;
}

}  // namespace

bool WriteTiff(const std::string& path, const Bitmap& image, int dpi_x, int dpi_y,
               Compression compression, std::string* error) {
    TIFFSetWarningHandler(Quiet);
    TIFFSetErrorHandler(Quiet);
    TiffPtr tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) {
        *error = "cannot create " + path;
        return false;
    }
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Zero is white here as in the Bitmap, so rows go out without inversion.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, CompressionTag(compression));
    // The whole page is one strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(image.height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi_x));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi_y));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (compression == Compression::kGroup3) {
        // Two-dimensional coding, with fill bits so that each end-of-line code ends on a byte
        // boundary.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
    }
    TIFFSetField(t, TIFFTAG_SOFTWARE, "pagerender");
    // TIFFWriteScanline takes a non-const buffer and the image is const, so each row goes through
    // this copy.
    std::vector<uint8_t> row(static_cast<size_t>(image.stride));
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(image.bits.begin() + static_cast<ptrdiff_t>(y) * image.stride, image.stride,
                    row.begin());
        if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            *error = "cannot write " + path;
            return false;
        }
    }
    // Flushes the pending strip and writes the directory while a failure can still be reported;
    // TIFFClose returns nothing.
    if (!TIFFWriteDirectory(t)) {
        *error = "cannot finish " + path;
        return false;
    }
    return true;
}

bool ReadTiff(const std::string& path, Bitmap* image, std::string* error) {
    TIFFSetWarningHandler(Quiet);
    TIFFSetErrorHandler(Quiet);
    TiffPtr tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) {
        *error = "cannot open " + path + " as TIFF";
        return false;
    }
    TIFF* t = tif.get();
    uint32_t w = 0, h = 0;
    // The photometric value set here stands when the file lacks that tag, because TIFFGetField
    // then leaves the variable alone.
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    constexpr uint32_t kMaxSide = 100000;
    constexpr uint64_t kMaxPixels = 400000000;  // 50 MB of bits: any real page fits
    // Checked before the bitmap is allocated, so a bad header costs no memory and leaves *image
    // untouched. The product is taken in 64 bits: two sides of 100000 give 10^10, which would wrap
    // in 32. A page of 20000 x 20000 is exactly at the limit and passes.
    if (bps != 1 || spp != 1 || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide ||
        static_cast<uint64_t>(w) * h > kMaxPixels || TIFFIsTiled(t)) {
        *error = path + " is not a 1-bit page image";
        return false;
    }
    *image = Bitmap(static_cast<int>(w), static_cast<int>(h));
    const tmsize_t line = TIFFScanlineSize(t);
    // The copy below reads stride bytes from each row, so a shorter scanline must be refused; a
    // longer one is accepted and its tail ignored.
    if (line < image->stride) {
        *error = path + " has short rows";
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(line));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) < 0) {
            *error = "cannot read row " + std::to_string(y) + " of " + path;
            return false;
        }
        uint8_t* dst =
            image->bits.data() + static_cast<size_t>(y) * static_cast<size_t>(image->stride);
        for (int i = 0; i < image->stride; ++i) {
            dst[i] = photometric == PHOTOMETRIC_MINISBLACK
                         ? static_cast<uint8_t>(~row[static_cast<size_t>(i)])
                         : row[static_cast<size_t>(i)];
        }
        // Clears the padding bits after the last pixel, which the inversion above may have set.
        // With w = 10, w % 8 is 2 and the mask becomes 0xC0, keeping the top two bits of the last
        // byte.
        if (w % 8 != 0) {
            dst[image->stride - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
        }
    }
    return true;
}

bool WritePbm(const std::string& path, const Bitmap& image, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot create " + path;
        return false;
    }
    std::fprintf(f, "P4\n%d %d\n", image.width, image.height);
    // P4 wants rows of (width + 7) / 8 bytes with nothing between them, so this dump relies on the
    // bitmap's stride being just that.
    const size_t n = std::fwrite(image.bits.data(), 1, image.bits.size(), f);
    // fclose stands first so that the file is closed even after a short write; it also flushes,
    // and may itself fail.
    const bool ok = std::fclose(f) == 0 && n == image.bits.size();
    if (!ok) {
        *error = "cannot write " + path;
    }
    return ok;
}

}  // namespace pagerender
