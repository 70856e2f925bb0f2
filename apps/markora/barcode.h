// CBarcode: reads a one-dimensional barcode (EAN-13, UPC-A, Code 39) inside a
// rectangle of the page shown in the Mark view. The middle rows of the
// rectangle are scanned for runs of black and white, each run is followed
// from row to row as one bar or space, and the averaged widths are decoded.
// The answer is the text, "?" for each unreadable character, or "" when
// nothing readable is there.
//
// Two ways of turning widths into modules are kept side by side:
// - kRounded estimates one module from the narrowest element and rounds each
//   width to whole modules in integers; it reads EAN/UPC only from about six
//   pixels a module and Code 39 only with wide elements three times narrow.
// - kMeasured (the default) keeps widths in fractions of a pixel, sizes the
//   modules of each EAN digit from the digit's own seven-module span, and
//   takes the three widest elements of a Code 39 character as its wide ones,
//   so symbols from three pixels a module and Code 39 at any wide-to-narrow
//   ratio the standard allows (2.0 to 3.0) read; where it leaves a "?" that
//   kRounded can fill, the better of the two answers is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel.h"

namespace markora {

enum class BarcodeMethod { kRounded, kMeasured };

class CBarcode {
  public:
    // Regions larger than this (in image pixels) are refused unread.
    static constexpr int32_t kMaxWidth = 1200;
    static constexpr int32_t kMaxHeight = 1000;

    // The rectangle is in pixels of the Mark view's rendering (right and
    // bottom exclusive); scale is the number of image pixels per rendered
    // pixel. The rectangle is clipped to the page image; an empty one reads
    // nothing.
    std::string Read(QelPage page, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int32_t scale, BarcodeMethod method = BarcodeMethod::kMeasured);

    // Decodes a packed 1-bit bitmap: height rows of (width + 7) / 8 bytes, 1
    // black, most significant bit leftmost.
    std::string Decode(const uint8_t* bits, int32_t width, int32_t height,
                       BarcodeMethod method = BarcodeMethod::kMeasured);

    // One followed bar or space after tracking: the widths of its runs summed
    // over the rows that held it.
    struct Element {
        int32_t width_sum;
        int32_t rows;
        char colour;  // '1' bar, '0' space
        double Width() const { return static_cast<double>(width_sum) / rows; }
    };
    // The bars and spaces of the middle rows, left to right, or nothing when
    // the region holds no barcode (too few or too many runs).
    std::vector<Element> Elements(const uint8_t* bits, int32_t width, int32_t height);

    // The decoders over measured elements, exposed for tests.
    static std::string DecodeRounded(const std::vector<Element>& elements);
    static std::string DecodeMeasured(const std::vector<Element>& elements);

  private:
    std::vector<Element> ElementsInRows(const uint8_t* bits, int32_t width, int32_t height,
                                        int32_t first, int32_t end);
    struct Track {
        int32_t last_row;
        int32_t start;  // the run of its last row, inclusive
        int32_t end;
        int32_t width_sum;
        int32_t rows;
        char colour;
        int32_t next;  // index of the track to its right, -1 at the end
    };
    int32_t ScanRow(const std::string& row, int32_t y);
    int32_t NewTrack(int32_t after, int32_t start, int32_t length, char colour, int32_t y);

    std::vector<Track> tracks_;  // tracks_[0] is the head
};

// Number of modules of one element of width w with module width u in the
// rounded method: 0 for an element of more than 8 modules.
int32_t BarcodeModulesOf(int32_t w, int32_t u);

}  // namespace markora
