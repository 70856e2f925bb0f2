// Test support for deskewing steep pages made by other programs: prose pages
// from the page renderer (markup text, so that a picture can stand among the
// paragraphs) and pages composed, turned and cropped by ImageMagick; each is
// deskewed the way the deskew job does it and what is left is measured by the
// independent projection check. Setting SCRIVIX_SKEW_TABLE=full (or
// SCRIVIX_FULL_SWEEPS=1, which runs every sampled sweep whole) runs every
// size, column count, picture choice and angle instead of the chosen few and
// prints the table of residuals.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/deskew_test_support.h"
#include "analysis/skew_check_test_support.h"
#include "analysis/truth_json_test_support.h"
#include "support/sweep.h"

namespace qel::testing {

struct SteepLayout {
    int size;     // points
    int columns;  // 1 to 3
    bool picture;
};

struct SteepCase {
    SteepLayout layout;
    double degrees;  // positive turns the page counter-clockwise (text rises to the right)
};

inline bool SkewTableFull() {
    const char* v = std::getenv("SCRIVIX_SKEW_TABLE");
    return (v != nullptr && std::string(v) == "full") || scrivix::testing::FullSweeps();
}

inline const std::vector<double>& SteepAngles() {
    static const std::vector<double> angles = {0.5,  -0.5, 1,   -1,  2,   -2,  5,   -5,
                                               8,    -8,   10,  -10, 12,  -12, 14,  -14,
                                               15,   -15,  16,  -16, 16.5, -16.5};
    return angles;
}

// Every layout and angle of the full table.
inline std::vector<SteepCase> SteepTable() {
    std::vector<SteepCase> all;
    for (int size : {9, 11, 14}) {
        for (int columns : {1, 2, 3}) {
            for (bool picture : {false, true}) {
                for (double d : SteepAngles()) {
                    all.push_back({{size, columns, picture}, d});
                }
            }
        }
    }
    return all;
}

// What one page gave.
struct SteepResult {
    double want = 0;       // -1024 tan(angle)
    int32_t histogram = 0;  // the histogram's own estimate
    int16_t kept = 0;      // what the deskew job rotates by
    double input = 0;      // the projection check on the page as made
    double residual = 0;   // the projection check after the rotation
};

inline void SteepRowPrint(const char* source, const SteepCase& c, const SteepResult& r) {
    std::printf("[ skew     ] %s %2dpt %d col%s %5.1f deg: want %7.1f histogram %5d kept %5d "
                "check %7.2f residual %5.2f\n",
                source, c.layout.size, c.layout.columns, c.layout.picture ? " pic" : "    ",
                c.degrees, r.want, r.histogram, r.kept, r.input, r.residual);
}

// Deskews the image the way the deskew job does and measures what is left:
// the page as made must measure its own angle (else the check means
// nothing); past 300/1024 no rotation is made; otherwise the page comes out
// level to within 2/1024.
inline SteepResult SteepDeskewCheck(ImageRecord* image, double degrees) {
    SteepResult r;
    r.want = ExpectedSkew(degrees);
    r.input = ProjectionSkew(image).Measure(r.want, 6);
    EXPECT_NEAR(r.input, r.want, 1.5) << "the projection check misreads the page as made";
    LayoutContext* ctx = nullptr;
    EXPECT_EQ(FirstPassPhases(image, &ctx, &r.kept, &r.histogram), kOk);
    if (std::abs(r.want) >= kSkewMaxKept) {
        EXPECT_EQ(r.kept, 0) << "a page beyond the range was rotated";
        r.residual = r.want;
    } else if (ctx != nullptr) {
        EXPECT_EQ(RotateAll(image, ctx, r.kept), kOk);
        r.residual = ProjectionSkew(image).Measure(0, 8);
        EXPECT_LE(std::abs(r.residual), 2.0) << "kept " << r.kept;
    }
    LayoutContextFree(ctx);
    return r;
}

// The renderer's prose as markup: its paragraphs twice, a picture ten lines
// high after the second when asked for.
inline std::string SteepMarkup(const TempDir& dir, bool picture, std::string* error) {
    if (!RenderPage(dir, {"--sample", "prose", "--seed", "5", "--no-pictures"}, error)) {
        return "";
    }
    std::ifstream in(dir.file("page.txt"));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> paragraphs;
    std::string line;
    std::string paragraph;
    std::istringstream lines(text.str());
    while (std::getline(lines, line)) {
        if (line.empty()) {
            if (!paragraph.empty()) {
                paragraphs.push_back(paragraph);
            }
            paragraph.clear();
        } else {
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
    }
    if (!paragraph.empty()) {
        paragraphs.push_back(paragraph);
    }
    std::vector<std::string> all = paragraphs;
    all.insert(all.end(), paragraphs.begin(), paragraphs.end());
    if (picture && all.size() > 2) {
        all.insert(all.begin() + 2, "[picture 10]");
    }
    std::string markup;
    for (const std::string& p : all) {
        markup += p + "\n\n";
    }
    return markup;
}

// Text lines of the renderer's truth (every zone but pictures).
inline int TruthTextLines(const std::string& json_path) {
    std::ifstream in(json_path);
    std::stringstream s;
    s << in.rdbuf();
    JsonValue truth = JsonParser(s.str()).Parse();
    int lines = 0;
    for (const JsonValue& zone : truth["zones"].items) {
        if (zone["kind"].text != "picture") {
            lines += static_cast<int>(zone["lines"].items.size());
        }
    }
    return lines;
}

}  // namespace qel::testing
