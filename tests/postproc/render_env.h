// Pages set by the page renderer and read back as recognition pages: every
// ground-truth glyph box cut from the scanned image becomes a glyph with its
// bitmap, the code of its truth (or one the test chooses), the line's heights
// and baseline measured from the truth; the built main dictionary loaded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cp1252.h"
#include "font_list.h"
#include "page_render.h"
#include "postproc/postproc_test_env.h"

namespace qel::testing {

// A glyph of the built page with the character it truly is.
struct TruthGlyphRef {
    // The records belong to the page that was current when Render filled this in; the next Render
    // replaces that page, so use refs before rendering again.
    GlyphRecord* glyph;
    WordRecord* word;
    RELine* line;
    std::u32string truth;
    int family;  // index into the evaluation families
};

// Ligatures arrive as strings of several characters and are matched first, since the length check
// below would turn them into rejects: "ffi" gives 204, while "ab" or an empty text gives
// kCodeReject.
inline uint8_t CodeOfTruth(const std::u32string& text) {
    if (text == U"fi") {
        return 201;
    }
    if (text == U"fl") {
        return 202;
    }
    if (text == U"ff") {
        return 203;
    }
    if (text == U"ffi") {
        return 204;
    }
    if (text == U"ffl") {
        return 205;
    }
    if (text.size() != 1) {
        return kCodeReject;
    }
    const int c = pagerender::UnicodeToCp1252(text[0]);
    return c < 0 ? kCodeReject : static_cast<uint8_t>(c);
}

// Fixture for tests on rendered text. SetUp loads what all pages share; each Render call then
// replaces the current page, and the test walks it through Page() or the refs it got back.
class RenderTest : public PostProcTest {
  public:
    void SetUp() override {
        PostProcTest::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, which is why
        // Evaluation and Render use fonts_ without checking it.
        std::string error;
        fonts_ = pagerender::FontList::Load(pagerender::DefaultFontListPath(), &error);
        ASSERT_TRUE(fonts_.has_value()) << error;
        const std::string dict = std::string(SCRIVIX_DATA_DIR) + "/dict/general.us";
        ASSERT_EQ(DictMainLoad(0, dict.c_str()), 0) << dict;
    }
    std::vector<const pagerender::FontFamily*> Evaluation() const {
        return fonts_->Select("evaluation", "");
    }
    // Renders the text and builds the recognition page from its truth;
    // codes decides each glyph's code from its truth (null: the truth).
    bool Render(const std::string& family, double size, const std::string& degrade,
                const std::u32string& text, int family_index,
                std::vector<TruthGlyphRef>* refs,
                const std::function<uint8_t(const std::u32string&)>& codes = nullptr,
                double height_in = 5.0) {
        pagerender::PageOptions o;
        o.family = family;
        o.size_pt = size;
        o.page_height_in = height_in;
        o.justify = false;
        // The seed depends on size and family only, so clean, thin and heavy pages of one setting
        // share it: 11 pt with family 2 gives 112.
        o.seed = static_cast<uint64_t>(size * 10) + static_cast<uint64_t>(family_index);
        // Render returns a value, so the ASSERT macros cannot be used in it; an unknown preset is
        // recorded as a failure and rendering goes on.
        EXPECT_TRUE(pagerender::DegradationPreset(degrade, &o.degradation));
        pagerender::PageContent content;
        content.text = text;
        pagerender::RenderedPage rendered;
        std::string error;
        if (!pagerender::RenderPage(o, content, &*fonts_, &rendered, &error)) {
            ADD_FAILURE() << family << ": " << error;
            return false;
        }
        // Done only after rendering has succeeded, so a failed call leaves the earlier page in
        // place.
        page_.reset();
        TestPage& p = Page();
        // Boxes are taken over in image pixels without scaling, so these values must match the
        // resolution of the rendered image.
        p.page.x_dpi = 300;
        p.page.y_dpi = 300;
        for (const pagerender::TruthZone& z : rendered.truth.zones) {
            REBlock* block = p.Block();
            for (const pagerender::TruthLine& tl : z.lines) {
                RELine* line = p.Line(block);
                LineBuild(rendered, tl, line, family_index, refs, codes);
            }
        }
        return true;
    }

