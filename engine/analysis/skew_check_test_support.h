// Test support: an independent measure of a page's skew, to check what the
// deskew job left. It shares nothing with the engine's estimate: no blobs, no
// lines, no histogram of slopes. Every ink pixel is projected onto the left
// edge along a trial slope, and the trial whose row profile is sharpest (text
// lines are then dense bands with white between them) is the page's slope,
// searched coarse to fine and read between trials from a parabola through the
// best three. On the renderer's pages it reads the angle of the truth's
// baselines to within 0.5/1024; on steep pages with a picture it can miss by
// up to 1.5/1024 (ink is counted a byte at a time), near level by far less.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/image_lock.h"

namespace qel::testing {

class ProjectionSkew {
  public:
    // Collects the ink of the image, byte by byte (a byte's pixels counted at
    // its middle column).
    explicit ProjectionSkew(ImageRecord* image) : height_(image->height) {
        ImageRect all{0, 0, static_cast<int16_t>(image->width),
                      static_cast<int16_t>(image->height)};
        if (ImageRectLock(image, &all) != kOk) {
            return;
        }
        for (int y = 0; y < image->height; ++y) {
            uint8_t* row = nullptr;
            uint16_t first = 0;
            uint16_t end = 0;
            if (ImageRowGet(image, 0, static_cast<uint16_t>(y), &row, &first, &end) != kOk) {
                continue;
            }
            for (int x = 0; x < image->bytes_per_row; ++x) {
                if (row[x] != 0) {
                    ink_.push_back({static_cast<float>(8 * x + 4), static_cast<float>(y),
                                    static_cast<float>(__builtin_popcount(row[x]))});
                }
            }
            width_ = image->width;
        }
        ImageRectUnlock(image, &all);
    }

    bool empty() const { return ink_.empty(); }

    // The slope in 1/1024 (positive when the text descends to the right)
    // within reach of centre.
    double Measure(double centre, double reach) const {
        double best = centre;
        for (double step : {0.5, 1.0 / 16}) {
            double from = best - (step == 0.5 ? reach : 0.5);
            double to = best + (step == 0.5 ? reach : 0.5);
            double top = -1;
            double at = best;
            for (double u = from; u <= to + 1e-9; u += step) {
                double s = Sharpness(u);
                if (s > top) {
                    top = s;
                    at = u;
                }
            }
            best = at;
            if (step < 0.5) {
                double l = Sharpness(at - step);
                double r = Sharpness(at + step);
                double bend = l - 2 * top + r;
                if (bend < 0) {
                    best = at + step * (l - r) / (2 * bend);
                }
            }
        }
        return best;
    }

  private:
    struct Ink {
        float x, y, n;
    };

    // The row profile along the slope, scored by the squared steps between
    // neighbouring rows: the edges of text lines count, a broad even block
    // (a picture) hardly does.
    double Sharpness(double slope) const {
        double t = slope / 1024.0;
        double lift = std::abs(t) * width_ + 2;
        std::vector<double> rows(static_cast<size_t>(height_ + 2 * lift + 2), 0.0);
        for (const Ink& i : ink_) {
            rows[static_cast<size_t>(i.y - t * i.x + lift)] += i.n;
        }
        double sum = 0;
        for (size_t k = 1; k < rows.size(); ++k) {
            double d = rows[k] - rows[k - 1];
            sum += d * d;
        }
        return sum;
    }

    std::vector<Ink> ink_;
    int height_ = 0;
    int width_ = 0;
};

}  // namespace qel::testing
