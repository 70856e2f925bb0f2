/*
 * Tests page rendering end to end and feature by feature. Where files matter, RenderAndReadBack
 * renders a page, writes it and reads the image and JSON back from disk, so that writer, reader
 * and truth are tested together; other tests look straight at the truth in memory. Measurements
 * are taken from glyph boxes in pixels, with x1 and y1 just past the ink and y growing downwards.
 * Expected distances follow from point size and resolution: an em is size * dpi / 72 pixels.
 */
#include "page_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "cp1252.h"
#include "json_reader.h"
#include "support/temp_dir.h"
#include "tiff_io.h"
#include "truth_check.h"
#include "whole_pixels.h"

namespace pagerender {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Loaded on the first call and shared by all tests here. If loading fails, that test records it
// and an empty list is handed out.
const FontList& Fonts() {
    static const FontList list = [] {
        std::string error;
        auto l = FontList::Load(DefaultFontListPath(), &error);
        EXPECT_TRUE(l) << error;
        return l ? *l : FontList();
    }();
    return list;
}

// A page as it came back from disk: the decoded image and parsed truth for checking content, and
// the raw bytes for comparing two runs exactly.
struct WrittenPage {
    Bitmap image;
    JsonValue truth;
    std::string tif_bytes;
    std::string json_bytes;
};

// Failures are recorded but do not stop the function, so a page that could not be made or parsed
// comes back with default parts. The page must be written before anything is read; dir has to
// outlive the call only.
WrittenPage RenderAndReadBack(const PageOptions& o, const PageContent& c,
                              const scrivix::testing::TempDir& dir, const std::string& name,
                              bool whole_pixels = false) {
    RenderedPage page;
    std::string error;
    EXPECT_TRUE(whole_pixels ? RenderWholePixelPage(o, c, &Fonts(), &page, &error)
                             : RenderPage(o, c, &Fonts(), &page, &error))
        << error;
    const std::string prefix = dir.file(name);
    EXPECT_TRUE(WritePage(page, prefix, &error)) << error;
    WrittenPage w;
    EXPECT_TRUE(ReadTiff(prefix + ".tif", &w.image, &error)) << error;
    w.tif_bytes = ReadFile(prefix + ".tif");
    w.json_bytes = ReadFile(prefix + ".json");
    auto json = ParseJson(w.json_bytes, &error);
    EXPECT_TRUE(json) << error;
    // Without this test a JSON error would dereference an empty result; truth then stays a default
    // value.
    if (json) {
        w.truth = *json;
    }
    return w;
}

// One page setting to try. The name also serves as the file prefix and as the test's suffix, so it
// may hold only letters, digits and underscores.
struct Case {
    const char* name;
    const char* family;
    double size;
    int columns;
    const char* degradation;
    double skew;
    int dpi_x, dpi_y;
    Style style;
    bool justify;
    const char* sample;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TruthAgainstPixels : public ::testing::TestWithParam<Case> {};

// The ground truth read back from disk must match the image read back from
// disk: every glyph box is tight around ink, and no ink lies outside the
// recorded glyphs, rules, pictures and noise.
TEST_P(TruthAgainstPixels, BoxesMatchInk) {
    const Case& c = GetParam();
    PageOptions o;
    o.family = c.family;
    o.size_pt = c.size;
    o.columns = c.columns;
    // Fills the whole degradation at once, from the preset's name.
    ASSERT_TRUE(DegradationPreset(c.degradation, &o.degradation));
    o.skew_degrees = c.skew;
    o.dpi_x = c.dpi_x;
    o.dpi_y = c.dpi_y;
    o.style = c.style;
    o.justify = c.justify;
    o.seed = 7;
    PageContent content;
    content.sample = c.sample;
    scrivix::testing::TempDir dir;
    const WrittenPage w = RenderAndReadBack(o, content, dir, c.name);
    // Fatal, because box coordinates mean nothing against an image of another size.
    ASSERT_EQ(w.image.width, static_cast<int>(w.truth["width"].number));
    ASSERT_EQ(w.image.height, static_cast<int>(w.truth["height"].number));
    const TruthCheck r = CheckTruth(w.image, w.truth);
    // Keeps a nearly empty page from passing the zero checks that follow.
    EXPECT_GT(r.glyphs, 150);
    EXPECT_EQ(r.loose_boxes, 0);
    EXPECT_EQ(r.stray_ink, 0);
    EXPECT_EQ(r.boxes_off_page, 0);
    EXPECT_EQ(r.text_mismatch, "");
    // On a clean page each glyph must have ink. Defects may erase a few small ones, so the other
    // presets need only more than 95 percent: of 200 glyphs, at least 191.
    if (std::string(c.degradation) == "clean") {
        EXPECT_EQ(r.glyphs_with_ink, r.glyphs);
    } else {
        EXPECT_GT(r.glyphs_with_ink, r.glyphs * 95 / 100);
    }
}

// Between them the rows use all six presets, one to three columns, the four styles, both ends of
// the point size range (6 and 36), and one resolution that differs across and down (204 by 98).
INSTANTIATE_TEST_SUITE_P(
    Pages, TruthAgainstPixels,
    ::testing::Values(
        Case{"clean_mixed", "Noto Serif", 11, 1, "clean", 0, 300, 300, Style::kRegular, true,
             "mixed"},
        Case{"heavy_two_columns", "Carlito", 10, 2, "heavy", 0, 300, 300, Style::kRegular, true,
             "prose"},
        Case{"thin_three_columns_skewed", "Liberation Serif", 8, 3, "thin", 2.5, 300, 300,
             Style::kRegular, false, "mixed"},
        Case{"noisy_skewed", "DejaVu Sans", 12, 1, "noisy", -1.5, 300, 300, Style::kItalic, true,
             "letter"},
        Case{"fax", "Nimbus Roman", 12, 1, "broken", 0.7, 204, 98, Style::kBold, true, "table"},
        Case{"touching_400dpi", "Go", 9, 2, "touching", 0, 400, 400, Style::kBoldItalic, false,
             "punctuation"},
        Case{"small_200dpi", "P052", 6, 3, "clean", 0, 200, 200, Style::kRegular, true, "prose"},
        Case{"large_mono", "Go Mono", 36, 1, "clean", 0, 300, 300, Style::kRegular, false,
             "letter"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Turns on skew, noise and dropout together, so that a random choice not drawn from the seed would
// show up as differing bytes.
TEST(PageRender, SameSeedSameBytesOtherSeedOtherPage) {
    PageOptions o;
    o.page_width_in = 6;
    o.page_height_in = 4;
    o.margin_in = 0.5;
    o.columns = 2;
    o.skew_degrees = 1.2;
    ASSERT_TRUE(DegradationPreset("noisy", &o.degradation));
    // Set after the preset, which would otherwise put dropout back to 0.
    o.degradation.dropout = 2;
    o.seed = 42;
    scrivix::testing::TempDir dir;
    const WrittenPage a = RenderAndReadBack(o, {}, dir, "a");
    const WrittenPage b = RenderAndReadBack(o, {}, dir, "b");
    EXPECT_EQ(a.tif_bytes, b.tif_bytes);
    std::string ja = a.json_bytes, jb = b.json_bytes;
    // The JSON records the image's file name, the one thing that may differ between the two runs.
    // Both names are replaced by the same one before comparing.
    ja.replace(ja.find("a.tif"), 5, "x.tif");
    jb.replace(jb.find("b.tif"), 5, "x.tif");
    EXPECT_EQ(ja, jb);
    o.seed = 43;
    const WrittenPage c = RenderAndReadBack(o, {}, dir, "c");
    EXPECT_NE(a.tif_bytes, c.tif_bytes);
}

// Positive skew turns the page counter-clockwise: along a line the words
// climb to the right by the tangent of the angle.
TEST(PageRender, SkewTiltsLinesByTheAngle) {
    PageOptions o;
    o.page_height_in = 4;
    o.margin_in = 0.75;
    o.skew_degrees = 3;
    o.pictures = false;
    scrivix::testing::TempDir dir;
    const WrittenPage w = RenderAndReadBack(o, {"prose", U"", false}, dir, "skew");
    const JsonValue* longest = nullptr;
    for (const auto& zone : w.truth["zones"].array) {
        for (const auto& line : zone["lines"].array) {
            // Keeps the last text line of more than eight words, not the one with the most. A long
            // line is needed because a box edge is a whole pixel, and over a short distance that
            // rounding would swamp the slope.
            if (zone["kind"].string == "text" && line["words"].array.size() > 8) {
                longest = &line;
            }
        }
    }
    ASSERT_NE(longest, nullptr);
    const auto& words = (*longest)["words"].array;
    auto glyph_bottom = [](const JsonValue& word, double* x) {
        const JsonValue& g = word["glyphs"].array.front();  // a letter on the baseline
        *x = g["box"].array[0].number;
        // The box is x0, y0, x1, y1, so entry 3 is the bottom edge.
        return g["box"].array[3].number;
    };
    double x0 = 0, x1 = 0;
    const double y0 = glyph_bottom(words.front(), &x0);
    const double y1 = glyph_bottom(words.back(), &x1);
    // y grows downwards, so a line that climbs to the right has y1 < y0 and a positive rise. The
    // tangent of 3 degrees is about 0.052, or some 52 pixels over a distance of 1000.
    const double rise = (y0 - y1) / (x1 - x0);
    EXPECT_NEAR(rise, std::tan(3 * 3.14159265358979 / 180), 0.012);
    // Each word's baseline climbs with it, and stays under the glyphs'
    // bottoms by at most a pixel or two.
    const double b0 = words.front()["baseline"].number;
    const double b1 = words.back()["baseline"].number;
    EXPECT_NEAR((b0 - b1) / (x1 - x0), std::tan(3 * 3.14159265358979 / 180), 0.012);
    EXPECT_NEAR(b0, y0, 4);
}

// The glyphs of each word, by the word's text, from a rendered page's truth.
std::map<std::string, std::vector<const TruthGlyph*>> GlyphsByWord(const PageTruth& t) {
    // The pointers lead into the given truth, which must outlive the map. A word that occurs twice
    // keeps only the glyphs of its last occurrence.
    std::map<std::string, std::vector<const TruthGlyph*>> out;
    for (const auto& zone : t.zones) {
        for (const auto& line : zone.lines) {
            for (const auto& word : line.words) {
                std::u32string text;
                std::vector<const TruthGlyph*> glyphs;
                for (const auto& g : word.glyphs) {
                    text += g.text;
                    glyphs.push_back(&g);
                }
                out[EncodeUtf8(text)] = glyphs;
            }
        }
    }
    return out;
}

// Tracking adds its hundredths of an em to every letter's advance: a word of
// n letters spans (n - 1) of them more (negative: fewer) than without it.
TEST(PageRender, TrackingSpreadsAndClosesUpLetters) {
    PageOptions o;
    o.family = "Liberation Serif";
    o.size_pt = 12;  // an em of 50 pixels at 300 dpi
    o.justify = false;
    PageContent c;
    c.text = U"minimum harbour\n";
    // Measures each word from the left edge of its first glyph to the right edge of its last, on a
    // page rendered with the given tracking, and checks that the truth records the tracking used.
    auto spans = [&](int tracking) {
        o.tracking = tracking;
        RenderedPage page;
        std::string error;
        EXPECT_TRUE(RenderPage(o, c, &Fonts(), &page, &error)) << error;
        std::vector<int> out;
        for (const auto& w : page.truth.zones.at(0).lines.at(0).words) {
            out.push_back(w.glyphs.back().box.x1 - w.glyphs.front().box.x0);
        }
        EXPECT_NE(TruthToJson(page.truth).find("\"tracking\":" + std::to_string(tracking)),
                  std::string::npos);
        return out;
    };
    const std::vector<int> plain = spans(0);
    ASSERT_EQ(plain.size(), 2u);
    for (int tracking : {-8, 10, 25}) {
        const std::vector<int> tracked = spans(tracking);
        ASSERT_EQ(tracked.size(), 2u);
        for (size_t w = 0; w < 2; ++w) {
            // Seven letters have six advances between the first and the last, and an em is 12 *
            // 300 / 72 = 50 pixels. Tracking 10 thus adds 6 * 5 = 30 pixels, and -8 takes away 24.
            // The tolerance of 2 covers rounding to whole pixels.
            const double want = plain[w] + 6 * tracking * 50 / 100.0;  // 7 letters each
            EXPECT_NEAR(tracked[w], want, 2) << "tracking " << tracking << " word " << w;
        }
    }
}

// Closed up by 8 hundredths of an em on a heavy scan, nearly every pair of
// neighbouring letters of a word touches or overlaps; without it few do.
TEST(PageRender, TrackingMakesTouchingCharacters) {
    PageOptions o;
    ASSERT_TRUE(DegradationPreset("touching", &o.degradation));
    o.seed = 4;
    // Answers the share of neighbouring letter pairs, within words only, whose boxes touch or
    // overlap.
    auto touching_share = [&](int tracking) {
        o.tracking = tracking;
        RenderedPage page;
        std::string error;
        EXPECT_TRUE(RenderLayout(o, "one-column", &Fonts(), &page, &error)) << error;
        int pairs = 0, touch = 0;
        for (const auto& zone : page.truth.zones) {
            for (const auto& line : zone.lines) {
                for (const auto& word : line.words) {
                    for (size_t g = 1; g < word.glyphs.size(); ++g) {
                        const Box& a = word.glyphs[g - 1].box;
                        const Box& b = word.glyphs[g].box;
                        // A glyph that lost all its ink has an empty box and no edges to compare.
                        if (!a.Empty() && !b.Empty()) {
                            ++pairs;
                            // x1 lies one past the last ink column, so a.x1 == b.x0 already means
                            // that no white column separates the two boxes.
                            touch += a.x1 >= b.x0 ? 1 : 0;
                        }
                    }
                }
            }
        }
        EXPECT_GT(pairs, 1000);
        // The check above does not stop the test, so the maximum prevents a division by zero when
        // no pairs were found.
        return static_cast<double>(touch) / std::max(pairs, 1);
    };
    EXPECT_GT(touching_share(-8), 0.95);
    EXPECT_LT(touching_share(0), 0.5);
}

// Raised and lowered text: a smaller glyph whose bottom sits well above the
// baseline, or below it; marked "super" or "sub" in the truth; the words keep
// the line's baseline.
TEST(PageRender, RaisedAndLoweredText) {
    PageOptions o;
    o.family = "Liberation Serif";
    o.size_pt = 20;  // an em of 83 pixels
    o.justify = false;
    PageContent c;
    c.markup = true;
    // The text between two \^ marks is raised and between two \_ marks lowered; the marks
    // themselves do not appear in the words.
    c.text = U"x\\^2\\^ H\\_2\\_O Name\\^TM\\^ 25\u00b0C\n";
    RenderedPage page;
    std::string error;
    ASSERT_TRUE(RenderPage(o, c, &Fonts(), &page, &error)) << error;
    const TruthLine& line = page.truth.zones.at(0).lines.at(0);
    auto words = GlyphsByWord(page.truth);
    // Four different words are expected. This is fatal because the lookups below would add an
    // empty entry for a missing word, and at() would then throw.
    ASSERT_EQ(words.size(), 4u);
    const int base = line.baseline;
    const double em = 20 * 300 / 72.0;
    const TruthGlyph& x = *words["x2"].at(0);
    const TruthGlyph& sup = *words["x2"].at(1);
    const TruthGlyph& sub = *words["H2O"].at(1);
    const TruthGlyph& two = *words["25\u00b0C"].at(0);
    EXPECT_EQ(x.script, Script::kNone);
    EXPECT_NEAR(x.box.y1, base, 1);
    EXPECT_EQ(sup.script, Script::kSuper);
    // With an em of about 83 pixels, the raised 2 must end at least 25 pixels above the baseline,
    // and the lowered one reach at least 10 below it.
    EXPECT_LE(sup.box.y1, base - 0.3 * em);
    EXPECT_EQ(sub.script, Script::kSub);
    EXPECT_GE(sub.box.y1, base + 0.12 * em);
    // Compares the same digit, raised and at full size, so the ratio of heights shows the
    // reduction in size alone.
    const double ratio = static_cast<double>(sup.box.y1 - sup.box.y0) / (two.box.y1 - two.box.y0);
    EXPECT_GT(ratio, 0.55);
    EXPECT_LT(ratio, 0.75);
    // The first four letters are "Name", the last two the raised "TM".
    for (size_t g = 0; g < 6; ++g) {
        EXPECT_EQ(words["NameTM"].at(g)->script, g < 4 ? Script::kNone : Script::kSuper) << g;
    }
    for (const auto& w : line.words) {
        EXPECT_EQ(w.baseline, base);
    }
    const std::string json = TruthToJson(page.truth);
    EXPECT_NE(json.find("{\"text\":\"2\",\"box\":"), std::string::npos);
    EXPECT_NE(json.find("\"script\":\"super\""), std::string::npos);
    EXPECT_NE(json.find("\"script\":\"sub\""), std::string::npos);
    // The plain text keeps the raised and lowered characters but not their position.
    EXPECT_EQ(PageText(page.truth), U"x2 H2O NameTM 25\u00b0C\n");
}

TEST(PageRender, LigaturesAndCharacterSet) {
    PageOptions o;
    o.family = "Noto Serif";
    PageContent c;
    // The literal is split before the 5 because a hex escape takes in every hex digit that
    // follows: \xAC5 would be read as one number.
    c.text = DecodeUtf8(
        "office fluffy baffle fifth \xCE\xA9mega caf\xC3\xA9 \xE2\x82\xAC"
        "5\n");
    scrivix::testing::TempDir dir;
    const WrittenPage w = RenderAndReadBack(o, c, dir, "lig");
    // The Greek capital omega is not in Windows-1252 and becomes '?', while the accented e and the
    // euro sign are in it and stay.
    EXPECT_EQ(w.truth["text"].string,
              "office fluffy baffle fifth ?mega caf\xC3\xA9 \xE2\x82\xAC"
              "5\n");
    std::vector<std::string> ligatures;
    for (const auto& word : w.truth["zones"].array.at(0)["lines"].array.at(0)["words"].array) {
        for (const auto& g : word["glyphs"].array) {
            if (g["ligature"].boolean) {
                ligatures.push_back(g["text"].string);
            }
        }
    }
    // In reading order: office gives ffi, fluffy gives fl and ff, baffle gives ffl and fifth gives
    // fi. The longest match has to win, or office would yield ff or fi.
    EXPECT_EQ(ligatures, (std::vector<std::string>{"ffi", "fl", "ff", "ffl", "fi"}));
    o.ligatures = false;
    const WrittenPage plain = RenderAndReadBack(o, c, dir, "nolig");
    // With ligatures off the key is absent from the whole file, yet the recorded text must stay
    // the same.
    EXPECT_EQ(plain.json_bytes.find("\"ligature\""), std::string::npos);
    EXPECT_EQ(plain.truth["text"].string, w.truth["text"].string);
}

// Kerning off sets the pairs a face kerns (A and V here) at their plain
// advances: the same glyphs, farther apart.
TEST(PageRender, KerningCanBeTurnedOff) {
    PageOptions o;
    o.family = "Liberation Serif";
    o.size_pt = 24;
    PageContent c;
    c.text = U"AVAVAVAV\n";
    // The width of the one word from its first ink to its last, with kerning on or off.
    auto span = [&](bool kerning) {
        o.kerning = kerning;
        RenderedPage page;
        std::string error;
        EXPECT_TRUE(RenderPage(o, c, &Fonts(), &page, &error)) << error;
        const auto& glyphs = page.truth.zones.at(0).lines.at(0).words.at(0).glyphs;
        EXPECT_EQ(glyphs.size(), 8u);
        return glyphs.back().box.x1 - glyphs.front().box.x0;
    };
    const int kerned = span(true);
    const int plain = span(false);
    // Eight letters make seven kerned pairs. At 24 points an em is 100 pixels, and kerning must
    // close each pair by more than 2 pixels on average, 14 in all.
    EXPECT_GT(plain, kerned + 7 * 2);
}

TEST(PageRender, RejectsBadOptionsAndUnknownFonts) {
    RenderedPage page;
    std::string error;
    PageOptions o;
    o.size_pt = 40;
    EXPECT_FALSE(RenderPage(o, {}, &Fonts(), &page, &error));
    EXPECT_NE(error.find("point size"), std::string::npos);
    // Reset before each further case, so that a value refused earlier is not what makes the next
    // one fail.
    o = PageOptions();
    o.family = "No Such Family";
    EXPECT_FALSE(RenderPage(o, {}, &Fonts(), &page, &error));
    EXPECT_NE(error.find("No Such Family"), std::string::npos);
    o = PageOptions();
    o.font_file = "/nonexistent/font.ttf";
    EXPECT_FALSE(RenderPage(o, {}, &Fonts(), &page, &error));
    // The options are good here; only the sample name is unknown.
    EXPECT_FALSE(RenderPage(PageOptions(), {"nosuchsample", U"", false}, &Fonts(), &page, &error));
}

}  // namespace
}  // namespace pagerender

namespace pagerender {
namespace {

// The mixed sample exercises every element the truth records: title,
// headings, text, a table, a fixed-pitch block, a picture, a rule,
// underlines, and bold, italic and fixed-pitch fonts.
TEST(PageRender, MixedSampleRecordsEveryKindOfElement) {
    PageOptions o;
    o.seed = 3;
    scrivix::testing::TempDir dir;
    const WrittenPage w = RenderAndReadBack(o, {"mixed", U"", false}, dir, "mixed");
    std::set<std::string> zones, rules, styles;
    bool fixed_pitch = false;
    for (const auto& z : w.truth["zones"].array) {
        zones.insert(z["kind"].string);
    }
    for (const auto& r : w.truth["rules"].array) {
        rules.insert(r["kind"].string);
    }
    for (const auto& f : w.truth["fonts"].array) {
        styles.insert(f["style"].string);
        fixed_pitch = fixed_pitch || f["fixed_pitch"].boolean;
    }
    // Compares whole sets, so a kind of zone or rule that is not listed fails the test as well as
    // a missing one.
    EXPECT_EQ(zones,
              (std::set<std::string>{"title", "heading", "text", "table", "fixed", "picture"}));
    EXPECT_EQ(rules, (std::set<std::string>{"rule", "underline"}));
    EXPECT_TRUE(styles.count("bold"));
    EXPECT_TRUE(fixed_pitch);
}

// Every glyph of a page's truth: its text and its box x0, y0, x1, y1.
std::vector<std::pair<std::string, std::vector<int>>> TruthGlyphs(const JsonValue& truth) {
    // Keeps the order of the truth, so that two settings of the same text can be compared glyph by
    // glyph.
    std::vector<std::pair<std::string, std::vector<int>>> out;
    for (const JsonValue& zone : truth["zones"].array) {
        for (const JsonValue& line : zone["lines"].array) {
            for (const JsonValue& word : line["words"].array) {
                for (const JsonValue& g : word["glyphs"].array) {
                    std::vector<int> box;
                    for (const JsonValue& v : g["box"].array) {
                        box.push_back(static_cast<int>(v.number));
                    }
                    EXPECT_EQ(box.size(), 4u);
                    // Brings a malformed box to four entries after the failure is recorded, since
                    // later code indexes 0 to 3 without checking.
                    box.resize(4);
                    out.push_back({g["text"].string, box});
                }
            }
        }
    }
    return out;
}

// A glyph's ink within its box, row by row, after the box's size.
std::string GlyphImage(const Bitmap& image, const std::vector<int>& box) {
    // The size comes first because the rows are joined without breaks: six pixels could be 2x3 or
    // 3x2. A box two wide and one high with ink on the left gives "2x1:#.".
    std::string s = std::to_string(box[2] - box[0]) + "x" + std::to_string(box[3] - box[1]) + ":";
    for (int y = box[1]; y < box[3]; ++y) {
        for (int x = box[0]; x < box[2]; ++x) {
            s += image.Get(x, y) ? '#' : '.';
        }
    }
    return s;
}

// Set at whole pixels, every image of a letter on a clean page is the same
// (as a typewriter prints it), the truth still fits the ink exactly, and no
// glyph's box moves by more than a pixel from where sub-pixel setting puts
// it. Set at sub-pixel phases, a letter's images differ.
TEST(PageRender, WholePixelsRepeatEveryImageOfALetter) {
    struct Case {
        const char* family;
        double size_pt;
        const char32_t* text;  // letters apart, so no box holds a neighbour's ink
    };
    const Case cases[] = {
        {"Liberation Serif", 11, U"a n e o a n e o a n e o a n e o a n e o a n e o a n e o\n"},
        {"Noto Serif", 7, U"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0\n"},
        {"DejaVu Sans", 10, U"m w a s m w a s m w a s m w a s m w a s m w a s m w a s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // The default options have no skew and no defects, so the only thing that can vary a
        // letter's image is where it falls on the pixel grid.
        PageOptions o;
        o.family = c.family;
        o.size_pt = c.size_pt;
        o.justify = false;
        PageContent content;
        content.text = c.text;
        scrivix::testing::TempDir dir;
        // The same options, text and seed are set twice, once at sub-pixel positions and once at
        // whole pixels.
        const WrittenPage sub = RenderAndReadBack(o, content, dir, "sub");
        const WrittenPage whole = RenderAndReadBack(o, content, dir, "whole", true);

        const TruthCheck r = CheckTruth(whole.image, whole.truth);
        // The shortest of the three texts has 28 letters, so this also shows that none was lost.
        EXPECT_GE(r.glyphs, 28);
        EXPECT_EQ(r.glyphs_with_ink, r.glyphs);
        EXPECT_EQ(r.loose_boxes, 0);
        EXPECT_EQ(r.stray_ink, 0);
        EXPECT_EQ(r.text_mismatch, "");

        const auto a = TruthGlyphs(sub.truth), b = TruthGlyphs(whole.truth);
        ASSERT_EQ(a.size(), b.size());
        // For each letter, the set of its different images; equal images fall together, so the
        // size of a set is the number of variants.
        std::map<std::string, std::set<std::string>> sub_images, whole_images;
        for (size_t i = 0; i < a.size(); ++i) {
            // The two pages are compared index by index, which holds only while both list the same
            // glyphs in the same order.
            ASSERT_EQ(a[i].first, b[i].first);
            sub_images[a[i].first].insert(GlyphImage(sub.image, a[i].second));
            whole_images[b[i].first].insert(GlyphImage(whole.image, b[i].second));
            // Edges in the order x0, y0, x1, y1; each may move by one pixel at most.
            for (int e = 0; e < 4; ++e) {
                EXPECT_LE(std::abs(a[i].second[e] - b[i].second[e]), 1)
                    << "glyph " << i << " edge " << e;
            }
        }
        size_t sub_variants = 0;
        for (const auto& [letter, images] : whole_images) {
            EXPECT_EQ(images.size(), 1u) << "letter " << letter;
            // Keeps the highest number of variants found for a single letter in the sub-pixel
            // setting.
            sub_variants = std::max(sub_variants, sub_images[letter].size());
        }
        // At least one letter must vary there. Otherwise this text would come out alike either
        // way, and the single images above would prove nothing about whole-pixel setting.
        EXPECT_GT(sub_variants, 1u);
    }
}

}  // namespace
}  // namespace pagerender
