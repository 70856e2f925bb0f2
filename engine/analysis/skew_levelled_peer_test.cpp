// Steep and slight skews on pages made by ImageMagick: the renderer's prose
// set in one to three columns of captions (9, 11 and 14 pt), with or without
// a dithered picture block, the page turned with -rotate and cropped back to
// letter size. The deskew job leaves every page level to within 2/1024 by the
// projection check, ImageMagick's own -deskew measure agrees on the first results,
// and the 16.5 degree page is not rotated. With SCRIVIX_SKEW_TABLE=full every
// layout and angle runs and the residuals are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "analysis/steep_pages_test_support.h"
#include "foundation/image_file_write.h"

namespace qel::testing {
namespace {

using scrivix::testing::RunProgram;

constexpr int kPageWidth = 2550;  // letter at 300 dpi
constexpr int kPageHeight = 3300;
constexpr int kMargin = 225;
constexpr int kGutter = 75;
constexpr int kPictureRows = 600;
// Longer captions overflow ImageMagick's width limit while it measures them
// on one line, so long paragraphs are cut at a sentence.
constexpr size_t kCaptionChars = 450;

// The one-column 11 pt page of long lines turned by 12 degrees, and a
// two-column page on which the histogram alone answered 198 at -14 degrees
// and nothing at -16, and 16.5 degrees.
const SteepCase kChosen[] = {
    {{11, 1, false}, 12},
    {{11, 2, false}, -14},
    {{11, 2, false}, -16},
    {{11, 2, false}, 16.5},
};
// ImageMagick's own measure of the result, on this many pages (it takes a
// few seconds a page).
constexpr int kPeerMeasured = 2;

std::vector<std::string> Paragraphs(const std::string& markup) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < markup.size()) {
        size_t end = markup.find("\n\n", at);
        std::string p = markup.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? markup.size() : end + 2;
        while (p.size() > kCaptionChars) {
            size_t cut = p.rfind(". ", kCaptionChars);
            cut = cut != std::string::npos && cut > 100 ? cut + 1 : p.rfind(' ', kCaptionChars);
            out.push_back(p.substr(0, cut));
            p = p.substr(cut + 1);
        }
        if (!p.empty()) {
            out.push_back(p);
        }
    }
    return out;
}

// ImageMagick reads % escapes in caption text.
std::string CaptionText(const std::string& s) {
    std::string out;
    for (char ch : s) {
        out += ch;
        if (ch == '%') {
            out += '%';
        }
    }
    return out;
}

