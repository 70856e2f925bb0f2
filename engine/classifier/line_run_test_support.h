// Test helpers of font identification: a few drawn glyph shapes, fixture
// databases whose fonts hold prototypes made from those shapes (so the score
// each font gives each shape is known: four per mismatched feature), and
// lines of words of such glyphs on a hand-made recognition page.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classifier/classifier_test_support.h"
#include "classifier/font_slot_cache.h"
#include "classifier/recognition_page_test_support.h"
#include "classifier/recognizer_test_env.h"

namespace qel::testing {

constexpr uint8_t kRunHigh = 30;
constexpr uint8_t kRunLow = 20;

// Shapes drawn 30 rows high, different enough that a prototype of one never
// reads another.
inline const std::vector<std::string>& ShapeRows(char shape) {
    static const std::map<char, std::vector<std::string>> shapes = [] {
        std::map<char, std::vector<std::string>> m;
        std::vector<std::string> ring(30, "##......##");
        ring[0] = ring[29] = "..######..";
        ring[1] = ring[28] = ".########.";
        m['o'] = ring;
        std::vector<std::string> u(30, "###......###");
        u[28] = u[29] = "############";
        m['u'] = u;
        std::vector<std::string> n(30, "###......###");
        n[0] = n[1] = "############";
        m['n'] = n;
        std::vector<std::string> h(30, "###.......###");
        for (int r = 13; r < 17; ++r) {
            h[r] = "#############";
        }
        m['H'] = h;
        std::vector<std::string> t(30, "....###.....");
        t[0] = t[1] = "############";
        m['T'] = t;
        std::vector<std::string> l(30, "....####");
        l[28] = l[29] = "########";
        m['L'] = l;
        return m;
    }();
    return shapes.at(shape);
}

inline FeatureBuf ShapeFeatures(char shape) {
    PageBuilder pb;
    WordRecord* w =
        pb.Word(pb.Line(pb.Block({0, 0, 100, 100}), {0, 0, 100, 100}, kRunHigh, kRunLow));
    GlyphRecord* g = pb.Glyph(w, 0, 0, ShapeRows(shape));
    FeatureBuf fb{};
    EXPECT_EQ(FeaturesExtract(g, kRunHigh, fb.data()) & 1, 1);
    return fb;
}

// A prototype reading `shape` as `code` with a total of about 4 x mismatch.
inline VqdbPrototype ShapeProto(char shape, uint8_t code, int mismatch) {
    FeatureBuf fb = ShapeFeatures(shape);
    return ProtoFrom(code, fb.data(), mismatch);
}

class LineRunTest : public RecognizerTest {
  protected:
    // A database of the given fonts (1..n), the pass tables locked, and a page.
    RecognitionContext* OpenFonts(const std::vector<std::vector<VqdbPrototype>>& fonts) {
        VqdbContents db = Contents(static_cast<uint16_t>(fonts.size()));
        for (size_t i = 0; i < fonts.size(); ++i) {
            db.fonts[i] = OneLeafFont(fonts[i]);
        }
        ctx_ = Open(db);
        ClassifierStateReset();
        if (ctx_ != nullptr) {
            ctx_->fewest_rejects = 0x7FFF;
            ctx_->alt_pool_next = kAltPoolFirst;
        }
        pb_ = std::make_unique<PageBuilder>();
        block_ = pb_->Block({0, 0, 30000, 30000});
        return ctx_;
    }
    // A line of words, each a string of shape letters; glyphs 20 pixels
    // apart, words 40.
    RELine* AddLine(const std::vector<std::string>& words, uint8_t high = kRunHigh,
                    uint8_t low = kRunLow) {
        int top = 50 * static_cast<int>(lines_.size());
        RELine* l =
            pb_->Line(block_, {0, static_cast<int16_t>(top), 30000, static_cast<int16_t>(top + 40)},
                      high, low);
        int x = 0;
        for (const std::string& w : words) {
            WordRecord* word = pb_->Word(l);
            for (char c : w) {
                pb_->Glyph(word, x, top, ShapeRows(c));
                x += 20;
            }
            x += 40;
        }
        lines_.push_back(l);
        return l;
    }
    // Pins a font in its slot with a score; answers the slot.
    uint16_t PinFont(int16_t font, uint16_t score = 1) {
        uint16_t slot = 0;
        EXPECT_NE(FontGet(font, &slot), nullptr);
        ctx_->font_slots[slot].pinned = 1;
        ctx_->font_slots[slot].score = score;
        FontUnlock(slot, font);
        return slot;
    }
    void TearDown() override {
        pb_.reset();
        RecognizerTest::TearDown();
    }
    static std::vector<GlyphRecord*> Glyphs(RELine* first, RELine* end = nullptr) {
        std::vector<GlyphRecord*> out;
        for (RELine* l = first; l != nullptr && l != end; l = l->next) {
            for (WordRecord* w = l->first_word; w != nullptr; w = w->next) {
                for (GlyphRecord* g = w->first_glyph; g != nullptr; g = g->next) {
                    out.push_back(g);
                }
            }
        }
        return out;
    }

    RecognitionContext* ctx_ = nullptr;
    std::unique_ptr<PageBuilder> pb_;
    REBlock* block_ = nullptr;
    std::vector<RELine*> lines_;
};

}  // namespace qel::testing
