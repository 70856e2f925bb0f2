// The width statistics of a rendered page against the renderer's truth: a
// page of body text and a fixed-pitch block (two fonts) is located and
// segmented by the engine; its glyphs take the readings of the truth glyphs
// they cover, and every line the font of its glyphs. The means of each
// class must lie within 2/64 of the renderer's glyph widths of the same
// glyphs, and slot 0 must hold their count-weighted mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/segment_test_support.h"
#include "analysis/truth_json_test_support.h"
#include "classifier/char_tables.h"
#include "classifier/font_slot_cache.h"
#include "classifier/recognizer.h"
#include "classifier/vqdb_fixture.h"
#include "foundation/file_layer.h"
#include "passes/font_width_stats.h"

namespace qel::testing {
namespace {

// Renders a page, flattens the renderer's JSON into a list of truth glyphs, and checks one
// statistics pass against figures recomputed from that list. No recognition runs: the test writes
// codes, scores, fonts and heights straight into the segmented page records, so an error in the
// means can't come from a misreading. The order matters: the page must be segmented and both fonts
// pinned in their slots before the records are filled in, and the records must be complete before
// the collection. The fixture holds the recognizer context, which the test body opens and the
// teardown closes.
struct PageGlyph {
    TruthBox box;
    char c;
    // Counts from 0, one below the font's id in the database.
    int font;
};

std::vector<PageGlyph> TruthGlyphs(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    JsonValue root = JsonParser(text).Parse();
    std::vector<PageGlyph> out;
    for (const JsonValue& z : root["zones"].items) {
        for (const JsonValue& l : z["lines"].items) {
            for (const JsonValue& w : l["words"].items) {
                for (const JsonValue& g : w["glyphs"].items) {
                    // Glyphs without a box, or whose text is longer than one byte, are skipped,
                    // since c holds a single byte.
                    if (g["box"].kind == JsonValue::kArray && g["text"].text.size() == 1) {
                        out.push_back({BoxOf(g["box"]), g["text"].text[0],
                                       static_cast<int>(g["font"].number)});
                    }
                }
            }
        }
    }
    return out;
}

// The shared area in square pixels. Boxes that are apart or only touch give 0; testing both sides
// keeps two negative ones from multiplying to a positive area.
int Overlap(const TruthBox& a, const QelRect& b) {
    const int w = std::min(a.x1, int{b.right}) - std::max(a.x0, int{b.left});
    const int h = std::min(a.y1, int{b.bottom}) - std::max(a.y0, int{b.top});
    return w > 0 && h > 0 ? w * h : 0;
}

int Area(const TruthBox& a) {
    return (a.x1 - a.x0) * (a.y1 - a.y0);
}

class FontWidthStatsPageTest : public SegmentTest {
  protected:
    void SetUp() override {
        SegmentTest::SetUp();
        ASSERT_EQ(FileLayerInit(nullptr), 0);
    }
    void TearDown() override {
        // Still null when the test stopped before opening the recognizer, as a failed assertion
        // leaves the body but not the teardown.
        if (ctx_ != nullptr) {
            RecognizerClose(ctx_);
            ctx_ = nullptr;
        }
        SegmentTest::TearDown();
    }
    RecognitionContext* ctx_ = nullptr;
};

TEST_F(FontWidthStatsPageTest, MeansFollowTheRenderersGlyphWidths) {
    const std::string text_path = dir_.file("text.txt");
    std::ofstream(text_path)
        << "Quick brown foxes jump over the lazy dog. Pack my box with five dozen liquor "
           "jugs. The 26 sphinxes of black quartz judged 1987 vows.\n\n"
           "[fixed]\nMONO 0123456789 abcdefghij\nklmnop qrstuv wxyz. ZEBRA\n[/fixed]\n";
    ASSERT_TRUE(Render({"--text", text_path, "--markup", "--dpi", "300", "--size", "12",
                        "--no-pictures", "--ragged"}));
    ASSERT_EQ(Locate(), kOk);
    ASSERT_EQ(Segment(), kOk);
    ASSERT_NE(page_, nullptr);
    const std::vector<PageGlyph> truth = TruthGlyphs(dir_.file("page.json"));
    ASSERT_GT(truth.size(), 100u);

    VqdbContents db;
    std::string error;
    ASSERT_TRUE(VqdbFixtureContents(2, &db, &error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(VqdbWrite(db, &bytes, &error)) << error;
    const std::string db_path = dir_.file("vq.db");
    // The temporary stream closes at the end of this statement, so the database is complete on
    // disk before the recognizer opens it.
    std::ofstream(db_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(RecognizerOpen(&ctx_, db_path.c_str()), 0);
    ASSERT_EQ(RecognizerTablesLock(ctx_), 0);
    // Indexed by font id; entry 0 stays unused.
    uint16_t slots[3] = {};
    for (int16_t f = 1; f <= 2; ++f) {
        ASSERT_NE(FontGet(f, &slots[f]), nullptr);
        // Fonts that are not pinned get no statistics block.
        ctx_->font_slots[slots[f]].pinned = 1;
    }

    // Every glyph of ours reads the truth glyph it mostly covers (and that
    // mostly covers it); the others are rejects. Each line is set in the
    // font most of its glyphs are, at the height of its tallest truth glyph.
    struct Measured {
        const GlyphRecord* glyph;
        double width;  // the truth glyph's, in pixels
        // The height of the glyph's line, the unit its width is measured against.
        int size;
        int font;
    };
    std::vector<Measured> measured;
    int lines = 0;
    for (REBlock* b = page_->first_block; b != nullptr; b = b->next) {
        for (RELine* l = b->first_line; l != nullptr; l = l->next) {
            std::vector<std::pair<GlyphRecord*, const PageGlyph*>> read;
            int votes[2] = {};
            int size = 0;
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                // The words carry no font or height of their own, which leaves those of the line,
                // set below. Clearing the flags also keeps a word from counting as italic or as a
                // dotted leader.
                w->font_id = 0;
                w->high_size = 0;
                w->flags = 0;
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    g->code = kCodeReject;
                    g->score = 255;
                    // A leftover continuation flag would leave the glyph out of the statistics and
                    // upset the exact counts below.
                    g->flags = 0;
                    const PageGlyph* best = nullptr;
                    for (const PageGlyph& t : truth) {
                        const int o = Overlap(t.box, g->rect);
                        if (o > 0) {
                            // Any overlap counts here, even one too small for the glyph to be
                            // read.
                            size = std::max(size, t.box.y1 - t.box.y0);
                        }
                        const int ours =
                            (g->rect.right - g->rect.left) * (g->rect.bottom - g->rect.top);
                        // Four fifths both ways, in integers. A truth box of 600 and one of ours
                        // of 504 lying inside it share 504: 5040 passes both 4800 and 4032. A box
                        // of ours covering two merged letters fails the second test.
                        if (10 * o >= 8 * Area(t.box) && 10 * o >= 8 * ours) {
                            best = &t;
                        }
                    }
                    // Also keeps the font a valid index into the two-entry arrays.
                    if (best != nullptr && best->font >= 0 && best->font < 2) {
                        read.emplace_back(g, best);
                        ++votes[best->font];
                    }
                }
            }
            ASSERT_GT(size, 0);
            // The height is stored in 8 bits, where 256 would become 0.
            ASSERT_LT(size, 256);
            l->high_size = static_cast<uint8_t>(size);
            // A tie goes to font 0.
            const int font = votes[1] > votes[0] ? 1 : 0;
            l->font_id = static_cast<uint16_t>(font + 1);
            ++lines;
            for (auto& [g, t] : read) {
                // A line has one font, so glyphs of the other stay rejects rather than being
                // counted under the wrong font.
                if (t->font != font) {
                    continue;
                }
                g->code = static_cast<uint8_t>(t->c);
                g->score = 0;
                // Codes without a width class, such as a comma, give -1 and must not become an
                // index later.
                if (FontWidthClass(static_cast<uint8_t>(g->code), 0) >= 0) {
                    measured.push_back({g, static_cast<double>(t->box.x1 - t->box.x0), size, font});
                }
            }
        }
    }
    ASSERT_GE(lines, 3);

    FontWidthStatsCollect(page_);

    // The truth's means of the glyphs the statistics took: the first 20 of
    // a class per font in page order (30 periods).
    double sums[2][kWidthClasses] = {};
    int counts[2][kWidthClasses] = {};
    for (const Measured& m : measured) {
        const int k = FontWidthClass(static_cast<uint8_t>(m.glyph->code), 0);
        const int cap = k == kWidthClassPeriod ? kWidthPeriodsMax : kWidthGlyphsPerClass;
        // Relies on the glyphs having been gathered in page order: with a different order, other
        // glyphs would fall under the cap and the means would differ.
        if (counts[m.font][k] < cap) {
            sums[m.font][k] += m.width * 64 / m.size;
            ++counts[m.font][k];
        }
    }
    const auto* page_stats = static_cast<const FontWidthStats*>(ctx_->font_slots[0].width_stats);
    ASSERT_NE(page_stats, nullptr);
    int classes_checked = 0;
    for (int k = 0; k < kWidthClasses; ++k) {
        double page_sum = 0;
        int page_count = 0;
        for (int f = 0; f < 2; ++f) {
            const auto* t =
                static_cast<const FontWidthStats*>(ctx_->font_slots[slots[f + 1]].width_stats);
            ASSERT_NE(t, nullptr);
            SCOPED_TRACE("font " + std::to_string(f + 1) + " class " + std::to_string(k));
            // Counts must match exactly; only the widths get a tolerance, as segmented boxes may
            // differ from the truth by a pixel or so.
            EXPECT_EQ(t->upright_counts[k], counts[f][k]);
            if (counts[f][k] == 0) {
                continue;
            }
            ++classes_checked;
            const double truth_mean = sums[f][k] / counts[f][k];
            EXPECT_LE(std::abs(t->upright_widths[k] - truth_mean), 2.0);
            // Adding sums rather than means weighs each font by its count: 20 glyphs of mean 40
            // and 5 of mean 50 give 1050 / 25 = 42.
            page_sum += sums[f][k];
            page_count += counts[f][k];
        }
        SCOPED_TRACE("page class " + std::to_string(k));
        EXPECT_EQ(page_stats->upright_counts[k], page_count);
        if (page_count != 0) {
            EXPECT_LE(std::abs(page_stats->upright_widths[k] - page_sum / page_count), 2.0);
        }
    }
    // Empty classes are skipped above, so this keeps the test from passing with little compared. A
    // class found in both fonts counts twice.
    EXPECT_GE(classes_checked, 40);
}

}  // namespace
}  // namespace qel::testing