class SteepMagickPagesTest : public LayoutTest {
  protected:
    // The level page of a layout, composed once (PNG, grey).
    bool Compose(const std::string& convert, const SteepLayout& l, const std::string& font,
                 std::string* path, std::string* error) {
        std::string name = "flat_" + std::to_string(l.size) + "_" + std::to_string(l.columns) +
                           (l.picture ? "p" : "") + ".png";
        *path = dir_.file(name);
        if (composed_.count(name) != 0) {
            return true;
        }
        if (prose_.empty()) {
            prose_ = Paragraphs(SteepMarkup(dir_, false, error));
            if (prose_.empty()) {
                return false;
            }
        }
        int width = (kPageWidth - 2 * kMargin - (l.columns - 1) * kGutter) / l.columns;
        double px = l.size * 300.0 / 72;
        std::vector<std::string> argv = {convert, "-size",
                                         std::to_string(kPageWidth) + "x" +
                                             std::to_string(kPageHeight),
                                         "xc:white"};
        for (int col = 0; col < l.columns; ++col) {
            int x = kMargin + col * (width + kGutter);
            int top = kMargin;
            if (l.picture && col == 0) {
                argv.insert(argv.end(),
                            {"(", "-seed", "3", "-size",
                             std::to_string(width) + "x" + std::to_string(kPictureRows),
                             "plasma:fractal", "-colorspace", "gray", "-ordered-dither", "o4x4",
                             ")", "-gravity", "northwest", "-geometry",
                             "+" + std::to_string(x) + "+" + std::to_string(top), "-composite"});
                top += kPictureRows + 60;
            }
            int rows = kPageHeight - kMargin - top;
            // Enough paragraphs to fill the column; the rest is cropped.
            argv.insert(argv.end(), {"(", "-gravity", "northwest"});
            double filled = 0;
            double per_line = width / (px * 0.45);
            for (size_t i = 0; filled < rows * 1.15; ++i) {
                const std::string& p = prose_[i % prose_.size()];
                argv.insert(argv.end(), {"-size", std::to_string(width) + "x", "-font", font,
                                         "-pointsize", std::to_string(l.size), "-density", "300",
                                         "caption:" + CaptionText(p)});
                filled += (p.size() / per_line + 1.5) * px * 1.17;
            }
            argv.insert(argv.end(),
                        {"-background", "white", "-splice",
                         "0x" + std::to_string(static_cast<int>(px * 0.6)), "-append", "-extent",
                         std::to_string(width) + "x" + std::to_string(rows), "+repage", ")",
                         "-gravity", "northwest", "-geometry",
                         "+" + std::to_string(x) + "+" + std::to_string(top), "-composite"});
        }
        argv.push_back(*path);
        scrivix::testing::ProgramResult r = RunProgram(argv);
        if (r.exit_code != 0) {
            *error = r.err;
            return false;
        }
        composed_[name] = true;
        return true;
    }
    // The composed page turned and cropped back to the page, as a Group 4
    // TIFF at 300 dpi, read by the engine.
    ImageRecord* Turn(const std::string& convert, const std::string& flat, double degrees,
                      std::string* error) {
        char angle[32];
        std::snprintf(angle, sizeof angle, "%g", -degrees);  // -rotate turns clockwise
        std::string out = dir_.file("turned.tif");
        scrivix::testing::ProgramResult r = RunProgram(
            {convert, flat, "-background", "white", "-rotate", angle, "+repage", "-gravity",
             "center", "-extent", std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight),
             "+repage", "-threshold", "50%", "-type", "bilevel", "-units", "PixelsPerInch",
             "-density", "300", "-compress", "Group4", out});
        if (r.exit_code != 0) {
            *error = r.err;
            return nullptr;
        }
        ImageRecord* image = nullptr;
        EXPECT_EQ(ImageCreate(0, 0, 0, 0, &image), kOk);
        EXPECT_EQ(ImageFileReadPage(0, out.c_str(), image, 0), kOk);
        return image;
    }
    TempDir dir_;
    std::vector<std::string> prose_;
    std::map<std::string, bool> composed_;
};

// ImageMagick's measure of a page's skew, in our units.
double MagickSkew(const std::string& convert, const std::string& path, bool* ok) {
    scrivix::testing::ProgramResult r = RunProgram(
        {convert, path, "-deskew", "40%", "-format", "%[deskew:angle]", "info:"});
    *ok = r.exit_code == 0;
    return -1024.0 * std::tan(std::atof(r.out.c_str()) * M_PI / 180.0);
}

TEST_F(SteepMagickPagesTest, DeskewLeavesEveryPageLevel) {
    SCRIVIX_REQUIRE_PEER(convert, "convert");
    const std::string font = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
    std::vector<SteepCase> cases(std::begin(kChosen), std::end(kChosen));
    bool full = SkewTableFull();
    if (full) {
        cases = SteepTable();
    }
    int measured = 0;
    for (const SteepCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layout.size << " pt, " << c.layout.columns
                                          << " columns, picture " << c.layout.picture << ", "
                                          << c.degrees << " degrees");
        std::string flat;
        std::string error;
        ASSERT_TRUE(Compose(convert, c.layout, font, &flat, &error)) << error;
        ImageRecord* image = Turn(convert, flat, c.degrees, &error);
        ASSERT_NE(image, nullptr) << error;
        SteepResult r = SteepDeskewCheck(image, c.degrees);
        SteepRowPrint("magick  ", c, r);
        // A second opinion on the result, from ImageMagick (exact near level).
        if (!full && r.kept != 0 && measured++ < kPeerMeasured) {
            std::string result = dir_.file("straight.tif");
            std::remove(result.c_str());
            ASSERT_EQ(ImageFileWrite(0, result.c_str(), image, kWriteTiffG4), kOk);
            bool ok = false;
            double peer = MagickSkew(convert, result, &ok);
            ASSERT_TRUE(ok);
            EXPECT_LE(std::abs(peer), 2.0) << "ImageMagick measures " << peer;
            std::printf("[ skew     ] ImageMagick measures the result at %.2f\n", peer);
        }
        ImageDestroy(image);
    }
}

}  // namespace
}  // namespace qel::testing