  private:
    // Median of a list; 0 when empty.
    static int Median(std::vector<int> v) {
        if (v.empty()) {
            return 0;
        }
        std::sort(v.begin(), v.end());
        // For an even count this is the upper of the two middle values, with no averaging: 20, 21,
        // 30, 31 gives 30.
        return v[v.size() / 2];
    }
    // Works in two passes, because each word gets heights and a baseline taken from the whole
    // line: the first collects letter boxes, the second builds the words and glyphs.
    void LineBuild(const pagerender::RenderedPage& r, const pagerender::TruthLine& tl, RELine* line,
                   int family_index, std::vector<TruthGlyphRef>* refs,
                   const std::function<uint8_t(const std::u32string&)>& codes) {
        std::vector<int> caps;
        std::vector<int> xs;
        std::vector<int> bases;
        for (const pagerender::TruthWord& tw : tl.words) {
            for (const pagerender::TruthGlyph& tg : tw.glyphs) {
                if (tg.box.Empty() || tg.text.size() != 1) {
                    continue;
                }
                const char32_t ch = tg.text[0];
                const int h = tg.box.y1 - tg.box.y0;
                // The limit of 128 matters because strchr compares its argument as a char: U+0141
                // would be cut to 0x41 and match 'A'.
                if (ch < 128 && std::strchr("ABDEFHKLMNRTbdhkl", static_cast<int>(ch)) != nullptr) {
                    caps.push_back(h);
                }
                // None of these letters has an ascender or descender, so their height is the
                // x-height and their bottom lies at the baseline; a g or p would pull it down.
                if (ch < 128 && std::strchr("acemnorsuvwxz", static_cast<int>(ch)) != nullptr) {
                    xs.push_back(h);
                    bases.push_back(tg.box.y1);
                }
            }
        }
        const int cap = Median(caps);
        const int x = Median(xs);
        const int base = Median(bases);
        // Capped because the field is one byte: a height of 300 would otherwise wrap to 44. A line
        // without measured letters gets 0.
        line->high_size = static_cast<uint8_t>(std::min(cap, 255));
        line->low_size = static_cast<uint8_t>(std::min(x, 255));
        bool first = true;
        for (const pagerender::TruthWord& tw : tl.words) {
            WordRecord* w = Page().Word(line);
            w->blanks_before = first ? 0 : 1;
            first = false;
            w->flags = kWordSuspect;
            for (const pagerender::TruthGlyph& tg : tw.glyphs) {
                // A glyph without a box gets neither a record nor a ref, so refs can be shorter
                // than the text.
                if (tg.box.Empty()) {
                    continue;
                }
                std::vector<std::string> art;
                // The box is half open: y0 12 and y1 15 give three rows.
                for (int yy = tg.box.y0; yy < tg.box.y1; ++yy) {
                    std::string row;
                    for (int xx = tg.box.x0; xx < tg.box.x1; ++xx) {
                        row += r.image.Get(xx, yy) ? '#' : ' ';
                    }
                    art.push_back(row);
                }
                const uint8_t code = codes ? codes(tg.text) : CodeOfTruth(tg.text);
                GlyphRecord* g = Page().Glyph(w, code, tg.box.x0, tg.box.y0, art, 20);
                // Refs are appended and never cleared here, so the caller passes an empty list for
                // each page.
                refs->push_back(TruthGlyphRef{g, w, line, tg.text, family_index});
            }
            w->high_size = static_cast<uint8_t>(std::min(cap, 255));
            w->low_size = static_cast<uint8_t>(std::min(x, 255));
            // Counted down from the word's top, so it has to wait until the glyphs are in. With
            // the baseline at 140, a top at 110 gives 30; a low mark with its top at 142 gives -2,
            // clamped to 0.
            const int offset = base != 0 ? base - w->rect.top : 0;
            w->baseline_offset = static_cast<uint8_t>(std::clamp(offset, 0, 255));
        }
    }

    std::optional<pagerender::FontList> fonts_;
};

// Right, wrong and undecided counts of one pair and font.
struct Tally {
    int right = 0;
    int wrong = 0;
    int undecided = 0;
    // Undecided cases count too, so a share of wrong answers is taken over everything tried, not
    // just over the decided.
    int Total() const { return right + wrong + undecided; }
    void Add(bool decided, bool correct) {
        if (!decided) {
            ++undecided;
        } else if (correct) {
            ++right;
        } else {
            ++wrong;
        }
    }
};

}  // namespace qel::testing
