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
#include "classifier/shape_key.h"

namespace qel::testing {

constexpr uint8_t kRunHigh = 30;
constexpr uint8_t kRunLow = 20;

// Shapes drawn 30 rows high (the bar '|' 18), different enough that a prototype of one never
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
        m['|'] = std::vector<std::string>(18, "####");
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

// Class trees and shape keys for drawn shapes: the shape's key names `code`,
// and the class tree of `code` holds one terminal node per listed font, made
// from the shape's features with `mismatch` features moved (distance about 4
// per mismatch), whose class belongs to that font.
struct TreeShape {
    char shape;
    uint8_t code;
    std::vector<std::pair<uint16_t, int>> fonts;  // (font, mismatch)
    uint8_t high = kRunHigh;                      // the size the features are made with
};

inline FeatureBuf ShapeFeaturesAt(char shape, uint8_t high) {
    PageBuilder pb;
    WordRecord* w = pb.Word(pb.Line(pb.Block({0, 0, 100, 100}), {0, 0, 100, 100}, high, high));
    GlyphRecord* g = pb.Glyph(w, 0, 0, ShapeRows(shape));
    FeatureBuf fb{};
    EXPECT_EQ(FeaturesExtract(g, high, fb.data()) & 1, 1);
    return fb;
}

inline void TreesFor(VqdbContents* db, const std::vector<TreeShape>& shapes) {
    std::map<std::array<uint8_t, 6>, std::string> keys;
    for (const TreeShape& ts : shapes) {
        FeatureBuf fb = ShapeFeaturesAt(ts.shape, ts.high);
        size_t k = 0;
        while (k < kClassTreeCount && static_cast<uint8_t>(kClassList[k].class_char) != ts.code) {
            ++k;
        }
        ASSERT_LT(k, kClassTreeCount) << ts.code;
        std::vector<VqdbTreeNode> nodes;
        for (auto [font, mismatch] : ts.fonts) {
            VqdbPrototype p = ProtoFrom(ts.code, fb.data(), mismatch);
            VqdbTreeNode n;
            n.value_plane = p.value_plane;
            n.certainty_plane = p.certainty_plane;
            auto klass = static_cast<uint16_t>(font * kClassTreeCount + k + 1);
            n.classes = {klass};
            db->class_fonts[klass - 1u] = font;
            n.r1 = 127;
            n.terminal = true;
            nodes.push_back(n);
        }
        VqdbClassTree tree = VqdbChainTree(nodes);
        std::string error;
        ASSERT_TRUE(VqdbWriteClassTree(tree, &db->class_trees[k], &error)) << error;
        ShapeDescription d;
        ShapeKeyCompute(fb.data(), &d);
        std::string& chars = keys[d.key];
        if (chars.find(static_cast<char>(ts.code)) == std::string::npos) {
            chars += static_cast<char>(ts.code);
        }
    }
    std::vector<VqdbShapeKeyEntry> entries;
    for (const auto& [key, chars] : keys) {
        VqdbShapeKeyEntry e;
        e.key = key;
        e.chars = chars;
        entries.push_back(e);
    }
    std::string error;
    ASSERT_TRUE(VqdbWriteShapeKeySets(entries, &db->shape_key_lists, &db->shape_key_index, &error))
        << error;
}

class LineRunTest : public RecognizerTest {
  protected:
    // A database of the given fonts (1..n) with class trees for the given
    // shapes, the pass tables locked, and a page.
    RecognitionContext* OpenFonts(const std::vector<std::vector<VqdbPrototype>>& fonts,
                                  const std::vector<TreeShape>& trees = {}) {
        VqdbContents db = Contents(static_cast<uint16_t>(fonts.size()));
        for (size_t i = 0; i < fonts.size(); ++i) {
            db.fonts[i] = OneLeafFont(fonts[i]);
        }
        if (!trees.empty()) {
            TreesFor(&db, trees);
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
